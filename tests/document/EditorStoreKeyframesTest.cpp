/*
 * Checks how the store reads, writes and toggles keyframes of the selected item. Items keep key
 * times relative to their own start, while the playhead and selectedItemKeyframeTimes use timeline
 * seconds, so the tests convert between the two. A write to an animated item may first key its
 * other properties or snap to a key close by; on a static item it changes the base value. The
 * commit flag decides whether a write takes an undo step or is live, and both kinds count a
 * revision when something changes.
 */
#include "document/EditorStore.h"

#include "document/ItemKeyframes.h"

#include "TimelineBuilders.h"

#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace olvo {
namespace {

using test::makeOverlay;
using test::makeText;
using test::mainTrack;

using test::kNaN;

// A store with one clip of 10 s starting at 10 (after a 10 s clip),
// selected, with the playhead at 10 + `offset`.
struct ClipStore {
    // setUp edits the clip before the store receives the project, so the keys it makes count
    // neither as a revision nor as an undo step. It gets the second clip, whose start at 10 keeps
    // timeline time and clip time apart.
    explicit ClipStore(double offset, const std::function<void(VideoClip&)>& setUp = {})
    {
        Project p = mainTrack({10, 10});
        if (setUp)
            setUp(p.videoClips[1]);
        id = p.videoClips[1].id;
        store = std::make_unique<EditorStore>(p);
        store->setSelection(Selection::videoClip(id));
        store->setPlayhead(10 + offset);
    }
    // Looks the clip up in the store's project on each call, so it shows the latest edit. It needs
    // a living store and must not be called after store.reset().
    const VideoClip& clip() const { return store->project().videoClips[1]; }

    QUuid id;
    std::unique_ptr<EditorStore> store;
};

// Visits the clip's properties with forEachClipProperty and counts those that hold keys. The
// item-wide tests expect 16 when the whole clip has been keyed and 1 when only the opacity is.
int animatedCount(const VideoClip& clip)
{
    int count = 0;
    forEachClipProperty(clip, [&count](const auto& property) { count += property.isAnimated() ? 1 : 0; });
    return count;
}

TEST(EditorStoreKeyframesTest, AStaticClipChangesItsBase)
{
    ClipStore s(2);
    // With no key on the clip, the value goes to the base and no keyframe appears, wherever the
    // playhead stands.
    s.store->setSelectedClipValue(ClipProperty::brightness, 0.4, true);
    EXPECT_EQ(s.clip().color.brightness, AnimatedNumber{0.4});
    EXPECT_FALSE(s.store->selectedClipHasKeyframe(ClipProperty::brightness));
    EXPECT_FALSE(s.store->playheadIsOnKeyframe());
    EXPECT_TRUE(s.store->selectedItemKeyframeTimes().isEmpty());
    EXPECT_EQ(s.store->selectedClipValue(ClipProperty::brightness), 0.4);
    EXPECT_EQ(s.store->undoStack().size(), 1);

    s.store->setSelectedClipValue(ClipProperty::contrast, 0.2, false);
    EXPECT_EQ(s.clip().color.contrast.base, 0.2);
    EXPECT_EQ(s.store->undoStack().size(), 1) << "a live write takes no step";
}

TEST(EditorStoreKeyframesTest, ValuesAreReadAtThePlayheadInClipTime)
{
    // setKeyframe takes the value first and the time second: this is opacity 0.25 at clip time 1,
    // which is timeline time 11.
    ClipStore s(1, [](VideoClip& clip) { clip.transform.opacity.setKeyframe(0.25, 1.0); });
    EXPECT_EQ(s.store->selectedClipValue(ClipProperty::opacity), 0.25);
    EXPECT_TRUE(s.store->selectedItemKeyframeTimes().contains(11.0));
    EXPECT_EQ(s.store->selectedClipValue(ClipProperty::filterIntensity), 1) << "no filter reads as 1";

    // The pair is bound to the store and a property, and reads or writes whatever is selected when
    // it is called.
    const auto get = s.store->selectedClipValueGetter(ClipProperty::opacity);
    const auto set = s.store->selectedClipValueSetter(ClipProperty::scale);
    EXPECT_EQ(get(), 0.25);
    set(1.5);
    EXPECT_EQ(s.store->undoStack().size(), 0) << "the slider pair writes live";
    EXPECT_EQ(s.store->revision(), 1);
    EXPECT_EQ(s.clip().transform.scale, AnimatedNumber{1.5}) << "on the opacity key's time: scale has none there";
    // Destroys the store while both functions are still held. The getter must then answer 0 and
    // the setter must return without reaching for the store.
    s.store.reset();
    EXPECT_EQ(get(), 0) << "a getter that outlives its store reads 0";
    set(2);
}

TEST(EditorStoreKeyframesTest, PerPropertyToggle)
{
    struct Case {
        const char* name;
        double time;
        QList<QPair<double, double>> keys;
    };
    // The first key of a static property also brings a key at 0 with the same value. At 0.04 that
    // second key would fall almost on the first, so one key is made.
    const Case cases[] = {
        {"away from the start", 2.0, {{0, 0.8}, {2.0, 0.8}}},
        {"near the start", 0.04, {{0.04, 0.8}}},
    };
    for (const auto& c : cases) {
        ClipStore s(c.time, [](VideoClip& clip) { clip.transform.opacity = AnimatedNumber{0.8}; });
        s.store->toggleKeyframe(ClipProperty::opacity, c.time, 0.8);
        const auto& keys = s.clip().transform.opacity.keyframes;
        ASSERT_EQ(keys.size(), c.keys.size()) << c.name;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].time, c.keys[i].first) << c.name;
            EXPECT_EQ(keys[i].value, c.keys[i].second) << c.name;
            EXPECT_EQ(keys[i].easing, Easing::linear) << c.name;
        }
    }

    ClipStore s(2.0, [](VideoClip& clip) { clip.transform.opacity = AnimatedNumber{0.8}; });
    // The new key carries 0.3, while the one added at 0 keeps the old 0.8. Toggling at 2.03 finds
    // the key at 2, 0.03 s away, and removes it; the key left at 0 then folds back into a static
    // 0.8.
    s.store->toggleKeyframe(ClipProperty::opacity, 2.0, 0.3);
    s.store->toggleKeyframe(ClipProperty::opacity, 2.03, 0.3);
    EXPECT_EQ(s.clip().transform.opacity, AnimatedNumber{0.8}) << "one key left: static at its value";
    EXPECT_EQ(s.store->undoStack().size(), 2);
}

// Filter intensity lives inside the optional filter. Without a filter there is nothing to key, and
// toggling must not create one; with a filter it gets keys at 0 and at 2 like any other property.
TEST(EditorStoreKeyframesTest, TheFilterIntensityIsKeyedOnlyWithAFilter)
{
    ClipStore without(2.0);
    without.store->toggleKeyframe(ClipProperty::filterIntensity, 2.0, 0.5);
    EXPECT_FALSE(without.clip().filter) << "no filter is made";

    ClipStore with(2.0, [](VideoClip& clip) { clip.filter = Filter{QStringLiteral("warm"), AnimatedNumber{1.0}}; });
    with.store->toggleKeyframe(ClipProperty::filterIntensity, 2.0, 0.5);
    EXPECT_EQ(with.clip().filter->intensity.keyframes.size(), 2);
    EXPECT_TRUE(with.store->selectedClipHasKeyframe(ClipProperty::filterIntensity));
    EXPECT_FALSE(with.store->playheadIsOnKeyframe()) << "the item-wide keys leave the filter out";
}

// Both tests look for a key near the playhead, but a distance of exactly 0.05 s counts for the
// item and not for the slider's diamond. 0.046875 passes both and 0.0625 passes neither. The last
// case looks at a key ahead of the playhead instead of behind it.
TEST(EditorStoreKeyframesTest, TheSliderDiamondIsStrictAndTheItemTestInclusive)
{
    struct Case {
        double key;
        double playhead;
        bool diamond;
        bool item;
    };
    // A clip at 0, so that the playhead is the clip time; the distances are
    // exact in binary (0.1 is twice 0.05 there).
    const Case cases[] = {{0, 0.03125, true, true}, {0, 0.046875, true, true}, {0, 0.05, false, true},
                          {0, 0.0625, false, false}, {0.1, 0.05, false, true}};
    for (const auto& c : cases) {
        Project p = mainTrack({4});
        p.videoClips[0].transform.opacity.setKeyframe(0.5, c.key);
        EditorStore store(p);
        store.setSelection(Selection::videoClip(p.videoClips[0].id));
        store.setPlayhead(c.playhead);
        EXPECT_EQ(store.selectedClipHasKeyframe(ClipProperty::opacity), c.diamond) << c.key << " " << c.playhead;
        EXPECT_EQ(store.playheadIsOnKeyframe(), c.item) << c.key << " " << c.playhead;
    }
}

TEST(EditorStoreKeyframesTest, ItemWideToggleKeysAndUnkeysEveryProperty)
{
    ClipStore s(1.0, [](VideoClip& clip) {
        clip.transform.opacity.setKeyframe(0.0, 0);
        clip.transform.opacity.setKeyframe(1.0, 2);
    });
    // The first argument says whether the playhead is on a key, which selects removing over
    // adding; the second is the time in the clip, 11 - 10 = 1. Opacity gains a third key between
    // those at 0 and 2, and the other properties get their key at 1.
    s.store->toggleItemKeyframes(s.store->playheadIsOnKeyframe(), s.store->playhead() - 10);
    EXPECT_EQ(animatedCount(s.clip()), 16);
    EXPECT_EQ(s.clip().transform.opacity.keyframes.size(), 3);
    EXPECT_EQ(s.store->selectedItemKeyframeTimes(), (QList<double>{10, 11, 12}));

    // 0.03 s past the key at 11 still counts as on it, so the keys at clip time 1 are removed
    // although the time passed is 1.03. Opacity keeps its keys at 0 and 2, and properties left
    // without a key become static again.
    s.store->setPlayhead(11.03);
    ASSERT_TRUE(s.store->playheadIsOnKeyframe());
    s.store->toggleItemKeyframes(true, s.store->playhead() - 10);
    EXPECT_EQ(animatedCount(s.clip()), 1);
    EXPECT_EQ(s.clip().transform.opacity.keyframes.size(), 2);
    EXPECT_EQ(s.clip().color.brightness, AnimatedNumber{0.0});
    EXPECT_EQ(s.store->undoStack().size(), 2);
}

TEST(EditorStoreKeyframesTest, ChangesOfAnAnimatedClipAreKeyedOrSnappedOntoKeys)
{
    const auto opacityAt0And3 = [](VideoClip& clip) {
        clip.transform.opacity.setKeyframe(0.0, 0);
        clip.transform.opacity.setKeyframe(1.0, 3);
    };
    // At 1.5 no key is within reach, so the whole clip is keyed there first and the new brightness
    // goes into its key. Opacity runs linearly from 0 at 0 to 1 at 3, so its own new key holds 0.5
    // and the motion stays the same.
    ClipStore away(1.5, opacityAt0And3);
    away.store->setSelectedClipValue(ClipProperty::brightness, 0.3, true);
    EXPECT_EQ(animatedCount(away.clip()), 16);
    EXPECT_EQ(away.clip().color.brightness.value(1.5), 0.3);
    EXPECT_EQ(away.clip().color.brightness.base, 0) << "the base stays";
    EXPECT_EQ(away.clip().transform.opacity.value(1.5), 0.5) << "the rest of the animation is as it was";

    // 2.98 is 0.02 s from the key at 3, so the write moves to 3 and no keys are added. Brightness
    // has no key at that time and changes its base.
    ClipStore near(2.98, opacityAt0And3);
    near.store->setSelectedClipValue(ClipProperty::brightness, 0.3, true);
    EXPECT_EQ(near.clip().color.brightness, AnimatedNumber{0.3}) << "snapped to 3: brightness has no key there";
    EXPECT_EQ(animatedCount(near.clip()), 1);
}

TEST(EditorStoreKeyframesTest, AutoKeyframeOnTextsAndNothingForAudio)
{
    Project p = mainTrack({10});
    p.textOverlays = {makeText(2, 5)};
    p.textOverlays[0].transform.scale.setKeyframe(1.0, 0);
    EditorStore store(p);
    store.setSelection(Selection::text(p.textOverlays[0].id));

    Project copy = store.project();
    double time = 1.0;
    // autoKeyframe edits the project it is handed, not the store's, and takes the time by
    // reference so that it can move it. Scale already had a key at 0 and now has two; position
    // gets its first.
    store.autoKeyframe(copy, time);
    EXPECT_EQ(time, 1.0);
    EXPECT_EQ(copy.textOverlays[0].transform.position.keyframes.size(), 1);
    EXPECT_EQ(copy.textOverlays[0].transform.scale.keyframes.size(), 2);

    time = 1.04;
    store.autoKeyframe(copy, time);
    EXPECT_EQ(time, 1.0) << "moved onto the key within 0.05 s";

    Project still = store.project();
    // Resetting the transform removes the scale key, the only one on this text, so there is no
    // animation left to extend.
    still.textOverlays[0].transform = Transform{};
    time = 1.0;
    store.autoKeyframe(still, time);
    EXPECT_EQ(still.textOverlays[0].transform, Transform{}) << "an item that is not animated is left alone";
}

TEST(EditorStoreKeyframesTest, TextsUseTheirTransformAndClipValuesAnswerZero)
{
    Project p = mainTrack({10});
    p.textOverlays = {makeText(2, 5)};
    EditorStore store(p);
    store.setSelection(Selection::text(p.textOverlays[0].id));
    store.setPlayhead(3);
    // A text is selected, so functions that work on clips have no target: reads give 0 and writes
    // are dropped without a step or a revision.
    EXPECT_EQ(store.selectedClipValue(ClipProperty::opacity), 0);
    store.setSelectedClipValue(ClipProperty::opacity, 0.5, true);
    store.updateSelectedClip(true, [](VideoClip& clip) { clip.speed = 3; });
    EXPECT_EQ(store.revision(), 0) << "no clip: nothing happens";

    EXPECT_FALSE(store.playheadIsOnKeyframe());
    // The playhead at 3 is 1 s into the text, which starts at 2. The key made there is reported as
    // 3 in timeline seconds, and removing it gives back the plain transform.
    store.toggleItemKeyframes(store.playheadIsOnKeyframe(), store.playhead() - 2);
    EXPECT_EQ(store.project().textOverlays[0].transform.opacity.keyframes.size(), 1);
    EXPECT_EQ(store.selectedItemKeyframeTimes(), QList<double>{3});
    EXPECT_TRUE(store.playheadIsOnKeyframe());
    store.toggleItemKeyframes(true, 1);
    EXPECT_EQ(store.project().textOverlays[0].transform, Transform{});
}

// Keys of different properties at nearly the same time give one entry: 0 and 0.02 are reported as
// 10 alone, and the mask key at 1 as 11.
TEST(EditorStoreKeyframesTest, KeyframeTimesAreMergedAndInTimelineSeconds)
{
    ClipStore s(0, [](VideoClip& clip) {
        clip.transform.opacity.setKeyframe(1, 0);
        clip.color.contrast.setKeyframe(1, 0.02);
        clip.mask.size.setKeyframe(Size{1, 1}, 1.0);
    });
    EXPECT_EQ(s.store->selectedItemKeyframeTimes(), (QList<double>{10, 11}));
}

TEST(EditorStoreKeyframesTest, UpdateSelectedClipEditsTheClipOrTheOverlaysVideo)
{
    Project p = mainTrack({4});
    p.overlays = {makeOverlay(0, 2)};
    EditorStore store(p);
    store.setSelection(Selection::overlay(p.overlays[0].id));
    // For a selected overlay the function receives the overlay's video. The first call commits and
    // the second is live, hence one undo step but two revisions.
    store.updateSelectedClip(true, [](VideoClip& clip) { clip.blendMode = BlendMode::screen; });
    store.updateSelectedClip(false, [](VideoClip& clip) { clip.removeBackground = true; });
    EXPECT_EQ(store.project().overlays[0].video.blendMode, BlendMode::screen);
    EXPECT_TRUE(store.project().overlays[0].video.removeBackground);
    EXPECT_EQ(store.undoStack().size(), 1);
    EXPECT_EQ(store.revision(), 2);
}

TEST(EditorStoreKeyframesTest, AnEditThatLeavesTheClipAsItWasRecordsNothing)
{
    Project p = mainTrack({4});
    EditorStore store(p);
    store.setSelection(Selection::videoClip(p.videoClips[0].id));
    // The clip already has the normal blend mode, so neither a committed nor a live edit may count
    // when the function hands back an equal clip.
    for (bool commit : {true, false}) {
        store.updateSelectedClip(commit, [](VideoClip& clip) { clip.blendMode = BlendMode::normal; });
        EXPECT_EQ(store.revision(), 0);
        EXPECT_TRUE(store.undoStack().isEmpty());
    }
    store.updateSelectedClip(true, [](VideoClip& clip) { clip.blendMode = BlendMode::add; });
    store.updateSelectedClip(true, [](VideoClip& clip) { clip.blendMode = BlendMode::add; });
    EXPECT_EQ(store.undoStack().size(), 1) << "the second press changed nothing";
    EXPECT_EQ(store.revision(), 1);
}

// The clip starts with one valid key, so a NaN let through as a value or a time would show as a
// changed project or a new revision. The last two calls work on a separate copy, which has to be
// compared by itself.
TEST(EditorStoreKeyframesTest, NumbersThatAreNotFiniteAreRefused)
{
    ClipStore s(2, [](VideoClip& clip) { clip.transform.opacity.setKeyframe(0.5, 1); });
    const Project before = s.store->project();
    s.store->setSelectedClipValue(ClipProperty::opacity, kNaN, true);
    s.store->toggleKeyframe(ClipProperty::opacity, kNaN, 1);
    s.store->toggleKeyframe(ClipProperty::opacity, 1, kNaN);
    s.store->toggleItemKeyframes(false, kNaN);
    Project copy = before;
    double time = kNaN;
    s.store->autoKeyframe(copy, time);
    s.store->writeSelectedClipValue(copy, ClipProperty::opacity, kNaN, 1);
    EXPECT_EQ(copy, before);
    EXPECT_EQ(s.store->revision(), 0);
}

} // namespace
} // namespace olvo
