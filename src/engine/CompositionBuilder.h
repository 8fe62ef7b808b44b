#pragma once

#include "document/Project.h"
#include "engine/AssetLibrary.h"
#include "engine/CompositionSegments.h"
#include "platform/media/AudioMix.h"
#include "platform/media/MediaComposition.h"
#include "platform/media/VideoComposition.h"

#include <memory>
#include <stdexcept>
#include <stop_token>

namespace olvo {

// What a build makes: the composition holding every clip's media, the video
// composition (instructions, render size, frame duration, compositor) and
// the audio mix. Nobody changes them afterwards; readers share them.
struct CompositionBuild {
    std::shared_ptr<MediaComposition> composition;
    std::shared_ptr<VideoComposition> videoComposition;
    AudioMix audioMix;
};

// Turns a project into a timed composition. Without state: every build
// starts from nothing. A build blocks while it probes media, so callers on
// the GUI thread run it on a worker; several builds may run at once (they
// share only the asset library, which has its own lock).
//
// Tracks, in the order they are added: two main video tracks (clips at even
// positions of the main track on the first, odd on the second), one video
// track per overlay clip with usable video (by layer; overlays that show the
// same source with the same timing share the track of the first of them),
// then one audio track per sound: main-track clips first, then audio clips.
//
// Where a main-track clip has a transition into it, both clips' pictures
// exist over the whole transition window: the outgoing clip's media runs on
// past the cut and the incoming clip's starts before it, each at its own
// speed and direction, holding its edge frame where its media runs out.
// Clips marked reversed play their media backwards, picture and sound.
class CompositionBuilder {
public:
    class BuildError : public std::runtime_error {
    public:
        enum class Kind {
            cancelled,       // a stop was requested; the build made nothing
            unreadableMedia, // an item's media cannot be read (see Options)
            tooManyAtOnce,   // more overlay pictures, sounds, texts or stickers at one time than can be read or drawn
        };
        // `message`: the error's text; the kind's own sentence when empty.
        explicit BuildError(Kind kind, const QString& message = {});
        Kind kind() const { return m_kind; }
        // Throws BuildError(cancelled) once a stop has been requested.
        static void throwIfStopped(const std::stop_token& stopToken);

    private:
        Kind m_kind;
    };

    struct Options {
        // The compositor the video composition names.
        VideoComposition::CompositorFactory compositor;
        // A stop request ends the build with BuildError(cancelled) at the
        // next clip, overlay or sound.
        std::stop_token stopToken;
        // Where asset IDs are looked up; null means AssetLibrary::shared().
        const AssetLibrary* library = nullptr;
        // What becomes of an item whose media cannot be read (probing it
        // fails, or it is refused as media: no regular file, video frames
        // too large). The preview leaves such items out as if they were not
        // there, so the rest plays; otherwise the build ends with
        // BuildError(unreadableMedia), whose text names the file and why:
        // "“clip.mp4” cannot be read: <the media layer's words>". An export
        // never lacks a clip without a word. The same holds for items beyond
        // the limits of what is read or drawn at one time
        // (maxOverlayPicturesAtOnce, maxSoundsAtOnce, maxTextsAtOnce,
        // maxStickersAtOnce): the preview leaves them out (a line "Olvo: …"
        // says so), other builds end with BuildError(tooManyAtOnce).
        bool leavesOutUnreadableMedia = false;
    };

    // The most overlay tracks that show at one time (overlays that share a
    // track count once) and the most sounds that play at one time. Every
    // one is decoded for every frame: more than this cannot be read in time
    // or in memory.
    static constexpr int maxOverlayPicturesAtOnce = 6;
    static constexpr int maxSoundsAtOnce = 32;
    // The most texts and the most stickers drawn at one time: each is one
    // more picture blended into every frame, and a software renderer cannot
    // draw thousands of them in time.
    static constexpr int maxTextsAtOnce = 200;
    static constexpr int maxStickersAtOnce = 200;

    // Items whose asset ID is not registered, or whose media has no track of
    // the kind needed, are left out; so is unreadable media when the options
    // say so. Each track gets the part of an item's
    // source range that its media has (see ClipTiming::place): a picture that
    // starts late or ends early leaves the item without picture there, sound
    // that does the same leaves it silent. Throws BuildError (cancelled,
    // unreadableMedia), CompositorError(noRenderContext) when the main video
    // tracks cannot be made, and MediaError when media cannot be placed.
    static CompositionBuild build(const Project& project, const Options& options);

    // Adds one audio track per main-track clip with sound and per audio clip
    // (overlay clips are silent) and returns their volumes; items of one
    // list whose sound is the same (source, timing, levels and fades) share
    // one track at the sum of their levels. Throws as build.
    static AudioMix makeAudioMix(const Project& project, MediaComposition& composition, const AssetLibrary& library,
        const std::stop_token& stopToken = {}, bool leavesOutUnreadableMedia = false);

    // What a build does with an item beyond one of the limits at `start` to
    // `end` seconds (`what`: "overlay clips would be shown", "texts would be
    // shown", "stickers would be shown", "sounds would play"): with
    // `leavesOut`, a line "Olvo: …" (once per limit and build, through
    // `said`); otherwise throws BuildError(tooManyAtOnce).
    static void refuseBeyondLimit(const char* what, int limit, double start, double end, bool leavesOut, bool& said);

    // Writes an item's volume into a track's parameters. With fewer than two
    // keyframes: the base volume throughout. Otherwise linear ramps between
    // neighbouring keyframes in time order (keyframe times are seconds from
    // `offset`, the item's timeline start); the level is the source's own
    // before the first keyframe and the last keyframe's after it.
    static void applyVolume(const AnimatedNumber& volume, AudioMixInputParameters& parameters, double offset);

    // The instructions, render size (rounded to even numbers for rendering;
    // the project keeps its own values) and frame duration for the placed
    // media. `duration` is the composition's.
    static std::shared_ptr<VideoComposition> makeVideoComposition(const Project& project, const TrackTables& tables,
        const MediaTime& duration, const VideoComposition::CompositorFactory& compositor);

    // The project's frame rate, or 30 when it lies outside 1…240.
    static int frameRate(const Project& project);
};

} // namespace olvo
