// Reading a built project's frames through its composition, against the
// ffmpeg command decoding the same file in the same run.
//
//   olvo-bench-composition [FILE]
//
// Without FILE it makes a 10 s 1080 × 1920 H.264 file (30 frames per second,
// a key frame every 2 s) in a temporary folder. The project cuts the file
// into three clips laid back to back so that every frame of the file is
// shown once; once with hard cuts and once with a 1 s dissolve at both cuts
// (inside a window both clips' media are decoded). A compositor that hands
// back the first source frame stands in for the GPU one, so the figures are
// those of decoding and composition bookkeeping only.

#include "engine/CompositionBuilder.h"
#include "support/BenchTiming.h"
#include "platform/media/CompositionFrameReader.h"
#include "platform/media/CompositionVideoRenderer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace olvo;
using olvo::bench::best;
using olvo::bench::runFfmpeg;

namespace {

// Hands back a source frame as the output: no drawing, no copy.
class PassThroughCompositor : public VideoCompositor {
public:
    VideoFrame render(const VideoCompositionRequest& request) override
    {
        for (const auto& [trackID, frame] : request.sourceFrames()) {
            if (!frame.isNull())
                return frame;
        }
        return VideoFrame::allocate(request.renderSize());
    }
};

Project threeClips(const QString& assetID, double seconds, TransitionKind transition)
{
    Project project;
    project.renderSize = {1080, 1920};
    const double third = seconds / 3;
    for (int i = 0; i < 3; ++i) {
        VideoClip clip;
        clip.assetID = assetID;
        clip.timelineRange = {i * third, third};
        clip.sourceStart = i * third;
        if (i > 0)
            clip.transitionIn = {transition, 1.0};
        project.videoClips.append(clip);
    }
    return project;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString path = olvo::bench::benchVideo(argc, argv, scratch);
    if (path.isEmpty())
        return 1;

    AssetLibrary library;
    const QString assetID = library.registerAsset(QUrl::fromLocalFile(path));
    const auto asset = library.asset(assetID);

    // A first build probes the file; later ones find it probed.
    CompositionBuilder::Options options;
    options.library = &library;
    options.compositor = [] { return std::make_unique<PassThroughCompositor>(); };
    QElapsedTimer coldTimer;
    coldTimer.start();
    try {
        CompositionBuilder::build(threeClips(assetID, 3, TransitionKind::dissolve), options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "build failed: %s\n", error.what());
        return 1;
    }
    const double coldBuild = double(coldTimer.nsecsElapsed()) / 1e6;

    const std::vector<MediaTrack> tracks = asset->tracks(MediaType::video);
    if (tracks.empty()) {
        std::fprintf(stderr, "no video track in %s\n", qPrintable(path));
        return 1;
    }
    const MediaTrack& track = tracks.front();
    const double duration = track.timeRange.duration.seconds();
    std::printf("file: %s, %d x %d, %.3f fps, %.3f s\n", qPrintable(path), track.naturalSize.width(),
        track.naturalSize.height(), track.nominalFrameRate, duration);

    double reference = 1e300;
    for (int i = 0; i < 3; ++i) {
        double seconds = 0;
        if (!runFfmpeg({"-i", path, "-f", "null", "-"}, &seconds))
            return 1;
        reference = std::min(reference, seconds);
    }

    // The whole file on one track, read in order.
    auto plain = std::make_shared<MediaComposition>();
    plain->addTrack(MediaType::video)->insertTimeRange(track.timeRange, asset, track.trackID, MediaTime::zero());
    const MediaTime step(1, 30);
    const int64_t plainFrames = int64_t(duration * 30 + 0.5);
    const double plainRead = best(3, [&] {
        CompositionFrameReader reader(plain);
        for (int64_t f = 0; f < plainFrames; ++f)
            reader.frame(1, MediaTime(f, 30));
    });

    struct Row {
        const char* name;
        TransitionKind transition;
        double build = 0;
        double render = 0;
        int64_t frames = 0;
        int64_t decoded = 0;
        int64_t seeks = 0;
    };
    std::vector<Row> rows{{"three clips, hard cuts", TransitionKind::none}, {"three clips, 1 s dissolves", TransitionKind::dissolve}};
    for (Row& row : rows) {
        const Project project = threeClips(assetID, duration, row.transition);
        CompositionBuild built;
        row.build = best(3, [&] { built = CompositionBuilder::build(project, options); });
        row.render = best(3, [&] {
            CompositionVideoRenderer renderer(built.composition, built.videoComposition);
            row.frames = renderer.frameCount();
            for (int64_t f = 0; f < row.frames; ++f)
                renderer.renderFrame(renderer.frameTime(f));
            row.decoded = renderer.frameReader().statistics().framesDecoded;
            row.seeks = renderer.frameReader().statistics().seeks;
        });
    }

    // Random frames of the project with dissolves.
    const CompositionBuild built = CompositionBuilder::build(threeClips(assetID, duration, TransitionKind::dissolve), options);
    CompositionVideoRenderer renderer(built.composition, built.videoComposition);
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> pick(0, renderer.frameCount() - 1);
    std::vector<double> seeks;
    renderer.renderFrame(MediaTime::zero());
    for (int i = 0; i < 30; ++i) {
        const MediaTime t = renderer.frameTime(pick(random));
        QElapsedTimer timer;
        timer.start();
        renderer.renderFrame(t);
        seeks.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(seeks.begin(), seeks.end());
    double seekSum = 0;
    for (double s : seeks)
        seekSum += s;

    std::printf("first build (probes the file)        %8.1f ms\n", coldBuild);
    std::printf("ffmpeg -i FILE -f null -             %8.3f s  %7.1f frames/s  (reference)\n", reference, plainFrames / reference);
    std::printf("one track, composition reader        %8.3f s  %7.1f frames/s  ratio %.2f x ffmpeg\n", plainRead,
        plainFrames / plainRead, plainRead / reference);
    for (const Row& row : rows) {
        std::printf("%-36s %8.3f s  %7.1f frames/s  ratio %.2f x ffmpeg, %.2f x one track  (%lld decoded, %lld seeks; build %.2f ms)\n",
            row.name, row.render, row.frames / row.render, row.render / reference, row.render / plainRead,
            static_cast<long long>(row.decoded), static_cast<long long>(row.seeks), row.build * 1e3);
    }
    std::printf("random frame of the project          median %.1f ms, mean %.1f ms, worst %.1f ms\n", seeks[seeks.size() / 2],
        seekSum / double(seeks.size()), seeks.back());
    return 0;
}
