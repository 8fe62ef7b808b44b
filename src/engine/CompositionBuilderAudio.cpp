#include "engine/CompositionBuilder.h"

#include "engine/ClipTiming.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

MediaTimeRange secondsRange(double start, double end)
{
    return MediaTimeRange::fromStartEnd(MediaTime::fromSeconds(start), MediaTime::fromSeconds(end));
}

// Places one item's sound on a track of its own and returns the track's
// parameters with the item's volume, or nothing when the item has no sound.
std::optional<AudioMixInputParameters> placeSound(MediaComposition& composition, const AssetLibrary& library,
    const QString& assetID, const ClipTiming& timing, const AnimatedNumber& volume, const std::stop_token& stopToken,
    bool leavesOutUnreadable)
{
    CompositionBuilder::BuildError::throwIfStopped(stopToken);
    std::optional<ClipSource> source = ClipSource::find(library, assetID, MediaType::audio, leavesOutUnreadable);
    if (!source)
        return std::nullopt;
    CompositionTrack* track = composition.addTrack(MediaType::audio);
    if (!track)
        return std::nullopt;
    timing.place(*track, *source);
    AudioMixInputParameters parameters(track->trackID());
    CompositionBuilder::applyVolume(volume, parameters, timing.timelineRange.start);
    return parameters;
}

} // namespace

AudioMix CompositionBuilder::makeAudioMix(const Project& project, MediaComposition& composition,
    const AssetLibrary& library, const std::stop_token& stopToken, bool leavesOutUnreadableMedia)
{
    std::vector<AudioMixInputParameters> list;
    for (const VideoClip& clip : project.videoClips) {
        auto parameters = placeSound(composition, library, clip.assetID, ClipTiming::of(clip), clip.volume, stopToken, leavesOutUnreadableMedia);
        if (parameters)
            list.push_back(std::move(*parameters));
    }
    for (const AudioClip& clip : project.audioClips) {
        auto parameters = placeSound(composition, library, clip.assetID, ClipTiming::of(clip), clip.volume, stopToken, leavesOutUnreadableMedia);
        if (!parameters)
            continue;
        // Fades go from and to the base volume, also when it has keyframes.
        const auto base = float(clip.volume.base);
        const double start = clip.timelineRange.start;
        const double end = start + clip.timelineRange.duration;
        if (clip.fadeIn > 0)
            parameters->setVolumeRamp(0, base, secondsRange(start, start + clip.fadeIn));
        if (clip.fadeOut > 0)
            parameters->setVolumeRamp(base, 0, secondsRange(end - clip.fadeOut, end));
        list.push_back(std::move(*parameters));
    }
    AudioMix mix;
    mix.setInputParameters(std::move(list));
    return mix;
}

void CompositionBuilder::applyVolume(const AnimatedNumber& volume, AudioMixInputParameters& parameters, double offset)
{
    // Keyframes at no real time cannot be ordered; they are not used.
    std::vector<Keyframe<double>> keyframes;
    for (const Keyframe<double>& keyframe : volume.keyframes) {
        if (std::isfinite(keyframe.time))
            keyframes.push_back(keyframe);
    }
    if (keyframes.size() < 2) {
        parameters.setVolume(float(volume.base), MediaTime::zero());
        return;
    }
    std::stable_sort(keyframes.begin(), keyframes.end(),
        [](const Keyframe<double>& a, const Keyframe<double>& b) { return a.time < b.time; });
    for (size_t i = 0; i + 1 < keyframes.size(); ++i) {
        const Keyframe<double>& p = keyframes[i];
        const Keyframe<double>& q = keyframes[i + 1];
        parameters.setVolumeRamp(float(p.value), float(q.value), secondsRange(offset + p.time, offset + q.time));
    }
}

} // namespace olvo
