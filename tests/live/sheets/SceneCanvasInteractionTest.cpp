// Selecting, moving and resizing sources on the scene canvas, with the
// editor's geometry on a real scene engine (no stage: placing does nothing).
#include "live/sheets/SceneCanvasInteraction.h"

#include "streaming/scenes/SceneEngine.h"
#include "live/sheets/SheetsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace olvo {
namespace {

using Kind = LiveSource::Kind;
using Handle = SceneCanvasInteraction::Handle;
using Guides = SceneCanvasInteraction::Guides;

// At this size one point is 1/800 = 0.00125 of the canvas across and 1/450 ≈ 0.00222 down, so the
// same distance in points is a different fraction on each axis. The cases below convert between
// points and fractions with these two numbers.
constexpr double W = 800;
constexpr double H = 450;

// Boxes go from fractions to points and back through divisions, so equal results can differ in the
// last bits; 1e-9 absorbs that and is still far below one point. Guides are compared exactly
// instead, because they hold the snap line's own value (0, 0.5 or 1).
void expectBox(const LiveBox& actual, const LiveBox& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}

class SceneCanvasInteractionTest : public ::testing::Test {
protected:
    // The settings are cleared before the engine is built, so nothing an earlier test stored can
    // be there when it starts.
    void SetUp() override
    {
        test::freshSheetSettings();
        engine = std::make_unique<SceneEngine>();
    }

    // Replaces the engine's whole collection with a single active scene, which lets the table
    // tests call it once per case. The order of `sources` is the stacking order, with index 0 in
    // front. The active id has to name the scene just added, since stored() looks in the active
    // scene.
    void scene(const QList<LiveSource>& sources)
    {
        SceneCollection collection;
        collection.scenes.append(LiveScene {QUuid::createUuid(), QStringLiteral("Scene"), sources});
        collection.activeSceneID = collection.scenes.first().id;
        engine->setCollection(collection);
    }

    // The editor works on the fixture's engine and its callback writes to `opened`, so it must not
    // outlive the fixture. The size is set here because points can only be turned into canvas
    // fractions once it is known.
    std::unique_ptr<SceneCanvasInteraction> editor(LiveFormat format = LiveFormat::horizontal)
    {
        auto made = std::make_unique<SceneCanvasInteraction>(*engine, format, [this](const QUuid& id) { opened.append(id); });
        made->setSize({W, H});
        return made;
    }

    // Reads the source back from the engine, because the copies the tests hold do not follow
    // edits. A missing id fails the test and returns a default source, so the caller's later
    // checks still run without a dangling reference.
    LiveSource stored(const QUuid& id) const
    {
        for (const LiveSource& s : engine->activeScene().sources)
            if (s.id == id)
                return s;
        ADD_FAILURE() << "no such source";
        return {};
    }

    // A press at `from` dragged to `to` and released at time `at`.
    static void gesture(SceneCanvasInteraction& e, QPointF from, QPointF to, qint64 at = 0, bool shift = false)
    {
        // A press is a drag change whose start and current point are equal. A click therefore
        // sends this one change and then the release, with no second change in between.
        e.dragChanged(from, from, shift);
        if (to != from)
            e.dragChanged(from, to, shift);
        // The release takes the travel from the press, not the point where the pointer ended.
        e.dragEnded(to - from, at);
    }

    std::unique_ptr<SceneEngine> engine;
    QList<QUuid> opened;
};

TEST_F(SceneCanvasInteractionTest, HitTestsTheFrontMostShownSourceInItsGrownBox)
{
    // In points, the front box spans 200–400 across and 90–270 down, and the back box 80–480 by
    // 45–270. The hit area reaches 2 points further on each side, so x = 199 still hits the front
    // box (from 198) while x = 197 falls through to the back one.
    const LiveSource front = test::sheetSource("front", {0.25, 0.2, 0.25, 0.4});
    const LiveSource back = test::sheetSource("back", {0.1, 0.1, 0.5, 0.5});
    LiveSource face = test::sheetSource("face", LiveBox::fullCanvas(), Kind::faceEffects);
    LiveSource hidden = test::sheetSource("hidden", LiveBox::fullCanvas());
    hidden.isVisible = false;
    LiveSource locked = test::sheetSource("locked", {0.7, 0.7, 0.2, 0.2});
    locked.isLocked = true;
    // The face-effects and hidden sources cover the full canvas at the two front indexes. If
    // either were not skipped, it would take each hit in the table.
    scene({face, hidden, front, back, locked});
    auto e = editor();

    struct Case {
        QPointF point;
        const char* expected; // nullptr: nothing
    } cases[] = {
        {{250, 100}, "front"},       // both boxes: the one nearer index 0
        {{199, 100}, "front"},       // 1 point left of the front box
        {{197, 100}, "back"},        // 3 points left of it: the back box only
        {{79, 46}, "back"},          // 1 point outside the back box's corner
        {{77, 100}, nullptr},        // 3 points outside
        {{401.9, 100}, "front"},     // the grown right edge is outside: 400 + 2
        {{480, 100}, "back"},        // back spans to 480 (exclusive at 482)
        {{482, 100}, nullptr},
        {{600, 350}, "locked"},      // locked sources are hit
        {{700, 20}, nullptr},        // only the hidden and face-effects sources cover it
    };
    // A miss where a source is expected compares an empty name, so it is reported as a failure
    // instead of dereferencing an empty optional.
    for (const Case& c : cases) {
        const std::optional<LiveSource> hit = e->sourceAt(c.point);
        if (!c.expected)
            EXPECT_FALSE(hit) << c.point.x() << "," << c.point.y();
        else
            EXPECT_EQ(hit ? hit->name : QString(), QString::fromLatin1(c.expected)) << c.point.x() << "," << c.point.y();
    }
}

TEST_F(SceneCanvasInteractionTest, PressSelectsAtOnceAndOnEmptyCanvasClears)
{
    const LiveSource a = test::sheetSource("a", {0.1, 0.1, 0.2, 0.2});
    LiveSource locked = test::sheetSource("locked", {0.6, 0.6, 0.2, 0.2});
    locked.isLocked = true;
    scene({a, locked});
    auto e = editor(LiveFormat::vertical);
    // The focus is put on the other format after the editor is made, so the change to vertical can
    // only come from the press.
    engine->setFocusFormat(LiveFormat::horizontal);

    // box() gives the source's rectangle in editor points for the editor's own format. The press
    // points are taken from it because the vertical box differs from the fractions given above.
    const QPointF inA = e->box(a).center();
    e->dragChanged(inA, inA, false);
    EXPECT_EQ(engine->selectedSourceID(), a.id) << "selected at the press";
    EXPECT_EQ(engine->focusFormat(), LiveFormat::vertical) << "the format last touched";
    ASSERT_TRUE(e->drag());
    EXPECT_EQ(e->drag()->kind, SceneCanvasInteraction::Drag::Kind::move);
    EXPECT_EQ(e->guides(), Guides {}) << "a press that does not snap sets no guides";
    e->dragEnded({}, 0);

    const QPointF onLocked = e->box(locked).center();
    gesture(*e, onLocked, onLocked + QPointF(50, 50));
    EXPECT_EQ(engine->selectedSourceID(), locked.id);
    // The whole source is compared, not just its frame, so a drag of 50 points on a locked source
    // must leave each compared field as it was, including the vertical box.
    EXPECT_EQ(stored(locked.id), locked) << "a locked source does not move";

    gesture(*e, {2, 2}, {2, 2});
    EXPECT_EQ(engine->selectedSourceID(), std::nullopt);
    EXPECT_FALSE(e->drag()) << "released";
}

// A moved box snaps its outer edges to 0 and 1 and its centre to 0.5 when within 8 points. An edge
// is not matched with the centre line: the boxes at y 0.3 with height 0.2 end exactly at 0.5, yet
// set no guide down. Example for "centre across": 236 points are 0.295, which takes the centre
// from 0.2 to 0.495, within 0.01 of 0.5, so x becomes 0.4. Off the canvas there is no clamping,
// and x may go negative.
TEST_F(SceneCanvasInteractionTest, MovesSnapToEdgesAndCentreWithGuides)
{
    struct Case {
        const char* name;
        LiveBox start;
        QPointF travel;
        LiveBox expected;
        Guides guides;
    } cases[] = {
        // 8 points are 0.01 across and 0.01777… down.
        {"left edge near 0 snaps at once", {0.005, 0.3, 0.2, 0.2}, {0, 0}, {0, 0.3, 0.2, 0.2}, {0.0, std::nullopt}},
        {"free", {0.1, 0.3, 0.2, 0.2}, {80, 0}, {0.2, 0.3, 0.2, 0.2}, {}},
        {"centre across", {0.1, 0.3, 0.2, 0.2}, {240 - 4, 0}, {0.4, 0.3, 0.2, 0.2}, {0.5, std::nullopt}},
        {"right edge", {0.1, 0.3, 0.2, 0.2}, {556, 0}, {0.8, 0.3, 0.2, 0.2}, {1.0, std::nullopt}},
        {"top edge", {0.5 - 0.03, 0.1, 0.2, 0.5}, {0, -41}, {0.47, 0, 0.2, 0.5}, {std::nullopt, 0.0}},
        {"centre down", {0.3, 0.1, 0.2, 0.2}, {0, 135 + 5}, {0.3, 0.4, 0.2, 0.2}, {std::nullopt, 0.5}},
        {"off the canvas", {0.3, 0.3, 0.2, 0.2}, {-600, 0}, {0.3 - 0.75, 0.3, 0.2, 0.2}, {}},
    };
    for (const Case& c : cases) {
        const LiveSource moving = test::sheetSource("m", c.start);
        scene({moving});
        auto e = editor();
        const QPointF press = e->box(moving).center();
        // The press alone already runs the move with no travel, which is why the first case, 4
        // points from the left edge, ends at 0 without the pointer moving.
        e->dragChanged(press, press, false);
        e->dragChanged(press, press + c.travel, false);
        expectBox(stored(moving.id).frame, c.expected, c.name);
        EXPECT_EQ(e->guides(), c.guides) << c.name;
        e->dragEnded(c.travel, 10);
        EXPECT_EQ(e->guides(), Guides {}) << c.name << ": unset at the release";
    }
}

TEST_F(SceneCanvasInteractionTest, ResizesByHandlesWithSnapMinimumSizeAndAspect)
{
    const LiveBox start {0.2, 0.2, 0.4, 0.4};
    const auto at = [](double fx, double fy) { return QPointF(fx * W, fy * H); };
    struct Case {
        const char* name;
        QPointF press; // on a handle of `start`
        QPointF to;
        bool shift;
        LiveBox expected;
        Guides guides;
    } cases[] = {
        {"right handle past the left edge", at(0.6, 0.4), at(0.1, 0.4), false, {0.2, 0.2, 0.02, 0.4}, {}},
        {"left handle past the right edge", at(0.2, 0.4), at(0.9, 0.4), false, {0.58, 0.2, 0.02, 0.4}, {}},
        {"top handle keeps left and right, guide across still shows", at(0.4, 0.2), at(0.503, 0.1), false,
         {0.2, 0.1, 0.4, 0.5}, {0.5, std::nullopt}},
        {"bottom handle snaps to 1", at(0.4, 0.6), at(0.4, 0.99), false, {0.2, 0.2, 0.4, 0.8}, {std::nullopt, 1.0}},
        {"bottom-right keeps the aspect from the top-left", at(0.6, 0.6), at(0.9, 0.7), false,
         {0.2, 0.2, 0.7, 0.7}, {}},
        {"bottom-right with Shift follows the pointer", at(0.6, 0.6), at(0.9, 0.995), true, {0.2, 0.2, 0.7, 0.8},
         {std::nullopt, 1.0}},
        {"top-left keeps the aspect from the bottom-right", at(0.2, 0.2), at(0.1, 0.15), false,
         {0.1, 0.1, 0.5, 0.5}, {}},
        {"press 6 points off a handle moves its edge at once", at(0.6, 0.4) + QPointF(6, 0), at(0.6, 0.4) + QPointF(6, 0),
         false, {0.2, 0.2, 0.4 + 6 / W, 0.4}, {}},
    };
    for (const Case& c : cases) {
        const LiveSource s = test::sheetSource("s", start);
        scene({s});
        // Handles belong to the selected source. Without this the press would select the source
        // and start a move instead of a resize.
        engine->setSelectedSourceID(s.id);
        auto e = editor();
        e->dragChanged(c.press, c.press, c.shift);
        ASSERT_TRUE(e->drag()) << c.name;
        EXPECT_EQ(e->drag()->kind, SceneCanvasInteraction::Drag::Kind::resize) << c.name;
        e->dragChanged(c.press, c.to, c.shift);
        expectBox(stored(s.id).frame, c.expected, c.name);
        EXPECT_EQ(e->guides(), c.guides) << c.name;
        e->dragEnded(c.to - c.press, 0);
    }
}

// Both boxes start at (400, 225) and `top` is in front, so a plain hit test there would pick
// `top`. The handles of the selected `tiny` are tried first, and where several are in reach the
// first in the handle order is taken, here the top-left.
TEST_F(SceneCanvasInteractionTest, AHandleOfTheSelectionWinsOverASourceOnTopAndTheFirstHandleInOrderWins)
{
    const LiveSource top = test::sheetSource("top", {0.5, 0.5, 0.3, 0.3});
    const LiveSource tiny = test::sheetSource("tiny", {0.5, 0.5, 0.01, 0.01}); // 8 × 4.5 points: every handle in reach
    scene({top, tiny});
    engine->setSelectedSourceID(tiny.id);
    auto e = editor();
    const QPointF corner(400, 225);
    EXPECT_EQ(e->handleAt(corner + QPointF(4, 2), tiny), Handle::topLeft);
    e->dragChanged(corner, corner, false);
    ASSERT_TRUE(e->drag());
    EXPECT_EQ(e->drag()->kind, SceneCanvasInteraction::Drag::Kind::resize);
    EXPECT_EQ(e->drag()->id, tiny.id);
    EXPECT_EQ(engine->selectedSourceID(), tiny.id) << "a press on a handle keeps the selection";
    // The reach is a square around the handle, not a circle: 7 points off on both axes is about
    // 9.9 points away and still hits, while 7.5 points on one axis alone misses.
    EXPECT_EQ(e->handleAt(corner + QPointF(-7, -7), tiny), Handle::topLeft);
    EXPECT_EQ(e->handleAt(corner + QPointF(-7.5, 0), tiny), std::nullopt);
}

TEST_F(SceneCanvasInteractionTest, TheVerticalEditorStartsFromTheDerivedBoxAndWritesOnlyTheVerticalBox)
{
    const LiveSource s = test::sheetSource("s", {0.3, 0.3, 0.2, 0.2});
    scene({s});
    auto e = editor(LiveFormat::vertical);
    const LiveBox derived = LiveSource::derivedVerticalFrame(s.frame);
    // The source has no vertical box yet, so box() returns the derived one. The first write must
    // start from it, or the source would jump when the drag begins.
    const QPointF press = e->box(s).center();
    e->dragChanged(press, press, false);
    e->dragChanged(press, press + QPointF(W * 0.013, 0), false); // clear of every snap line
    const LiveSource after = stored(s.id);
    EXPECT_EQ(after.frame, s.frame) << "the horizontal box is not touched";
    ASSERT_TRUE(after.verticalFrame);
    expectBox(*after.verticalFrame, {derived.x + 0.013, derived.y, derived.width, derived.height}, "vertical");
}

// A second click opens the properties when it is on the same source, soon enough (300 ms passes,
// 350 ms does not) and moved little enough (2.83 points pass, 3.16 do not). Opening uses up the
// pair, so the next quick click does not count the second one as its first.
TEST_F(SceneCanvasInteractionTest, TwoQuickClicksOpenThePropertiesOnce)
{
    const LiveSource s = test::sheetSource("s", {0.3, 0.3, 0.2, 0.2});
    LiveSource locked = test::sheetSource("locked", {0.6, 0.6, 0.2, 0.2});
    locked.isLocked = true;
    scene({s, locked});
    auto e = editor();
    const QPointF in = e->box(s).center();

    gesture(*e, in, in, 1000);
    gesture(*e, in, in + QPointF(2, 2), 1300); // 2.8 points still a click
    EXPECT_EQ(opened, QList<QUuid> {s.id});
    gesture(*e, in, in, 1400);
    EXPECT_EQ(opened.size(), 1) << "a third quick click does not open them again";

    gesture(*e, in, in, 5000);
    gesture(*e, in, in, 5350);
    EXPECT_EQ(opened.size(), 1) << "350 ms apart is too slow";

    gesture(*e, in, in, 9000);
    // `in` still hits the source afterwards: its box spans 160 by 90 points around that point, so
    // a shift of a few points cannot take it away.
    gesture(*e, in, in + QPointF(3, 1), 9100); // a drag of 3.16 points
    EXPECT_EQ(opened.size(), 1) << "a drag is not a click";
    ASSERT_TRUE(e->lastClick()) << "a drag leaves the last click alone";
    EXPECT_EQ(e->lastClick()->time, 9000);

    const QPointF onLocked = e->box(locked).center();
    gesture(*e, in, in, 20000);
    gesture(*e, onLocked, onLocked, 20100);
    EXPECT_FALSE(e->lastClick()) << "a press on a locked source clears it";
    gesture(*e, onLocked, onLocked, 20200);
    EXPECT_EQ(opened.size(), 1) << "a locked source never opens by clicks";
}

TEST_F(SceneCanvasInteractionTest, ASourceThatLeftTheSceneDuringTheGestureIsNotWritten)
{
    const LiveSource s = test::sheetSource("s", {0.3, 0.3, 0.2, 0.2});
    const LiveSource other = test::sheetSource("other", {0.7, 0.7, 0.2, 0.2});
    scene({s, other});
    auto e = editor();
    const QPointF press = e->box(s).center();
    e->dragChanged(press, press + QPointF(0, 0), false);
    e->dragChanged(press, press + QPointF(0, 0), false);
    engine->removeSource(s.id);
    // The snapshot is taken after the removal, so only the drag change that follows could make the
    // collections differ. The gesture still holds the removed source's id and must neither bring
    // it back nor move `other` instead.
    const SceneCollection before = engine->collection();
    e->dragChanged(press, press + QPointF(100, 0), false);
    EXPECT_EQ(engine->collection(), before);
    e->dragEnded({100, 0}, 0);
    EXPECT_FALSE(e->drag());
}

TEST_F(SceneCanvasInteractionTest, ZeroSizeEditorDividesByOne)
{
    const LiveSource s = test::sheetSource("s", {0.3, 0.3, 0.2, 0.2});
    scene({s});
    auto e = editor();
    e->setSize({0, 0});
    e->hover(QPointF(0, 0));
    EXPECT_EQ(e->hoveredID(), s.id) << "the grown box of an empty box holds its corner";
    e->hover(std::nullopt);
    EXPECT_FALSE(e->hoveredID());
    // Every box is at (0, 0) with no size: the press lands in its grown box.
    e->dragChanged({0, 0}, {0, 0}, false);
    // With a size of 0 the editor divides by 1, so half a point counts as half the canvas.
    // Dividing by 0 would put an infinite or undefined position into the scene, so the check asks
    // only for finite values.
    e->dragChanged({0, 0}, {0.5, 0}, false);
    const LiveBox after = stored(s.id).frame;
    EXPECT_TRUE(std::isfinite(after.x) && std::isfinite(after.y));
}

} // namespace
} // namespace olvo
