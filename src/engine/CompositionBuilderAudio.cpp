/*
 * Makes the sound side of a composition: audio tracks and the volume changes that go with them.
 * Items are first reduced to distinct sounds, with equal ones counted as copies; each sound then
 * has to fit under the limit, is put on a track and gets its volume. Main-track clips go through
 * this first and audio clips second, so equal sounds are merged only within one list, and only
 * audio clips get fades.
 */
#include "engine/CompositionBuilder.h"

#include "engine/ClipTiming.h"
#include "engine/SimultaneousItems.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace olvo {

namespace {

// Each end is converted on its own, so ranges that meet at the same second also meet in media
// time; a separately rounded duration could leave a gap.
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
    // Added only once the source is found, so an item without sound leaves no empty track behind.
    CompositionTrack* track = composition.addTrack(MediaType::audio);
    if (!track)
        return std::nullopt;
    timing.place(*track, *source);
    AudioMixInputParameters parameters(track->trackID());
    CompositionBuilder::applyVolume(volume, parameters, timing.timelineRange.start);
    return parameters;
}

// What makes one item's sound: the source, its timing, its levels and
// fades. Items whose sounds are the same play as one track at the sum of
// their levels (one decoder instead of many), which is the same sum.
struct Sound {
    QString assetID;
    ClipTiming timing;
    AnimatedNumber volume;
    double fadeIn = 0;
    double fadeOut = 0;
    int copies = 1;

    // Compares exactly, and keyframes pair by pair in list order, since one track has to stand for
    // both sounds. The same keyframes in another order count as different, which only costs
    // another track.
    bool isSameSound(const Sound& other) const
    {
        const TimeRange& a = timing.timelineRange;
        const TimeRange& b = other.timing.timelineRange;
        if (assetID != other.assetID || a.start != b.start || a.duration != b.duration
            || timing.sourceStart != other.timing.sourceStart || timing.speed != other.timing.speed
            || timing.reversed != other.timing.reversed || fadeIn != other.fadeIn || fadeOut != other.fadeOut
            || volume.base != other.volume.base || volume.keyframes.size() != other.volume.keyframes.size())
            return false;
        for (qsizetype i = 0; i < volume.keyframes.size(); ++i) {
            const Keyframe<double>& p = volume.keyframes[i];
            const Keyframe<double>& q = other.volume.keyframes[i];
            if (p.time != q.time || p.value != q.value || p.easing != q.easing)
                return false;
        }
        return true;
    }

    // The levels of all copies together.
    AnimatedNumber summedVolume() const
    {
        // Equal sounds add up linearly, so scaling the base and every keyframe equals playing all
        // copies: three copies at 0.5 become one sound at 1.5.
        AnimatedNumber sum = volume;
        sum.base *= copies;
        for (Keyframe<double>& keyframe : sum.keyframes)
            keyframe.value *= copies;
        return sum;
    }
};

// The sounds of the items in order, each the first of its copies.
template <typename Item>
std::vector<Sound> soundsOf(const QList<Item>& items, const std::function<Sound(const Item&)>& soundOf)
{
    std::vector<Sound> sounds;
    // Narrows the comparison to sounds of the same asset and start. It holds positions in `sounds`
    // and not pointers, because the vector may move its elements as it grows.
    std::multimap<std::pair<QString, double>, std::size_t> byStart;
    for (const Item& item : items) {
        Sound sound = soundOf(item);
        const auto key = std::make_pair(sound.assetID, sound.timing.timelineRange.start);
        bool counted = false;
        for (auto [it, end] = byStart.equal_range(key); it != end; ++it) {
            if (sounds[it->second].isSameSound(sound)) {
                ++sounds[it->second].copies;
                counted = true;
                break;
            }
        }
        if (!counted) {
            // The size before push_back is the position the new sound is about to take.
            byStart.emplace(key, sounds.size());
            sounds.push_back(std::move(sound));
        }
    }
    return sounds;
}

} // namespace

AudioMix CompositionBuilder::makeAudioMix(const Project& project, MediaComposition& composition,
    const AssetLibrary& library, const std::stop_token& stopToken, bool leavesOutUnreadableMedia)
{
    std::vector<AudioMixInputParameters> list;
    SimultaneousItems playing(maxSoundsAtOnce);
    bool said = false;
    // Whether the sound may play with those placed before it.
    const auto fits = [&](const Sound& sound) {
        const double start = sound.timing.timelineRange.start;
        const double end = start + sound.timing.timelineRange.duration;
        // Copies were merged before this point, so together they take a single place among the
        // sounds that play at once.
        if (playing.place(start, end))
            return true;
        refuseBeyondLimit("sounds would play", maxSoundsAtOnce, start, end, leavesOutUnreadableMedia, said);
        return false;
    };
    const std::vector<Sound> clipSounds = soundsOf<VideoClip>(project.videoClips, [](const VideoClip& clip) {
        // The fades keep their default of 0 here, so the volume alone sets a main-track clip's
        // level.
        return Sound{clip.assetID, ClipTiming::of(clip), clip.volume};
    });
    for (const Sound& sound : clipSounds) {
        if (!fits(sound))
            continue;
        auto parameters = placeSound(composition, library, sound.assetID, sound.timing, sound.summedVolume(), stopToken,
            leavesOutUnreadableMedia);
        if (parameters)
            list.push_back(std::move(*parameters));
    }
    const std::vector<Sound> itemSounds = soundsOf<AudioClip>(project.audioClips, [](const AudioClip& clip) {
        return Sound{clip.assetID, ClipTiming::of(clip), clip.volume, clip.fadeIn, clip.fadeOut};
    });
    for (const Sound& sound : itemSounds) {
        if (!fits(sound))
            continue;
        const AnimatedNumber volume = sound.summedVolume();
        auto parameters = placeSound(composition, library, sound.assetID, sound.timing, volume, stopToken,
            leavesOutUnreadableMedia);
        if (!parameters)
            continue;
        // Fades go from and to the base volume, also when it has keyframes.
        const auto base = float(volume.base);
        // These ramps come after the ones placeSound wrote for the volume, and `base` already
        // counts all copies. For two copies at 0.5 that play from 3 s to 13 s with a fade-out of 2
        // s, the level falls from 1 to 0 between 11 s and 13 s.
        const double start = sound.timing.timelineRange.start;
        const double end = start + sound.timing.timelineRange.duration;
        if (sound.fadeIn > 0)
            parameters->setVolumeRamp(0, base, secondsRange(start, start + sound.fadeIn));
        if (sound.fadeOut > 0)
            parameters->setVolumeRamp(base, 0, secondsRange(end - sound.fadeOut, end));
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
    // Counted after the filter: if one of two keyframes has a time that is not finite, a single
    // one remains and the base volume holds throughout.
    if (keyframes.size() < 2) {
        parameters.setVolume(float(volume.base), MediaTime::zero());
        return;
    }
    // Stable, so keyframes at the same time keep their list order and the later one in the list
    // starts the next ramp.
    std::stable_sort(keyframes.begin(), keyframes.end(),
        [](const Keyframe<double>& a, const Keyframe<double>& b) { return a.time < b.time; });
    // Each ramp starts at the time and level where the one before it ended. With an offset of 10 s
    // and keyframes at 0 s, 2 s and 5 s, the two ramps cover 10 s to 12 s and 12 s to 15 s. The
    // keyframes' easing plays no part here.
    for (size_t i = 0; i + 1 < keyframes.size(); ++i) {
        const Keyframe<double>& p = keyframes[i];
        const Keyframe<double>& q = keyframes[i + 1];
        parameters.setVolumeRamp(float(p.value), float(q.value), secondsRange(offset + p.time, offset + q.time));
    }
}

} // namespace olvo
