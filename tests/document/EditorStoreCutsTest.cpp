/*
 * Checks what applyCuts does to a store as a whole: the project, the undo stack, the revision, the
 * selection, the playhead and the transcript analysis. Each test builds a main track, sets the
 * state that a cut should disturb, cuts, and compares. The cases run from an empty list through
 * ranges too short to matter to a cut refused with a DocumentError, which must leave the store as
 * it was.
 */
#include "document/EditorStore.h"

#include "document/DocumentError.h"

#include "TimelineBuilders.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using test::mainTrack;
using test::makeAudio;
using test::makeText;

// Word 0 is marked as struck and the revision is 0, so a test can see both change when cuts are
// applied.
TranscriptAnalysis analysisOf(const QList<TranscriptWord>& words)
{
    TranscriptAnalysis analysis;
    analysis.words = words;
    analysis.purpose = QStringLiteral("a talk");
    analysis.struck = {0};
    analysis.revision = 0;
    return analysis;
}

TEST(EditorStoreCutsTest, AnEmptyListDoesNothingAtAll)
{
    const Project p = mainTrack({5});
    EditorStore store(p);
    store.setSelection(Selection::videoClip(p.videoClips[0].id));
    store.applyCuts({});
    EXPECT_EQ(store.revision(), 0);
    EXPECT_TRUE(store.undoStack().isEmpty());
    EXPECT_EQ(store.selection(), Selection::videoClip(p.videoClips[0].id));
}

// Unlike an empty list, a list whose ranges are all dropped still goes through the whole edit: the
// project stays equal, yet a step and a revision are recorded, the selection is cleared and the
// playhead, set to 7, ends at 5, where the clip ends.
TEST(EditorStoreCutsTest, RangesTooShortToCutStillRecordAStep)
{
    const Project p = mainTrack({5});
    EditorStore store(p);
    store.setSelection(Selection::videoClip(p.videoClips[0].id));
    store.setPlayhead(7);
    store.applyCuts({{1, 0.01}});
    EXPECT_EQ(store.project(), p);
    EXPECT_EQ(store.undoStack().size(), 1);
    EXPECT_EQ(store.revision(), 1);
    EXPECT_TRUE(store.selection().isNone());
    EXPECT_EQ(store.playhead(), 5);
}

TEST(EditorStoreCutsTest, CutsAreOneUndoStepAndMoveTheAnalysis)
{
    Project p = mainTrack({5, 5});
    p.textOverlays = {makeText(7, 2)};
    p.audioClips = {makeAudio(0, 10)};
    EditorStore store(p);
    store.setTranscriptAnalysis(analysisOf({{"one", 0.5, 1}, {"two", 4.2, 4.6}, {"three", 7, 7.5}}));
    store.setSelection(Selection::text(p.textOverlays[0].id));
    store.setPlayhead(9.5);

    // Given out of order, the two ranges join into 4 to 7, so 3 s go and the 10 s track ends at 7.
    // The playhead is held to the new end: 9.5 becomes 7, not 6.5 as it would if it moved with the
    // content.
    store.applyCuts({{6, 1}, {4, 2}});
    EXPECT_EQ(store.undoStack().size(), 1);
    EXPECT_EQ(store.revision(), 1);
    EXPECT_DOUBLE_EQ(store.project().mainTrackEnd(), 7);
    EXPECT_TRUE(store.selection().isNone());
    EXPECT_DOUBLE_EQ(store.playhead(), 7);

    ASSERT_TRUE(store.transcriptAnalysis());
    const TranscriptAnalysis& analysis = *store.transcriptAnalysis();
    EXPECT_EQ(analysis.revision, 1);
    EXPECT_TRUE(analysis.struck.isEmpty());
    EXPECT_EQ(analysis.purpose, QStringLiteral("a talk"));
    // "two" lay inside the cut and is gone; "three" moves from 7 to 4, by the 3 s removed before
    // it.
    ASSERT_EQ(analysis.words.size(), 2);
    EXPECT_EQ(analysis.words[0], (TranscriptWord{"one", 0.5, 1}));
    EXPECT_EQ(analysis.words[1].text, QStringLiteral("three"));
    EXPECT_DOUBLE_EQ(analysis.words[1].start, 4);

    store.undo();
    EXPECT_EQ(store.project(), p);
    EXPECT_EQ(store.transcriptAnalysis()->words.size(), 2) << "undo does not bring the analysis back";
}

TEST(EditorStoreCutsTest, WithoutAnAnalysisNoneIsMade)
{
    EditorStore store(mainTrack({5}));
    store.applyCuts({{1, 1}});
    EXPECT_FALSE(store.transcriptAnalysis());
    EXPECT_DOUBLE_EQ(store.project().mainTrackEnd(), 4);
}

// A cut inside a clip splits it in two: on a main track as long as a
// project can hold, that is refused; on one of thousands of clips, as AI
// trim cuts a long recording, it is made.
TEST(EditorStoreCutsTest, CutsThatWouldSplitAListPastWhatAProjectHoldsAreRefused)
{
    const auto clips = [](qsizetype count) {
        Project p;
        p.videoClips.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            p.videoClips.append(test::makeClip(QStringLiteral("clip"), double(i), 1));
        return p;
    };
    const Project full = clips(Project::maxListLength);
    EditorStore store(full);
    try {
        // The cut from 0.25 to 0.75 lies inside the first 1 s clip and would leave a piece on
        // either side of it, one clip more than the limit.
        store.applyCuts({{0.25, 0.5}});
        ADD_FAILURE() << "a cut past the bound was made";
    } catch (const DocumentError& error) {
        EXPECT_EQ(error.kind(), DocumentError::Kind::tooLarge);
        EXPECT_STREQ(error.what(), "This would leave the project with 100,001 clips, and a project can hold at most "
                                   "100,000, so nothing was changed.");
    }
    EXPECT_EQ(store.revision(), 0);
    EXPECT_TRUE(store.undoStack().isEmpty());
    EXPECT_EQ(store.project(), full);

    EditorStore recording(clips(5000));
    QList<TimeRange> ranges;
    // Every fifth clip gets a cut in its middle: 1000 cuts, each making one clip into two, so 5000
    // clips become 6000.
    for (int i = 0; i < 5000; i += 5)
        ranges.append({i + 0.25, 0.5});
    recording.applyCuts(ranges);
    EXPECT_EQ(recording.project().videoClips.size(), 6000);
    EXPECT_EQ(recording.undoStack().size(), 1);
}

} // namespace
} // namespace olvo
