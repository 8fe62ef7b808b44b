/*
 * Turns the two face-effect strengths into JSON text and back, and keeps that text in QSettings.
 * Loading falls back to default strengths when the text is absent or fromJson refuses it.
 */
#include "streaming/control/BeautySettings.h"

#include "document/JsonValues.h"
#include "streaming/control/StoredRecord.h"

#include <QSettings>

namespace olvo {

QByteArray BeautySettings::toJson() const
{
    const json::Json object{{"smoothing", json::writeNumber(smoothing)},
                            {"teethWhitening", json::writeNumber(teethWhitening)}};
    return QByteArray::fromStdString(object.dump());
}

std::optional<BeautySettings> BeautySettings::fromJson(const QByteArray& text)
{
    // With exceptions turned off, malformed text gives a discarded value instead of a throw, so
    // the failure shows up below as strengths that cannot be read.
    const json::Json object = json::Json::parse(text.toStdString(), nullptr, false);
    const auto smoothing = json::readNumber(json::member(object, "smoothing"));
    const auto whitening = json::readNumber(json::member(object, "teethWhitening"));
    if (!smoothing || !whitening)
        return std::nullopt;
    return BeautySettings{*smoothing, *whitening};
}

BeautySettings BeautySettings::load()
{
    const QSettings settings;
    const std::optional<QByteArray> text = stored::readJson(settings, storageKey);
    if (!text)
        return {};
    return fromJson(*text).value_or(BeautySettings{});
}

void BeautySettings::save() const
{
    QSettings settings;
    stored::writeRecord(settings, storageKey, *this);
}

} // namespace olvo
