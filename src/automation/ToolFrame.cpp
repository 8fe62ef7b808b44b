// get_frame: one frame of the open project, rendered through its video
// composition exactly as an export renders it, sent as a JPEG picture (and,
// as an export does, refused while media of the project cannot be read).
#include "automation/ToolRows.h"

#include "automation/ToolForms.h"
#include "document/EditorStore.h"
#include "engine/CompositionBuilder.h"
#include "engine/GpuCompositor.h"
#include "engine/Theme.h"
#include "engine/WorkerTask.h"
#include "platform/media/CompositionVideoRenderer.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <functional>

namespace olvo::ToolRows {

namespace {

using Json = McpJson::Json;

constexpr qint64 defaultWidth = 480;
constexpr qint64 narrowest = 160;
constexpr qint64 widest = 1080;
constexpr int jpegQuality = 75;
// The last frame is asked for this long before the end.
constexpr double endMargin = 0.02;

QImage renderFrame(const Project& project, double seconds)
{
    CompositionBuilder::Options options;
    options.compositor = GpuCompositor::factory({});
    const CompositionBuild build = CompositionBuilder::build(project, options);
    CompositionVideoRenderer renderer(build.composition, build.videoComposition);
    const VideoFrame frame = renderer.renderFrame(MediaTime::fromSeconds(seconds, MediaTime::defaultTimescale));
    return QImage(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(), QImage::Format_ARGB32)
        .copy();
}

QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
        return {};
    return bytes;
}

QCoro::Task<ToolOutput> runGetFrame(OlvoMcp& mcp, ToolArgs args)
{
    const EditorStore& store = ToolForms::store(mcp);
    const Project project = store.project();
    if (project.videoClips.isEmpty())
        throw ToolError(QStringLiteral("The project is empty."));
    const double time = args.number("time").value_or(store.playhead());
    const double duration = project.duration();
    const qint64 width = std::clamp(args.wholeNumber("width").value_or(defaultWidth), narrowest, widest);

    const double t = std::min(duration, std::max(time, 0.0));
    const double asked = std::min(std::max(duration - endMargin, 0.0), t);
    // The render is started in a statement of its own: the future, not the
    // closure, is what the coroutine waits on.
    std::function<QImage()> render = [project, asked] { return renderFrame(project, asked); };
    QFuture<QImage> rendering = runOnWorker(std::move(render));
    QImage image = co_await rendering;

    // Frames wider than asked are scaled down to that width (no frame shape
    // is taller than four times its width).
    if (image.width() > width || image.height() > 4 * width)
        image = image.scaled(int(width), int(4 * width), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QByteArray picture = jpeg(image);
    if (picture.isEmpty())
        throw ToolError(QStringLiteral("Couldn't encode the frame."));

    ToolOutput output;
    output.content.push_back(Json{
        {"type", "text"},
        {"text", (QStringLiteral("Frame at ") + ToolForms::twoDecimalsText(t) + QStringLiteral(" s (")
                  + QString::number(image.width()) + QStringLiteral("\u00D7") + QString::number(image.height())
                  + QStringLiteral(")."))
                     .toStdString()},
    });
    output.content.push_back(Json{
        {"type", "image"},
        {"data", picture.toBase64().toStdString()},
        {"mimeType", "image/jpeg"},
    });
    output.summary = QStringLiteral("Frame at ") + formatClock(t);
    co_return output;
}

} // namespace

McpTool getFrame()
{
    Json properties = Json::object();
    properties["time"] = {{"type", "number"}};
    properties["width"] = {{"type", "integer"}, {"description", "Pixels, 160\u20131080. Default 480."}};
    return makeRow({.name = "get_frame",
                    .title = "Get frame",
                    .description = "A picture of the edit at a time (default: the playhead), rendered exactly as it "
                                   "exports \u2014 use it to check framing, text placement and colour.",
                    .readOnly = true},
                   std::move(properties), {}, [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       // The arguments are copied: the call's own may be gone
                       // when the render has finished.
                       return runGetFrame(mcp, ToolArgs(args));
                   });
}

} // namespace olvo::ToolRows
