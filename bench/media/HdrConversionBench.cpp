// The conversion of decoded pictures to the BGRA frames the compositor
// takes, per frame: SDR (8-bit BT.709, as before HDR sources were tone
// mapped) and HDR (10-bit BT.2020, PQ and HLG), at 1080p and 2160p, on one
// thread and on the converter's own choice of threads. One thread is timed
// by the processor time it takes (true on a busy machine as well), several
// by the clock. Prints a checksum of each frame: an SDR frame's must not
// change when the HDR path does. Run it pinned (taskset -c 0-3) to see a
// smaller machine: the thread counts follow the affinity.
//
//   olvo-bench-hdr

#include "platform/media/FrameConverter.h"
#include "support/BenchTiming.h"


#include <QCryptographicHash>

#include <cstdio>
#include <ctime>

using namespace olvo;
using namespace olvo::media_detail;

namespace {

struct Source {
    const char* name;
    AVPixelFormat format;
    AVColorTransferCharacteristic transfer;
    AVColorPrimaries primaries;
    AVColorSpace matrix;
};

// A picture with detail everywhere (gradients crossed with a pattern) in
// video range, so that no conversion takes a short cut on flat colour.
FramePtr makePicture(const Source& source, int width, int height)
{
    FramePtr frame = makeFrame();
    frame->format = source.format;
    frame->width = width;
    frame->height = height;
    frame->color_trc = source.transfer;
    frame->color_primaries = source.primaries;
    frame->colorspace = source.matrix;
    frame->color_range = AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const bool deep = source.format == AV_PIX_FMT_YUV420P10;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? width / 2 : width;
        const int h = plane ? height / 2 : height;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int level = plane ? 16 + (x * 7 + y * 3 + plane * 50) % 225 : 16 + (x + y + (x * y) % 37) % 220;
                if (deep)
                    reinterpret_cast<uint16_t*>(frame->data[plane] + y * frame->linesize[plane])[x] = uint16_t(level * 4);
                else
                    frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(level);
            }
        }
    }
    return frame;
}

// The least processor time of the calling thread that `runs` runs of the
// work take, in seconds.
template <typename Work>
double leastThreadTime(int runs, Work work)
{
    double least = 1e300;
    for (int i = 0; i < runs; ++i) {
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        work();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        least = std::min(least, double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9);
    }
    return least;
}

QByteArray checksum(const VideoFrame& frame)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < frame.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(frame.scanLine(y)), frame.width() * 4));
    return hash.result().toHex().left(12);
}

} // namespace

int main()
{
    const Source sources[] = {
        {"SDR 8-bit BT.709", AV_PIX_FMT_YUV420P, AVCOL_TRC_BT709, AVCOL_PRI_BT709, AVCOL_SPC_BT709},
        {"HDR PQ 10-bit BT.2020", AV_PIX_FMT_YUV420P10, AVCOL_TRC_SMPTE2084, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL},
        {"HDR HLG 10-bit BT.2020", AV_PIX_FMT_YUV420P10, AVCOL_TRC_ARIB_STD_B67, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL},
    };
    const QSize sizes[] = {{1920, 1080}, {3840, 2160}};
    constexpr int runs = 15;
    std::printf("%-24s %-10s %8s %10s %10s  %s\n", "source", "size", "threads", "ms/frame", "1 thread", "checksum");
    std::printf("%-24s %-10s %8s %10s %10s\n", "", "", "", "(clock)", "(cpu)");
    for (const Source& source : sources) {
        for (QSize size : sizes) {
            FramePtr picture = makePicture(source, size.width(), size.height());
            if (!picture) {
                std::fprintf(stderr, "no memory for a picture\n");
                return 1;
            }
            FrameConverter automatic;
            FrameConverter single(1);
            VideoFrame frame;
            automatic.convert(*picture); // the scaler and tables are made once
            single.convert(*picture);
            const double many = bench::best(runs, [&] { frame = automatic.convert(*picture); });
            const double one = leastThreadTime(runs, [&] { single.convert(*picture); });
            std::printf("%-24s %-10s %8d %10.2f %10.2f  %s\n", source.name,
                qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())),
                automatic.threadsFor(size.width(), size.height()), many * 1000, one * 1000, checksum(frame).constData());
        }
    }
    return 0;
}
