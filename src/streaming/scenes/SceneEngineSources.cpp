// The adders of the scene engine, one per kind of source, and the sizing
// wait that reshapes a new camera or window box once its picture is known.
#include "streaming/scenes/SceneEngine.h"

#include "streaming/scenes/ScreenCatalog.h"

#include <QFileInfo>
#include <QTimer>

namespace olvo {

namespace {

LiveSource newSource(LiveSource::Kind kind, const QString& name, LiveSource::Fit fit)
{
    LiveSource source;
    source.kind = kind;
    source.name = name;
    source.fit = fit;
    return source;
}

} // namespace

// Sizes for the format in focus at the moment of the call; a caller that waits passes the format
// it noted instead.
LiveBox SceneEngine::centredBox(std::optional<double> aspect, double fraction) const
{
    return centredBox(aspect, fraction, m_focusFormat);
}

// Works in shares of the canvas: r is the wanted aspect over the canvas's, the longer side gets
// the fraction and the other follows. On a 16:9 canvas, aspect 1.6 with fraction 0.8 gives r =
// 0.9, so a box 0.72 wide and 0.8 high, its corner at 0.14, 0.1.
LiveBox SceneEngine::centredBox(std::optional<double> aspect, double fraction, LiveFormat format) const
{
    const QSizeF canvas = m_layout.canvas(format);
    // A canvas without height would divide by zero, so at least 1 is used.
    const double canvasAspect = canvas.width() / std::max(canvas.height(), 1.0);
    // Without an aspect r is 1, and the box takes the canvas's own shape.
    const double r = aspect.value_or(canvasAspect) / canvasAspect;
    double width = r > 1 ? fraction : fraction * r;
    double height = r > 1 ? fraction / r : fraction;
    // Both sides shrink by the same factor, so the picture's shape survives the limit. The height
    // is at most the fraction, so this needs a fraction above 0.9.
    if (height > 0.9) {
        width = width * 0.9 / height;
        height = 0.9;
    }
    return {(1 - width) / 2, (1 - height) / 2, width, height};
}

// The box is in shares of the focused format's canvas. In vertical focus the horizontal frame is
// derived from it; otherwise the source is left without a vertical frame of its own.
void SceneEngine::placeFirstBox(LiveSource& source, const LiveBox& box) const
{
    if (m_focusFormat == LiveFormat::vertical) {
        source.verticalFrame = box;
        source.frame = LiveSource::derivedHorizontalFrame(box);
    } else {
        source.frame = box;
        source.verticalFrame.reset();
    }
}

void SceneEngine::addTextSource()
{
    LiveSource source = newSource(LiveSource::Kind::text, QStringLiteral("Text"), LiveSource::Fit::fill);
    placeFirstBox(source, centredBox(nativeAspect(source), 0.5));
    addSource(std::move(source), false);
}

void SceneEngine::addImageSource()
{
    if (!m_options.chooseImageFile)
        return;
    const std::optional<QString> path = m_options.chooseImageFile();
    // No file chosen: the scene stays as it was.
    if (!path || path->isEmpty())
        return;
    const QFileInfo file(*path);
    LiveSource source = newSource(LiveSource::Kind::image, file.completeBaseName(), LiveSource::Fit::fit);
    const QByteArray bookmark = LiveSource::bookmarkFor(*path);
    if (!bookmark.isEmpty())
        source.imageBookmark = bookmark;
    source.imageName = file.fileName();
    // Asked once the source carries its bookmark and file name; an aspect still unknown gives a
    // box of the canvas's shape.
    placeFirstBox(source, centredBox(nativeAspect(source), 0.35));
    addSource(std::move(source), false);
}

void SceneEngine::addColorSource()
{
    addSource(newSource(LiveSource::Kind::color, QStringLiteral("Background"), LiveSource::Fit::fill), true);
}

void SceneEngine::addCameraSource(const QString& name, const std::optional<QString>& deviceID, bool mirrored)
{
    LiveSource source = newSource(LiveSource::Kind::camera, name, LiveSource::Fit::fill);
    source.deviceID = deviceID;
    source.mirrored = mirrored;
    bool sceneHasCamera = false;
    // Looked up before the new camera is added, or it would count itself.
    for (const LiveSource& other : activeScene().sources)
        sceneHasCamera = sceneHasCamera || other.kind == LiveSource::Kind::camera;
    if (!sceneHasCamera) {
        // The scene's first camera fills the vertical canvas; in horizontal focus it keeps the
        // frame a new LiveSource starts with.
        if (m_focusFormat == LiveFormat::vertical)
            placeFirstBox(source, LiveBox::fullCanvas());
        addSource(std::move(source), false);
        return;
    }
    // A further camera starts as a small 16:9 box, a provisional shape until fitToNative() learns
    // the real one.
    placeFirstBox(source, centredBox(16.0 / 9.0, 0.38));
    // Noted before the move, after which the source is no longer to be read.
    const QUuid id = source.id;
    addSource(std::move(source), false);
    fitToNative(id, 0.38);
}

void SceneEngine::addDisplaySource(quint32 id, const QString& name)
{
    // Drops the size from a catalog name: "Main display (1920×1080)" becomes "Main display". A
    // name with nothing before the bracket falls back to "Display".
    const qsizetype cut = name.indexOf(QStringLiteral(" ("));
    QString shortName = cut < 0 ? name : name.left(cut);
    if (shortName.isEmpty())
        shortName = QStringLiteral("Display");
    LiveSource source = newSource(LiveSource::Kind::display, shortName, LiveSource::Fit::fit);
    source.displayID = id;
    addSource(std::move(source), true);
}

void SceneEngine::addWindowSource(const ScreenCatalog::Window& window)
{
    LiveSource source = newSource(LiveSource::Kind::window, ScreenCatalog::windowLabel(window), LiveSource::Fit::fit);
    source.windowID = window.id;
    source.windowTitle = window.title;
    source.appName = window.app;
    // 1.6 stands in until the window's aspect is known. The same 0.8 goes to fitToNative(), so the
    // later reshaping keeps the scale.
    placeFirstBox(source, centredBox(1.6, 0.8));
    const QUuid id = source.id;
    addSource(std::move(source), true);
    fitToNative(id, 0.8);
}

void SceneEngine::addFaceEffectsSource()
{
    addSource(newSource(LiveSource::Kind::faceEffects, QStringLiteral("Face effects"), LiveSource::Fit::fill), false);
}

// Asks sizeToNative() once per interval, first after one full pause, until it is done or
// sizingChecks tries have passed; then the provisional box stays. The format is captured here, so
// a change of focus during the wait does not redirect it.
void SceneEngine::fitToNative(const QUuid& id, double fraction)
{
    // Checked on a timer of the engine's own, so that no wait outlives it.
    auto* timer = new QTimer(this);
    timer->setInterval(sizingPauseMs);
    connect(timer, &QTimer::timeout, this, [this, timer, id, fraction, format = m_focusFormat, check = 0]() mutable {
        if (sizeToNative(id, fraction, format) || ++check >= sizingChecks) {
            timer->stop();
            // Deleted later, since this lambda runs inside the timer's own signal.
            timer->deleteLater();
        }
    });
    timer->start();
}

// True means that the wait can end, not that a box was written: a source no longer in the active
// scene ends it too. False asks for another try.
bool SceneEngine::sizeToNative(const QUuid& id, double fraction, LiveFormat format)
{
    // A copy: the new frames reach the scene through updateSource() below.
    std::optional<LiveSource> source = sourceInActiveScene(id);
    if (!source)
        return true;
    const std::optional<double> aspect = nativeAspect(*source);
    if (!aspect)
        return false;
    // Sized on the canvas of the format noted at the start, the one whose
    // box it writes.
    const LiveBox size = centredBox(aspect, fraction, format);
    const LiveBox current = source->box(format);
    // Keeps the present centre, so a box moved during the wait stays where it was put; its size is
    // replaced.
    const LiveBox box{current.midX() - size.width / 2, current.midY() - size.height / 2, size.width, size.height};
    if (format == LiveFormat::vertical) {
        source->verticalFrame = box;
        source->frame = LiveSource::derivedHorizontalFrame(box);
    } else {
        // Unlike placeFirstBox(), leaves the vertical frame alone, as it may have been set since.
        source->frame = box;
    }
    updateSource(*source, false);
    return true;
}

} // namespace olvo
