#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace olvo {

// A one-colour plain-text label. The colour is set on the label itself so
// that it wins over the application's style sheet.
QLabel* makeTextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
void setLabelColour(QLabel* label, const QColor& colour);

// "rgba(r, g, b, a)" for style sheets.
QString cssColour(const QColor& colour);

// The interface's monospaced type (keys, tags and percentages).
QFont monospacedFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace olvo
