/*
 * Converts between the editor's document and the values assistants read and write. One group of
 * functions finds the open project's store or a clip, and throws ToolError when there is none. A
 * second builds JSON descriptions, with times rounded by twoDecimals() and ids written by
 * uuidText() in a form that resolveClip() reads back. The last checks colours and fonts and writes
 * style arguments into a text overlay, holding numbers to fixed ranges.
 */
#include "automation/ToolForms.h"

#include "automation/OlvoMcp.h"
#include "document/EditorStore.h"
#include "engine/FontTable.h"
#include "studio/StudioModel.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace olvo {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, where document dates count from.
constexpr qint64 referenceDateOffset = 978307200;

QString fixedTwoDecimals(double value)
{
    // The largest double has 309 digits before the point; with sign, point and two decimals it
    // still fits.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (error != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer, end - buffer);
}

// The JSON library keeps its strings as UTF-8 std::string.
std::string text(const QString& value)
{
    return value.toStdString();
}

// One keyframe gives "[Keyframe(time: 0.5, value: 1.0)]"; none gives "[]".
QString keyframesText(const AnimatedNumber& value)
{
    QStringList keyframes;
    for (const Keyframe<double>& keyframe : value.keyframes)
        keyframes.append(QStringLiteral("Keyframe(time: ") + ToolForms::echoNumber(keyframe.time)
                         + QStringLiteral(", value: ") + ToolForms::echoNumber(keyframe.value) + u')');
    return u'[' + keyframes.join(QStringLiteral(", ")) + u']';
}

QString filterText(const Filter& filter)
{
    return QStringLiteral("Filter(presetID: \"") + filter.presetID + QStringLiteral("\", intensity: Animated(base: ")
        + ToolForms::echoNumber(filter.intensity.base) + QStringLiteral(", keyframes: ")
        + keyframesText(filter.intensity) + QStringLiteral("))");
}

QString lastPathComponent(const QString& assetID)
{
    const QUrl url(assetID);
    QString path = url.isValid() ? url.path(QUrl::FullyEncoded) : assetID;
    // Without this, a path ending in a slash would give an empty name. A lone "/" is left alone,
    // which ends the loop.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path.section(u'/', -1);
}

// Numbers of the text style: present and finite, or absent.
std::optional<double> styleNumber(const ToolArgs& args, const char* key)
{
    return args.number(key);
}

} // namespace

// The other accessors come through here, so a missing model always ends in this ToolError and
// never in a null reference.
StudioModel& ToolForms::studio(OlvoMcp& mcp)
{
    if (!mcp.model())
        throw ToolError(QStringLiteral("No project is open in Olvo Studio."));
    return *mcp.model();
}

EditorStore& ToolForms::store(OlvoMcp& mcp)
{
    return studio(mcp).store();
}

// For coroutines that resume after a wait: the pointer is null when the endpoint was destroyed
// meanwhile.
EditorStore& ToolForms::store(const QPointer<OlvoMcp>& mcp)
{
    if (!mcp)
        throw ToolError(QStringLiteral("No project is open in Olvo Studio."));
    return store(*mcp);
}

// Rounds by printing and reading back, which yields the double closest to the two-decimal text, so
// 1.23456 becomes exactly what 1.23 reads as. Infinity and NaN, which JSON cannot express, become
// 0.
double ToolForms::twoDecimals(double value)
{
    if (!std::isfinite(value))
        return 0;
    const QByteArray digits = fixedTwoDecimals(value).toLatin1();
    double result = 0;
    std::from_chars(digits.constData(), digits.constData() + digits.size(), result);
    // -0.001 prints as "-0.00" and reads back as negative zero, which this turns into plain 0.
    return result == 0 ? 0.0 : result; // no negative zero
}

// 2.5 gives "2.5" and 3 gives "3". The value is rounded first, so a tiny negative one does not
// show as "-0".
QString ToolForms::twoDecimalsText(double value)
{
    QString digits = fixedTwoDecimals(twoDecimals(value));
    // Zeros may go only after a decimal point; otherwise the fallback "0" would be cut to nothing.
    if (digits.contains(u'.')) {
        while (digits.endsWith(u'0'))
            digits.chop(1);
        if (digits.endsWith(u'.'))
            digits.chop(1);
    }
    return digits;
}

QString ToolForms::echoNumber(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return QStringLiteral("0.0");
    QString digits = QString::fromLatin1(buffer, end - buffer);
    // Whole values get a decimal part, so 1 gives "1.0". Exponent forms such as "1e+30", and "inf"
    // or "nan", stay as printed.
    if (std::isfinite(value) && !digits.contains(u'.') && !digits.contains(u'e'))
        digits += QStringLiteral(".0");
    return digits;
}

QString ToolForms::uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString ToolForms::internetDate(const Date& date)
{
    const double seconds = date.secondsSinceReferenceDate;
    // Rounding down puts -0.5 in the second before the reference date. The limit keeps the
    // conversion to an integer defined and the milliseconds within 64 bits; anything beyond it, or
    // not finite, shows as 2001-01-01T00:00:00Z.
    const qint64 whole = std::isfinite(seconds) && std::fabs(seconds) < 1e15 ? qint64(std::floor(seconds)) : 0;
    return QDateTime::fromSecsSinceEpoch(referenceDateOffset + whole, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Tries the text as an id first, then as an index counted from 0. The result is a copy, so
// changing it does not change the project.
VideoClip ToolForms::resolveClip(const ToolArgs& args, const Project& project)
{
    const QString name = args.requiredString("clip");
    if (const std::optional<QUuid> id = ToolArgs::parseUuid(name)) {
        for (const VideoClip& clip : project.videoClips) {
            // An id that matches no clip goes on to the error below, since its dashes keep it from
            // reading as an index.
            if (clip.id == *id)
                return clip;
        }
    }
    static const QRegularExpression decimalInteger(QStringLiteral("^[+-]?[0-9]+$"));
    if (decimalInteger.match(name).hasMatch()) {
        bool fits = false;
        const qlonglong index = name.toLongLong(&fits);
        // The pattern lets "-1" through, so the lower bound is checked too.
        if (fits && index >= 0 && index < project.videoClips.size())
            return project.videoClips[qsizetype(index)];
    }
    throw ToolError(QStringLiteral("No clip ") + name + QStringLiteral(". Use an id or index from get_project."));
}

// Speed, reversal, volume and filter appear only when they differ from the plain case, so a
// missing key means speed 1, forward, volume 1 or no filter. The tests use the unrounded value: a
// speed of 1.001 is listed, but as 1.
ToolForms::Json ToolForms::clipJSON(qsizetype index, const VideoClip& clip)
{
    Json json{
        {"index", index},
        {"id", text(uuidText(clip.id))},
        {"start", twoDecimals(clip.timelineRange.start)},
        {"end", twoDecimals(clip.timelineRange.end())},
        {"source_start", twoDecimals(clip.sourceStart)},
        {"media", text(lastPathComponent(clip.assetID))},
    };
    if (clip.speed != 1)
        json["speed"] = twoDecimals(clip.speed);
    if (clip.isReversed)
        json["reversed"] = true;
    // Only the base volume is reported; keyframes are not.
    if (clip.volume.base != 1)
        json["volume"] = twoDecimals(clip.volume.base);
    if (clip.filter)
        json["filter"] = text(filterText(*clip.filter));
    return json;
}

// The layer is given as stored, whereas textJSON() adds one to its lane.
ToolForms::Json ToolForms::overlayJSON(const OverlayClip& overlay)
{
    return Json{
        {"id", text(uuidText(overlay.id))},
        {"start", twoDecimals(overlay.video.timelineRange.start)},
        {"end", twoDecimals(overlay.video.timelineRange.end())},
        {"layer", overlay.layer},
    };
}

ToolForms::Json ToolForms::audioJSON(const AudioClip& audio)
{
    return Json{
        {"id", text(uuidText(audio.id))},
        {"start", twoDecimals(audio.timelineRange.start)},
        {"end", twoDecimals(audio.timelineRange.end())},
    };
}

ToolForms::Json ToolForms::stickerJSON(const StickerOverlay& sticker)
{
    return Json{
        {"id", text(uuidText(sticker.id))},
        {"sticker", text(sticker.imageName)},
        {"start", twoDecimals(sticker.timelineRange.start)},
        {"end", twoDecimals(sticker.timelineRange.end())},
    };
}

ToolForms::Json ToolForms::textJSON(const TextOverlay& overlay)
{
    Json json{
        {"id", text(uuidText(overlay.id))},
        {"start", twoDecimals(overlay.timelineRange.start)},
        {"end", twoDecimals(overlay.timelineRange.end())},
        {"text", text(overlay.text)},
    };
    // Captions carry no mark; only other texts are flagged.
    if (!overlay.isCaption)
        json["title"] = true;
    // Lane 0 is left out and lane 1 is shown as layer 2. The largest value is passed on unchanged
    // because adding one would overflow.
    if (overlay.lane > 0)
        json["layer"] = overlay.lane == std::numeric_limits<qint64>::max() ? overlay.lane : overlay.lane + 1;
    return json;
}

// Position and scale are the base values, without their keyframes. The font size is not rounded,
// only replaced by 0 when it is not finite.
ToolForms::Json ToolForms::styleJSON(const TextOverlay& overlay)
{
    Json json{
        {"font", text(overlay.fontName)},
        {"size", std::isfinite(overlay.fontSize) ? overlay.fontSize : 0.0},
        {"color", text(overlay.colorHex)},
        {"shadow", twoDecimals(overlay.shadow)},
        {"x", twoDecimals(overlay.transform.position.base.x)},
        {"y", twoDecimals(overlay.transform.position.base.y)},
        {"scale", twoDecimals(overlay.transform.scale.base)},
        {"follows_clips", overlay.followsClips},
    };
    // A missing key means that the text has no background.
    if (overlay.backgroundHex)
        json["background"] = text(*overlay.backgroundHex);
    return json;
}

ToolForms::Json ToolForms::projectJSON(const Project& project, const QUuid& openProjectID)
{
    return Json{
        {"id", text(uuidText(project.id))},
        {"name", text(project.name)},
        {"duration", twoDecimals(project.duration())},
        {"modified", text(internetDate(project.modifiedAt))},
        {"open", project.id == openProjectID},
    };
}

// Gives a kind and an id, such as "clip" followed by the upper-case UUID. Either a missing id or
// the kind none gives "none".
QString ToolForms::selectionText(const EditorStore& store)
{
    const Selection& selection = store.selection();
    const std::optional<QUuid> id = selection.id();
    if (!id)
        return QStringLiteral("none");
    QString kind;
    switch (selection.kind()) {
    case Selection::Kind::videoClip:
        kind = QStringLiteral("clip");
        break;
    case Selection::Kind::overlay:
        kind = QStringLiteral("overlay");
        break;
    case Selection::Kind::audio:
        kind = QStringLiteral("audio");
        break;
    case Selection::Kind::text:
        kind = QStringLiteral("text");
        break;
    case Selection::Kind::sticker:
        kind = QStringLiteral("sticker");
        break;
    case Selection::Kind::none:
        return QStringLiteral("none");
    }
    return kind + u' ' + uuidText(*id);
}

QString ToolForms::hexColour(const QString& given)
{
    // One leading "#" is optional, so "ff8800" and "#FF8800" both give "#FF8800". Short forms such
    // as "#abc" fail the length check.
    const QString digits = given.startsWith(u'#') ? given.mid(1) : given;
    const bool valid = digits.size() == 6 && std::all_of(digits.begin(), digits.end(), [](QChar c) {
                           return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
                       });
    if (!valid)
        throw ToolError(QStringLiteral("Colours are #RRGGBB, got ") + given + u'.');
    return u'#' + digits.toUpper();
}

bool ToolForms::isInstalledFont(const QString& name)
{
    // Asked first because this answer does not need the GUI application.
    if (fontChoice(name))
        return true;
    // The font database needs the GUI application.
    if (name.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // The family name must match exactly, including letter case.
    return QFontDatabase::families().contains(name);
}

// Absent arguments leave their fields alone. Fields are written one after another, so when a bad
// colour throws, a font or size given in the same call is already set in the overlay.
void ToolForms::applyTextStyle(const ToolArgs& args, TextOverlay& overlay)
{
    if (const std::optional<QString> font = args.string("font")) {
        if (!isInstalledFont(*font))
            throw ToolError(QStringLiteral("Unknown font ") + *font + QStringLiteral(". Pick one from list_texts.fonts."));
        overlay.fontName = *font;
    }
    // Numbers out of range are moved to the nearest limit instead of being refused: 500 becomes
    // 200.
    if (const std::optional<double> size = styleNumber(args, "size"))
        overlay.fontSize = std::clamp(*size, 6.0, 200.0);
    if (const std::optional<QString> color = args.string("color"))
        overlay.colorHex = hexColour(*color);
    if (const std::optional<QString> background = args.string("background")) {
        // Tested before hexColour(), which would reject the word.
        if (background->toLower() == QStringLiteral("none"))
            overlay.backgroundHex.reset();
        else
            overlay.backgroundHex = hexColour(*background);
    }
    if (const std::optional<double> shadow = styleNumber(args, "shadow"))
        overlay.shadow = std::clamp(*shadow, 0.0, 1.0);
    const std::optional<double> x = styleNumber(args, "x");
    const std::optional<double> y = styleNumber(args, "y");
    if (x || y) {
        Point& position = overlay.transform.position.base;
        // A coordinate that is not given keeps its stored value, but both are clamped: with only x
        // given, a stored y of 0.7 becomes 0.5.
        position = Point{std::clamp(x.value_or(position.x), -0.5, 0.5), std::clamp(y.value_or(position.y), -0.5, 0.5)};
    }
    if (const std::optional<double> scale = styleNumber(args, "scale"))
        overlay.transform.scale.base = std::clamp(*scale, 0.05, 8.0);
    if (const std::optional<bool> follows = args.boolean("follows_clips"))
        overlay.followsClips = *follows;
}

TextOverlay ToolForms::newTitle(const QString& words, double start, double end)
{
    TextOverlay overlay; // a new text's look
    overlay.text = words;
    // The range holds a start and a length, so 2 to 5 is stored as start 2, length 3. The order of
    // the two times is not checked here.
    overlay.timelineRange = TimeRange{start, end - start};
    return overlay;
}

} // namespace olvo
