#include "platform/media/PictureAspect.h"

#include <algorithm>

namespace olvo::media_detail {

namespace {

bool isPlausible(AVRational ratio)
{
    return ratio.num > 0 && ratio.den > 0 && int64_t(ratio.num) <= 8 * int64_t(ratio.den)
        && int64_t(ratio.den) <= 8 * int64_t(ratio.num);
}

} // namespace

AVRational sampleAspectRatio(AVFormatContext* format, AVStream* stream)
{
    const AVRational ratio = av_guess_sample_aspect_ratio(format, stream, nullptr);
    return isPlausible(ratio) ? ratio : AVRational{1, 1};
}

QSize displaySize(int width, int height, AVRational sampleAspect)
{
    if (width <= 0 || height <= 0 || !isPlausible(sampleAspect) || sampleAspect.num == sampleAspect.den)
        return QSize(width, height);
    const int64_t shown = av_rescale_rnd(width, sampleAspect.num, sampleAspect.den, AV_ROUND_NEAR_INF);
    return QSize(int(std::max<int64_t>(1, shown)), height);
}

} // namespace olvo::media_detail
