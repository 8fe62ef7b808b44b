/*
 * Checks how texts keep to the moment of footage under them when the main track is edited. A test
 * builds a project, edits a copy of it, closes the track up with rippleMainTrack where clips have
 * moved, and then passes the edited project first and the untouched one second to
 * retimeFollowingTexts. The old project tells which clip and media moment lay under a text, and
 * the edited one tells where that moment plays now. Items are matched between the two by id.
 */
#include "document/FollowingTexts.h"

#include "DocumentBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace olvo {
namespace {

using test::makeClip;
using test::makeText;

// The start of the text with `id` after re-timing `after` against `before`;
// nothing when the text was removed.
std::optional<double> retimedStart(Project after, const Project& before, const QUuid& id)
{
    // The edited project comes in by value, so retiming changes a copy and the caller's project
    // stays as the edit left it.
    retimeFollowingTexts(after, before);
    for (const TextOverlay& text : after.textOverlays) {
        if (text.id == id)
            return text.timelineRange.start;
    }
    return std::nullopt;
}

// Clip A (media "a", 0–4 s) and clip B (media "b", 4–10 s), both from their
// media's start, and one following text at 6 s: 2.01 s into B's media at its
// probe time.
struct TwoClips {
    Project project;
    QUuid a, b;

    explicit TwoClips(bool isCaption)
    {
        project.videoClips = {makeClip("a", 0, 4), makeClip("b", 4, 6)};
        a = project.videoClips[0].id;
        b = project.videoClips[1].id;
        project.textOverlays = {makeText(6, 1, isCaption)};
    }
    QUuid text() const { return project.textOverlays[0].id; }
};

TEST(FollowingTextsTest, CommonMainTrackEdits)
{
    struct Case {
        const char* edit;
        std::function<void(Project&)> apply;
        std::optional<double> title;
        std::optional<double> caption;
    };
    // The text is probed at 6.01 s, and its new start is the moment's new time less the same 0.01
    // s. Reversed, for example, b shows media time 2.01 at 10 − 2.01 = 7.99 s, which puts the text
    // at 7.98 s. Title and caption differ when the clip is deleted: the title stays and the
    // caption goes.
    const Case cases[] = {
        {"its clip moved to the front", [](Project& p) { p.videoClips.move(1, 0); }, 2, 2},
        {"the clip before trimmed", [](Project& p) { p.videoClips[0].timelineRange.duration = 3; }, 5, 5},
        {"the clip before lengthened", [](Project& p) { p.videoClips[0].timelineRange.duration = 5; }, 7, 7},
        {"its clip split before the moment",
         [](Project& p) {
             // The head keeps the first second of media at 4 to 5 s, and the tail shows the rest
             // from 5 s on. The moment 2.01 now lies in the tail, at 5 + 1.01 = 6.01 s, so the
             // text has to follow a clip with a new id.
             VideoClip tail = p.videoClips[1];
             tail.id = QUuid::createUuid();
             tail.timelineRange.duration = 5;
             tail.sourceStart = 1;
             p.videoClips[1].timelineRange.duration = 1;
             p.videoClips.insert(2, tail);
         },
         6, 6},
        {"its clip duplicated",
         [](Project& p) {
             VideoClip copy = p.videoClips[1];
             copy.id = QUuid::createUuid();
             p.videoClips.append(copy);
         },
         6, 6},
        {"a copy of its clip put before it",
         [](Project& p) {
             // The original keeps its id and is pushed to 10 s by the 6 s copy, so the text goes
             // to 12 s. Following the copy, which shows the same media at 4 s, would have left it
             // at 6 s.
             VideoClip copy = p.videoClips[1];
             copy.id = QUuid::createUuid();
             p.videoClips.insert(1, copy);
         },
         12, 12},
        {"its clip sped up",
         [](Project& p) {
             // At double speed the moment comes 2.01 / 2 = 1.005 s into the clip, at 5.005 s; less
             // 0.01 s that is 4.995 s.
             p.videoClips[1].speed = 2;
             p.videoClips[1].timelineRange.duration = 3;
         },
         4.995, 4.995},
        {"its clip reversed", [](Project& p) { p.videoClips[1].isReversed = true; }, 7.98, 7.98},
        {"its clip's head trimmed past the moment",
         [](Project& p) {
             // The clip now shows media from 3 to 6 s, so the moment is gone from it. Unlike a
             // deleted clip, this leaves the caption in place.
             p.videoClips[1].sourceStart = 3;
             p.videoClips[1].timelineRange.duration = 3;
         },
         6, 6},
        {"its clip deleted", [](Project& p) { p.videoClips.removeAt(1); }, 6, std::nullopt},
        {"its clip's media replaced", [](Project& p) { p.videoClips[1].assetID = "c"; }, 6, 6},
        {"the clip before replaced and trimmed",
         [](Project& p) {
             p.videoClips[0].assetID = "c";
             p.videoClips[0].timelineRange.duration = 2;
         },
         4, 4},
    };
    for (const auto& c : cases) {
        for (const bool isCaption : {false, true}) {
            const TwoClips before(isCaption);
            Project after = before.project;
            c.apply(after);
            // An edit leaves the starts of the other clips as they were. With the first clip cut
            // to 3 s, for instance, this is what moves b from 4 s to 3 s.
            after.rippleMainTrack();
            const std::optional<double> start = retimedStart(after, before.project, before.text());
            const std::optional<double> expected = isCaption ? c.caption : c.title;
            ASSERT_EQ(start.has_value(), expected.has_value()) << c.edit << (isCaption ? " (caption)" : " (title)");
            if (expected) {
                EXPECT_NEAR(*start, *expected, 1e-9) << c.edit << (isCaption ? " (caption)" : " (title)");
            }
        }
    }
}

TEST(FollowingTextsTest, EditsOffTheMainTrackLeaveTextsAlone)
{
    const TwoClips before(false);
    struct Case {
        const char* edit;
        std::function<void(Project&)> apply;
    };
    const Case cases[] = {
        {"colour", [](Project& p) { p.videoClips[1].color.contrast = AnimatedNumber{0.4}; }},
        {"audio", [](Project& p) { p.audioClips.append(AudioClip{}); }},
        {"sticker", [](Project& p) { p.stickers.append(StickerOverlay{}); }},
    };
    for (const auto& c : cases) {
        Project after = before.project;
        c.apply(after);
        const Project edited = after;
        retimeFollowingTexts(after, before.project);
        EXPECT_EQ(after, edited) << c.edit;
    }
}

TEST(FollowingTextsTest, TextsThatDoNotFollowOrThatTheEditTouchedStay)
{
    TwoClips before(true);
    before.project.textOverlays[0].followsClips = false;
    TextOverlay moved = makeText(7, 1, true);
    TextOverlay resized = makeText(8, 1, true);
    TextOverlay beyond = makeText(12, 1, true); // past the old main track
    before.project.textOverlays << moved << resized << beyond;

    Project after = before.project;
    after.videoClips.removeFirst(); // everything left on B would move 4 s earlier
    after.rippleMainTrack();
    // A text whose start or duration differs between the two projects was placed by the edit
    // itself, so retiming has to leave it there.
    after.textOverlays[1].timelineRange.start = 7.5;
    after.textOverlays[2].timelineRange.duration = 2;
    TextOverlay added = makeText(6, 1, true);
    after.textOverlays.append(added);

    const Project edited = after;
    retimeFollowingTexts(after, before.project);
    EXPECT_EQ(after.textOverlays, edited.textOverlays);
}

TEST(FollowingTextsTest, CaptionAddedWithClipsOnAnEmptyTrackIsKept)
{
    // Without clips in the old project the caption had nothing under it, so it must not be taken
    // for one whose clip was deleted.
    Project before;
    Project after;
    after.videoClips = {makeClip("a", 0, 4)};
    TextOverlay caption = makeText(1, 1, true);
    before.textOverlays = {caption};
    after.textOverlays = {caption};
    const Project edited = after;
    retimeFollowingTexts(after, before);
    EXPECT_EQ(after, edited);
}

TEST(FollowingTextsTest, TheProbeTimeDecidesWhichClipIsFollowed)
{
    // Clips "a" (0–5 s) and "b" (5–10 s) swap places.
    struct Case {
        const char* name;
        TimeRange text;
        double expected;
    };
    // The probe lies 0.01 s after the start, or in the middle of a text too short for that: 4.995
    // + 0.002 = 4.997 s. After the swap b starts at 0 s and a at 5 s, so the first text moves 5 s
    // back and the second 5 s on.
    const Case cases[] = {
        {"at the boundary: probed 0.01 s later, in b", {5, 2}, 0},
        {"0.004 s long: probed at 4.997 s, in a", {4.995, 0.004}, 9.995},
    };
    for (const auto& c : cases) {
        Project before;
        before.videoClips = {makeClip("a", 0, 5), makeClip("b", 5, 5)};
        before.textOverlays = {makeText(c.text.start, c.text.duration)};
        Project after = before;
        after.videoClips.move(1, 0);
        after.rippleMainTrack();
        EXPECT_NEAR(*retimedStart(after, before, before.textOverlays[0].id), c.expected, 1e-9) << c.name;
    }
}

TEST(FollowingTextsTest, DeletingTheFirstClip)
{
    Project before;
    before.videoClips = {makeClip("a", 0, 5), makeClip("b", 5, 5)};
    const TextOverlay onSecond = makeText(7, 1);
    const TextOverlay title = makeText(2, 1);
    const TextOverlay caption = makeText(2, 1, true);
    const TextOverlay early = makeText(4.995, 2); // probe 5.005 s, just inside "b"
    before.textOverlays = {onSecond, title, caption, early};
    Project after = before;
    after.videoClips.removeFirst();
    after.rippleMainTrack();
    // Clip b moves from 5 s to 0 s and takes the text at 7 s to 2 s. On the deleted clip the title
    // stays and the caption is removed. The early text would land at 0.005 − 0.01 = −0.005 s and
    // is held at 0.
    retimeFollowingTexts(after, before);

    ASSERT_EQ(after.textOverlays.size(), 3);
    EXPECT_EQ(after.textOverlays[0].id, onSecond.id);
    EXPECT_DOUBLE_EQ(after.textOverlays[0].timelineRange.start, 2);
    EXPECT_EQ(after.textOverlays[1].id, title.id);
    EXPECT_EQ(after.textOverlays[1].timelineRange.start, 2);
    EXPECT_EQ(after.textOverlays[2].id, early.id);
    EXPECT_EQ(after.textOverlays[2].timelineRange.start, 0); // not −0.005
}

TEST(FollowingTextsTest, TinyShiftsAreIgnored)
{
    struct Case {
        double trim;
        double expected;
    };
    // The shift equals the trim: 0.0004 s leaves the text at 6 s, while 0.0006 s moves it to 6 −
    // 0.0006 = 5.9994 s.
    const Case cases[] = {{0.0004, 6}, {0.0006, 5.9994}};
    for (const auto& c : cases) {
        TwoClips before(false);
        Project after = before.project;
        after.videoClips[0].timelineRange.duration -= c.trim;
        after.rippleMainTrack();
        EXPECT_NEAR(*retimedStart(after, before.project, before.text()), c.expected, 1e-9) << c.trim;
    }
}

TEST(FollowingTextsTest, WithoutItsClipTheNearestPieceOfTheSameMediaIsChosen)
{
    // Old: a 2 s clip of "x", then "m" from 2 s to 6 s; the text sits 1 s
    // into "m". New: two clips of "m" with new ids, both showing that moment.
    Project before;
    before.videoClips = {makeClip("x", 0, 2), makeClip("m", 2, 4)};
    before.textOverlays = {makeText(3, 1)};
    struct Case {
        const char* name;
        double firstDuration; // the second starts where the first ends
        double expected;
    };
    // Distance is measured from the old clip's start at 2 s. Starts 0 and 4 tie and the first
    // wins, giving 0 + 1 = 1 s. Against a start of 0, the start 1.5 is just 0.5 s away and gives
    // 1.5 + 1 = 2.5 s.
    const Case cases[] = {
        {"equal distance: the earlier", 4, 1},   // starts 0 and 4, both 2 from 2
        {"the nearer one, later in the list", 1.5, 2.5}, // starts 0 and 1.5
    };
    for (const auto& c : cases) {
        Project after = before;
        after.videoClips = {makeClip("m", 0, c.firstDuration), makeClip("m", 0, 4)};
        after.rippleMainTrack();
        EXPECT_NEAR(*retimedStart(after, before, before.textOverlays[0].id), c.expected, 1e-9) << c.name;
    }
}

TEST(FollowingTextsTest, AStillClipNeverSendsATextToInfinity)
{
    // A speed of 0 maps the moment to no time; the text stays put.
    for (const double sourceStart : {2.01, 2.0095}) {
        // The moment is media time 2.01, so one source start leaves a distance of about zero and
        // the other of 0.0005 s. Divided by a speed of 0 these would give no number or an
        // infinity, and neither may reach the text's start.
        TwoClips before(false);
        Project after = before.project;
        after.videoClips[1].speed = 0;
        after.videoClips[1].sourceStart = sourceStart;
        const std::optional<double> start = retimedStart(after, before.project, before.text());
        ASSERT_TRUE(start.has_value());
        EXPECT_EQ(*start, 6) << sourceStart;
    }
}

} // namespace
} // namespace olvo
