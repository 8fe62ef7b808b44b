#include "streaming/scenes/BandPainter.h"

#include "platform/system/ProcessorCount.h"

#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>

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
    static QThreadPool pool;
    static const bool named = [] {
        pool.setObjectName(QStringLiteral("olvo.bands"));
        pool.setMaxThreadCount(kMaxBands - 1);
        return true;
    }();
    (void)named;
    return pool;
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

int bandCountFor(int width, int height, int processors)
{
    if (qint64(width) * height < kMinPixelsToSplit || processors < 4)
        return 1;
    return std::clamp(processors / 2, 1, std::min(kMaxBands, std::max(1, height / 16)));
}

void paintInBands(QImage& target, const std::function<void(QPainter&)>& paint)
{
    paintInBands(target, paint, bandCountFor(target.width(), target.height(), usableProcessorCount()));
}

void paintInBands(QImage& target, const std::function<void(QPainter&)>& paint, int bands)
{
    if (target.isNull())
        return;
    // The bands go to whoever is free first: the helpers and the calling
    // thread each take the next band not yet taken, so a helper the machine
    // keeps from running costs no wait (the caller paints its band itself),
    // and one that starts after the last band was taken finds nothing to do.
    // The state outlives this call for such late helpers; `paint` is only
    // called for a band taken, all of which end before this call returns.
    struct Work {
        Rows rows;
        int bands = 1;
        int height = 0;
        const std::function<void(QPainter&)>* paint = nullptr;
        std::atomic<int> next {0};
        std::atomic<int> done {0};

        void run()
        {
            for (int band; (band = next.fetch_add(1)) < bands;) {
                const auto edge = [&](int at) { return int(qint64(height) * at / bands); };
                paintBand(rows, edge(band), edge(band + 1), *paint);
                done.fetch_add(1);
                done.notify_one();
            }
        }
    };
    auto work = std::make_shared<Work>();
    work->rows = {target.bits(), target.width(), target.bytesPerLine(), target.format()};
    work->bands = std::clamp(bands, 1, std::max(1, target.height()));
    work->height = target.height();
    work->paint = &paint;
    for (int helper = 1; helper < work->bands; ++helper)
        bandThreads().start([work] { work->run(); });
    work->run();
    for (int finished = work->done.load(); finished < work->bands; finished = work->done.load())
        work->done.wait(finished);
}

} // namespace olvo
