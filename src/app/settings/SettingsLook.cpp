#include "app/settings/SettingsLook.h"

#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QFontDatabase>
#include <QLabel>

#include <algorithm>

namespace olvo::settings {

QFont monoFont(qreal pixelSize, QFont::Weight weight)
{
    return monospacedFont(pixelSize, weight);
}

QString cssColor(const QColor& color)
{
    return cssColour(color);
}

void setLabelColor(QLabel* label, const QColor& color)
{
    setLabelColour(label, color);
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    return makeTextLabel(text, font, color, parent);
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
