// Memory and time for the first frames of a very large source (an 8K
// 10-bit clip, SDR or PQ) read for a composition of a smaller render size,
// as an export reads them: one frame, then the frames an export keeps in
// flight (three read ahead, two with the renderers). Then a frame grab (a
// consumer of its own) reads the source: the reader's decoder closes, and
// its next read opens it again and seeks, which is what a paused preview
// waits for after a frame grab. Prints the peak resident memory of the
// process after each step. Run one file per process (the peak never falls).
//
//   olvo-bench-large-frame FILE [RENDER_WIDTH RENDER_HEIGHT]
//
// The render size defaults to 1920 × 1080; OLVO_BENCH_DECODER_THREADS sets
// the decoder's threads (automatic otherwise). Make a file with e.g.
//   ffmpeg -f lavfi -i testsrc2=s=7680x4320:r=25:d=0.4 -pix_fmt yuv420p10le
//     -c:v libx265 -preset ultrafast 8k.mp4
// (add -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc
// for PQ).

#include "platform/media/CompositionFrameReader.h"
#include "platform/media/CompositionVideoRenderer.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaComposition.h"
#include "platform/media/VideoComposition.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace olvo;

namespace {

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double residentMegabytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: olvo-bench-large-frame FILE [RENDER_WIDTH RENDER_HEIGHT]\n");
        return 2;
    }
    const QSize renderSize = argc >= 4 ? QSize(std::atoi(argv[2]), std::atoi(argv[3])) : QSize(1920, 1080);
    auto asset = std::make_shared<MediaAsset>(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    const std::vector<MediaTrack> tracks = asset->tracks(MediaType::video);
    if (tracks.empty()) {
        std::fprintf(stderr, "no video track\n");
        return 1;
    }
    const MediaTimeRange range(MediaTime::zero(), asset->duration());
    auto composition = std::make_shared<MediaComposition>();
    CompositionTrack* track = composition->addTrack(MediaType::video);
    track->insertTimeRange(range, asset, tracks.front().trackID, MediaTime::zero());
    auto video = std::make_shared<VideoComposition>();
    video->setRenderSize(QSizeF(renderSize));
    video->setFrameDuration(MediaTime(1, 25));

    std::printf("source %dx%d, render %dx%d, peak after probing %.0f MB\n", tracks.front().naturalSize.width(),
        tracks.front().naturalSize.height(), renderSize.width(), renderSize.height(), peakMegabytes());
    CompositionFrameReader::Options options;
    options.decoding = CompositionVideoRenderer::decodingFor(options.decoding, video.get()); // as an export reads
    if (const char* threads = std::getenv("OLVO_BENCH_DECODER_THREADS"))
        options.decoding.decoderThreads = std::atoi(threads);
    CompositionFrameReader reader(composition, options);
    QElapsedTimer timer;
    timer.start();
    std::vector<VideoFrame> inFlight;
    inFlight.push_back(reader.frame(track->trackID(), MediaTime::zero()));
    std::printf("first frame %dx%d in %.2f s, peak %.0f MB\n", inFlight.back().width(), inFlight.back().height(),
        double(timer.nsecsElapsed()) / 1e9, peakMegabytes());
    for (int k = 1; k < 5; ++k)
        inFlight.push_back(reader.frame(track->trackID(), MediaTime(k, 25)));
    std::printf("five frames held in %.2f s, peak %.0f MB\n", double(timer.nsecsElapsed()) / 1e9, peakMegabytes());

    inFlight.clear();
    std::printf("the five frames let go: resident %.0f MB\n", residentMegabytes());
    CompositionFrameReader grab(composition, options);
    timer.restart();
    const VideoFrame grabbed = grab.frame(track->trackID(), MediaTime(1, 5));
    std::printf("a frame grab's frame in %.2f s, resident %.0f MB; the reader's decoder %s\n", double(timer.nsecsElapsed()) / 1e9,
        residentMegabytes(), reader.yieldsToAnother() ? "closed" : "still open");
    timer.restart();
    const VideoFrame again = reader.frame(track->trackID(), MediaTime::zero());
    std::printf("the reader's first frame again in %.2f s, resident %.0f MB\n", double(timer.nsecsElapsed()) / 1e9, residentMegabytes());
    return 0;
}
