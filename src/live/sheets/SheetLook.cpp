/*
 * Builds the common look of the live sheets out of plain Qt widgets: the sheet's size limits and
 * backdrop, titled cards, flat buttons, chips, checkboxes and labels. Most of the look is set
 * through a style sheet on each widget, filled with colours from Theme, while fonts are set
 * separately with setFont. The button and label helpers build on one another, so a change in
 * flatButton, flatButtonStyle or sheetLabel reaches the functions that call them. Created widgets
 * belong to the parent passed in, as usual in Qt.
 */
#include "live/sheets/SheetLook.h"

#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace olvo {

SheetFrameSizes sheetFrameSizes(qreal width, qreal height)
{
    // A sheet of 400 × 300 gets a minimum of 400 × 300 and an ideal of 440 × 360.
    return {QSizeF(width, height), QSizeF(width + 40, height + 60)};
}

void sheetFrame(QWidget& sheet, qreal width, qreal height)
{
    const SheetFrameSizes sizes = sheetFrameSizes(width, height);
    // Fractions are rounded up, so the whole-pixel minimum is never smaller than the size asked
    // for: 300.2 becomes 301.
    sheet.setMinimumSize(int(std::ceil(sizes.minimum.width())), int(std::ceil(sizes.minimum.height())));
    const QSize largest(int(std::ceil(sizes.ideal.width())), int(std::ceil(sizes.ideal.height())));
    // The ideal size is both the upper limit and the first size, so the user can shrink the sheet
    // but not grow it past its opening size.
    sheet.setMaximumSize(largest);
    sheet.resize(largest);
    // A layout that stretches still fills the sheet; one that does not is
    // centred in it.
    if (QLayout* layout = sheet.layout())
        layout->setAlignment(Qt::AlignCenter);
}

void sheetBackdrop(QWidget& sheet)
{
    // The palette's Window colour is painted behind a child widget only when it fills its own
    // background.
    sheet.setAutoFillBackground(true);
    QPalette dark = sheet.palette();
    dark.setColor(QPalette::Window, Theme::black());
    sheet.setPalette(dark);
}

SheetCard::SheetCard(const QString& title, QWidget* parent)
    : m_card(new QWidget(parent))
{
    m_card->setObjectName(QStringLiteral("sheetCard"));
    // Makes the plain widget draw its style-sheet background and border. The rule selects by
    // object name, so the children in the card don't get a border of their own.
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(QStringLiteral("#sheetCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                              .arg(Theme::surface().name(), cssColour(withAlpha(Qt::white, 0.06))));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    m_title = sheetMonoLabel(title.toUpper(), 9, QFont::Bold, Theme::secondaryText(), m_card);
    column->addWidget(m_title);
    m_content = new QVBoxLayout;
    m_content->setSpacing(8);
    m_content->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_content);
}

namespace {

QPushButton* flatButton(const QString& title, int padding, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QStringLiteral("sheetFlatButton"));
    button->setFont(studioFont(11, QFont::DemiBold));
    button->setFixedHeight(24);
    // In a dialog, an auto-default button could be pressed by Enter typed in another field.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("olvoPadding", padding);
    return button;
}

QString flatButtonStyle(const QColor& face, int padding)
{
    return QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px; "
                          "padding: 0px %2px; min-height: 24px; max-height: 24px; }")
        .arg(face.name())
        .arg(padding);
}

} // namespace

QPushButton* sheetActionButton(const QString& title, QWidget* parent)
{
    QPushButton* button = flatButton(title, 10, parent);
    button->setStyleSheet(flatButtonStyle(Theme::raised(), 10));
    return button;
}

QPushButton* sheetChip(const QString& title, QWidget* parent)
{
    QPushButton* chip = flatButton(title, 9, parent);
    // A new chip gets its face here, as flatButton sets no style sheet.
    setChipChosen(*chip, false);
    return chip;
}

void setChipChosen(QAbstractButton& chip, bool chosen)
{
    chip.setProperty("olvoChosen", chosen);
    // The whole style sheet is replaced, so the padding is given again and must stay the 9 that
    // sheetChip uses, or the chip would change width when chosen.
    chip.setStyleSheet(flatButtonStyle(chosen ? Theme::accent() : Theme::raised(), 9));
}

QCheckBox* sheetCheckbox(const QString& title, qreal pixelSize, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setFont(studioFont(pixelSize));
    box->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 13px; height: 13px; border-radius: 3px; "
                                      "border: 1px solid %1; background: %2; }"
                                      "QCheckBox::indicator:checked { background: %3; border-color: %3; }")
                           .arg(cssColour(withAlpha(Qt::white, 0.35)), Theme::raised().name(), Theme::accent().name()));
    return box;
}

QLabel* sheetNote(const QString& text, qreal pixelSize, QWidget* parent)
{
    QLabel* note = sheetLabel(text, pixelSize, QFont::Normal, Theme::secondaryText(), parent);
    note->setWordWrap(true);
    return note;
}

QLabel* sheetLabel(const QString& text, qreal pixelSize, int weight, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(studioFont(pixelSize, QFont::Weight(weight)));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColour(colour)));
    return label;
}

QLabel* sheetMonoLabel(const QString& text, qreal pixelSize, int weight, const QColor& colour, QWidget* parent)
{
    QLabel* label = sheetLabel(text, pixelSize, weight, colour, parent);
    // Replaces the font that sheetLabel has set; the label's style sheet names no font, so this
    // one takes effect.
    label->setFont(studioMonospacedDigitFont(pixelSize, QFont::Weight(weight)));
    return label;
}

} // namespace olvo
