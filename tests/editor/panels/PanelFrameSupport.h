#pragma once

// What the frame tests of the panels share: flat-colour clips made by ffmpeg,
// a 64 × 64 project of them, and the project's picture rendered by the GPU
// compositor (Mesa's llvmpipe).

#include "PanelTestSupport.h"
#include "engine/AssetLibrary.h"
#include "engine/CompositionBuilder.h"
#include "engine/GpuCompositor.h"
#include "platform/media/CompositionVideoRenderer.h"
#include "platform/media/MediaFixtures.h"

#include <QColor>
#include <QImage>
#include <QStringList>

#include <utility>

namespace olvo::test {

// The project's picture at `seconds`.
inline QImage renderedFrame(const Project& project, double seconds)
{
    CompositionBuilder::Options options;
    options.compositor = GpuCompositor::factory({});
    const CompositionBuild build = CompositionBuilder::build(project, options);
    CompositionVideoRenderer renderer(build.composition, build.videoComposition);
    const VideoFrame frame = renderer.renderFrame(MediaTime::fromSeconds(seconds));
    return QImage(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(), QImage::Format_ARGB32).copy();
}

inline QColor centre(const QImage& image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A 64 × 64 clip of flat colours, `seconds` each, one after the other.
inline QString coloursVideo(const QStringList& colours, double seconds)
{
    QStringList arguments;
    QString filter;
    for (qsizetype i = 0; i < colours.size(); ++i) {
        arguments << "-f" << "lavfi" << "-i" << QStringLiteral("color=c=%1:s=64x64:r=30:d=%2").arg(colours[i]).arg(seconds);
        filter += QStringLiteral("[%1:v]").arg(i);
    }
    filter += QStringLiteral("concat=n=%1:v=1:a=0").arg(colours.size());
    arguments << "-filter_complex" << filter << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p";
    return cachedMedia(arguments, QStringLiteral("mp4"));
}

class PanelFrameFixture : public PanelFixture {
protected:
    // A 64 × 64 project of clips of these files, of the given lengths, one
    // after the other on the main track.
    void useClips(const QList<std::pair<QString, double>>& clips)
    {
        Project project = Project::makeNew();
        project.aspectRatio = AspectRatio::square1x1;
        project.renderSize = {64, 64};
        for (const auto& [file, seconds] : clips) {
            ASSERT_FALSE(file.isEmpty());
            VideoClip clip;
            clip.assetID = AssetLibrary::shared().registerAsset(QUrl::fromLocalFile(file));
            clip.timelineRange = {0, seconds};
            project.videoClips.append(clip);
        }
        project.rippleMainTrack();
        store->loadProject(project);
    }
};

} // namespace olvo::test
