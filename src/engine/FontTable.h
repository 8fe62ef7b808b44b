#pragma once

#include <QFont>
#include <QList>
#include <QString>

#include <optional>

namespace olvo {

// The groups the text panel lists fonts under, in the order of its chip row;
// `all` is a filter only and holds no font.
enum class FontGroup { all, sans, display, serif, hand, mono };

// The chip label of a group ("All", "Sans", "Display", "Serif", "Hand", "Mono").
QString fontGroupLabel(FontGroup group);
std::optional<FontGroup> fontGroupFromLabel(const QString& label);

// One font a document may name, and the installed free family drawn in its
// place: a family of similar shape from the URW base 35, Liberation or DejaVu
// fonts, with the weight, slant and width that come closest.
struct FontChoice {
    QString name;  // as documents store it in a text's fontName
    QString label; // the short name under the panel's sample
    FontGroup group = FontGroup::sans;
    QString family;
    int weight = QFont::Bold;
    bool italic = false;
    int stretch = QFont::Unstretched;

    friend bool operator==(const FontChoice&, const FontChoice&) = default;
};

// The fixed catalogue of thirty fonts in the order of the panel's tiles; the
// first is the font of a new text. Constant; safe to read on any thread.
const QList<FontChoice>& fontChoices();

// The catalogue row of a font name (exact match), or none.
const FontChoice* fontChoice(const QString& name);

// The font to draw a text named `name` with, at `pixelSize` pixels (at least
// 1): the catalogue's family for a catalogue name; an installed family of
// that very name; otherwise the family of the catalogue's first row. Needs
// the Qt GUI application; callable on any thread.
QFont fontForName(const QString& name, double pixelSize);

// The font stickers (emoji) are drawn with, at `pixelSize` pixels.
QFont emojiFont(double pixelSize);

} // namespace olvo
