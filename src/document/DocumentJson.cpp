// JSON form of the project document and its timed items. Reading is lenient
// member by member: a bad member takes its default and never fails the
// record; only a record's one required member does.
#include "document/AspectRatio.h"
#include "document/JsonValues.h"
#include "document/Project.h"
#include "document/ShownName.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace olvo {

using json::Json;
using json::member;

namespace {

// Lane and layer numbers read from a file are kept at most this large, so
// that counting rows or adding one never overflows: a row of its own for
// each item of the longest list, the most that placing items on free rows
// can give.
constexpr qint64 kMaxRow = Project::maxListLength;
// A frame rate outside these bounds is replaced by 30, not moved to the nearer bound.
constexpr qint64 kMinFrameRate = 1;
constexpr qint64 kMaxFrameRate = 240;

// Gives the fallback both for a missing member and for one whose decoding throws, unless
// rethrowIfFatal passes the error on. The record is taken whole or not at all: nothing of a
// half-read one reaches the caller.
template <typename Record>
Record readRecordOr(const Json* value, const Record& fallback)
{
    if (!value)
        return fallback;
    try {
        return Record::decodeJSON(*value);
    } catch (const DocumentError& error) {
        json::rethrowIfFatal(error);
        return fallback;
    }
}

// QString::number writes at most six significant digits here, so 1080 stays "1080" but 1234567
// reads "1.23457e+06".
QString sizeText(const Size& size)
{
    return QString::number(size.width) + QStringLiteral(" × ") + QString::number(size.height);
}

// The render size as the program can draw it (see Project::boundedRenderSize);
// what was changed is said in `warnings`.
Size readRenderSize(const Json* value, AspectRatio ratio, QStringList* warnings)
{
    // A missing or unreadable size starts as 1080 by 1920 whatever the aspect ratio, and then goes
    // through the same bounding as a stored one.
    const Size read = json::readSize(value).value_or(Size{1080, 1920});
    const Size bounded = Project::boundedRenderSize(read, ratio);
    // The bounded size is returned whether or not the caller wants warnings; a null list only
    // silences the message.
    if (bounded == read || !warnings)
        return bounded;
    // Chooses between two messages. Only a size that is finite, at least 1 on each side and then
    // narrowed is reported as too large; every other change is reported as a size no frame can
    // have.
    const bool drawable = std::isfinite(read.width) && std::isfinite(read.height) && read.width >= 1 && read.height >= 1;
    if (drawable && bounded.width < read.width) {
        warnings->append(QStringLiteral("The project's render size of %1 was larger than %2 pixels on a side and was "
                                        "brought down to %3.")
                             .arg(sizeText(read), QString::number(Project::maxRenderSide), sizeText(bounded)));
    } else {
        warnings->append(QStringLiteral("The project's render size of %1 isn't a size a frame can have; it was set "
                                        "to %2.")
                             .arg(sizeText(read), sizeText(bounded)));
    }
    return bounded;
}

// A fresh id is made on each call, so reading the same document twice gives different ids to an
// item that has no readable one.
QUuid readIdOrNew(const Json& object)
{
    if (auto id = json::readUuid(member(object, "id")))
        return *id;
    return QUuid::createUuid();
}

TimeRange readTimeRange(const Json& object)
{
    return readRecordOr(member(object, "timelineRange"), TimeRange{});
}

// Zero and negative speeds count as unreadable: 0 and -2 both become 1, while 0.5 stays.
double readSpeed(const Json& object)
{
    const auto speed = json::readNumber(member(object, "speed"));
    return speed && *speed > 0 ? *speed : 1.0;
}

// The fallback is spelled out because a default AnimatedNumber has base 0, which would mute the
// item. Animated decoding is strict, so one malformed keyframe sends the whole volume back to 1.
AnimatedNumber readVolume(const Json& object)
{
    return readRecordOr(member(object, "volume"), AnimatedNumber{1.0});
}

// Limits the top only. Callers that need a lower bound apply it before calling.
qint64 clampRow(qint64 row)
{
    return std::min(row, kMaxRow);
}

// Absence stands for no value: the member is left out rather than written as null, and a reader
// that doesn't find it leaves the optional empty.
void putOptional(Json& object, const char* name, const std::optional<QString>& value)
{
    if (value)
        object[name] = json::writeString(*value);
}

// The words for the items of the five lists, as sentences name them.
constexpr const char* kClipItems = "clips";
constexpr const char* kOverlayItems = "overlays";
constexpr const char* kAudioItems = "audio clips";
constexpr const char* kTextItems = "texts";
constexpr const char* kStickerItems = "stickers";

// The length of each item list, with the word for its items.
std::array<std::pair<qsizetype, const char*>, 5> listLengths(const Project& project)
{
    // Both requireStorable and encodeJSON check lengths through this table, so a new item list has
    // to be added here to be limited when writing. The order decides which list is named when
    // several are too long.
    return {{
        {project.videoClips.size(), kClipItems},
        {project.overlays.size(), kOverlayItems},
        {project.audioClips.size(), kAudioItems},
        {project.textOverlays.size(), kTextItems},
        {project.stickers.size(), kStickerItems},
    }};
}

template <typename Record>
Json writeList(const QList<Record>& list)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json array = Json::array();
    for (const auto& record : list)
        array.push_back(record.encodeJSON());
    return array;
}

// Elements that fail to read are left out; the readable ones survive. A
// list longer than the limit fails the document.
template <typename Record>
QList<Record> readList(const Json& object, std::string_view name, const char* items)
{
    QList<Record> list;
    const Json* array = member(object, name);
    // A missing member and one of another type both give an empty list, so the rest of the project
    // still opens.
    if (!array || !array->is_array())
        return list;
    // This stands outside the try block below, so its error leaves the function and isn't dropped
    // like that of a single element. It also comes before the reserve, which keeps the allocation
    // within the limit.
    json::requireListLength(*array, items, Project::maxListLength);
    list.reserve(qsizetype(array->size()));
    for (const auto& element : *array) {
        try {
            // The append happens only after decoding has succeeded, so a failed element leaves no
            // gap and the others keep their order.
            list.append(Record::decodeJSON(element));
        } catch (const DocumentError& error) {
            json::rethrowIfFatal(error);
        }
    }
    return list;
}

// Builds a document's JSON value as Json::parse does, and gives up, failing
// the parse, once a stop is requested: parsing the largest document takes a
// good part of a second.
class StoppableBuilder {
public:
    // The false turns off the library's exceptions: a syntax error makes the parse return false
    // instead of throwing. The builder writes into `result` as it goes, so that value must outlive
    // it.
    StoppableBuilder(Json& result, std::stop_token stop)
        : m_builder(result, false)
        , m_stop(std::move(stop))
    {
    }

    // Each callback's result tells the parser whether to continue. Plain values are passed
    // straight through without a look at the stop.
    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text)
    {
        return m_builder.number_float(value, text);
    }
    bool string(Json::string_t& value) { return m_builder.string(value); }
    bool binary(Json::binary_t& value) { return m_builder.binary(value); }
    // Returning false here ends the parse. Because objects, members and arrays are what is
    // counted, a long array of bare numbers advances the count by just one.
    bool start_object(std::size_t size) { return goesOn() && m_builder.start_object(size); }
    bool key(Json::string_t& name) { return goesOn() && m_builder.key(name); }
    bool end_object() { return m_builder.end_object(); }
    bool start_array(std::size_t size) { return goesOn() && m_builder.start_array(size); }
    bool end_array() { return m_builder.end_array(); }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error)
    {
        return m_builder.parse_error(position, token, error);
    }
    bool is_errored() const { return m_builder.is_errored(); }

private:
    // The stop is looked at once every 1,024 objects, arrays and members.
    bool goesOn() { return (++m_events & 1023) != 0 || !m_stop.stop_requested(); }

    // This class lives in the library's detail namespace, so its constructor and callbacks may
    // change with a library update and need checking then.
    nlohmann::detail::json_sax_dom_parser<Json> m_builder;
    std::stop_token m_stop;
    // Unsigned, so that overflow wraps without harm: 2^32 is a multiple of 1,024, and the checks
    // keep their spacing across the wrap.
    std::uint32_t m_events = 0;
};

} // namespace

Json TimeRange::encodeJSON() const
{
    Json object = Json::object();
    object["start"] = json::writeNumber(start);
    object["duration"] = json::writeNumber(duration);
    return object;
}

TimeRange TimeRange::decodeJSON(const Json& object)
{
    json::requireObject(object, "timelineRange");
    TimeRange range;
    // Each number falls back on its own, so a range with an unreadable start and a duration of 2
    // becomes 0 and 2 instead of being dropped.
    range.start = json::readNumber(member(object, "start")).value_or(0);
    range.duration = json::readNumber(member(object, "duration")).value_or(0);
    return range;
}

// The member names are the file format. Each has to match the name that decodeJSON looks up, or
// the value is silently replaced by its default on the next load.
Json VideoClip::encodeJSON() const
{
    Json object = Json::object();
    object["id"] = json::writeUuid(id);
    object["assetID"] = json::writeString(assetID);
    object["timelineRange"] = timelineRange.encodeJSON();
    object["sourceStart"] = json::writeNumber(sourceStart);
    object["speed"] = json::writeNumber(speed);
    object["isReversed"] = isReversed;
    object["volume"] = volume.encodeJSON();
    object["transform"] = transform.encodeJSON();
    object["color"] = color.encodeJSON();
    // No member is written when there is no filter, which is how the reader tells that state from
    // a filter with default values.
    if (filter)
        object["filter"] = filter->encodeJSON();
    object["mask"] = mask.encodeJSON();
    object["blendMode"] = json::writeEnum(blendMode);
    object["removeBackground"] = removeBackground;
    object["chromaKey"] = chromaKey.encodeJSON();
    object["transitionIn"] = transitionIn.encodeJSON();
    return object;
}

VideoClip VideoClip::decodeJSON(const Json& object)
{
    json::requireObject(object, "video clip");
    // Checked before anything else is read, since a clip without its asset is refused whole. In a
    // project's list the error drops just this clip.
    const auto assetID = json::readString(member(object, "assetID"));
    if (!assetID)
        throw DocumentError(DocumentError::Kind::badMember, QStringLiteral("assetID"));

    VideoClip clip;
    clip.id = readIdOrNew(object);
    clip.assetID = *assetID;
    clip.timelineRange = readTimeRange(object);
    clip.sourceStart = json::readNumber(member(object, "sourceStart")).value_or(0);
    clip.speed = readSpeed(object);
    clip.isReversed = json::readBool(member(object, "isReversed")).value_or(false);
    clip.volume = readVolume(object);
    clip.transform = readRecordOr(member(object, "transform"), Transform{});
    // Colour decoding is lenient inside, so one bad correction takes its default and the others
    // survive; the fallback here is for a value that isn't an object.
    clip.color = readRecordOr(member(object, "color"), ColorAdjustments{});
    // readRecordOr doesn't fit here: it would put a filter in place of an unreadable one. When
    // decoding throws, the assignment never happens and the clip stays without a filter.
    if (const Json* filter = member(object, "filter")) {
        try {
            clip.filter = Filter::decodeJSON(*filter);
        } catch (const DocumentError& error) {
            json::rethrowIfFatal(error);
        }
    }
    clip.mask = readRecordOr(member(object, "mask"), Mask{});
    // An unknown blend mode becomes normal, and the next save then writes normal in its place.
    clip.blendMode = json::readEnum<BlendMode>(member(object, "blendMode")).value_or(BlendMode::normal);
    clip.removeBackground = json::readBool(member(object, "removeBackground")).value_or(false);
    // Chroma key decoding is strict, so a single bad field resets the whole key, which also turns
    // it off.
    clip.chromaKey = readRecordOr(member(object, "chromaKey"), ChromaKey{});
    clip.transitionIn = readRecordOr(member(object, "transitionIn"), Transition{});
    return clip;
}

Json OverlayClip::encodeJSON() const
{
    Json object = Json::object();
    object["id"] = json::writeUuid(id);
    // The nested clip is a complete record with an id of its own, separate from the overlay's.
    object["video"] = video.encodeJSON();
    object["layer"] = json::writeInteger(layer);
    return object;
}

OverlayClip OverlayClip::decodeJSON(const Json& object)
{
    json::requireObject(object, "overlay");
    const Json* video = member(object, "video");
    if (!video)
        throw DocumentError(DocumentError::Kind::badMember, QStringLiteral("video"));
    OverlayClip overlay;
    // Not guarded: if the nested clip has no readable asset, its error refuses the overlay too, as
    // an overlay has nothing to show without its video.
    overlay.video = VideoClip::decodeJSON(*video);
    overlay.id = readIdOrNew(object);
    // Without a readable layer the overlay goes to 1, not 0. Negative layers pass unchanged,
    // unlike the lanes of audio and text.
    overlay.layer = clampRow(json::readInteger(member(object, "layer")).value_or(1));
    return overlay;
}

Json AudioClip::encodeJSON() const
{
    Json object = Json::object();
    object["id"] = json::writeUuid(id);
    object["assetID"] = json::writeString(assetID);
    putOptional(object, "originalAssetID", originalAssetID);
    object["kind"] = json::writeEnum(kind);
    object["title"] = json::writeString(title);
    object["timelineRange"] = timelineRange.encodeJSON();
    object["sourceStart"] = json::writeNumber(sourceStart);
    object["volume"] = volume.encodeJSON();
    object["fadeIn"] = json::writeNumber(fadeIn);
    object["fadeOut"] = json::writeNumber(fadeOut);
    object["speed"] = json::writeNumber(speed);
    object["voiceEffect"] = json::writeEnum(voiceEffect);
    object["lane"] = json::writeInteger(lane);
    return object;
}

AudioClip AudioClip::decodeJSON(const Json& object)
{
    json::requireObject(object, "audio clip");
    const auto assetID = json::readString(member(object, "assetID"));
    if (!assetID)
        throw DocumentError(DocumentError::Kind::badMember, QStringLiteral("assetID"));

    AudioClip clip;
    clip.id = readIdOrNew(object);
    clip.assetID = *assetID;
    // Stays empty when absent, and putOptional then leaves it out again on saving.
    clip.originalAssetID = json::readString(member(object, "originalAssetID"));
    clip.kind = json::readEnum<AudioKind>(member(object, "kind")).value_or(AudioKind::music);
    clip.title = json::readString(member(object, "title")).value_or(QStringLiteral("Audio"));
    clip.timelineRange = readTimeRange(object);
    clip.sourceStart = json::readNumber(member(object, "sourceStart")).value_or(0);
    clip.volume = readVolume(object);
    clip.fadeIn = json::readNumber(member(object, "fadeIn")).value_or(0);
    clip.fadeOut = json::readNumber(member(object, "fadeOut")).value_or(0);
    clip.speed = readSpeed(object);
    clip.voiceEffect = json::readEnum<VoiceEffect>(member(object, "voiceEffect")).value_or(VoiceEffect::none);
    // The lower bound is applied first and the upper one after: -3 becomes 0, and a number above
    // kMaxRow becomes kMaxRow.
    clip.lane = clampRow(std::max<qint64>(0, json::readInteger(member(object, "lane")).value_or(0)));
    return clip;
}

Json TextOverlay::encodeJSON() const
{
    Json object = Json::object();
    object["id"] = json::writeUuid(id);
    object["text"] = json::writeString(text);
    object["timelineRange"] = timelineRange.encodeJSON();
    object["fontName"] = json::writeString(fontName);
    object["fontSize"] = json::writeNumber(fontSize);
    object["colorHex"] = json::writeString(colorHex);
    putOptional(object, "backgroundHex", backgroundHex);
    object["alignment"] = json::writeInteger(alignment);
    object["shadow"] = json::writeNumber(shadow);
    object["transform"] = transform.encodeJSON();
    putOptional(object, "animationIn", animationIn);
    putOptional(object, "animationOut", animationOut);
    object["isCaption"] = isCaption;
    putOptional(object, "captionSource", captionSource);
    object["followsClips"] = followsClips;
    object["lane"] = json::writeInteger(lane);
    return object;
}

// Text has no required member, so an empty object reads as an empty text with default styling.
// Only a value that isn't an object is refused.
TextOverlay TextOverlay::decodeJSON(const Json& object)
{
    json::requireObject(object, "text");
    TextOverlay text;
    text.id = readIdOrNew(object);
    // Taken at full length here; Project::decodeJSON cuts long texts afterwards, so that it can
    // count them for a single warning.
    text.text = json::readString(member(object, "text")).value_or(QString());
    text.timelineRange = readTimeRange(object);
    text.fontName = json::readString(member(object, "fontName")).value_or(QStringLiteral("Helvetica-Bold"));
    text.fontSize = json::readNumber(member(object, "fontSize")).value_or(32);
    text.colorHex = json::readString(member(object, "colorHex")).value_or(QStringLiteral("#FFFFFF"));
    text.backgroundHex = json::readString(member(object, "backgroundHex"));
    text.alignment = json::readInteger(member(object, "alignment")).value_or(1);
    text.shadow = json::readNumber(member(object, "shadow")).value_or(0.3);
    text.transform = readRecordOr(member(object, "transform"), Transform{});
    // Animation names are kept as plain strings and not checked here, so an unknown one survives
    // loading and saving.
    text.animationIn = json::readString(member(object, "animationIn"));
    text.animationOut = json::readString(member(object, "animationOut"));
    text.isCaption = json::readBool(member(object, "isCaption")).value_or(false);
    text.captionSource = json::readString(member(object, "captionSource"));
    // Missing means true here, unlike the other switches read in these records.
    text.followsClips = json::readBool(member(object, "followsClips")).value_or(true);
    text.lane = clampRow(std::max<qint64>(0, json::readInteger(member(object, "lane")).value_or(0)));
    return text;
}

Json StickerOverlay::encodeJSON() const
{
    Json object = Json::object();
    object["id"] = json::writeUuid(id);
    object["imageName"] = json::writeString(imageName);
    object["timelineRange"] = timelineRange.encodeJSON();
    object["transform"] = transform.encodeJSON();
    return object;
}

StickerOverlay StickerOverlay::decodeJSON(const Json& object)
{
    json::requireObject(object, "sticker");
    StickerOverlay sticker;
    sticker.id = readIdOrNew(object);
    // An unreadable name gives the default picture instead of dropping the sticker, which keeps
    // its place and time.
    sticker.imageName = json::readString(member(object, "imageName")).value_or(StickerOverlay::defaultImageName());
    sticker.timelineRange = readTimeRange(object);
    sticker.transform = readRecordOr(member(object, "transform"), Transform{});
    return sticker;
}

// Tells whether this project could be saved and opened again. Its messages say that nothing was
// changed, so it has to run on the result of an edit before that result replaces the current
// project.
void Project::requireStorable() const
{
    // Lengths come first because encodeJSON checks them too, but words its error for saving rather
    // than for an edit.
    for (const auto& [length, items] : listLengths(*this)) {
        if (length <= maxListLength)
            continue;
        throw DocumentError(DocumentError::Kind::tooLarge,
                            QStringLiteral("This would leave the project with %1 %2, and a project can hold at most "
                                           "%3, so nothing was changed.")
                                .arg(countText(length), QString::fromUtf8(items), countText(maxListLength)));
    }
    try {
        // The size is known only once the document is written out, so this encodes all of it and
        // discards the bytes. That makes the check as costly as a save. Errors of other kinds end
        // here without a report.
        encodeJSON();
    } catch (const DocumentError& error) {
        // A number that is not finite is the save's to report, as before.
        if (error.kind() == DocumentError::Kind::tooLarge)
            throw DocumentError(DocumentError::Kind::tooLarge,
                                QString::fromUtf8(error.what()) + QStringLiteral(" Nothing was changed."));
    }
}

// Throws instead of returning a partial document. Bytes in a string that aren't valid UTF-8 are
// replaced by U+FFFD in the dump, so they don't fail the save.
QByteArray Project::encodeJSON() const
{
    // Nothing is written that the reader would refuse.
    for (const auto& [length, items] : listLengths(*this))
        json::requireWritableLength(length, items, maxListLength);
    Json object = Json::object();
    object["id"] = json::writeUuid(id);
    object["name"] = json::writeString(name);
    object["createdAt"] = json::writeDate(createdAt);
    object["modifiedAt"] = json::writeDate(modifiedAt);
    object["aspectRatio"] = json::writeEnum(aspectRatio);
    object["renderSize"] = json::writeSize(renderSize);
    object["frameRate"] = json::writeInteger(frameRate);
    object["videoClips"] = writeList(videoClips);
    object["overlays"] = writeList(overlays);
    object["audioClips"] = writeList(audioClips);
    object["textOverlays"] = writeList(textOverlays);
    object["stickers"] = writeList(stickers);
    // Objects keep their members sorted by name; two-space indentation.
    const std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace);
    // Measures the finished text, indentation included. The reader compares with the same limit
    // and the same operator, so a document of exactly maxDocumentBytes can be both written and
    // opened.
    if (qint64(text.size()) > maxDocumentBytes) {
        throw DocumentError(DocumentError::Kind::tooLarge,
                            QStringLiteral("The project is too large to save: its document would be larger than %1 "
                                           "MB, the most that can be opened again.")
                                .arg(maxDocumentBytes / (1024 * 1024)));
    }
    // The byte array copies the characters, which it must, as `text` ends with this function.
    return QByteArray(text.data(), qsizetype(text.size()));
}

Project Project::decodeJSON(const QByteArray& bytes, QStringList* warnings, std::stop_token stop)
{
    // Refused before parsing, so an oversized document costs neither the time nor the memory of
    // building its value.
    if (bytes.size() > maxDocumentBytes) {
        throw DocumentError(DocumentError::Kind::tooLarge,
                            QStringLiteral("The project is too large to open: its document is larger than %1 MB.")
                                .arg(maxDocumentBytes / (1024 * 1024)));
    }
    Json object;
    StoppableBuilder builder(object, stop);
    const bool parsed = Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &builder);
    // Asked before the parse result, because a stopped parse also returns false and would
    // otherwise be reported as invalid JSON. A stop that arrives just after a complete parse is
    // honoured as well.
    if (stop.stop_requested())
        throw DocumentError(DocumentError::Kind::stopped, {});
    if (!parsed || builder.is_errored())
        throw DocumentError(DocumentError::Kind::notJSON, {});
    // The stop token isn't handed on: once parsing is done, the records are read through to the
    // end.
    return decodeJSON(object, warnings);
}

Project Project::decodeJSON(const Json& object, QStringList* warnings)
{
    // Text such as [] is valid JSON and passes the parser, so the top level needs a check of its
    // own.
    if (!object.is_object())
        throw DocumentError(DocumentError::Kind::notAnObject, {});

    Project project;
    project.id = readIdOrNew(object);
    project.name = json::readString(member(object, "name")).value_or(QStringLiteral("Untitled"));
    project.createdAt = json::readDate(member(object, "createdAt")).value_or(Date::now());
    // Read after createdAt because it falls back to it; with both missing, the two dates are
    // equal.
    project.modifiedAt = json::readDate(member(object, "modifiedAt")).value_or(project.createdAt);
    project.aspectRatio = json::readEnum<AspectRatio>(member(object, "aspectRatio")).value_or(AspectRatio::portrait9x16);
    // Needs the aspect ratio, so that has to be read first.
    project.renderSize = readRenderSize(member(object, "renderSize"), project.aspectRatio, warnings);
    const qint64 frameRate = json::readInteger(member(object, "frameRate")).value_or(30);
    // 0 and 300 both become 30, while 1 and 240 are kept.
    project.frameRate = (frameRate >= kMinFrameRate && frameRate <= kMaxFrameRate) ? frameRate : 30;
    project.videoClips = readList<VideoClip>(object, "videoClips", kClipItems);
    project.overlays = readList<OverlayClip>(object, "overlays", kOverlayItems);
    project.audioClips = readList<AudioClip>(object, "audioClips", kAudioItems);
    project.textOverlays = readList<TextOverlay>(object, "textOverlays", kTextItems);
    project.stickers = readList<StickerOverlay>(object, "stickers", kStickerItems);

    // Counting lets one sentence report every cut text. The cutting itself happens even when the
    // caller passes no list for warnings.
    qsizetype cutTexts = 0;
    for (TextOverlay& text : project.textOverlays) {
        if (text.cutToMaxLength())
            ++cutTexts;
    }
    if (cutTexts > 0 && warnings)
        warnings->append(TextOverlay::cutSentence(cutTexts));
    // A sticker is one emoji; what is drawn and labelled of a longer one is
    // cut as a media name is shown.
    qsizetype cutStickers = 0;
    for (StickerOverlay& sticker : project.stickers) {
        // The size counts UTF-16 units, so an emoji outside the basic plane counts as two or more.
        if (sticker.imageName.size() <= shownNameLength)
            continue;
        sticker.imageName = shownName(sticker.imageName);
        ++cutStickers;
    }
    if (cutStickers > 0 && warnings) {
        // Each arg() call fills every occurrence of its marker, so the limit is passed once though
        // the sentence shows it twice.
        warnings->append(cutStickers == 1
                             ? QStringLiteral("A sticker longer than %1 characters was cut to %1.").arg(shownNameLength)
                             : QStringLiteral("%1 stickers longer than %2 characters were cut to %2.")
                                   .arg(countText(cutStickers))
                                   .arg(shownNameLength));
    }
    // The order of the two operands matters: cutName shortens the name as it tests it, so putting
    // `warnings` first would leave a long name uncut when there is no list.
    if (cutName(project.name) && warnings)
        warnings->append(QStringLiteral("The project's name was longer than %1 characters and was cut to its first %1.")
                             .arg(maxNameLength));
    return project;
}

} // namespace olvo
