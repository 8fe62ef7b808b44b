#include "streaming/scenes/BandPainter.h"

#include "platform/system/ProcessorCount.h"

#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <latch>

namespace olvo {

namespace {

// Below this many pixels handing bands to other threads costs more than it saves.
constexpr int kMinPixelsToSplit = 256 * 1024;
// More bands than this gain little: the screen actor's other work and the
// encoders want the remaining processors.
constexpr int kMaxBands = 4;

// The painting threads, kept for the process (the global pool may be busy
// with long jobs of other parts of the program).
QThreadPool& bandThreads()
{
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool;
        threads->setObjectName(QStringLiteral("olvo.bands"));
        threads->setMaxThreadCount(kMaxBands - 1);
        threads->setExpiryTimeout(-1); // a stage paints every frame: keep them
        return threads;
    }();
    return *pool;
}

// Where the bands' rows lie: taken once on the calling thread (QImage::bits()
// is not to be called from several threads at once).
struct Rows {
    uchar* bits = nullptr;
    int width = 0;
    qsizetype bytesPerLine = 0;
    QImage::Format format = QImage::Format_Invalid;
};

void paintBand(const Rows& rows, int top, int bottom, const std::function<void(QPainter&)>& paint)
{
    QImage band(rows.bits + qsizetype(top) * rows.bytesPerLine, rows.width, bottom - top, rows.bytesPerLine,
                rows.format);
    band.fill(Qt::transparent);
    QPainter painter(&band);
    painter.translate(0, -top);
    paint(painter);
}

} // namespace

int bandCountFor(int width, int height)
{
    if (qint64(width) * height < kMinPixelsToSplit)
        return 1;
    return std::clamp(std::min(usableProcessorCount(), kMaxBands), 1, std::max(1, height / 16));
}

void paintInBands(QImage& target, const std::function<void(QPainter&)>& paint)
{
    if (target.isNull())
        return;
    const int bands = bandCountFor(target.width(), target.height());
    const int height = target.height();
    const Rows rows {target.bits(), target.width(), target.bytesPerLine(), target.format()};
    const auto edge = [&](int band) { return int(qint64(height) * band / bands); };
    std::latch others(bands - 1);
    for (int band = 1; band < bands; ++band) {
        const int top = edge(band);
        const int bottom = edge(band + 1);
        bandThreads().start([&rows, &paint, &others, top, bottom] {
            paintBand(rows, top, bottom, paint);
            others.count_down();
        });
    }
    paintBand(rows, 0, edge(1), paint);
    others.wait();
}

} // namespace olvo
