#pragma once

#include "ui/TextLabels.h"

#include <QSizeF>
#include <QString>

class QAbstractButton;
class QCheckBox;
class QColor;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace olvo {

// The size rule of the live sheets: never laid out smaller than `width` ×
// `height` points nor larger than the ideal size, 40 points wider and 60
// higher, at which it is shown first; content that does not stretch sits in
// the middle. Call it once the sheet's layout is set (before, it only sizes).
void sheetFrame(QWidget& sheet, qreal width, qreal height);

// The two sizes of that rule.
struct SheetFrameSizes {
    QSizeF minimum;
    QSizeF ideal;
};
SheetFrameSizes sheetFrameSizes(qreal width, qreal height);

// A titled card of a sheet: the title upper-cased in small bold monospaced
// secondary text above the content, 12 points of padding, on a rounded
// surface with a faint edge. Put the content into the returned layout.
class SheetCard {
public:
    SheetCard(const QString& title, QWidget* parent);
    QWidget* widget() const { return m_card; }
    QVBoxLayout* content() const { return m_content; }
    QLabel* titleLabel() const { return m_title; }

private:
    QWidget* m_card;
    QLabel* m_title;
    QVBoxLayout* m_content;
};

// The small flat button of the sheets: semibold white 11-point title on a
// raised rounded face, 24 points high.
QPushButton* sheetActionButton(const QString& title, QWidget* parent);

// A chip of a row of choices: the label on the accent face when chosen,
// else on the raised face.
QPushButton* sheetChip(const QString& title, QWidget* parent);
void setChipChosen(QAbstractButton& chip, bool chosen);

// A checkbox of the sheets, its box edged so that it shows also when off
// and filled with the accent colour when on.
QCheckBox* sheetCheckbox(const QString& title, qreal pixelSize, QWidget* parent);

// A wrapping note in the secondary text colour.
QLabel* sheetNote(const QString& text, qreal pixelSize, QWidget* parent);
// A one-line label of that size, weight and colour.
QLabel* sheetLabel(const QString& text, qreal pixelSize, int weight, const QColor& colour, QWidget* parent);
// The same in the monospaced-figures face.
QLabel* sheetMonoLabel(const QString& text, qreal pixelSize, int weight, const QColor& colour, QWidget* parent);

// Gives a sheet the black backdrop of the live sheets.
void sheetBackdrop(QWidget& sheet);


} // namespace olvo
