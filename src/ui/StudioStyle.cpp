#include "ui/StudioStyle.h"

#include "ui/TextLabels.h"

#include "engine/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

#include <algorithm>

namespace olvo {

namespace {

QString rgba(const QColor& color)
{
    return cssColour(color);
}

QString interfaceFamily()
{
    // A sans-serif face that every machine with the program's fonts has; the
    // system default is used when it is missing.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* candidate : {"DejaVu Sans", "Liberation Sans"})
            if (families.contains(QString::fromLatin1(candidate)))
                return QString::fromLatin1(candidate);
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

QString styleSheet()
{
    const QString surface = rgba(Theme::surface());
    const QString raised = rgba(Theme::raised());
    const QString accent = rgba(Theme::accent());
    const QString text = rgba(Theme::white());
    const QString secondary = rgba(Theme::secondaryText());
    const QString hover = rgba(withAlpha(Theme::white(), 0.08));
    const QString pressed = rgba(withAlpha(Theme::white(), 0.14));
    const QString line = rgba(withAlpha(Theme::white(), 0.10));
    const QString disabled = rgba(withAlpha(Theme::white(), 0.30));

    return QStringLiteral(
               "QToolTip { background: %2; color: %4; border: 1px solid %7; padding: 4px; }"
               "QMenuBar { background: %1; color: %4; }"
               "QMenuBar::item:selected { background: %6; }"
               "QMenu { background: %2; color: %4; border: 1px solid %7; padding: 4px; }"
               "QMenu::item { padding: 4px 24px 4px 16px; border-radius: 4px; }"
               "QMenu::item:selected { background: %3; }"
               "QMenu::item:disabled { color: %9; }"
               "QMenu::separator { height: 1px; background: %7; margin: 4px 8px; }"
               "QPushButton { background: %2; color: %4; border: none; border-radius: 6px; padding: 5px 12px; }"
               "QPushButton:hover { background: %6; }"
               "QPushButton:pressed { background: %8; }"
               "QPushButton:disabled { color: %9; }"
               "QPushButton:default { background: %3; }"
               "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {"
               " background: %2; color: %4; border: 1px solid %7; border-radius: 6px; padding: 3px 6px;"
               " selection-background-color: %3; }"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid %3; }"
               "QComboBox QAbstractItemView { background: %2; color: %4; selection-background-color: %3; }"
               "QCheckBox, QRadioButton, QLabel { color: %4; background: transparent; }"
               "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
               "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }"
               "QScrollBar::handle { background: %8; border-radius: 4px; min-width: 24px; min-height: 24px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
               "QSplitter::handle { background: %7; }"
               "QProgressBar { background: %2; border: none; border-radius: 3px; color: %4; text-align: center; }"
               "QProgressBar::chunk { background: %3; border-radius: 3px; }"
               "QDialog { background: %1; color: %4; }"
               "QSlider::groove:horizontal { height: 4px; background: %2; border-radius: 2px; }"
               "QSlider::sub-page:horizontal { background: %3; border-radius: 2px; }"
               "QSlider::handle:horizontal { background: %4; width: 14px; margin: -5px 0; border-radius: 7px; }"
               "*[secondary=\"true\"] { color: %5; }")
        .arg(surface, raised, accent, text, secondary, hover, line, pressed, disabled);
}

} // namespace

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

void applyStudioStyle(QApplication& application)
{
    QPalette palette;
    const QColor text = Theme::white();
    const QColor secondary = Theme::secondaryText();
    palette.setColor(QPalette::Window, Theme::black());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Theme::raised());
    palette.setColor(QPalette::AlternateBase, Theme::surface());
    palette.setColor(QPalette::ToolTipBase, Theme::raised());
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, secondary);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, Theme::raised());
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, text);
    palette.setColor(QPalette::Highlight, Theme::accent());
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Link, Theme::accent());
    palette.setColor(QPalette::Light, Theme::raised().lighter(130));
    palette.setColor(QPalette::Midlight, Theme::raised().lighter(115));
    palette.setColor(QPalette::Mid, Theme::surface());
    palette.setColor(QPalette::Dark, Theme::black());
    palette.setColor(QPalette::Shadow, Theme::black());
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, withAlpha(text, 0.3));

    application.setStyle(QStringLiteral("Fusion"));
    application.setPalette(palette);
    application.setFont(studioFont(13));
    application.setStyleSheet(styleSheet());
}

QFont studioFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font(interfaceFamily());
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QFont studioMonospacedDigitFont(qreal pixelSize, QFont::Weight weight)
{
    // DejaVu's and Liberation's figures all have one width; a monospaced face
    // stands in when neither is installed.
    static const bool hasTabularFigures = QFontDatabase::families().contains(QStringLiteral("DejaVu Sans"))
        || QFontDatabase::families().contains(QStringLiteral("Liberation Sans"));
    if (hasTabularFigures)
        return studioFont(pixelSize, weight);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

} // namespace olvo
