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
    // The box grows and shrinks with the size, so that the text does on the
    // canvas (the tile is always fitted into its box).
    const std::optional<LiveSource> before = current();
    const double scale = before && before->fontSize > 0 && size > 0 ? size / before->fontSize : 1;
    write(&LiveSource::fontSize, size, true);
    refitText(std::isfinite(scale) ? scale : 1);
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

void SourceSheetContext::refitText(double heightScale)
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
        // Width over height of the box that shows the tile undistorted.
        const double shape = *aspect * canvas.height() / std::max(1.0, canvas.width());
        double height = box.height * heightScale;
        double width = height * shape;
        // Never larger than the canvas: the text stays on it whole.
        const double fit = std::min({1.0, 1.0 / std::max(width, 1e-9), 1.0 / std::max(height, 1e-9)});
        width *= fit;
        height *= fit;
        // The top edge and the horizontal centre stay, unless that would
        // put the box past an edge of the canvas.
        const double x = std::clamp(box.midX() - width / 2, 0.0, std::max(0.0, 1 - width));
        const double y = std::clamp(box.y, 0.0, std::max(0.0, 1 - height));
        const bool inside = box.x >= 0 && box.y >= 0 && box.maxX() <= 1 && box.maxY() <= 1;
        box = inside ? LiveBox{x, y, width, height} : LiveBox{box.midX() - width / 2, box.y, width, height};
    };
    refit(refitted.frame, LiveFormat::horizontal);
    if (refitted.verticalFrame)
        refit(*refitted.verticalFrame, LiveFormat::vertical);
    store(refitted, true);
}

} // namespace olvo
