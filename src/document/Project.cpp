/*
 * Works out a project's timing, render size and transcript signature from its item lists.
 * Main-track clips are laid end to end by rippleMainTrack, and mainTrackEnd then bounds where
 * placementForNewItem puts a new item. Times are snapped to frames through playbackFrameRate,
 * which supplies a usable rate whatever is stored. transcriptSignature turns the clips' sources,
 * timing and levels into one string, so two states can be compared without comparing the clips.
 */
#include "document/Project.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace olvo {

namespace {

// The long side of a new project's render size (1080 × 1920).
constexpr double kNewProjectLongSide = 1920;

} // namespace

// `longSide` is the longer edge and the other is derived from it: 1920 at 9:16 gives 0.5625 × 1920
// = 1080 wide. A value outside the enumerators ends in the square at the bottom.
Size renderSize(AspectRatio ratio, double longSide)
{
    switch (ratio) {
    case AspectRatio::portrait9x16:
        return {0.5625 * longSide, longSide};
    case AspectRatio::square1x1:
        return {longSide, longSide};
    case AspectRatio::landscape16x9:
        return {longSide, longSide / 1.7777777777777777};
    case AspectRatio::portrait4x5:
        return {0.8 * longSide, longSide};
    case AspectRatio::classic3x4:
        return {0.75 * longSide, longSide};
    }
    return {longSide, longSide};
}

// For a clip at 2 lasting 4, with speed 2 and source start 10, time 3 maps to 10 + 1 × 2 = 12.
// Reversed, it counts from the far end: 10 + (4 − 1) × 2 = 16.
double VideoClip::sourceTime(double timelineTime) const
{
    const double u = timelineTime - timelineRange.start;
    if (isReversed)
        return sourceStart + (timelineRange.duration - u) * speed;
    return sourceStart + u * speed;
}

AnimatedNumber VideoClip::filterIntensity() const
{
    if (filter)
        return filter->intensity;
    return AnimatedNumber{1.0};
}

// Does nothing without a filter, and filterIntensity goes on returning 1.0 then.
void VideoClip::setFilterIntensity(const AnimatedNumber& intensity)
{
    if (filter)
        filter->intensity = intensity;
}

Project Project::makeNew()
{
    Project project;
    project.createdAt = Date::now();
    // Copied rather than read from the clock again, so both dates of a new project are equal.
    project.modifiedAt = project.createdAt;
    return project;
}

// Gives a size whose sides are finite, at least 1 and at most maxRenderSide, provided that limit
// is no smaller than the fallback's long side. A size that is too large is scaled down with its
// proportions kept.
Size Project::boundedRenderSize(const Size& size, AspectRatio ratio)
{
    const auto drawable = [](const Size& s) {
        return std::isfinite(s.width) && std::isfinite(s.height) && s.width >= 1 && s.height >= 1;
    };
    if (!drawable(size))
        return olvo::renderSize(ratio, kNewProjectLongSide);
    const double longSide = std::max(size.width, size.height);
    if (longSide <= maxRenderSide)
        return size;
    const double scale = maxRenderSide / longSide;
    // The longer side is set to the limit directly, since multiplying by `scale` could round to
    // slightly more.
    const Size scaled = size.width >= size.height ? Size{maxRenderSide, size.height * scale}
                                                  : Size{size.width * scale, maxRenderSide};
    // Scaling a very elongated size can push its short side below 1, in which case the ratio's
    // standard size is used.
    return drawable(scaled) ? scaled : olvo::renderSize(ratio, kNewProjectLongSide);
}

bool Project::cutName(QString& name)
{
    return cutToCharacters(name, maxNameLength);
}

double Project::duration() const
{
    double end = 0;
    const auto consider = [&end](const TimeRange& range) { end = std::max(end, range.end()); };
    for (const auto& clip : videoClips)
        consider(clip.timelineRange);
    for (const auto& overlay : overlays)
        consider(overlay.video.timelineRange);
    for (const auto& clip : audioClips)
        consider(clip.timelineRange);
    for (const auto& text : textOverlays)
        consider(text.timelineRange);
    for (const auto& sticker : stickers)
        consider(sticker.timelineRange);
    return end;
}

double Project::mainTrackEnd() const
{
    double end = 0;
    for (const auto& clip : videoClips)
        end = std::max(end, clip.timelineRange.end());
    return end;
}

// Returns a copy of the first match in list order, so changing it does not change the project.
std::optional<VideoClip> Project::clipAt(double t) const
{
    for (const auto& clip : videoClips) {
        if (clip.timelineRange.contains(t))
            return clip;
    }
    return std::nullopt;
}

// Closes gaps and overlaps by starting each clip where the one before it ends, the first at 0.
// List order decides, not the old start times, and items off the main track do not move.
void Project::rippleMainTrack()
{
    double sum = 0;
    for (qsizetype i = 0; i < videoClips.size(); ++i) {
        const VideoClip& clip = std::as_const(videoClips)[i];
        // Only detach the list when a start really moves.
        if (clip.timelineRange.start != sum)
            videoClips[i].timelineRange.start = sum;
        sum += clip.timelineRange.duration;
    }
}

TimeRange Project::placementForNewItem(double playhead) const
{
    const double end = mainTrackEnd();
    const double start = frameStartAtOrBefore(std::min(playhead, std::max(0.0, end - 0.5)));
    const double duration = std::min(3.0, std::max(0.5, end - start));
    return {start, duration};
}

// The result is between 1 and 240, so the frame functions below can divide by it.
int Project::playbackFrameRate() const
{
    constexpr int kFallback = 30;
    return frameRate >= 1 && frameRate <= 240 ? int(frameRate) : kFallback;
}

namespace {

// Times a rounding step away from a frame's start count as on it.
constexpr double kOnFrame = 1e-6;

} // namespace

double Project::frameStartAtOrBefore(double t) const
{
    // NaN and positive infinity come back unchanged; zero, negative times and negative infinity
    // become 0.
    if (!std::isfinite(t) || t <= 0)
        return std::isnan(t) ? t : std::max(t, 0.0);
    const int rate = playbackFrameRate();
    // The tolerance is in frames, not seconds. At rate 100, 0.29 × 100 comes out just under 29,
    // and a bare floor would fall back to frame 28.
    return std::floor(t * rate + kOnFrame) / rate;
}

double Project::frameStartAtOrAfter(double t) const
{
    if (!std::isfinite(t) || t <= 0)
        return std::isnan(t) ? t : std::max(t, 0.0);
    const int rate = playbackFrameRate();
    // The tolerance is subtracted here: at rate 100, 0.07 × 100 comes out just over 7, and a bare
    // ceil would jump to frame 8.
    return std::ceil(t * rate - kOnFrame) / rate;
}

// std::to_chars gives the shortest text that reads back as the same double, whatever the locale.
// Whole numbers get ".0", so 30 becomes "30.0"; exponent forms, infinities and NaN stay as they
// are.
QString signatureNumber(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

namespace {

// What else changes a clip's heard level besides its base volume: its volume
// keyframes (each time, value and easing, in stored order) and, for audio,
// its fades. Written only when present, each part named, so that a clip
// without them keeps its plain signature.
QString heardLevelSignature(const AnimatedNumber& volume, double fadeIn = 0, double fadeOut = 0)
{
    QString text;
    if (!volume.keyframes.isEmpty()) {
        QStringList keys;
        keys.reserve(volume.keyframes.size());
        // A keyframe at time 1 with value 0.5 and easing number 0 reads "1.0:0.5:0". Renumbering
        // the easing enumerators would therefore change existing signatures.
        for (const Keyframe<double>& keyframe : volume.keyframes)
            keys << signatureNumber(keyframe.time) + QLatin1Char(':') + signatureNumber(keyframe.value)
                    + QLatin1Char(':') + QString::number(int(keyframe.easing));
        text += QStringLiteral("|keys=") + keys.join(QLatin1Char(','));
    }
    if (fadeIn != 0)
        text += QStringLiteral("|in=") + signatureNumber(fadeIn);
    if (fadeOut != 0)
        text += QStringLiteral("|out=") + signatureNumber(fadeOut);
    return text;
}

} // namespace

// Fields are joined by "|" and clips by ";" in list order, so reordering clips changes the result
// as well.
QString Project::transcriptSignature() const
{
    const QString bar = QStringLiteral("|");
    QStringList parts;
    parts.reserve(videoClips.size() + audioClips.size() + 1);
    for (const auto& clip : videoClips) {
        parts << clip.assetID + bar + signatureNumber(clip.sourceStart) + bar
                + signatureNumber(clip.timelineRange.start) + bar + signatureNumber(clip.timelineRange.duration)
                + bar + signatureNumber(clip.speed) + bar
                + (clip.isReversed ? QStringLiteral("true") : QStringLiteral("false")) + bar
                + signatureNumber(clip.volume.base) + heardLevelSignature(clip.volume);
    }
    // Separates video from audio clips and is written even when both lists are empty, which makes
    // the signature "#".
    parts << QStringLiteral("#");
    for (const auto& clip : audioClips) {
        // Speed is added for audio only when it differs from 1, and by name, whereas video clips
        // always carry theirs.
        parts << clip.assetID + bar + signatureNumber(clip.sourceStart) + bar
                + signatureNumber(clip.timelineRange.start) + bar + signatureNumber(clip.timelineRange.duration)
                + bar + signatureNumber(clip.volume.base)
                + heardLevelSignature(clip.volume, clip.fadeIn, clip.fadeOut)
                + (clip.speed != 1 ? QStringLiteral("|speed=") + signatureNumber(clip.speed) : QString());
    }
    return parts.join(QLatin1Char(';'));
}

} // namespace olvo
