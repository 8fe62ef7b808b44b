/*
 * Turns a project into a composition, its video instructions and its audio mix. A build object
 * lays main-track clips alternately on two tracks, then adds overlays and sounds, recording which
 * track and orientation belong to which clip ID. Those tables feed the function that makes the
 * video composition, and the transitions in its instructions finally send the build back to the
 * tracks to continue clips past their cuts. A stop request ends the work by exception; an item
 * beyond a limit does so too, or is left out, as the options say.
 */
#include "engine/CompositionBuilder.h"

#include "engine/ClipTiming.h"
#include "engine/CompositorError.h"
#include "engine/SimultaneousItems.h"

#include <algorithm>
#include <cstdio>

#include <map>
#include <numeric>
#include <tuple>

namespace olvo {

namespace {

// What an overlay's track shows: its source and timing.
using SharedPicture = std::tuple<QString, double, double, double, double, bool>;

// The state of one build. It keeps references to the project and the options, so both must outlive
// it; build() makes it as a temporary and runs it once.
class Build {
public:
    Build(const Project& project, const CompositionBuilder::Options& options)
        : m_project(project)
        , m_options(options)
        , m_library(options.library ? *options.library : AssetLibrary::shared())
    {
    }

    // Each step needs the ones before it: the instructions need the duration and the filled
    // tables, and the transition media needs the instructions. An exception from any step gives up
    // the half-made composition together with this object.
    CompositionBuild run()
    {
        m_composition = std::make_shared<MediaComposition>();
        CompositionTrack* first = m_composition->addTrack(MediaType::video);
        CompositionTrack* second = m_composition->addTrack(MediaType::video);
        // Main clips need both tracks, so a missing one ends the build, whereas an overlay that
        // gets no track is merely skipped.
        if (!first || !second)
            throw CompositorError(CompositorError::Kind::noRenderContext);
        placeMainTrack(*first, *second);
        placeOverlays();
        AudioMix mix = CompositionBuilder::makeAudioMix(
            m_project, *m_composition, m_library, m_options.stopToken, m_options.leavesOutUnreadableMedia);

        // Read after the last sound is placed and before transition media is added. The same value
        // bounds the instructions and cuts the transition windows, so the two agree.
        const MediaTime duration = m_composition->duration();
        std::shared_ptr<VideoComposition> video = CompositionBuilder::makeVideoComposition(
            limitedGraphics(), m_tables, duration, m_options.compositor);
        placeTransitionMedia(*video, duration);
        return {m_composition, std::move(video), std::move(mix)};
    }

private:
    // The project with its texts and stickers within the limits of what is
    // drawn at one time: the first in drawing order stay (texts by lane,
    // then list order; stickers in list order), those drawn above them go.
    Project limitedGraphics() const
    {
        Project shown = m_project;
        std::vector<qsizetype> textOrder(std::size_t(m_project.textOverlays.size()));
        std::iota(textOrder.begin(), textOrder.end(), 0);
        // The sort is stable, so texts of one lane keep their list order: lanes 1, 0, 1 give the
        // order 1, 0, 2.
        std::stable_sort(textOrder.begin(), textOrder.end(), [&](qsizetype a, qsizetype b) {
            return m_project.textOverlays[a].lane < m_project.textOverlays[b].lane;
        });
        shown.textOverlays = within(m_project.textOverlays, textOrder, CompositionBuilder::maxTextsAtOnce,
                                    "texts would be shown");
        std::vector<qsizetype> stickerOrder(std::size_t(m_project.stickers.size()));
        std::iota(stickerOrder.begin(), stickerOrder.end(), 0);
        shown.stickers = within(m_project.stickers, stickerOrder, CompositionBuilder::maxStickersAtOnce,
                                "stickers would be shown");
        return shown;
    }

    // The items, taken in `order`, that fit `limit` at one time, in their
    // list order.
    template <typename Item>
    QList<Item> within(const QList<Item>& items, const std::vector<qsizetype>& order, int limit,
                       const char* what) const
    {
        // So few items cannot exceed the limit even if they all coincide.
        if (items.size() <= limit)
            return items;
        SimultaneousItems shown(limit);
        std::vector<bool> kept(std::size_t(items.size()), false);
        bool said = false;
        // Items early in `order` claim their time first, so an item is dropped only on account of
        // those drawn below it.
        for (const qsizetype i : order) {
            CompositionBuilder::BuildError::throwIfStopped(m_options.stopToken);
            const double start = items[i].timelineRange.start;
            const double end = start + items[i].timelineRange.duration;
            if (shown.place(start, end))
                kept[std::size_t(i)] = true;
            else
                CompositionBuilder::refuseBeyondLimit(what, limit, start, end, m_options.leavesOutUnreadableMedia,
                                                      said);
        }
        // `order` only decided which items stay; the result follows the list, so sorting by lane
        // does not reshuffle the project's texts.
        QList<Item> result;
        for (qsizetype i = 0; i < items.size(); ++i)
            if (kept[std::size_t(i)])
                result.append(items[i]);
        return result;
    }

    // Both tables are keyed by the clip's own ID, so overlays that share a track each have an
    // entry with the same track ID.
    void record(const QUuid& id, int32_t trackID, const ClipSource& source)
    {
        m_tables.trackIDs.insert(id, trackID);
        m_tables.orientations.insert(id, SourceOrientation::fromTransform(source.track.preferredTransform));
    }

    void placeMainTrack(CompositionTrack& even, CompositionTrack& odd)
    {
        const QList<VideoClip>& clips = m_project.videoClips;
        for (qsizetype k = 0; k < clips.size(); ++k) {
            CompositionBuilder::BuildError::throwIfStopped(m_options.stopToken);
            const VideoClip& clip = clips[k];
            const std::optional<ClipSource> source = ClipSource::find(m_library, clip.assetID, MediaType::video, m_options.leavesOutUnreadableMedia);
            if (!source)
                continue; // the next clip keeps the track its own position gives it
            // The list position picks the track: clips 0, 1, 2 go to even, odd, even, and if clip
            // 1 is left out, clip 2 still goes to even. Neighbours thus lie on different tracks,
            // so one can run on past the cut while the other already shows.
            CompositionTrack& target = k % 2 == 0 ? even : odd;
            ClipTiming::of(clip).place(target, *source);
            record(clip.id, target.trackID(), *source);
            // Kept so that continueClip need not look up the media again; a clip skipped above has
            // no entry and is not continued.
            m_mainSources.insert(clip.id, *source);
        }
    }

    // Overlays that show the same frames (one source, the same timing)
    // share one track, so one decoder reads for all of them: the layers
    // still draw each with its own look.
    void placeOverlays()
    {
        // Maps a source and its timing to the track that shows it. The values are compared
        // exactly, so overlays that differ even slightly in start or speed get tracks of their
        // own.
        std::map<SharedPicture, int32_t> placed;
        SimultaneousItems pictures(CompositionBuilder::maxOverlayPicturesAtOnce);
        bool said = false;
        for (const OverlayClip& overlay : CompositionSegments::overlaysByLayer(m_project)) {
            CompositionBuilder::BuildError::throwIfStopped(m_options.stopToken);
            const std::optional<ClipSource> source
                = ClipSource::find(m_library, overlay.video.assetID, MediaType::video, m_options.leavesOutUnreadableMedia);
            if (!source)
                continue;
            const ClipTiming timing = ClipTiming::of(overlay.video);
            const SharedPicture picture{overlay.video.assetID, timing.timelineRange.start, timing.timelineRange.duration,
                timing.sourceStart, timing.speed, timing.reversed};
            // Looked up before the limit is checked, because a copy adds no decoder: ten overlays
            // with the same picture take one place of the six.
            if (const auto shared = placed.find(picture); shared != placed.end()) {
                record(overlay.id, shared->second, *source);
                continue;
            }
            const double start = timing.timelineRange.start;
            const double end = start + timing.timelineRange.duration;
            // The limit is checked before a track is made, so a refused overlay leaves no empty
            // track behind.
            if (!pictures.place(start, end)) {
                CompositionBuilder::refuseBeyondLimit("overlay clips would be shown", CompositionBuilder::maxOverlayPicturesAtOnce,
                    start, end, m_options.leavesOutUnreadableMedia, said);
                continue;
            }
            CompositionTrack* track = m_composition->addTrack(MediaType::video);
            if (!track)
                continue;
            timing.place(*track, *source);
            record(overlay.id, track->trackID(), *source);
            placed.emplace(picture, track->trackID());
        }
    }

    // Over each transition window (as far as the composition reaches) both
    // tracks must hold a picture: wherever the window lies outside a clip's
    // own range, the clip's media is continued on its track. Windows never
    // overlap one another, so each writes only its own stretch of time.
    void placeTransitionMedia(const VideoComposition& video, const MediaTime& duration)
    {
        const MediaTimeRange whole(MediaTime::zero(), duration);
        for (const auto& base : video.instructions()) {
            const auto* instruction = dynamic_cast<const OlvoInstruction*>(base.get());
            if (!instruction || !instruction->transition())
                continue;
            // A window that runs past the end is cut there: in a composition of 10 s, 9.5 s to
            // 10.5 s becomes 9.5 s to 10 s.
            const MediaTimeRange window = instruction->timeRange().intersection(whole);
            if (!window.isValid() || window.isEmpty())
                continue;
            const TransitionDescriptor& transition = *instruction->transition();
            continueClip(transition.fromClip, transition.fromTrackID, window);
            continueClip(transition.toClip, transition.toTrackID, window);
        }
    }

    // Fills the parts of the window before and after the clip's own range. With a cut at 5 s and a
    // window from 4.5 s to 5.5 s, the outgoing clip gets 5 s to 5.5 s and the incoming one 4.5 s
    // to 5 s.
    void continueClip(const VideoClip& clip, int32_t trackID, const MediaTimeRange& window)
    {
        CompositionTrack* track = m_composition->track(trackID);
        auto source = m_mainSources.constFind(clip.id);
        if (!track || source == m_mainSources.constEnd())
            return;
        const ClipTiming timing = ClipTiming::of(clip);
        // The clip's range in ticks, as it was placed, so that the continued media meets it
        // without a gap or an overlap.
        const MediaTimeRange own = timing.targetRange();
        const MediaTime windowEnd = window.end();
        // The minimum matters when the whole window lies before the clip: the stretch then ends
        // with the window, not at the clip's start. The maximum further down does the same for a
        // window that begins after the clip's end.
        if (window.start < own.start)
            timing.placeContinuation(*track, *source,
                MediaTimeRange::fromStartEnd(window.start, MediaTime::minimum(windowEnd, own.start)));
        if (own.end() < windowEnd)
            timing.placeContinuation(*track, *source,
                MediaTimeRange::fromStartEnd(MediaTime::maximum(window.start, own.end()), windowEnd));
    }

    const Project& m_project;
    const CompositionBuilder::Options& m_options;
    const AssetLibrary& m_library;
    std::shared_ptr<MediaComposition> m_composition;
    TrackTables m_tables;
    QHash<QUuid, ClipSource> m_mainSources;
};

} // namespace

// The last branch of the choice serves `cancelled`, the one kind it does not test for.
CompositionBuilder::BuildError::BuildError(Kind kind, const QString& message)
    : std::runtime_error(!message.isEmpty()       ? message.toStdString()
              : kind == Kind::unreadableMedia ? std::string("Media of the project cannot be read")
              : kind == Kind::tooManyAtOnce   ? std::string("The project shows or plays too much at one time")
                                              : std::string("The composition build was cancelled"))
    , m_kind(kind)
{
}

void CompositionBuilder::BuildError::throwIfStopped(const std::stop_token& stopToken)
{
    if (stopToken.stop_requested())
        throw BuildError(Kind::cancelled);
}

void CompositionBuilder::refuseBeyondLimit(const char* what, int limit, double start, double end, bool leavesOut,
    bool& said)
{
    // QString::arg replaces every marker of the lowest number, so the first call fills both %1.
    // For overlays this can read: More than 6 overlay clips would be shown at one time between 2.0
    // s and 5.5 s; at most 6 can.
    const QString sentence = QStringLiteral("More than %1 %2 at one time between %3 s and %4 s; at most %1 can")
                                 .arg(limit)
                                 .arg(QLatin1String(what))
                                 .arg(start, 0, 'f', 1)
                                 .arg(end, 0, 'f', 1);
    if (!leavesOut)
        throw BuildError(BuildError::Kind::tooManyAtOnce, sentence + QLatin1Char('.'));
    // std::exchange sets the flag and returns its former value, so the first call prints and later
    // calls with the same flag return silently.
    if (std::exchange(said, true))
        return;
    std::printf("Olvo: %s; the preview leaves out those above\n", sentence.toUtf8().constData());
    // Flushed so that the line appears at once even when standard output is buffered, as in a
    // pipe.
    std::fflush(stdout);
}

CompositionBuild CompositionBuilder::build(const Project& project, const Options& options)
{
    return Build(project, options).run();
}

// The segments are made from the project and the tables, so the tables must be filled before this
// is called. One frame lasts 1/frameRate of a second, for example 1/30 s at a rate of 30.
std::shared_ptr<VideoComposition> CompositionBuilder::makeVideoComposition(const Project& project,
    const TrackTables& tables, const MediaTime& duration, const VideoComposition::CompositorFactory& compositor)
{
    auto video = std::make_shared<VideoComposition>();
    video->setCustomCompositor(compositor);
    video->setRenderSize(QSizeF(project.renderSize.width, project.renderSize.height));
    video->setFrameDuration(MediaTime(1, frameRate(project)));
    VideoComposition::InstructionList list;
    for (auto& instruction : CompositionSegments::instructions(project, CompositionSegments::make(project, tables), duration))
        list.push_back(std::move(instruction));
    video->setInstructions(std::move(list));
    return video;
}

int CompositionBuilder::frameRate(const Project& project)
{
    return project.playbackFrameRate();
}

} // namespace olvo
