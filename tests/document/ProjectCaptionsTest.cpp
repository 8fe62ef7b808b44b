/*
 * Checks how a run of captions replaces the captions of a project, how letter case and punctuation
 * are applied to them, and when a run is refused. insertCaptions takes out the old captions, gives
 * the new ones the look of the first old caption, or a default look passed to a style callback
 * when there was none, and writes the words last. The unformatted words stay in captionSource, so
 * a later format starts from them and not from the shown text. Titles are left alone throughout.
 */
#include "document/ProjectCaptions.h"

#include "document/DocumentError.h"
#include "document/EditorStore.h"

#include "DocumentBuilders.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using LetterCase = CaptionFormat::LetterCase;
using test::makeText;

// A record holds the words, the start and the duration. The small i in the first one lets the
// tests see whether the word is capitalised.
const QList<Caption> kRecords{{"I think i can.", 0.5, 1.0}, {"Hello, world!", 2.0, 0.8}};

QList<TextOverlay> captionsOf(const Project& project)
{
    QList<TextOverlay> result;
    for (const TextOverlay& text : project.textOverlays) {
        if (text.isCaption)
            result.append(text);
    }
    return result;
}

TEST(ProjectCaptionsTest, WithoutCaptionsNewOnesTakeTheDefaultLookThenTheStyle)
{
    Project project;
    TextOverlay title = makeText(0, 3);
    project.textOverlays = {title};
    int styled = 0;
    insertCaptions(
        project, kRecords,
        [&](TextOverlay& text) {
            ++styled;
            // The style sees the default look and cannot decide the words.
            EXPECT_EQ(text.fontName, "Helvetica-Bold");
            EXPECT_EQ(text.fontSize, 32);
            EXPECT_EQ(text.shadow, 0.3);
            text.fontName = QStringLiteral("AvenirNext-Heavy");
            text.text = QStringLiteral("overwritten");
        },
        {LetterCase::lower, true}, TranscriptLanguage::english);

    EXPECT_EQ(styled, 2);
    ASSERT_EQ(project.textOverlays.size(), 3);
    EXPECT_EQ(project.textOverlays[0], title);
    const QList<TextOverlay> captions = captionsOf(project);
    ASSERT_EQ(captions.size(), 2);
    EXPECT_EQ(captions[0].text, "I think I can");
    EXPECT_EQ(captions[0].captionSource, "I think i can.");
    EXPECT_EQ(captions[1].text, "hello world");
    EXPECT_EQ(captions[1].captionSource, "Hello, world!");
    for (qsizetype i = 0; i < captions.size(); ++i) {
        const TextOverlay& c = captions[i];
        EXPECT_EQ(c.timelineRange.start, kRecords[i].start);
        EXPECT_EQ(c.timelineRange.duration, kRecords[i].duration);
        EXPECT_EQ(c.fontName, "AvenirNext-Heavy");
        EXPECT_EQ(c.colorHex, "#FFFFFF");
        EXPECT_EQ(c.alignment, 1);
        EXPECT_EQ(c.lane, 0);
        // These values were not touched by the style callback, so they show the default look
        // itself.
        EXPECT_TRUE(c.followsClips);
        EXPECT_FALSE(c.backgroundHex.has_value());
        EXPECT_NE(c.id, title.id);
    }
    EXPECT_NE(captions[0].id, captions[1].id);
}

TEST(ProjectCaptionsTest, TheFirstCaptionLendsItsLookAndTheStyleIsNotApplied)
{
    Project project;
    // The first caption differs from the second in colour, lane and a keyframed position, so the
    // checks below can tell which of the two was copied.
    TextOverlay first = makeText(0, 1, true);
    first.colorHex = QStringLiteral("#FF0000");
    first.lane = 2;
    first.transform.position.keyframes.append(Keyframe<Point>{QUuid::createUuid(), 0.5, Point{0.1, 0.2}});
    TextOverlay second = makeText(1, 1, true);
    second.colorHex = QStringLiteral("#00FF00");
    TextOverlay title = makeText(0, 5);
    // The title comes first in the list, so the look has to be taken from the first caption and
    // not from the first text.
    project.textOverlays = {title, first, second};

    bool styled = false;
    insertCaptions(project, kRecords, [&](TextOverlay&) { styled = true; }, {}, TranscriptLanguage::english);

    EXPECT_FALSE(styled);
    ASSERT_EQ(project.textOverlays.size(), 3);
    EXPECT_EQ(project.textOverlays[0], title);
    for (const TextOverlay& caption : captionsOf(project)) {
        EXPECT_EQ(caption.colorHex, "#FF0000");
        EXPECT_EQ(caption.lane, 2);
        EXPECT_EQ(caption.transform, first.transform);
        EXPECT_NE(caption.id, first.id);
        EXPECT_NE(caption.id, second.id);
    }
    EXPECT_EQ(captionsOf(project)[1].text, "Hello, world!");
}

TEST(ProjectCaptionsTest, NoRecordsRemoveEveryCaption)
{
    Project project;
    project.textOverlays = {makeText(0, 1, true), makeText(1, 1), makeText(2, 1, true), makeText(3, 1)};
    const QList<TextOverlay> titles{project.textOverlays[1], project.textOverlays[3]};
    // No records means no captions: the old ones are still taken out. The style may be an empty
    // function here, as there is nothing to call it for.
    insertCaptions(project, {}, {}, {}, TranscriptLanguage::english);
    EXPECT_EQ(project.textOverlays, titles);

    project.textOverlays.insert(1, makeText(5, 1, true));
    removeCaptions(project);
    EXPECT_EQ(project.textOverlays, titles);
}

TEST(ProjectCaptionsTest, FormatIsDerivedFromTheKeptSource)
{
    Project project;
    TextOverlay legacy = makeText(0, 1, true);
    legacy.text = QStringLiteral("Old words, kept.");
    // A caption without a source stands for words that were not kept apart from their format. The
    // first format call takes its shown text as the source, which is why the capitals and lost
    // punctuation can be undone by the second call below.
    legacy.captionSource.reset();
    TextOverlay title = makeText(0, 1);
    title.text = QStringLiteral("Title, as typed");
    project.textOverlays = {legacy, title};
    insertCaptions(project, {}, {}, {}, TranscriptLanguage::english);
    // The empty run above removed the caption, so the list is filled again before formatting.
    project.textOverlays = {legacy, title};

    applyCaptionFormat(project, {LetterCase::upper, true}, TranscriptLanguage::english);
    EXPECT_EQ(project.textOverlays[0].text, "OLD WORDS KEPT");
    EXPECT_EQ(project.textOverlays[0].captionSource, "Old words, kept.");
    EXPECT_EQ(project.textOverlays[1], title);

    applyCaptionFormat(project, {LetterCase::asSpoken, false}, TranscriptLanguage::english);
    EXPECT_EQ(project.textOverlays[0].text, "Old words, kept.");
    EXPECT_EQ(project.textOverlays[0].timelineRange.start, legacy.timelineRange.start);
}

// Caption runs on hours of speech, one word a caption, through the store as
// the captions panel and its tool run them: a run is made only when the
// project could then be stored and opened again (a document too large for
// that is refused as the writer's test shows); otherwise nothing changes.
TEST(ProjectCaptionsTest, ARunThatWouldLeaveAProjectTooLargeToStoreIsRefused)
{
    // The captions lie end to end, 0.375 s each. That number is exact in binary, so the starts
    // carry no rounding even late in a long run.
    const auto words = [](qsizetype count) {
        QList<Caption> captions;
        captions.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            captions.append({QStringLiteral("word%1").arg(i), 0.375 * double(i), 0.375});
        return captions;
    };
    Project project;
    project.textOverlays = {makeText(0, 3)};
    struct Case {
        const char* label;
        Project before;
        qsizetype captions;
        const char* refusal; // none: the run is made
    };
    // The title already there counts too: 100,000 captions and one title make 100,001 texts, one
    // over the limit, while 20,000 captions leave 20,001.
    const Case cases[] = {
        {"more texts than a project holds", project, Project::maxListLength,
         "This would leave the project with 100,001 texts, and a project can hold at most 100,000, so nothing was "
         "changed."},
        {"twenty thousand", project, 20000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EditorStore store(c.before);
        const QList<Caption> run = words(c.captions);
        const auto insert = [&] {
            store.mutate([&](Project& p) { insertCaptions(p, run, {}, {}, TranscriptLanguage::english); });
        };
        if (!c.refusal) {
            insert();
            EXPECT_EQ(store.project().textOverlays.size(), c.captions + 1);
            continue;
        }
        try {
            insert();
            ADD_FAILURE() << "the run was made";
        } catch (const DocumentError& error) {
            EXPECT_EQ(error.kind(), DocumentError::Kind::tooLarge);
            EXPECT_STREQ(error.what(), c.refusal);
        }
        // The refusal comes out of mutate, which must then have put nothing into the project and
        // left no undo step for an edit that didn't happen.
        EXPECT_EQ(store.project(), c.before);
        EXPECT_TRUE(store.undoStack().isEmpty());
    }
}

} // namespace
} // namespace olvo
