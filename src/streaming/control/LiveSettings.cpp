/*
 * Turns a quality preset into frame sizes and video bit rates, and keeps the settings in QSettings
 * as one JSON text. Loading passes the stored text through the strict fromJson, and a failure at
 * either step gives the defaults. A record that decodes is then turned to landscape unless a
 * stored mark says this was already done. Both load and save set that mark, so a saved orientation
 * survives the next load.
 */
#include "streaming/control/LiveSettings.h"

#include "document/JsonValues.h"
#include "streaming/control/StoredRecord.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// Both tables are indexed by caseIndex, so their entries must follow the order of the quality
// cases: standard picks entry 1, a height of 720 and a rate of 2,500,000.
constexpr std::array<double, 3> frameHeights{540, 720, 1080};
constexpr std::array<qint64, 3> videoBitrates{1'200'000, 2'500'000, 4'500'000};

} // namespace

double LiveSettings::frameHeight(Quality quality)
{
    return frameHeights[std::size_t(caseIndex(quality))];
}

qint64 LiveSettings::videoBitrate(Quality quality)
{
    return videoBitrates[std::size_t(caseIndex(quality))];
}

QSize LiveSettings::horizontalFrame(Quality quality)
{
    const double height = frameHeight(quality);
    // For the low preset, 16 * 540 / 9 gives 960, so the frame is 960 by 540.
    return QSize(int(std::lround(16 * height / 9)), int(height)); // lround: halves away from zero
}

QSize LiveSettings::verticalFrame(Quality quality)
{
    return horizontalFrame(quality).transposed();
}

LiveSettings::OutputFrame LiveSettings::outputFrame(bool dualFormat, LiveFormat destinationFormat) const
{
    // In dual format the stored orientation plays no part: the destination's format alone decides.
    if (dualFormat) {
        if (destinationFormat == LiveFormat::vertical)
            return {LiveFormat::vertical, verticalFrame(quality)};
        return {LiveFormat::horizontal, horizontalFrame(quality)};
    }
    // The mixer stays horizontal even for a portrait frame: at standard quality, portrait gives
    // 720 by 1280 drawn by the main mixer.
    return {LiveFormat::horizontal,
            orientation == Orientation::landscape ? horizontalFrame(quality) : verticalFrame(quality)};
}

QByteArray LiveSettings::toJson() const
{
    const json::Json object{
        {"quality", json::writeEnum(quality)},
        {"frameRate", json::writeNumber(frameRate)},
        {"audioBitrate", json::writeInteger(audioBitrate)},
        {"recordsVOD", recordsVOD},
        {"orientation", json::writeEnum(orientation)},
    };
    return QByteArray::fromStdString(object.dump());
}

std::optional<LiveSettings> LiveSettings::fromJson(const QByteArray& text)
{
    // With exceptions turned off, malformed text parses to a discarded value, which the object
    // test below rejects like any other non-object.
    const json::Json object = json::Json::parse(text.toStdString(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto quality = json::readEnum<Quality>(json::member(object, "quality"));
    const auto frameRate = json::readNumber(json::member(object, "frameRate"));
    const auto audioBitrate = json::readInteger(json::member(object, "audioBitrate"));
    const auto recordsVOD = json::readBool(json::member(object, "recordsVOD"));
    const auto orientation = json::readEnum<Orientation>(json::member(object, "orientation"));
    if (!quality || !frameRate || !audioBitrate || !recordsVOD || !orientation)
        return std::nullopt;
    return LiveSettings{*quality, std::clamp(*frameRate, minFrameRate, maxFrameRate),
                        std::clamp(*audioBitrate, minAudioBitrate, maxAudioBitrate), *recordsVOD, *orientation};
}

LiveSettings LiveSettings::load()
{
    QSettings settings;
    const std::optional<QByteArray> text = stored::readJson(settings, settingsKey);
    if (!text)
        return {};
    std::optional<LiveSettings> decoded = fromJson(*text);
    if (!decoded)
        return {};
    if (settings.value(QString::fromLatin1(landscapeMigrationKey)).toBool())
        return *decoded;
    // The mark is set only once a record has decoded, so an absent or unreadable record leaves the
    // move still to be done.
    settings.setValue(QString::fromLatin1(landscapeMigrationKey), true);
    settings.sync();
    decoded->orientation = Orientation::landscape;
    decoded->save();
    return *decoded;
}

void LiveSettings::save() const
{
    QSettings settings;
    stored::writeRecord(settings, settingsKey, *this);
    // What is stored now was chosen in this version: the move to landscape,
    // meant for settings of older versions, must not undo it.
    settings.setValue(QString::fromLatin1(landscapeMigrationKey), true);
    settings.sync();
}

} // namespace olvo
