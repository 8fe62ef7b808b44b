/*
 * Maps the font names that documents store to installed families through a fixed table, and builds
 * the QFont that text and stickers are drawn with. A name is looked up in the table first, then
 * among the installed families, and at last falls back to the table's first row. The paths all end
 * in makeFont, so the size limits and rendering settings are the same whichever one is taken. The
 * table is built on first use and not changed afterwards. It reads the family strings below, so no
 * static initialiser in another source file may ask for it: those strings might not be constructed
 * yet.
 */
#include "engine/FontTable.h"

#include <QFontDatabase>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// Families from fonts-urw-base35, fonts-liberation2 and fonts-dejavu.
const QString nimbusSans = QStringLiteral("Nimbus Sans");
const QString nimbusSansNarrow = QStringLiteral("Nimbus Sans Narrow");
const QString nimbusRoman = QStringLiteral("Nimbus Roman");
const QString nimbusMono = QStringLiteral("Nimbus Mono PS");
const QString urwGothic = QStringLiteral("URW Gothic");
const QString urwBookman = QStringLiteral("URW Bookman");
const QString c059 = QStringLiteral("C059");
const QString p052 = QStringLiteral("P052");
const QString z003 = QStringLiteral("Z003");
const QString liberationSans = QStringLiteral("Liberation Sans");
const QString liberationSerif = QStringLiteral("Liberation Serif");
const QString dejaVuSans = QStringLiteral("DejaVu Sans");
const QString dejaVuSerif = QStringLiteral("DejaVu Serif");
const QString dejaVuMono = QStringLiteral("DejaVu Sans Mono");

// Plain ints, as FontChoice stores weight and stretch; makeFont casts the weight back to
// QFont::Weight.
constexpr int bold = QFont::Bold;
constexpr int demi = QFont::DemiBold;
constexpr int medium = QFont::Medium;
constexpr int normal = QFont::Normal;
constexpr int condensed = QFont::Condensed;
constexpr int unstretched = QFont::Unstretched;

// Both texts are read as Latin-1, so a name or label with other characters would come out garbled.
// A row that gives no slant or stretch is upright and of normal width.
FontChoice row(const char* name, const char* label, FontGroup group, const QString& family, int weight,
               bool italic = false, int stretch = unstretched)
{
    return {QString::fromLatin1(name), QString::fromLatin1(label), group, family, weight, italic, stretch};
}

// Upper bound of a font's pixel size, applied before rounding so that a huge request still fits
// the int Qt takes.
constexpr double maxPixelSize = 16384;

} // namespace

// The labels also serve as keys for fontGroupFromLabel, so they must stay distinct. A value
// outside the enumerators gives a null string.
QString fontGroupLabel(FontGroup group)
{
    switch (group) {
    case FontGroup::all:
        return QStringLiteral("All");
    case FontGroup::sans:
        return QStringLiteral("Sans");
    case FontGroup::display:
        return QStringLiteral("Display");
    case FontGroup::serif:
        return QStringLiteral("Serif");
    case FontGroup::hand:
        return QStringLiteral("Hand");
    case FontGroup::mono:
        return QStringLiteral("Mono");
    }
    return {};
}

// Inverts fontGroupLabel by trying each group, so the two cannot disagree. The match is exact:
// "Mono" gives FontGroup::mono, "mono" gives nullopt.
std::optional<FontGroup> fontGroupFromLabel(const QString& label)
{
    // A group added to the enum must be added here too, or its label would not be recognised.
    for (FontGroup group :
         {FontGroup::all, FontGroup::sans, FontGroup::display, FontGroup::serif, FontGroup::hand, FontGroup::mono}) {
        if (fontGroupLabel(group) == label)
            return group;
    }
    return std::nullopt;
}

// Built once, on the first call, even when several threads arrive together. Row order matters:
// fontForName falls back to the front row, so the list must not be empty.
const QList<FontChoice>& fontChoices()
{
    using G = FontGroup;
    // Geometric sans faces become URW Gothic, grotesques Nimbus Sans, humanist
    // and screen faces DejaVu, condensed display faces the narrow families,
    // scripts and hands the one calligraphic face (Z003), typewriters the
    // monospaced Nimbus Mono.
    static const QList<FontChoice> choices{
        row("Helvetica-Bold", "Classic", G::sans, nimbusSans, bold),
        row("AvenirNext-Heavy", "Bold", G::sans, urwGothic, demi),
        row("Georgia-Bold", "Serif", G::serif, dejaVuSerif, bold),
        row("Futura-CondensedExtraBold", "Impact", G::display, nimbusSansNarrow, bold),
        row("Courier-Bold", "Mono", G::mono, nimbusMono, bold),
        row("SnellRoundhand-Black", "Script", G::hand, z003, medium, true),
        row("MarkerFelt-Wide", "Marker", G::hand, urwGothic, demi),
        row("AvenirNext-DemiBold", "Clean", G::sans, urwGothic, demi),
        row("AvenirNext-HeavyItalic", "Sport", G::sans, urwGothic, demi, true),
        row("Futura-Bold", "Futura", G::sans, urwGothic, demi),
        row("ArialRoundedMTBold", "Rounded", G::sans, liberationSans, bold),
        row("GillSans-UltraBold", "Gill", G::sans, dejaVuSans, bold),
        row("Verdana-Bold", "Verdana", G::sans, dejaVuSans, bold),
        row("TrebuchetMS-Bold", "Trebuchet", G::sans, dejaVuSans, bold, false, condensed),
        row("HelveticaNeue-CondensedBlack", "Headline", G::display, nimbusSansNarrow, bold),
        row("DINCondensed-Bold", "DIN", G::display, dejaVuSans, bold, false, condensed),
        row("Copperplate-Bold", "Engraved", G::display, urwBookman, demi),
        row("Didot-Bold", "Fashion", G::display, nimbusRoman, bold),
        row("Optima-ExtraBlack", "Optima", G::display, dejaVuSans, bold),
        row("Baskerville-SemiBold", "Book", G::serif, liberationSerif, bold),
        row("HoeflerText-Black", "Hoefler", G::serif, p052, bold),
        row("Palatino-Bold", "Palatino", G::serif, p052, bold),
        row("AmericanTypewriter-Bold", "Typewriter", G::serif, c059, bold),
        row("Noteworthy-Bold", "Note", G::hand, z003, medium, true),
        row("ChalkboardSE-Bold", "Chalk", G::hand, urwGothic, demi),
        row("Chalkduster", "Duster", G::hand, urwGothic, normal),
        row("BradleyHandITCTT-Bold", "Bradley", G::hand, z003, medium, true),
        row("SavoyeLetPlain", "Savoye", G::hand, z003, medium, true),
        row("Menlo-Bold", "Code", G::mono, dejaVuMono, bold),
        row("DINAlternate-Bold", "Digital", G::mono, nimbusSansNarrow, bold),
    };
    return choices;
}

// Scans the rows for an exact, case-sensitive name. The pointer refers into the static table, so
// the caller must not delete it; null means the name is not in the catalogue.
const FontChoice* fontChoice(const QString& name)
{
    const QList<FontChoice>& choices = fontChoices();
    const auto found =
        std::find_if(choices.begin(), choices.end(), [&](const FontChoice& choice) { return choice.name == name; });
    return found == choices.end() ? nullptr : &*found;
}

namespace {

QFont makeFont(const QString& family, int weight, bool italic, int stretch, double pixelSize)
{
    QFont font(family);
    // A NaN or infinite size becomes 1 before the clamp, since rounding it to an integer has no
    // defined result. So 0.4 gives 1, 23.5 gives 24 and 20000 gives 16384.
    font.setPixelSize(int(std::lround(std::clamp(std::isfinite(pixelSize) ? pixelSize : 1.0, 1.0, maxPixelSize))));
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    // This is what narrows a family without a narrow face of its own: "DINCondensed-Bold" is
    // DejaVu Sans at QFont::Condensed, 75 percent of normal width.
    font.setStretch(stretch);
    // Outlines as designed at every size, so that a text measures the same
    // on the canvas and in the frame.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

QFont fontForName(const QString& name, double pixelSize)
{
    // The catalogue goes first, so a listed name draws its substitute even where a family of that
    // very name is installed: "Chalkduster" is always URW Gothic at normal weight.
    if (const FontChoice* choice = fontChoice(name))
        return makeFont(choice->family, choice->weight, choice->italic, choice->stretch, pixelSize);
    // The name is taken as a family here, so it carries no weight or slant and gets the plain
    // face.
    if (!name.isEmpty() && QFontDatabase::hasFamily(name))
        return makeFont(name, QFont::Normal, false, unstretched, pixelSize);
    // Reached for an empty or unknown name: with the present table, Nimbus Sans in bold.
    const FontChoice& first = fontChoices().front();
    return makeFont(first.family, first.weight, first.italic, first.stretch, pixelSize);
}

// Bypasses the catalogue but shares makeFont's size limits. Where this family is not installed, Qt
// picks a substitute.
QFont emojiFont(double pixelSize)
{
    return makeFont(QStringLiteral("Noto Color Emoji"), QFont::Normal, false, unstretched, pixelSize);
}

} // namespace olvo
