#include "app/settings/SettingsLook.h"

#include "app/style/SymbolIcons.h"

#include <QFontDatabase>
#include <QLabel>

#include <algorithm>

namespace olvo::settings {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QFont monoFont(qreal pixelSize, QFont::Weight weight)
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* candidate : {"DejaVu Sans Mono", "Liberation Mono"})
            if (families.contains(QString::fromLatin1(candidate)))
                return QString::fromLatin1(candidate);
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    QFont font(family);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

void setLabelColor(QLabel* label, const QColor& color)
{
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    setLabelColor(label, color);
    return label;
}

void setSymbol(QLabel* label, const QString& symbol, int pixelSize, const QColor& tint)
{
    label->setPixmap(symbolPixmap(symbol, pixelSize, tint, label->devicePixelRatioF()));
    label->setFixedSize(pixelSize, pixelSize);
}

QLabel* makeSymbolLabel(const QString& symbol, int pixelSize, const QColor& tint, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    setSymbol(label, symbol, pixelSize, tint);
    return label;
}

} // namespace olvo::settings
