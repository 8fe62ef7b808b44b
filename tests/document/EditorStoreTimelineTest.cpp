/*
 * Checks the timeline edits of the editor store: splitting, selecting, deleting, duplicating,
 * moving and trimming items, and changing the aspect ratio. Tests build a project, select an item
 * or set the playhead, call the store, and then read its project, selection, revision and undo
 * stack. Selection and playhead are state the edits depend on, so they are set before the call.
 * Clips on the main track stay joined end to end, while texts, stickers and overlays are only held
 * within its length and audio may run past it.
 */
#include "document/EditorStore.h"

#include "document/TimelineCuts.h"

#include "TimelineBuilders.h"

#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <limits>

namespace olvo {
namespace {

using test::mainTrack;
using test::makeAudio;
using test::makeClip;
using test::makeOverlay;
using test::makeSticker;
using test::makeText;
using test::makeTextOnLane;

using test::kNaN;
using test::kInf;

// The opacity and filter intensity the main track shows at timeline time t.
struct Shown {
    double opacity;
    double intensity;
};

// Compares what is seen before and after a split without caring which part shows it. Animations
// are timed from their clip's start: after a split at 1 s, time 1.5 is read at 0.5 in the second
// part. Where no clip lies the result is -1 for both numbers, which none of the keyframes here
// use.
Shown shownAt(const Project& p, double t)
{
    const auto clip = p.clipAt(t);
    if (!clip)
        return {-1, -1};
    const double local = t - clip->timelineRange.start;
    return {clip->transform.opacity.value(local), clip->filterIntensity().value(local)};
}

TEST(EditorStoreTimelineTest, SplitNeedsMoreThanATwentiethOfASecondOnEachSide)
{
    struct Case {
        double playhead;
        bool splits;
    };
    // The first clip runs from 0 to 4 s. At 0.05 and 3.95 one side would be exactly a twentieth of
    // a second, which is still too short, while 0.06 and 3.94 leave enough. At 7 s the playhead is
    // past the 6 s of clips.
    const Case cases[] = {{2, true}, {0.05, false}, {3.95, false}, {0.06, true}, {3.94, true}, {0, false},
                          {4, false} /* the boundary picks the later clip, offset 0 */, {7, false}};
    for (const auto& c : cases) {
        EditorStore store(mainTrack({4, 2}));
        store.setPlayhead(c.playhead);
        store.splitAtPlayhead();
        EXPECT_EQ(store.project().videoClips.size(), c.splits ? 3 : 2) << c.playhead;
        // A split that cannot be made leaves no trace at all, unlike a delete with nothing
        // selected, which still records a step.
        EXPECT_EQ(store.undoStack().size(), c.splits ? 1 : 0) << c.playhead;
        EXPECT_EQ(store.revision(), c.splits ? 1 : 0) << c.playhead;
    }
}

TEST(EditorStoreTimelineTest, SplitMakesTwoPartsThatShowWhatTheClipShowed)
{
    struct Case {
        const char* name;
        double sourceStart;
        double speed;
        bool reversed;
        double at;
        double firstSource;
        double secondSource;
    };
    // Forwards, the second part starts later in the source by the time cut off times the speed:
    // 0.5 + 2 × 1 = 2.5. Reversed, the first part shows the end of the source. At speed 2 the 4 s
    // clip covers source 1 to 9, and its first second shows 9 down to 7, so the first part starts
    // at 7 and the second keeps 1.
    const Case cases[] = {
        {"forwards", 0.5, 1, false, 2, 0.5, 2.5},
        {"at speed 2", 0, 2, false, 1, 0, 2},
        {"reversed", 1, 1, true, 1, 4, 1},
        {"reversed at speed 2", 1, 2, true, 1, 7, 1},
    };
    for (const auto& c : cases) {
        Project p = mainTrack({4, 2});
        VideoClip& clip = p.videoClips[0];
        clip.sourceStart = c.sourceStart;
        clip.speed = c.speed;
        clip.isReversed = c.reversed;
        // The transition belongs to the clip's beginning, so the first part must keep it. The
        // second part gets none, or the cut would show a dissolve that was not there before.
        clip.transitionIn = Transition{TransitionKind::dissolve, 0.8};
        // Copied before the split, since the source times and the id are later compared with the
        // uncut clip.
        const VideoClip original = clip;
        EditorStore store(p);
        store.setSelection(Selection::videoClip(original.id));
        store.setPlayhead(c.at);
        store.splitAtPlayhead();

        const auto& clips = store.project().videoClips;
        ASSERT_EQ(clips.size(), 3) << c.name;
        const VideoClip& first = clips[0];
        const VideoClip& second = clips[1];
        // The first part keeps the id, so the selection made before the split still names a clip.
        // The second needs a new one to be told apart.
        EXPECT_EQ(first.id, original.id) << c.name;
        EXPECT_NE(second.id, original.id) << c.name;
        EXPECT_EQ(first.timelineRange, (TimeRange{0, c.at})) << c.name;
        EXPECT_EQ(second.timelineRange, (TimeRange{c.at, 4 - c.at})) << c.name;
        EXPECT_DOUBLE_EQ(first.sourceStart, c.firstSource) << c.name;
        EXPECT_DOUBLE_EQ(second.sourceStart, c.secondSource) << c.name;
        EXPECT_EQ(first.transitionIn, original.transitionIn) << c.name;
        EXPECT_EQ(second.transitionIn, (Transition{TransitionKind::none, 0.4})) << c.name;
        EXPECT_EQ(clips[2].timelineRange.start, 4) << c.name;
        // Samples lie on both sides of the cut, just before it and right on it, where the second
        // part takes over. Whichever part holds t must show the same source time as the uncut
        // clip.
        for (double t : {0.0, 0.5, c.at - 0.01, c.at, c.at + 0.5, 3.99})
            EXPECT_NEAR(second.timelineRange.contains(t) ? second.sourceTime(t) : first.sourceTime(t),
                        original.sourceTime(t), 1e-12)
                << c.name << " at " << t;
        EXPECT_EQ(store.selection(), Selection::videoClip(original.id)) << c.name;
    }
}

TEST(EditorStoreTimelineTest, SplitKeepsEveryAnimationOnItsFramesTheFilterIncluded)
{
    Project p = mainTrack({4});
    VideoClip& clip = p.videoClips[0];
    // The arguments are value, then time within the clip. The split at 1 s falls between the two
    // keyframes of both animations, so each part needs both of them to keep the values in between.
    clip.transform.opacity.setKeyframe(0.2, 0);
    clip.transform.opacity.setKeyframe(0.9, 3);
    clip.filter = Filter{QStringLiteral("film"), AnimatedNumber{1.0}};
    clip.filter->intensity.setKeyframe(0.0, 0.5);
    clip.filter->intensity.setKeyframe(1.0, 3.5);
    const Project before = p;
    EditorStore store(p);
    store.setPlayhead(1);
    store.splitAtPlayhead();

    const VideoClip& first = store.project().videoClips[0];
    const VideoClip& second = store.project().videoClips[1];
    // The first part is only 1 s long, yet it keeps the keyframe at 3. Dropping it would flatten
    // the opacity before the cut.
    EXPECT_EQ(first.transform.opacity.keyframes[1].time, 3);
    // Times in the second part are counted from the cut, so each moves back by 1: 3 becomes 2, 0
    // becomes -1, and the filter's 3.5 becomes 2.5.
    EXPECT_EQ(second.transform.opacity.keyframes[1].time, 2);
    EXPECT_EQ(second.transform.opacity.keyframes[0].time, -1) << "a keyframe before the part stays negative";
    EXPECT_EQ(second.filter->intensity.keyframes[1].time, 2.5);
    // Steps of an eighth of a second add up exactly in binary, so the sample at t = 1 falls
    // precisely on the cut.
    for (double t = 0; t < 4; t += 0.125) {
        EXPECT_DOUBLE_EQ(shownAt(store.project(), t).opacity, shownAt(before, t).opacity) << t;
        EXPECT_DOUBLE_EQ(shownAt(store.project(), t).intensity, shownAt(before, t).intensity) << t;
    }
}

TEST(EditorStoreTimelineTest, ToggleAndExtendSelection)
{
    const Selection a = Selection::text(QUuid::createUuid());
    const Selection b = Selection::sticker(QUuid::createUuid());
    const Selection c = Selection::audio(QUuid::createUuid());
    EditorStore store(Project{});
    // Each newly toggled item becomes the primary one, and the former primary joins the end of the
    // others. That gives c with a and b behind it, and selectedItems puts the primary first.
    store.toggleSelection(a);
    store.toggleSelection(b);
    store.toggleSelection(c);
    EXPECT_EQ(store.selection(), c);
    EXPECT_EQ(store.multiSelection(), (QList<Selection>{a, b}));
    EXPECT_EQ(store.selectedItems(), (QList<Selection>{c, a, b}));
    // Toggling the primary item off moves the first of the others up, so a takes over and b alone
    // remains.
    store.toggleSelection(c);
    EXPECT_EQ(store.selection(), a);
    EXPECT_EQ(store.multiSelection(), QList<Selection>{b});
    store.toggleSelection(a);
    EXPECT_EQ(store.selection(), b);
    EXPECT_TRUE(store.multiSelection().isEmpty());

    store.setSelection(Selection());
    store.setMultiSelection({a, b});
    EXPECT_TRUE(store.selectedItems().isEmpty()) << "nothing without a primary item";

    Project five = mainTrack({1, 1, 1, 1, 1});
    five.textOverlays = {makeText(0, 1)};
    const auto clip = [&five](int i) { return Selection::videoClip(five.videoClips[i].id); };
    EditorStore track(five);
    track.setSelection(clip(1));
    track.setMultiSelection({a});
    // The primary clip is the anchor. From clip 1 to clip 3 the target becomes primary, and the
    // clips between join the others together with the anchor. The text selected beside them is
    // dropped.
    track.extendSelection(five.videoClips[3].id);
    EXPECT_EQ(track.selection(), clip(3));
    EXPECT_EQ(track.multiSelection(), (QList<Selection>{clip(1), clip(2)}));
    // The anchor is now clip 3, the target of the last call, and not clip 1. The range is
    // therefore 0 to 3, with the others listed in track order.
    track.extendSelection(five.videoClips[0].id);
    EXPECT_EQ(track.selection(), clip(0));
    EXPECT_EQ(track.multiSelection(), (QList<Selection>{clip(1), clip(2), clip(3)}));

    track.setSelection(Selection::text(five.textOverlays[0].id));
    track.extendSelection(five.videoClips[2].id);
    EXPECT_EQ(track.selection(), clip(2));
    EXPECT_TRUE(track.multiSelection().isEmpty()) << "a text is no anchor";
    EXPECT_EQ(track.revision(), 0) << "selection never edits the project";
}

TEST(EditorStoreTimelineTest, SelectAllListsEveryKindInItsOrder)
{
    Project p;
    p.textOverlays = {makeText(0, 1)};
    p.audioClips = {makeAudio(0, 1)};
    EditorStore store(p);
    store.selectAll();
    // The first item found becomes the primary one. Without clips or overlays that is the text,
    // and the audio clip goes to the others.
    EXPECT_EQ(store.selection(), Selection::text(p.textOverlays[0].id));
    EXPECT_EQ(store.multiSelection(), QList<Selection>{Selection::audio(p.audioClips[0].id)});

    Project all = mainTrack({1});
    all.overlays = {makeOverlay(0, 1)};
    all.stickers = {makeSticker(0, 1)};
    all.textOverlays = {makeText(0, 1)};
    all.audioClips = {makeAudio(0, 1)};
    store.loadProject(all);
    store.selectAll();
    // The order is fixed by kind: clips, overlays, texts, stickers, audio. Stickers were put in
    // before texts above, which makes no difference.
    EXPECT_EQ(store.selectedItems(),
              (QList<Selection>{Selection::videoClip(all.videoClips[0].id), Selection::overlay(all.overlays[0].id),
                                Selection::text(all.textOverlays[0].id), Selection::sticker(all.stickers[0].id),
                                Selection::audio(all.audioClips[0].id)}));

    store.loadProject(Project{});
    store.selectAll();
    EXPECT_TRUE(store.selection().isNone());
    EXPECT_TRUE(store.multiSelection().isEmpty());
}

TEST(EditorStoreTimelineTest, DeleteClosesMainTrackGapsOnly)
{
    Project p = mainTrack({2, 2, 2});
    p.textOverlays = {makeTextOnLane(0, 1, 1), makeTextOnLane(1, 1, 0), makeTextOnLane(2, 1, 1)};
    // The texts are unhooked from the clips so that deleting the middle clip leaves them in place.
    // The later check that a text still starts at 2 relies on it.
    for (auto& text : p.textOverlays)
        text.followsClips = false;
    EditorStore store(p);

    store.setSelection(Selection::videoClip(p.videoClips[1].id));
    store.deleteSelection();
    ASSERT_EQ(store.project().videoClips.size(), 2);
    // The third clip started at 4 and moves up by the 2 s of the deleted one.
    EXPECT_EQ(store.project().videoClips[1].timelineRange.start, 2);
    EXPECT_TRUE(store.selection().isNone());

    // This is the one text on lane 0, between two on lane 1, so its removal opens both a gap in
    // time and an empty lane.
    store.setSelection(Selection::text(p.textOverlays[1].id));
    store.deleteSelection();
    ASSERT_EQ(store.project().textOverlays.size(), 2);
    EXPECT_EQ(store.project().textOverlays[1].timelineRange.start, 2) << "a gap in time stays";
    EXPECT_EQ(store.project().textOverlays[0].lane, 1) << "the empty lane 0 stays";
    EXPECT_EQ(store.project().textOverlays[1].lane, 1);
    EXPECT_EQ(store.undoStack().size(), 2);
}

TEST(EditorStoreTimelineTest, DeleteOfSeveralItemsIsOneStep)
{
    Project p = mainTrack({2, 2, 2});
    p.stickers = {makeSticker(0, 1)};
    p.audioClips = {makeAudio(0, 9)};
    EditorStore store(p);
    // Possible because the 9 s audio clip makes the project longer than its 6 s of clips. With the
    // audio and one clip gone 4 s remain, and the playhead has to come back to 4.
    store.setPlayhead(8.5);
    store.setSelection(Selection::sticker(p.stickers[0].id));
    // The empty selection in the list matches nothing and must not stop the rest from being
    // deleted.
    store.setMultiSelection({Selection::videoClip(p.videoClips[0].id), Selection::audio(p.audioClips[0].id),
                             Selection()});
    store.deleteSelection();
    EXPECT_EQ(store.undoStack().size(), 1);
    EXPECT_TRUE(store.project().stickers.isEmpty());
    EXPECT_TRUE(store.project().audioClips.isEmpty());
    ASSERT_EQ(store.project().videoClips.size(), 2);
    EXPECT_EQ(store.project().videoClips[0].timelineRange.start, 0);
    EXPECT_TRUE(store.selection().isNone());
    EXPECT_TRUE(store.multiSelection().isEmpty());
    EXPECT_EQ(store.playhead(), 4) << "held inside the shorter project";
}

TEST(EditorStoreTimelineTest, DeleteAndDuplicateWithNothingSelectedStillRecordAStep)
{
    const Project p = mainTrack({2});
    EditorStore store(p);
    // Both calls record a step and count a revision although the project stays equal, so an undo
    // afterwards may change nothing visible.
    store.deleteSelection();
    store.duplicateSelection();
    EXPECT_EQ(store.undoStack().size(), 2);
    EXPECT_EQ(store.revision(), 2);
    EXPECT_EQ(store.project(), p);
    EXPECT_TRUE(store.selection().isNone());

    // An id without an item acts the same way: no copy is made, but a third step is recorded.
    store.setSelection(Selection::overlay(QUuid::createUuid()));
    store.duplicateSelection();
    EXPECT_EQ(store.project(), p);
    EXPECT_EQ(store.undoStack().size(), 3);
}

TEST(EditorStoreTimelineTest, DuplicatedOverlaysTextsAndStickersStayInsideTheMainTrack)
{
    struct Case {
        double mainTrack;
        double copyStart;
    };
    // The original runs from 2 to 5 s, so the copy would begin at 5. It is pulled back to end with
    // the main track: 7 - 3 = 4. On a 2 s track that would be -1, so it begins at 0 and sticks out
    // at the end.
    const Case cases[] = {{10, 5}, {7, 4}, {2, 0}};
    for (const auto& c : cases) {
        Project p = mainTrack({c.mainTrack});
        p.overlays = {makeOverlay(2, 3, 1)};
        p.textOverlays = {makeTextOnLane(2, 3, 0)};
        p.stickers = {makeSticker(2, 3)};
        EditorStore store(p);

        store.setSelection(Selection::overlay(p.overlays[0].id));
        store.duplicateSelection();
        // Refers into the store's own list, so it is read before the next duplicate changes the
        // project.
        const OverlayClip& overlay = store.project().overlays.back();
        EXPECT_EQ(overlay.video.timelineRange, (TimeRange{c.copyStart, 3})) << c.mainTrack;
        EXPECT_NE(overlay.id, p.overlays[0].id);
        // An overlay has an id of its own and another for its video. Both must be new, or a lookup
        // by either could find the original.
        EXPECT_NE(overlay.video.id, p.overlays[0].video.id);
        EXPECT_EQ(store.selection(), Selection::overlay(overlay.id));
        // A copy that starts at 5 only touches the original and keeps its layer or lane. One
        // pulled back to 4 or 0 covers part of the original's time and goes one higher.
        const bool overlapsOriginal = c.copyStart < 5;
        EXPECT_EQ(overlay.layer, overlapsOriginal ? 2 : 1) << c.mainTrack;

        store.setSelection(Selection::text(p.textOverlays[0].id));
        store.duplicateSelection();
        const TextOverlay& text = store.project().textOverlays.back();
        EXPECT_EQ(text.timelineRange, (TimeRange{c.copyStart, 3})) << c.mainTrack;
        EXPECT_EQ(text.lane, overlapsOriginal ? 1 : 0) << c.mainTrack;
        EXPECT_EQ(text.text, p.textOverlays[0].text);
        EXPECT_EQ(store.selection(), Selection::text(text.id));

        store.setSelection(Selection::sticker(p.stickers[0].id));
        store.duplicateSelection();
        EXPECT_EQ(store.project().stickers.back().timelineRange, (TimeRange{c.copyStart, 3})) << c.mainTrack;
        EXPECT_EQ(store.selection(), Selection::sticker(store.project().stickers.back().id));
    }
}

TEST(EditorStoreTimelineTest, DuplicatedClipsAndAudio)
{
    Project p = mainTrack({2, 3});
    p.videoClips[0].transitionIn = Transition{TransitionKind::glitch, 1};
    p.videoClips[0].transform.scale.setKeyframe(2, 1);
    p.audioClips = {makeAudio(0, 5, 3)};
    EditorStore store(p);
    // Names a text the project does not have, as only the list itself is of interest: neither
    // selecting the clip nor duplicating it may clear the others.
    const Selection other = Selection::text(QUuid::createUuid());
    store.setMultiSelection({other});

    store.setSelection(Selection::videoClip(p.videoClips[0].id));
    store.duplicateSelection();
    const auto& clips = store.project().videoClips;
    ASSERT_EQ(clips.size(), 3);
    EXPECT_NE(clips[1].id, clips[0].id);
    // The copy goes in right behind its original, from 2 to 4 s, and the next clip moves from 2 to
    // 4. As with a split, the new cut gets no transition, while keyframes are copied at the same
    // times.
    EXPECT_EQ(clips[1].timelineRange, (TimeRange{2, 2}));
    EXPECT_EQ(clips[1].transitionIn, (Transition{TransitionKind::none, 0.4}));
    EXPECT_EQ(clips[1].transform.scale, clips[0].transform.scale);
    EXPECT_EQ(clips[2].timelineRange.start, 4);
    EXPECT_EQ(store.selection(), Selection::videoClip(clips[1].id));
    EXPECT_EQ(store.multiSelection(), QList<Selection>{other}) << "left as it was";

    store.setSelection(Selection::audio(p.audioClips[0].id));
    store.duplicateSelection();
    const AudioClip& copy = store.project().audioClips.back();
    // The audio copy starts where the original ends and runs to 10 s. It stays on lane 3, since
    // the two only touch.
    EXPECT_EQ(copy.timelineRange, (TimeRange{5, 5})) << "not held inside the 7 s main track";
    EXPECT_EQ(copy.lane, 3);
    EXPECT_NE(copy.id, p.audioClips[0].id);
}

TEST(EditorStoreTimelineTest, MoveItemHoldsVisualItemsInsideTheMainTrack)
{
    struct Case {
        const char* name;
        Selection::Kind kind;
        double to;
        double start;
    };
    // On the 10 s track an item of 3 s can start at 7 at the latest. The 12 s overlay fits
    // nowhere, so it is held at 0 and keeps its length. Audio has only the lower bound, so 9 is
    // taken as it is.
    const Case cases[] = {
        {"text late", Selection::Kind::text, 9, 7},
        {"text before 0", Selection::Kind::text, -2, 0},
        {"text inside", Selection::Kind::text, 4.5, 4.5},
        {"sticker late", Selection::Kind::sticker, 9, 7},
        {"overlay longer than the main track", Selection::Kind::overlay, 3, 0},
        {"audio late", Selection::Kind::audio, 9, 9},
        {"audio before 0", Selection::Kind::audio, -1, 0},
    };
    for (const auto& c : cases) {
        Project p = mainTrack({10});
        p.textOverlays = {makeText(1, 3)};
        p.stickers = {makeSticker(1, 3)};
        p.overlays = {makeOverlay(1, 12)};
        p.audioClips = {makeAudio(1, 3)};
        EditorStore store(p);
        // Gives the selection and the range in the store's present project. It is called again
        // after the move, because a pointer taken earlier could refer to data the edit has
        // replaced. The ids in p remain good, as moving an item does not change them.
        const auto item = [&]() -> std::pair<Selection, const TimeRange*> {
            const Project& q = store.project();
            switch (c.kind) {
            case Selection::Kind::text:
                return {Selection::text(p.textOverlays[0].id), &q.textOverlays[0].timelineRange};
            case Selection::Kind::sticker:
                return {Selection::sticker(p.stickers[0].id), &q.stickers[0].timelineRange};
            case Selection::Kind::overlay:
                return {Selection::overlay(p.overlays[0].id), &q.overlays[0].video.timelineRange};
            default:
                return {Selection::audio(p.audioClips[0].id), &q.audioClips[0].timelineRange};
            }
        };
        store.moveItem(item().first, c.to, true);
        EXPECT_EQ(item().second->start, c.start) << c.name;
        EXPECT_EQ(item().second->duration, c.kind == Selection::Kind::overlay ? 12 : 3) << c.name;
        EXPECT_EQ(store.undoStack().size(), 1) << c.name;
    }
}

TEST(EditorStoreTimelineTest, LiveMovesAndTrimsCountARevisionEvenWhenNothingChanges)
{
    Project p = mainTrack({10});
    p.textOverlays = {makeText(1, 3)};
    EditorStore store(p);
    // Records the state that undo returns to. It counts no revision, so the three live calls below
    // account for all 3.
    store.checkpoint();
    store.moveItem(Selection::text(p.textOverlays[0].id), 2, false);
    // A clip on the main track is not moved by this call, yet the live form still counts a
    // revision.
    store.moveItem(Selection::videoClip(p.videoClips[0].id), 2, false);
    // Would leave 0.1 s, which is too short, so the text keeps its 3 s and only the revision goes
    // up.
    store.trimItem(Selection::text(p.textOverlays[0].id), TrimEdge::trailing, 2.1, false);
    EXPECT_EQ(store.revision(), 3);
    EXPECT_EQ(store.undoStack().size(), 1) << "the whole gesture is the checkpoint's step";
    EXPECT_EQ(store.project().textOverlays[0].timelineRange, (TimeRange{2, 3}));
    store.undo();
    EXPECT_EQ(store.project(), p);
}

TEST(EditorStoreTimelineTest, TrimItemKeepsTheShortestLengthAndTheMainTrackEnd)
{
    struct Case {
        const char* name;
        bool audio;
        TrimEdge edge;
        double to;
        TimeRange range;
    };
    // Text and audio both run from 2 to 5 s. A length of 0.1 s is refused whole and 0.2 s is
    // taken. Too late an end is cut to the main track's 10 s, for texts only. Too early a start is
    // not cut to 0: at -0.5 the range stays as it was. A leading trim keeps the end, so starting
    // at 1 gives 4 s.
    const Case cases[] = {
        {"trailing to 0.1 s", false, TrimEdge::trailing, 2.1, {2, 3}},
        {"trailing to 0.2 s", false, TrimEdge::trailing, 2.2, {2, 0.2}},
        {"trailing past the main track", false, TrimEdge::trailing, 12, {2, 8}},
        {"audio trailing past the main track", true, TrimEdge::trailing, 12, {2, 10}},
        {"leading earlier", false, TrimEdge::leading, 1, {1, 4}},
        {"leading before 0", false, TrimEdge::leading, -0.5, {2, 3}},
        {"leading to 0.1 s before the end", false, TrimEdge::leading, 4.9, {2, 3}},
        {"leading to 0.2 s before the end", false, TrimEdge::leading, 4.8, {4.8, 0.2}},
        {"audio leading earlier", true, TrimEdge::leading, 0, {0, 5}},
    };
    for (const auto& c : cases) {
        Project p = mainTrack({10});
        p.textOverlays = {makeText(2, 3)};
        p.audioClips = {makeAudio(2, 3)};
        // A value other than 0 shows whether a leading trim shifts the source. It does not, even
        // when the audio clip is pulled back to 0.
        p.audioClips[0].sourceStart = 1;
        EditorStore store(p);
        const Selection item = c.audio ? Selection::audio(p.audioClips[0].id) : Selection::text(p.textOverlays[0].id);
        store.trimItem(item, c.edge, c.to, true);
        const TimeRange range =
            c.audio ? store.project().audioClips[0].timelineRange : store.project().textOverlays[0].timelineRange;
        EXPECT_DOUBLE_EQ(range.start, c.range.start) << c.name;
        // Lengths come from subtraction, and 5 - 4.8 is not exactly 0.2 in binary.
        EXPECT_NEAR(range.duration, c.range.duration, 1e-12) << c.name;
        EXPECT_EQ(store.project().audioClips[0].sourceStart, 1) << c.name << ": the media keeps its first frame";
    }
}

TEST(EditorStoreTimelineTest, MovesAndTrimsRefuseNumbersThatAreNotFinite)
{
    Project p = mainTrack({10});
    p.textOverlays = {makeText(2, 3)};
    EditorStore store(p);
    const Selection text = Selection::text(p.textOverlays[0].id);
    // The bounds cannot be relied on here, as comparisons with NaN are false. All three numbers
    // are refused in both forms, so even the committed calls leave no step.
    for (double bad : {kNaN, kInf, -kInf}) {
        for (bool commit : {true, false}) {
            store.moveItem(text, bad, commit);
            store.trimItem(text, TrimEdge::leading, bad, commit);
            store.trimItem(text, TrimEdge::trailing, bad, commit);
        }
    }
    EXPECT_EQ(store.project(), p);
    EXPECT_EQ(store.revision(), 0);
    EXPECT_TRUE(store.undoStack().isEmpty());
}

TEST(EditorStoreTimelineTest, AspectRatioKeepsTheLongSide)
{
    struct Case {
        AspectRatio ratio;
        Size size;
    };
    // The longer side is 1920 in each row and the other follows from the ratio: 1920 × 4 / 5 =
    // 1536 and 1920 × 3 / 4 = 1440. The square uses the long side twice.
    const Case cases[] = {
        {AspectRatio::landscape16x9, {1920, 1080}},
        {AspectRatio::square1x1, {1920, 1920}},
        {AspectRatio::portrait4x5, {1536, 1920}},
        {AspectRatio::classic3x4, {1440, 1920}},
        {AspectRatio::portrait9x16, {1080, 1920}},
    };
    for (const auto& c : cases) {
        EditorStore store(mainTrack({1}));
        store.setAspectRatio(c.ratio);
        EXPECT_EQ(store.project().aspectRatio, c.ratio);
        EXPECT_DOUBLE_EQ(store.project().renderSize.width, c.size.width) << rawValue(c.ratio).toStdString();
        EXPECT_DOUBLE_EQ(store.project().renderSize.height, c.size.height) << rawValue(c.ratio).toStdString();
        EXPECT_EQ(store.undoStack().size(), 1);
    }
}

TEST(EditorStoreTimelineTest, SelectedClipIsTheClipOrTheOverlaysVideo)
{
    Project p = mainTrack({2});
    p.overlays = {makeOverlay(0, 1)};
    EditorStore store(p);
    EXPECT_FALSE(store.selectedClip());
    store.setSelection(Selection::videoClip(p.videoClips[0].id));
    EXPECT_EQ(store.selectedClip(), p.videoClips[0]);
    store.setSelection(Selection::overlay(p.overlays[0].id));
    EXPECT_EQ(store.selectedClip(), p.overlays[0].video);
    // The video inside an overlay has an id too, but a selection that uses it finds nothing.
    store.setSelection(Selection::overlay(p.overlays[0].video.id));
    EXPECT_FALSE(store.selectedClip()) << "an overlay is named by its own id";
    store.setSelection(Selection::text(QUuid::createUuid()));
    EXPECT_FALSE(store.selectedClip());
}

} // namespace
} // namespace olvo
