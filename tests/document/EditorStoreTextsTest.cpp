/*
 * Checks how the editor store takes edits to texts, names, transforms and zoom, and what it
 * reports about the selected item. Most tests build a small project, hand it to a store, and
 * compare the store's project with the one they built, whose ids still name the items. Two
 * counters tell the kinds of edit apart: a committed edit adds an undo step and a revision, a live
 * edit adds a revision alone, and a refused edit leaves both as they were. Overlong words are
 * refused in an edit but cut in a project that is handed over whole.
 */
#include "document/EditorStore.h"

#include "TimelineBuilders.h"
#include "document/DocumentError.h"

#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace olvo {
namespace {

using test::mainTrack;
using test::makeAudio;
using test::makeOverlay;
using test::makeSticker;
using test::makeText;

using test::kNaN;

// Two captions and one plain text.
Project captionsAndTitle()
{
    // The plain text sits at index 1 between the captions, so an edit that spread to neighbours
    // instead of to texts of the same kind would show in the sizes.
    Project p = mainTrack({10});
    p.textOverlays = {makeText(0, 1, true), makeText(1, 1, false), makeText(2, 1, true)};
    return p;
}

QList<double> fontSizes(const Project& p)
{
    // Kept in list order, so entry i belongs to text i and a whole row can be compared at once.
    QList<double> sizes;
    for (const auto& text : p.textOverlays)
        sizes.append(text.fontSize);
    return sizes;
}

TEST(EditorStoreTextsTest, EditsReachEveryTextOfTheKindWhenApplyToAllIsOn)
{
    struct Case {
        bool applyToAll;
        int edited; // index of the edited text
        QList<double> sizes;
        qsizetype targets;
    };
    // Index 0 is a caption, so with the setting on the size 50 reaches indexes 0 and 2 and the
    // count is 2. Index 1 is the one plain text, so its count is 1. With the setting off only the
    // edited text changes, and the others keep the 32 they were built with.
    const Case cases[] = {
        {true, 0, {50, 32, 50}, 2},
        {true, 1, {32, 50, 32}, 1},
        {false, 0, {50, 32, 32}, 1},
        {false, 2, {32, 32, 50}, 1},
    };
    for (const auto& c : cases) {
        const Project p = captionsAndTitle();
        EditorStore store(p);
        store.setTextEditsApplyToAll(c.applyToAll);
        const QUuid id = p.textOverlays[c.edited].id;
        // Asked before the edit, the count must equal the number of sizes that then become 50.
        EXPECT_EQ(store.textEditTargetCount(id), c.targets);
        store.setTextFontSize(50, id, true);
        EXPECT_EQ(fontSizes(store.project()), c.sizes);
        store.setTextShadow(0.9, id, true);
        EXPECT_EQ(store.project().textOverlays[c.edited].shadow, 0.9);
        // One step for the size and one for the shadow: an edit that reaches two captions is still
        // a single step, and switching the setting records nothing.
        EXPECT_EQ(store.undoStack().size(), 2);
    }
}

TEST(EditorStoreTextsTest, TargetCountOfAnUnknownIdIsOne)
{
    EditorStore store(captionsAndTitle());
    for (bool applyToAll : {true, false}) {
        store.setTextEditsApplyToAll(applyToAll);
        // An id that matches no text counts as 1, not 0, so the count is no proof that the text
        // exists.
        EXPECT_EQ(store.textEditTargetCount(QUuid::createUuid()), 1);
    }
}

TEST(EditorStoreTextsTest, EditsOfAnUnknownTextStillRecordOrWrite)
{
    const Project p = captionsAndTitle();
    EditorStore store(p);
    // No text matches, so the project stays equal to p, yet the committed form leaves an undo step
    // and counts revision 1. The live call further down brings the revision to 2 without a step.
    store.setTextFontSize(50, QUuid::createUuid(), true);
    EXPECT_EQ(store.project(), p);
    EXPECT_EQ(store.undoStack().size(), 1);
    store.setTextShadow(0.1, QUuid::createUuid(), false);
    EXPECT_EQ(store.revision(), 2) << "the live form writes the project back";
    EXPECT_EQ(store.undoStack().size(), 1);
}

TEST(EditorStoreTextsTest, LiveTextEditsTakeNoUndoStepAndValuesAreNotClamped)
{
    const Project p = captionsAndTitle();
    EditorStore store(p);
    store.setTextEditsApplyToAll(true);
    // Live edits record no step, so the step for the whole gesture has to be taken first. It
    // counts no revision, which is why the two live edits below end at revision 2.
    store.checkpoint();
    store.setTextFontSize(-4, p.textOverlays[0].id, false);
    store.setTextFontSize(900, p.textOverlays[0].id, false);
    EXPECT_EQ(fontSizes(store.project()), (QList<double>{900, 32, 900}));
    EXPECT_EQ(store.undoStack().size(), 1);
    // Tried once committed and once live, because each form has its own trace to leave: a step in
    // the first case, a revision in both.
    store.setTextFontSize(kNaN, p.textOverlays[0].id, true);
    store.setTextShadow(kNaN, p.textOverlays[0].id, false);
    EXPECT_EQ(store.revision(), 2) << "numbers that are not finite are refused";
    EXPECT_EQ(store.undoStack().size(), 1);
}

TEST(EditorStoreTextsTest, EditsThatLeaveATextTooLongAreRefusedWhole)
{
    // Exactly at the limit, so each character added below is one too many: 5,000 and "!" make the
    // 5,001 in the first sentence.
    const QString full(TextOverlay::maxLength, QLatin1Char('w'));
    const Project p = captionsAndTitle();
    struct Case {
        std::function<void(Project&)> edit;
        const char* sentence;
    };
    // The limit holds for the caption source as well as the shown text, and for a text the edit
    // itself adds. The sentence reports the length that was tried, such as 10,000 for the limit
    // twice over.
    const Case cases[] = {
        {[&](Project& q) { q.textOverlays[1].text = full + QStringLiteral("!"); },
         "A text can have at most 5,000 characters; this one has 5,001."},
        {[&](Project& q) { q.textOverlays[0].captionSource = full + full; },
         "A text can have at most 5,000 characters; this one has 10,000."},
        {[&](Project& q) {
             q.textOverlays[1].fontSize = 50; // a change beside it goes too
             q.textOverlays.append(makeText(3, 1, false));
             q.textOverlays.last().text = full + QStringLiteral("?!");
         },
         "A text can have at most 5,000 characters; this one has 5,002."},
    };
    for (const Case& c : cases) {
        EditorStore store(p);
        // A harmless rename first gives the store one step and revision 1, so a refusal that
        // dropped the earlier step or added its own would be noticed.
        store.mutate([](Project& q) { q.name = QStringLiteral("Before"); });
        const Project before = store.project();
        try {
            store.mutate(c.edit);
            ADD_FAILURE() << "the edit was taken";
        } catch (const DocumentError& error) {
            EXPECT_EQ(error.kind(), DocumentError::Kind::textTooLong);
            EXPECT_STREQ(error.what(), c.sentence);
        }
        // The live path gets a finished project instead of a function, so the same edit is made on
        // a copy. It must be refused as well, with the store still equal to the state after the
        // rename.
        Project live = before;
        c.edit(live);
        EXPECT_THROW(store.applyLiveEdit(live), DocumentError);
        EXPECT_EQ(store.project(), before);
        EXPECT_EQ(store.revision(), 1);
        EXPECT_EQ(store.undoStack().size(), 1);
    }

    // Words right at the limit are an ordinary edit.
    EditorStore store(p);
    store.mutate([&](Project& q) { q.textOverlays[1].text = full; });
    EXPECT_EQ(store.project().textOverlays[1].text, full);
}

TEST(EditorStoreTextsTest, LoadedProjectsHaveTheirLongWordsCut)
{
    const QString full(TextOverlay::maxLength, QLatin1Char('w'));
    Project p = captionsAndTitle();
    // Four characters over the limit. The constructor, loadProject and setProject each cut them
    // off without throwing, unlike mutate, which refuses such words.
    p.textOverlays[2].text = full + QStringLiteral("tail");
    EditorStore store(p);
    EXPECT_EQ(store.project().textOverlays[2].text, full);
    store.loadProject(p);
    EXPECT_EQ(store.project().textOverlays[2].text, full);
    store.setProject(p);
    EXPECT_EQ(store.project().textOverlays[2].text, full);
    EXPECT_EQ(store.project().textOverlays[0], p.textOverlays[0]);
}

TEST(EditorStoreTextsTest, ANameBeyondTheLimitIsCutWhereverItComesFrom)
{
    const QString full(Project::maxNameLength, QLatin1Char('n'));
    Project p = captionsAndTitle();
    p.name = full + QStringLiteral("tail");
    EditorStore store(p);
    EXPECT_EQ(store.project().name, full);
    store.loadProject(p);
    EXPECT_EQ(store.project().name, full);
    store.setProject(p);
    EXPECT_EQ(store.project().name, full);
    // Unlike an overlong text, an overlong name is no error in an edit: about a million characters
    // go in and the first maxNameLength of them stay.
    store.mutate([](Project& q) { q.name = QString(1 << 20, QLatin1Char('r')); });
    EXPECT_EQ(store.project().name, QString(Project::maxNameLength, QLatin1Char('r'))) << "a rename is cut too";
}

TEST(EditorStoreTextsTest, SelectionQueriesFollowTheSelectedKind)
{
    Project p = mainTrack({4, 4});
    p.overlays = {makeOverlay(1, 2)};
    p.textOverlays = {makeText(2, 1)};
    p.stickers = {makeSticker(3, 1)};
    p.audioClips = {makeAudio(5, 1)};
    // Each item gets a transform of its own, so an answer taken from the wrong list would not
    // match.
    p.videoClips[1].transform.scale = AnimatedNumber{2.0};
    p.overlays[0].video.transform.rotation = AnimatedNumber{1.0};
    p.textOverlays[0].transform.opacity = AnimatedNumber{0.5};
    p.stickers[0].transform.scale = AnimatedNumber{3.0};
    EditorStore store(p);

    struct Case {
        const char* name;
        Selection selection;
        std::optional<Transform> transform;
        std::optional<double> start;
        std::optional<QUuid> clipID;
    };
    // An id that no item has stands for an item deleted while it was still selected.
    const QUuid gone = QUuid::createUuid();
    // The deleted clip still yields its id, because a clip selection already carries the id that
    // is asked for. An overlay's video id has to be found through the overlay, so a deleted
    // overlay yields none. Audio has no transform and reports no start, although its clip begins
    // at 5 s.
    const Case cases[] = {
        {"clip", Selection::videoClip(p.videoClips[1].id), p.videoClips[1].transform, 4.0, p.videoClips[1].id},
        {"deleted clip", Selection::videoClip(gone), std::nullopt, std::nullopt, gone},
        {"overlay", Selection::overlay(p.overlays[0].id), p.overlays[0].video.transform, 1.0,
         p.overlays[0].video.id},
        {"deleted overlay", Selection::overlay(gone), std::nullopt, std::nullopt, std::nullopt},
        {"text", Selection::text(p.textOverlays[0].id), p.textOverlays[0].transform, 2.0, std::nullopt},
        {"sticker", Selection::sticker(p.stickers[0].id), p.stickers[0].transform, 3.0, std::nullopt},
        {"audio", Selection::audio(p.audioClips[0].id), std::nullopt, std::nullopt, std::nullopt},
        {"nothing", Selection(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        store.setSelection(c.selection);
        EXPECT_EQ(store.selectedTransform(), c.transform) << c.name;
        EXPECT_EQ(store.hasSelectedTransform(), c.transform.has_value()) << c.name;
        EXPECT_EQ(store.selectedItemStart(), c.start) << c.name;
        EXPECT_EQ(store.selectedVideoClipID(), c.clipID) << c.name;
    }
    // Without this the overlay row could pass with the overlay's own id in place of its video's.
    EXPECT_NE(p.overlays[0].video.id, p.overlays[0].id);

    store.setSelection(Selection::text(p.textOverlays[0].id));
    EXPECT_EQ(store.selectedText(), p.textOverlays[0]);
    EXPECT_FALSE(store.selectedAudio());
    store.setSelection(Selection::audio(p.audioClips[0].id));
    EXPECT_EQ(store.selectedAudio(), p.audioClips[0]);
    EXPECT_FALSE(store.selectedText());
}

TEST(EditorStoreTextsTest, TransformEditsOfTheSelectedItem)
{
    Project p = mainTrack({4});
    p.overlays = {makeOverlay(1, 2)};
    p.audioClips = {makeAudio(0, 1)};
    EditorStore store(p);
    const auto scaleBy2 = [](Transform& t) { t.scale = AnimatedNumber{2.0}; };

    // Nothing selected, an item without a transform, and a text id that matches nothing: in each
    // case the update is dropped and leaves neither revision nor step.
    for (const Selection& s : {Selection(), Selection::audio(p.audioClips[0].id), Selection::text(QUuid())}) {
        store.setSelection(s);
        store.updateSelectedTransform(scaleBy2);
    }
    EXPECT_EQ(store.revision(), 0);
    EXPECT_TRUE(store.undoStack().isEmpty());

    store.setSelection(Selection::overlay(p.overlays[0].id));
    store.updateSelectedTransform(scaleBy2);
    EXPECT_EQ(store.project().overlays[0].video.transform.scale.base, 2);
    EXPECT_EQ(store.undoStack().size(), 1);

    Project copy = store.project();
    store.setSelection(Selection::videoClip(p.videoClips[0].id));
    // The selection comes from the store but the change goes into the project passed in, so a
    // caller can build it into a larger edit.
    store.setTransform(copy, [](Transform& t) { t.rotation = AnimatedNumber{0.5}; });
    EXPECT_EQ(copy.videoClips[0].transform.rotation.base, 0.5);
    EXPECT_EQ(store.project().videoClips[0].transform.rotation.base, 0) << "only the given project changes";
}

TEST(EditorStoreTextsTest, UpdateAudioChangesTheClipWithTheId)
{
    Project p;
    p.audioClips = {makeAudio(0, 1), makeAudio(1, 1)};
    // The second clip is the target, so a change that always hit the first would fail.
    updateAudio(p, p.audioClips[1].id, [](AudioClip& clip) { clip.voiceEffect = VoiceEffect::robot; });
    EXPECT_EQ(p.audioClips[0].voiceEffect, VoiceEffect::none);
    EXPECT_EQ(p.audioClips[1].voiceEffect, VoiceEffect::robot);
}

TEST(EditorStoreTextsTest, ZoomIsHeldBetweenTheWholeProjectAndFourHundred)
{
    struct Case {
        const char* name;
        double duration;
        double width;
        double proposed;
        double zoom;
    };
    // The lower bound shrinks as the project grows but is never above 12 or below 0.02. At 600 s,
    // 1.38 makes the project 828 points wide in a view of 1000. The same 828 points over 60 s
    // would need 13.8, so 12 applies there. In the narrow view 0.15 gives 90 points.
    const Case cases[] = {
        {"60 s, below the floor of 12", 60, 1000, 5, 12},
        {"60 s, above 400", 60, 1000, 500, 400},
        {"60 s, inside", 60, 1000, 30, 30},
        {"600 s", 600, 1000, 1, 1.38},
        {"empty project", 0, 1000, 1, 12},
        {"narrow view uses 100 points", 600, 150, 0.01, 0.15},
        {"very long project", 1e7, 1000, 0, 0.02},
    };
    for (const auto& c : cases) {
        Project p;
        // Without a clip the project has length 0, which must still give a usable zoom, here 12.
        if (c.duration > 0)
            p.audioClips = {makeAudio(0, c.duration)};
        EditorStore store(p);
        EXPECT_NEAR(store.zoomToFit(c.proposed, c.width), c.zoom, 1e-12) << c.name;
    }
    EditorStore store(Project{});
    store.setZoom(33);
    EXPECT_EQ(store.zoomToFit(kNaN, 1000), 33) << "a proposal that is not a number keeps the zoom";
}

} // namespace
} // namespace olvo
