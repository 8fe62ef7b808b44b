// Exporting a reference project against the ffmpeg command producing the
// same 60 s from the same sources with an equivalent filter graph, in the
// same run.
//
//   olvo-bench-export [--runs N] [--keep DIR] [--camera] [--ours-only]
//
// --keep DIR makes the sources in DIR (and keeps them and both outputs);
// --camera makes camera-like sources instead of clean test patterns: film
// grain on every frame, about 12 Mbit/s, which is what decoding and
// encoding meet in real footage; --ours-only runs our export alone, for a
// profiler.
//
// The project is the reference project (ReferenceProject.h). Both sides encode H.264 (libx264, the
// same preset, profile High, the "high" quality's average bit rate) and AAC
// (44,100 Hz, stereo, 128 kbit/s) into MP4. Besides the two times (and the
// processor seconds each side used: more of them means more work, fewer
// with the same time means idle processors) it prints the thread counts the
// export used for the processors it may use (`taskset -c 0,1` for two) and
// where its time goes: the frames read alone (decode and render) and the
// frames written alone (conversion and encoding).

#include "ReferenceProject.h"
#include "engine/CompositionBuilder.h"
#include "engine/Exporter.h"
#include "engine/GpuCompositor.h"
#include "platform/gpu/SoftwareRenderer.h"
#include "platform/media/CompositionVideoReader.h"
#include "platform/media/MediaWriter.h"
#include "platform/system/ProcessorCount.h"
#include "support/BenchTiming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

using namespace olvo;
using olvo::bench::processorSeconds;
using olvo::bench::runFfmpeg;
using olvo::bench::Sources;

namespace {

const QString preset = QStringLiteral("veryfast");
const Exporter::Quality quality = Exporter::Quality::high;
const QString titleFont = QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
const QString symbolFont = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// The same 60 s through ffmpeg's filters.
QStringList ffmpegCommand(const Sources& s, int64_t bitRate, const QString& output)
{
    const QString graph = QStringLiteral(
        "[0:v]trim=0:20.5,setpts=PTS-STARTPTS,scale=1080:1920[a];"
        "[1:v]trim=0.5:21,setpts=PTS-STARTPTS,scale=1080:1920[b];"
        "[a][b]xfade=transition=fade:duration=1:offset=19.5[ab];"
        "[2:v]trim=0:20,setpts=PTS-STARTPTS,scale=1080:1920[c];"
        "[ab][c]concat=n=2:v=1:a=0[main];"
        "[3:v]scale=540:540,setpts=PTS+5/TB[ov];"
        "[main][ov]overlay=x=270:y=300:enable='between(t,5,25)':eof_action=pass[m1];"
        "[m1]drawtext=fontfile=%1:text='Olvo Studio':fontsize=96:fontcolor=white:shadowcolor=black@0.3:shadowx=2:shadowy=2:"
        "x=(w-tw)/2:y=h*0.2-th/2:enable='between(t,0,10)'[m2];"
        "[m2]drawtext=fontfile=%1:text='Export benchmark':fontsize=96:fontcolor=white:shadowcolor=black@0.3:shadowx=2:shadowy=2:"
        "x=(w-tw)/2:y=h*0.8-th/2:enable='between(t,30,45)'[m3];"
        "[m3]drawtext=fontfile=%2:text='★':fontsize=200:fontcolor=yellow:x=(w-tw)/2:y=(h-th)/2:enable='between(t,45,60)'[v];"
        "[5:a]adelay=10000|10000[fx];"
        "[4:a][fx]amix=inputs=2:duration=first:normalize=0[aout]")
                              .arg(titleFont, symbolFont);
    return {"-i", s.clips[0], "-i", s.clips[1], "-i", s.clips[2], "-i", s.overlay, "-i", s.music, "-i", s.sound,
        "-filter_complex", graph, "-map", "[v]", "-map", "[aout]", "-t", "60", "-r", "30", "-c:v", "libx264", "-preset",
        preset, "-profile:v", "high", "-b:v", QString::number(bitRate), "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
        "128k", "-ar", "44100", "-ac", "2", output};
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 1;
    QString keep;
    const QStringList args = app.arguments();
    const bool oursOnly = args.contains(QStringLiteral("--ours-only"));
    const bool camera = args.contains(QStringLiteral("--camera"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--keep")
            keep = args[i + 1];
    }

    QTemporaryDir scratch;
    const QDir dir(keep.isEmpty() ? scratch.path() : keep);
    QDir().mkpath(dir.path());
    Sources sources;
    if (!bench::makeSources(dir, camera, sources))
        return 1;
    AssetLibrary library;
    const Project project = bench::referenceProject(library, sources);
    const int64_t bitRate = Exporter::averageBitRate(project.renderSize, quality);
    const QString ours = dir.filePath(QStringLiteral("olvo.mp4"));
    const QString theirs = dir.filePath(QStringLiteral("ffmpeg.mp4"));
    const QStringList command = ffmpegCommand(sources, bitRate, theirs);

    std::vector<double> ourTimes;
    std::vector<double> ffmpegTimes;
    std::vector<double> ratios; // of each run, ours against the ffmpeg run just before it
    for (int run = 0; run < runs; ++run) {
        double reference = 0;
        const double childrenBefore = processorSeconds(RUSAGE_CHILDREN);
        if (!oursOnly && !runFfmpeg(command, &reference))
            return 1;
        ffmpegTimes.push_back(reference);
        const double referenceProcessor = processorSeconds(RUSAGE_CHILDREN) - childrenBefore;

        Exporter::Options options;
        options.library = &library;
        options.preset = preset;
        if (qEnvironmentVariableIsSet("OLVO_BENCH_RENDERERS"))
            options.renderers = qEnvironmentVariableIntValue("OLVO_BENCH_RENDERERS");
        Exporter exporter(options);
        QElapsedTimer timer;
        timer.start();
        const double before = processorSeconds(RUSAGE_SELF);
        try {
            exporter.exportNow(project, QUrl::fromLocalFile(ours), quality);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "export failed: %s\n", error.what());
            return 1;
        }
        ourTimes.push_back(seconds(timer));
        const double processor = processorSeconds(RUSAGE_SELF) - before;
        ratios.push_back(ourTimes.back() / reference);
        std::printf("run %d: olvo %.2f s (processors %.1f s), ffmpeg %.2f s (processors %.1f s), ratio %.3f\n", run + 1,
            ourTimes.back(), processor, reference, referenceProcessor, ourTimes.back() / reference);
        std::fflush(stdout);
    }
    if (oursOnly)
        return 0;

    // Where the time goes: the frames read alone, then written alone.
    CompositionBuilder::Options buildOptions;
    buildOptions.library = &library;
    buildOptions.compositor = GpuCompositor::factory({});
    const CompositionBuild build = CompositionBuilder::build(project, buildOptions);
    CompositionVideoReader::Options readerOptions;
    readerOptions.renderers = Exporter::Options{}.renderers; // as the export reads
    CompositionVideoReader reader(build.composition, build.videoComposition, readerOptions);
    // The first second's frames are kept for writing alone: written back
    // and forth, they keep the encoder as busy as frames that move (a frame
    // repeated would cost it next to nothing).
    constexpr std::size_t keptFrames = 30;
    std::vector<VideoFrame> kept;
    QElapsedTimer readTimer;
    readTimer.start();
    const double readBefore = processorSeconds(RUSAGE_SELF);
    reader.startReading();
    int64_t frames = 0;
    while (auto sample = reader.copyNextSample()) {
        if (frames++ < int64_t(keptFrames))
            kept.push_back(sample->frame);
    }
    const double readSeconds = seconds(readTimer);
    const double readProcessor = processorSeconds(RUSAGE_SELF) - readBefore;

    MediaWriter::Options writerOptions;
    MediaWriter::VideoSettings video;
    video.size = QSize(1080, 1920);
    video.averageBitRate = bitRate;
    video.preset = preset;
    writerOptions.video = video;
    const QString written = dir.filePath(QStringLiteral("written.mp4"));
    double writeSeconds = 0;
    double writeProcessor = 0;
    {
        MediaWriter writer(written, MediaWriter::FileType::mpeg4, writerOptions);
        QElapsedTimer writeTimer;
        writeTimer.start();
        const double writeBefore = processorSeconds(RUSAGE_SELF);
        const std::size_t period = 2 * (kept.size() - 1);
        for (int64_t k = 0; k < frames; ++k) {
            const std::size_t phase = period > 0 ? std::size_t(k) % period : 0;
            writer.appendVideoFrame(kept[phase < kept.size() ? phase : period - phase], MediaTime(k, 30));
        }
        writer.finish();
        writeSeconds = seconds(writeTimer);
        writeProcessor = processorSeconds(RUSAGE_SELF) - writeBefore;
    }
    QFile::remove(written);

    const double ourBest = *std::min_element(ourTimes.begin(), ourTimes.end());
    const double ffmpegBest = *std::min_element(ffmpegTimes.begin(), ffmpegTimes.end());
    std::printf("\nreference project: 60 s, 1080 x 1920, 30 fps, %lld frames; x264 preset %s, %lld bit/s, AAC 128 kbit/s\n",
        static_cast<long long>(frames), qPrintable(preset), static_cast<long long>(bitRate));
    std::printf("ffmpeg command: %s\n", qPrintable(bench::ffmpegCommandLine(command)));
    std::printf("threads for %d usable processors: llvmpipe LP_NUM_THREADS=%s, %d compositors, libx264 %d, "
                "YUV conversion on the video pump, source decoders libavcodec's own\n",
        usableProcessorCount(), qPrintable(softwareRendererThreads()), readerOptions.renderers,
        MediaWriter::videoEncoderThreads());
    std::printf("olvo export       %8.2f s  %6.1f frames/s  (best of %d)\n", ourBest, frames / ourBest, runs);
    std::printf("ffmpeg            %8.2f s  %6.1f frames/s  (best of %d, reference)\n", ffmpegBest, frames / ffmpegBest, runs);
    // On a machine shared with other work the median of the runs' own ratios
    // (each run's two sides close together in time) is the steadier figure.
    std::sort(ratios.begin(), ratios.end());
    const double medianRatio = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                                 : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    std::printf("ratio             %8.3f x ffmpeg, best against best; %.3f, the median of the runs' ratios "
                "(targets: <= 1.1 on 2 processors, <= 1.0 on 8)\n",
        ourBest / ffmpegBest, medianRatio);
    std::printf("  frames read alone (decode, %d compositors)   %8.2f s  %6.1f frames/s  (processors %.1f s)\n",
        readerOptions.renderers, readSeconds, frames / readSeconds, readProcessor);
    std::printf("  frames written alone (to YUV, libx264)      %8.2f s  %6.1f frames/s  (processors %.1f s)\n",
        writeSeconds, frames / writeSeconds, writeProcessor);
    return 0;
}
