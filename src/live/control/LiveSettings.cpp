/*
 * Turns the settings into JSON text and back and keeps that text in QSettings. load reads the
 * text, passes it to fromJson and may write the result back through save, which uses toJson. Both
 * directions must agree on the five keys, because fromJson rejects a record that lacks one and
 * load then returns the defaults.
 */
#include "live/control/LiveSettings.h"

#include "document/JsonValues.h"

#include <QSettings>

namespace olvo {

namespace {

// Both tables are read by caseIndex, so their entries follow the order of the Quality cases:
// standard, the second, gives 720 and 2'500'000.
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
    // The last argument turns exceptions off: broken or empty text gives a discarded value, which
    // is no object and ends at the next check.
    const json::Json object = json::Json::parse(text.toStdString(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto quality = json::readEnum<Quality>(json::member(object, "quality"));
    const auto frameRate = json::readNumber(json::member(object, "frameRate"));
    const auto audioBitrate = json::readInteger(json::member(object, "audioBitrate"));
    const auto recordsVOD = json::readBool(json::member(object, "recordsVOD"));
    const auto orientation = json::readEnum<Orientation>(json::member(object, "orientation"));
    // Tests whether each value was read, not what it is: a stored recordsVOD of false passes.
    if (!quality || !frameRate || !audioBitrate || !recordsVOD || !orientation)
        return std::nullopt;
    return LiveSettings{*quality, *frameRate, *audioBitrate, *recordsVOD, *orientation};
}

LiveSettings LiveSettings::load()
{
    QSettings settings;
    const QVariant stored = settings.value(QString::fromLatin1(settingsKey));
    if (!stored.isValid())
        return {};
    // save writes text, but a value held as bytes is accepted too.
    const QByteArray text = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : stored.toString().toUtf8();
    std::optional<LiveSettings> decoded = fromJson(text);
    if (!decoded)
        return {};
    if (settings.value(QString::fromLatin1(landscapeMigrationKey)).toBool())
        return *decoded;
    // Set ahead of the rewrite; later loads return at the check above and keep the orientation
    // they find.
    settings.setValue(QString::fromLatin1(landscapeMigrationKey), true);
    settings.sync();
    decoded->orientation = Orientation::landscape;
    decoded->save();
    return *decoded;
}

void LiveSettings::save() const
{
    QByteArray text;
    try {
        text = toJson();
    } catch (const std::exception&) {
        return; // a frame rate that is no number: nothing is written
    }
    QSettings settings;
    settings.setValue(QString::fromLatin1(settingsKey), QString::fromUtf8(text));
    settings.sync();
}

} // namespace olvo
