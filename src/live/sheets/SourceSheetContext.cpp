#include "live/sheets/SourceSheetContext.h"

#include "streaming/scenes/LiveColor.h"
#include "streaming/scenes/SceneEngine.h"

#include <algorithm>

namespace olvo {

SourceSheetContext::SourceSheetContext(SceneEngine& scenes, LiveController& live, const QUuid& sourceID,
                                       SourceSheetOptions options)
    : scenes(scenes)
    , live(live)
    , sourceID(sourceID)
    , options(std::move(options))
{
}

std::optional<LiveSource> SourceSheetContext::current() const
{
    for (const LiveSource& source : scenes.activeScene().sources)
        if (source.id == sourceID)
            return source;
    return std::nullopt;
}

LiveSource SourceSheetContext::currentOrDefault() const
{
    if (std::optional<LiveSource> source = current())
        return *source;
    LiveSource stand;
    stand.name.clear();
    return stand;
}

void SourceSheetContext::store(const LiveSource& edited, bool rebuild)
{
    if (refreshing)
        return;
    scenes.updateSource(edited, rebuild);
}

void SourceSheetContext::writeText(const QString& text)
{
    write(&LiveSource::text, text, true);
    refitText();
}

void SourceSheetContext::writeFontSize(double size)
{
    write(&LiveSource::fontSize, size, true);
    refitText();
}

QColor SourceSheetContext::colour(QString LiveSource::*field) const
{
    const std::optional<LiveSource> source = current();
    return liveColorFromHex(source ? (*source).*field : QStringLiteral("#FFFFFF"));
}

void SourceSheetContext::writeColour(QString LiveSource::*field, const QColor& colour)
{
    write(field, liveHexString(colour), true);
}

void SourceSheetContext::refitText()
{
    const std::optional<LiveSource> source = current();
    if (!source || source->kind != LiveSource::Kind::text || refreshing)
        return;
    const std::optional<double> aspect = scenes.nativeAspect(*source);
    if (!aspect)
        return;
    LiveSource refitted = *source;
    const auto refit = [&](LiveBox& box, LiveFormat format) {
        const QSizeF canvas = scenes.layout().canvas(format);
        const double width = box.height * *aspect * canvas.height() / std::max(1.0, canvas.width());
        box = {box.midX() - width / 2, box.y, width, box.height};
    };
    refit(refitted.frame, LiveFormat::horizontal);
    if (refitted.verticalFrame)
        refit(*refitted.verticalFrame, LiveFormat::vertical);
    store(refitted, true);
}

} // namespace olvo
