// The panels of one-tap edits: animation presets, effects and filters.
#include "PanelTestSupport.h"
#include "editor/panels/AnimationPanel.h"
#include "editor/panels/EffectsPanel.h"
#include "editor/panels/FilterPanel.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/workspace/KeyframeToggle.h"
#include "editor/workspace/ToolPanelSlot.h"
#include "ui/PanelPrompt.h"

#include <numbers>

namespace olvo {
namespace {

using test::click;

// A key's time and value.
template <typename T>
QList<std::pair<double, T>> keys(const Animated<T>& property)
{
    // Flattens the keyframes into pairs so that a whole animation can be compared with a literal
    // list; anything else a keyframe holds is left out of the comparison.
    QList<std::pair<double, T>> list;
    for (const Keyframe<T>& keyframe : property.keyframes)
        list.append({keyframe.time, keyframe.value});
    return list;
}

class PresetPanelsTest : public test::PanelFixture {
protected:
    // A fresh first clip `length` seconds long, selected.
    void clipOfLength(double length)
    {
        Project p = project();
        VideoClip& clip = p.videoClips[0];
        // Starts from a default clip and takes over only the id and the asset, so no keyframe,
        // colour or speed of the sample project can mix with what a preset writes.
        VideoClip fresh;
        fresh.id = clip.id;
        fresh.assetID = clip.assetID;
        fresh.timelineRange = {0, length};
        clip = fresh;
        // Loading also empties the undo stack, which lets tests count their undo steps from zero
        // after each call.
        store->loadProject(p);
        selectFirstClip();
    }

    static int tileNamed(const PanelChoiceRow& row, const QString& name)
    {
        // Looks a tile up by its label so that tests do not depend on its position. An unknown
        // name fails the test but still returns 0, which keeps the index usable for the caller.
        for (qsizetype i = 0; i < row.choices().size(); ++i)
            if (row.choices()[i].label == name)
                return int(i);
        ADD_FAILURE() << "no tile " << name.toStdString();
        return 0;
    }

    // Relies on the buttons standing in the same order as the choices.
    void tap(PanelChoiceRow& row, const QString& name) { click(row.buttons()[tileNamed(row, name)]); }
};

TEST_F(PresetPanelsTest, TheDirectionChipsSwapTheTilesAndTheExitsHaveNamesOfTheirOwn)
{
    selectFirstClip();
    auto panel = show<AnimationPanel>();
    // Reads the labels anew on each call, because a click on a direction chip replaces the
    // choices.
    const auto names = [&] {
        QStringList list;
        for (const PanelChoice& choice : panel->tiles()->choices())
            list.append(choice.label);
        return list;
    };
    EXPECT_EQ(names(), (QStringList{"Fade in", "Zoom in", "Zoom out", "Slide", "Rise", "Spin", "Bounce"}));
    click(panel->directions()->buttons()[1]);
    EXPECT_EQ(panel->direction(), AnimationPreset::Direction::exit);
    EXPECT_EQ(panel->directions()->selected(), 1);
    EXPECT_EQ(names(), (QStringList{"Fade out", "Zoom out", "Grow out", "Slide", "Rise", "Spin", "Bounce"}));
    const QStringList exits = names();
    // A set drops duplicates, so a size of 7 means that no two exit tiles share a label. “Zoom
    // out” is also the name of an entrance, and the exit that enlarges the clip is called “Grow
    // out”.
    EXPECT_EQ(QSet<QString>(exits.begin(), exits.end()).size(), 7) << "every exit tile is told apart";
    EXPECT_EQ(panel->tiles()->selected(), std::nullopt);
    click(panel->directions()->buttons()[0]);
    EXPECT_EQ(names().first(), "Fade in");
}

TEST_F(PresetPanelsTest, TheDurationRunsUpToTheClipLengthWithinLimits)
{
    struct Case {
        double clip;
        double top;
    };
    // The top of the slider is the clip's length held between 0.3 and 2 s: 5 gives 2, 1 stays 1,
    // and 0.25 is raised to 0.3, which keeps it above the minimum of 0.2.
    for (const Case& c : QList<Case>{{5, 2.0}, {1, 1.0}, {0.25, 0.3}}) {
        clipOfLength(c.clip);
        auto panel = show<AnimationPanel>();
        EXPECT_EQ(panel->durationSlider()->minimum(), 0.2);
        EXPECT_DOUBLE_EQ(panel->durationSlider()->maximum(), c.top) << c.clip;
        // On the 0.25 s clip the text still says 0.6s although the slider ends at 0.3: the
        // duration the panel keeps is not cut down to the slider's range.
        EXPECT_EQ(panel->durationSlider()->valueText(), "0.6s");
        EXPECT_EQ(panel->durationSlider()->keyframeButton(), nullptr);
    }
}

TEST_F(PresetPanelsTest, APresetKeysTheClipStartOrEndAsOneUndoStep)
{
    clipOfLength(5);
    auto panel = show<AnimationPanel>();
    tap(*panel->tiles(), "Fade in");
    EXPECT_EQ(keys(firstClip().transform.opacity), (QList<std::pair<double, double>>{{0, 0}, {0.6, 1}}));
    EXPECT_EQ(store->undoStack().size(), 1);

    click(panel->directions()->buttons()[1]);
    tap(*panel->tiles(), "Fade out");
    // The exit is laid back from the end of the clip: 5 - 0.6 = 4.4, where the opacity is still 1,
    // down to 0 at 5. The entrance keys at 0 and 0.6 lie outside that stretch and survive.
    EXPECT_EQ(keys(firstClip().transform.opacity),
              (QList<std::pair<double, double>>{{0, 0}, {0.6, 1}, {4.4, 1}, {5, 0}}))
        << "the entrance stays beside the exit";
    EXPECT_EQ(store->undoStack().size(), 2);
    tap(*panel->tiles(), "Fade out");
    EXPECT_EQ(store->undoStack().size(), 2) << "the same preset again changes nothing";

    // The duration the panel keeps goes into the next preset.
    test::dragSlider(*panel->durationSlider(), {0.6, 1.5});
    // A drag lands on whole pixels, so the value is only near 1.5; the later check uses
    // panel->duration() for the same reason.
    EXPECT_NEAR(panel->duration(), 1.5, test::tolerance(*panel->durationSlider()));
    EXPECT_EQ(store->undoStack().size(), 2) << "the duration is the panel's own";
    tap(*panel->tiles(), "Grow out");
    const QList<std::pair<double, double>> scale = keys(firstClip().transform.scale);
    // No preset before this one has touched the scale, so exactly two keys are expected: the start
    // at about 3.5 s and the end at 5 s with 1.6.
    ASSERT_EQ(scale.size(), 2);
    EXPECT_NEAR(scale[0].first, 5 - panel->duration(), 1e-9);
    EXPECT_EQ(scale[1], (std::pair<double, double>{5, 1.6}));

    // A clip shorter than the duration: the animation spans it.
    clipOfLength(0.25);
    auto shortPanel = show<AnimationPanel>();
    tap(*shortPanel->tiles(), "Zoom in");
    // The new panel begins with 0.6 s again, which is longer than the clip, so the last key falls
    // on the clip's end at 0.25 s.
    EXPECT_EQ(keys(firstClip().transform.scale), (QList<std::pair<double, double>>{{0, 0.4}, {0.25, 1}}));
}

TEST_F(PresetPanelsTest, TheEffectsCatalogue)
{
    struct Case {
        QString effect;
        double length;
        // Picks the property that the effect animates, so one loop can check effects that key
        // different things. Spin keys two, and their times are joined with the rotation first.
        std::function<QList<double>(const VideoClip&)> times;
        QList<double> expected;
    };
    const auto times = [](const auto& property) {
        QList<double> list;
        // Rounded to a millisecond, so that sums such as three times 0.06 compare equal to the
        // literals below.
        for (const auto& keyframe : property.keyframes)
            list.append(std::round(keyframe.time * 1000) / 1000);
        return list;
    };
    // Short clips show how the effects adapt. Punch takes 0.5 s at most and puts its middle key
    // halfway, at 0.15 on a 0.3 s clip. Shake steps by 0.06 s and stops before the end, so 0.24 is
    // its last key there. Spin takes 0.8 s or the whole clip if that is shorter.
    const QList<Case> cases{
        {"Pulse", 4, [&](const VideoClip& c) { return times(c.color.brightness); }, {0, 1, 2, 3, 4}},
        {"Punch", 0.3, [&](const VideoClip& c) { return times(c.transform.scale); }, {0, 0.15, 0.3}},
        {"Punch", 2, [&](const VideoClip& c) { return times(c.transform.scale); }, {0, 0.25, 0.5}},
        {"Shake", 0.3, [&](const VideoClip& c) { return times(c.transform.position); }, {0, 0.06, 0.12, 0.18, 0.24}},
        {"Spin", 0.5, [&](const VideoClip& c) { return times(c.transform.rotation) + times(c.transform.scale); },
         {0, 0.5, 0, 0.5}},
        {"Spin", 3, [&](const VideoClip& c) { return times(c.transform.rotation) + times(c.transform.scale); },
         {0, 0.8, 0, 0.8}},
    };
    for (const Case& c : cases) {
        clipOfLength(c.length);
        auto panel = show<EffectsPanel>();
        tap(*panel->tiles(), c.effect);
        EXPECT_EQ(c.times(firstClip()), c.expected) << c.effect.toStdString() << " on " << c.length << " s";
        EXPECT_EQ(store->undoStack().size(), 1);
    }

    clipOfLength(4);
    auto panel = show<EffectsPanel>();
    tap(*panel->tiles(), "Pulse");
    QList<double> values;
    for (const auto& [time, value] : keys(firstClip().color.brightness))
        values.append(value);
    EXPECT_EQ(values, (QList<double>{0, 0.22, 0, 0.22, 0}));
    tap(*panel->tiles(), "Glow");
    // Glow changes the same colour settings, but the five brightness keys from Pulse must still be
    // there after it.
    EXPECT_EQ(firstClip().color.brightness.keyframes.size(), 5) << "effects add up";
    EXPECT_EQ(firstClip().color.saturation.base, 0.2);

    clipOfLength(1);
    auto shaken = show<EffectsPanel>();
    tap(*shaken->tiles(), "Shake");
    const auto shake = keys(firstClip().transform.position);
    // Steps of 0.06 s that stay below 1 s run from 0 to 16 times 0.06 = 0.96, which makes 17 keys.
    // The offsets swap sign from one key to the next.
    ASSERT_EQ(shake.size(), 17);
    EXPECT_NEAR(shake.last().first, 0.96, 1e-9);
    EXPECT_EQ(shake[0].second, (Point{0.012, -0.008}));
    EXPECT_EQ(shake[1].second, (Point{-0.012, 0.008}));
    EXPECT_EQ(firstClip().transform.scale.base, 1.05);
}

TEST_F(PresetPanelsTest, RemoveEffectsTakesBackEveryValueAnEffectSets)
{
    clipOfLength(2);
    auto panel = show<EffectsPanel>();
    tap(*panel->tiles(), "Shake");
    tap(*panel->tiles(), "VHS");
    // Values set in the adjust and blend panels go too.
    Project p = project();
    p.videoClips[0].color.sharpness.base = 0.5;
    p.videoClips[0].transform.opacity.setKeyframe(0.3, 1);
    p.videoClips[0].transform.opacity.setKeyframe(1, 2);
    p.videoClips[0].filter = Filter{"warm", AnimatedNumber{0.5}};
    p.videoClips[0].blendMode = BlendMode::screen;
    p.videoClips[0].transform.position.base = Point{0.2, 0};
    store->applyLiveEdit(p);

    click(panel->removeButton());
    const VideoClip& clip = firstClip();
    // The whole colour block goes back to its defaults, including the sharpness that was set by
    // hand and not by an effect.
    EXPECT_EQ(clip.color, ColorAdjustments{});
    EXPECT_TRUE(clip.transform.position.keyframes.isEmpty());
    EXPECT_TRUE(clip.transform.opacity.keyframes.isEmpty());
    EXPECT_EQ(clip.transform.scale, AnimatedNumber{1.0}) << "Shake's enlargement is taken back";
    // The position loses its keys from Shake but keeps its base, so a clip moved by hand stays
    // where it was put.
    EXPECT_EQ(clip.transform.position.base, (Point{0.2, 0})) << "bases the effects do not set stay";
    EXPECT_EQ(clip.transform.opacity.base, 1);
    // The filter and the blend mode are outside what the button resets, so both keep the values
    // given above.
    EXPECT_EQ(clip.filter, (Filter{"warm", AnimatedNumber{0.5}}));
    EXPECT_EQ(clip.blendMode, BlendMode::screen);
}

TEST_F(PresetPanelsTest, TheEffectsSections)
{
    auto panel = show<EffectsPanel>();
    EXPECT_TRUE(panel->sections()->isVisible());
    EXPECT_TRUE(panel->clipPrompt()->isVisible());
    EXPECT_EQ(panel->clipPrompt()->message(), "Select a clip to add an effect");
    EXPECT_FALSE(panel->tiles()->isVisible());

    // The same panel is still on screen and must swap the prompt for the tiles as soon as a clip
    // is selected.
    selectFirstClip();
    EXPECT_FALSE(panel->clipPrompt()->isVisible());
    EXPECT_TRUE(panel->tiles()->isVisible());
    EXPECT_TRUE(panel->removeButton()->isVisible());

    click(panel->sections()->buttons()[1]);
    EXPECT_EQ(panel->section(), EffectsPanel::Section::stickers);
    ASSERT_NE(panel->stickers(), nullptr);
    EXPECT_EQ(panel->stickers()->tool(), EditorTool::stickers);
    EXPECT_TRUE(panel->sections()->isVisible()) << "the chips head the sticker grid";
    EXPECT_FALSE(panel->tiles()->isVisible());

    // A sticker selected when the panel comes on screen opens its section.
    store->setSelection(Selection::sticker(project().stickers[0].id));
    // A second panel is needed because the section is chosen from the selection when the panel is
    // shown.
    auto fresh = show<EffectsPanel>();
    EXPECT_EQ(fresh->section(), EffectsPanel::Section::stickers);
    EXPECT_EQ(fresh->sections()->selected(), 1);
}

TEST_F(PresetPanelsTest, FilterPresetsAndTheirIntensity)
{
    selectFirstClip();
    auto panel = show<FilterPanel>();
    QStringList names;
    for (const PanelChoice& choice : panel->tiles()->choices()) {
        names.append(choice.label);
        EXPECT_EQ(choice.systemImage, "camera.filters");
    }
    EXPECT_EQ(names, (QStringList{"None", "Vivid", "Clean", "Warm", "Cool", "Film", "Fade", "Punch", "B&W", "Noir",
                                  "Sunset", "Moody"}));
    EXPECT_EQ(panel->tiles()->selected(), 0);
    EXPECT_FALSE(panel->intensity()->isVisible());

    tap(*panel->tiles(), "Warm");
    EXPECT_EQ(firstClip().filter, (Filter{"warm", AnimatedNumber{1.0}}));
    EXPECT_EQ(panel->tiles()->selected(), 3);
    EXPECT_TRUE(panel->intensity()->isVisible());
    // The slider shows the intensity as a percentage, so 1.0 reads 100 and the 0.7 further down
    // reads 70.
    EXPECT_EQ(panel->intensity()->valueText(), "100");

    // An intensity keyframe, then the same preset again: back to 1, no keys.
    store->setPlayhead(1);
    test::dragSlider(*panel->intensity(), {1, 0.5});
    // The drag sets a plain value; the button then turns it into a keyframe at the playhead, which
    // gives the next tap something to clear.
    click(panel->intensity()->keyframeButton());
    EXPECT_FALSE(firstClip().filter->intensity.keyframes.isEmpty());
    EXPECT_TRUE(panel->intensity()->keyframeButton()->isAnimated());
    tap(*panel->tiles(), "Warm");
    EXPECT_EQ(firstClip().filter, (Filter{"warm", AnimatedNumber{1.0}}));
    // Counted here and not compared with a fixed number, because the drag and the key button have
    // added steps of their own.
    const qsizetype steps = store->undoStack().size();
    tap(*panel->tiles(), "Warm");
    EXPECT_EQ(store->undoStack().size(), steps) << "unchanged: no undo step";

    tap(*panel->tiles(), "None");
    // The filter is an optional, and None empties it instead of storing a preset with no effect.
    EXPECT_FALSE(firstClip().filter);
    EXPECT_FALSE(panel->intensity()->isVisible());

    // A preset this program does not know: the None tile, and the slider.
    Project p = project();
    // No tile carries this id, so the row falls back to index 0. The id and its intensity stay in
    // the clip, and the slider stays visible so that the value can still be changed.
    p.videoClips[0].filter = Filter{"sepia", AnimatedNumber{0.7}};
    store->applyLiveEdit(p);
    EXPECT_EQ(panel->currentPresetID(), "sepia");
    EXPECT_EQ(panel->tiles()->selected(), 0);
    EXPECT_TRUE(panel->intensity()->isVisible());
    EXPECT_EQ(panel->intensity()->valueText(), "70");
}

} // namespace
} // namespace olvo
