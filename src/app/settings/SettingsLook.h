#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "ui/StudioStyle.h"

class QLabel;
class QWidget;

// Small helpers the settings pages share for their fonts, colours and labels.
namespace olvo::settings {

using olvo::withAlpha;

// The interface's monospaced face at a pixel size.
QFont monoFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// "rgba(r, g, b, a)" for style sheets.
QString cssColor(const QColor& color);

// A label in the given font and colour. The colour goes into the label's own
// style sheet, which wins over the application's.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);

// A label holding a symbol's glyph at a pixel size.
QLabel* makeSymbolLabel(const QString& symbol, int pixelSize, const QColor& tint, QWidget* parent = nullptr);
void setSymbol(QLabel* label, const QString& symbol, int pixelSize, const QColor& tint);

} // namespace olvo::settings
