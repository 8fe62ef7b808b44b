/*
 * Checks the store's general contract: what each kind of change does to the project, the revision,
 * the two history stacks and the change signals. mutate records a snapshot and counts a revision,
 * applyLiveEdit counts a revision alone, and setProject does neither. checkpoint takes a snapshot
 * ahead of live edits so that a gesture undoes in one go. Further tests cover seeking, loading,
 * appending a clip, texts that follow clips, and the apply-to-all setting kept in QSettings.
 */
#include "document/EditorStore.h"

#include "document/TrimEdge.h"

#include "DocumentBuilders.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QSettings>
#include <QSignalSpy>

#include <functional>
#include <limits>
#include <stdexcept>

namespace olvo {
namespace {

using test::makeClip;

// A 12 s project: clips of 5 s and 7 s.
Project twelveSeconds()
{
    Project p;
    p.videoClips = {makeClip("a", 0, 5), makeClip("b", 5, 7)};
    return p;
}

// Makes one undo step per call. Giving each edit its own name lets a test tell from the name which
// snapshot it is looking at.
void rename(EditorStore& store, const QString& name)
{
    store.mutate([&](Project& p) { p.name = name; });
}

// The signals of every observable property, counted.
struct Spies {
    // Counting starts when the object is built, so tests create it after their set-up edits and
    // see just the signals of the step under test.
    explicit Spies(EditorStore& s)
        : project(&s, &EditorStore::projectChanged)
        , revision(&s, &EditorStore::revisionChanged)
        , selection(&s, &EditorStore::selectionChanged)
        , panel(&s, &EditorStore::panelChanged)
        , playhead(&s, &EditorStore::playheadChanged)
        , undoStack(&s, &EditorStore::undoStackChanged)
        , redoStack(&s, &EditorStore::redoStackChanged)
        , seekRequest(&s, &EditorStore::seekRequestChanged)
        , multiSelection(&s, &EditorStore::multiSelectionChanged)
        , zoom(&s, &EditorStore::zoomChanged)
    {
    }
    QSignalSpy project, revision, selection, panel, playhead, undoStack, redoStack, seekRequest, multiSelection,
        zoom;
};

// Other tests lean on these starting values: a refused zoom is compared with 60, and the history
// tests count up to the limit of 50.
TEST(EditorStoreTest, StartsWithTheGivenProjectAndDefaults)
{
    const Project p = twelveSeconds();
    EditorStore store(p);
    EXPECT_EQ(store.project(), p);
    EXPECT_EQ(store.revision(), 0);
    EXPECT_TRUE(store.selection().isNone());
    EXPECT_TRUE(store.panel().isNone());
    EXPECT_EQ(store.playhead(), 0);
    EXPECT_FALSE(store.isPlaying());
    EXPECT_EQ(store.zoom(), 60);
    EXPECT_TRUE(store.snappingEnabled());
    EXPECT_TRUE(store.canvasSnappingEnabled());
    EXPECT_FALSE(store.transcriptAnalysis().has_value());
    EXPECT_FALSE(store.cachedTranscript().has_value());
    EXPECT_FALSE(store.seekRequest().has_value());
    EXPECT_TRUE(store.undoStack().isEmpty());
    EXPECT_TRUE(store.redoStack().isEmpty());
    EXPECT_TRUE(store.multiSelection().isEmpty());
    EXPECT_EQ(store.undoLimit(), 50);
}

// The meta-object finds properties by name at run time. A misspelt or undeclared one still
// compiles and gives an invalid QVariant, so the names and the value types are checked here.
TEST(EditorStoreTest, PropertiesAreReachableThroughTheMetaObject)
{
    EditorStore store(twelveSeconds());
    rename(store, "Renamed");
    store.setSelection(Selection::text(QUuid::createUuid()));
    EXPECT_EQ(store.property("project").value<Project>().name, "Renamed");
    EXPECT_EQ(store.property("revision").toLongLong(), 1);
    EXPECT_EQ(store.property("selection").value<Selection>(), store.selection());
    EXPECT_EQ(store.property("undoStack").value<QList<Project>>().size(), 1);
    EXPECT_EQ(store.property("undoLimit").toInt(), 50);
    EXPECT_TRUE(store.setProperty("zoom", 120.0));
    EXPECT_EQ(store.zoom(), 120);
}

TEST(EditorStoreTest, HistoryKeepsTheLatestFiftySnapshots)
{
    EditorStore store(twelveSeconds());
    // Each edit stores the project as it was before it, so 51 edits would leave the snapshots
    // Untitled, 1, 2 and so on up to 50, one more than the limit.
    for (int i = 1; i <= 51; ++i)
        rename(store, QString::number(i));
    ASSERT_EQ(store.undoStack().size(), 50);
    // The snapshot of the untouched project was dropped; the oldest kept one
    // is the project after the first edit.
    EXPECT_EQ(store.undoStack().first().name, "1");
    EXPECT_EQ(store.undoStack().last().name, "50");
    EXPECT_EQ(store.revision(), 51);

    // An undo takes one snapshot off the undo stack and puts one on the redo stack, so the sum
    // stays within the limit all the way down.
    for (int i = 0; i < 50; ++i) {
        store.undo();
        EXPECT_LE(store.undoStack().size() + store.redoStack().size(), 50);
    }
    EXPECT_EQ(store.project().name, "1");
    EXPECT_EQ(store.redoStack().size(), 50);
    const qint64 revision = store.revision();
    store.undo(); // the 51st
    EXPECT_EQ(store.project().name, "1");
    EXPECT_EQ(store.revision(), revision);

    // All 50 undone steps can be redone, which ends at the last edit, 51, with the undo stack full
    // again.
    for (int i = 0; i < 50; ++i)
        store.redo();
    EXPECT_EQ(store.project().name, "51");
    EXPECT_EQ(store.undoStack().size(), 50);
    EXPECT_TRUE(store.redoStack().isEmpty());
}

TEST(EditorStoreTest, StacksTogetherStayWithinTheLimit)
{
    EditorStore store(twelveSeconds());
    for (int i = 0; i < 50; ++i)
        rename(store, QString::number(i));
    // Leaves 30 steps to undo and 20 to redo. The checkpoint makes that 31 and 0, and the 30 edits
    // that follow would reach 61, so the oldest 11 are dropped.
    for (int i = 0; i < 20; ++i)
        store.undo();
    store.checkpoint(); // a new snapshot empties the redo stack
    EXPECT_EQ(store.undoStack().size(), 31);
    EXPECT_TRUE(store.redoStack().isEmpty());
    for (int i = 0; i < 30; ++i)
        rename(store, QString::number(100 + i));
    EXPECT_EQ(store.undoStack().size(), 50);
    EXPECT_TRUE(store.redoStack().isEmpty());
}

TEST(EditorStoreTest, MutateRecordsAStepEvenWhenNothingChanges)
{
    EditorStore store(twelveSeconds());
    const Project before = store.project();
    Spies spies(store);
    // mutate does not compare the result with what was there. All four signals are sent, the one
    // for the redo stack too, although that stack was empty before.
    store.mutate([](Project&) {});
    EXPECT_EQ(store.project(), before);
    EXPECT_EQ(spies.project.count(), 1);
    EXPECT_EQ(spies.revision.count(), 1);
    EXPECT_EQ(spies.undoStack.count(), 1);
    EXPECT_EQ(spies.redoStack.count(), 1);
    EXPECT_EQ(store.revision(), 1);
    ASSERT_EQ(store.undoStack().size(), 1);
    EXPECT_EQ(store.undoStack().first(), before);
}

// Here the result is compared first. An equal project returns false and leaves no step, revision
// or signal; a real change returns true and behaves as with mutate.
TEST(EditorStoreTest, MutateIfChangedRecordsOnlyAChangeOfTheProject)
{
    EditorStore store(twelveSeconds());
    Spies spies(store);
    EXPECT_FALSE(store.mutateIfChanged([](Project& p) { p.name = p.name; }));
    EXPECT_EQ(store.revision(), 0);
    EXPECT_TRUE(store.undoStack().isEmpty());
    EXPECT_EQ(spies.project.count() + spies.revision.count() + spies.undoStack.count(), 0);

    const Project before = store.project();
    EXPECT_TRUE(store.mutateIfChanged([](Project& p) { p.name = QStringLiteral("Renamed"); }));
    EXPECT_EQ(store.project().name, QStringLiteral("Renamed"));
    EXPECT_EQ(store.revision(), 1);
    ASSERT_EQ(store.undoStack().size(), 1);
    EXPECT_EQ(store.undoStack().first(), before);
}

TEST(EditorStoreTest, AChangeThatThrowsLeavesTheStoreUntouched)
{
    EditorStore store(twelveSeconds());
    const Project before = store.project();
    Spies spies(store);
    // The clip is removed before the throw, so a store that edited its own project in place would
    // be left with one clip. The exception has to reach the caller, and no snapshot may remain.
    EXPECT_THROW(store.mutate([](Project& p) {
        p.videoClips.removeFirst();
        throw std::runtime_error("no");
    }),
                 std::runtime_error);
    EXPECT_EQ(store.project(), before);
    EXPECT_EQ(store.revision(), 0);
    EXPECT_TRUE(store.undoStack().isEmpty());
    EXPECT_EQ(spies.project.count() + spies.revision.count() + spies.undoStack.count(), 0);
}

TEST(EditorStoreTest, MutateAfterUndoEmptiesRedo)
{
    EditorStore store(twelveSeconds());
    rename(store, "one");
    rename(store, "two");
    // Leaves one step on either stack. The new edit then adds its snapshot to the undo stack,
    // giving two, and drops the redo step, which belonged to a state no longer ahead.
    store.undo();
    ASSERT_EQ(store.redoStack().size(), 1);
    rename(store, "three");
    EXPECT_TRUE(store.redoStack().isEmpty());
    EXPECT_EQ(store.undoStack().size(), 2);
}

TEST(EditorStoreTest, UndoThenRedoRestoresAndCountsTwoRevisions)
{
    EditorStore store(twelveSeconds());
    rename(store, "edited");
    const Project edited = store.project();
    // The revision counts changes and does not go back with undo: undo and redo each add one,
    // although the project ends where it began.
    const qint64 revision = store.revision();
    Spies spies(store);
    store.undo();
    EXPECT_EQ(store.project().name, "Untitled");
    store.redo();
    EXPECT_EQ(store.project(), edited);
    EXPECT_EQ(store.revision(), revision + 2);
    EXPECT_EQ(spies.project.count(), 2);
    EXPECT_EQ(spies.revision.count(), 2);
}

TEST(EditorStoreTest, UndoAndRedoOnAnEmptyStackChangeNothing)
{
    for (const bool undoing : {true, false}) {
        const char* name = undoing ? "undo" : "redo";
        EditorStore store(twelveSeconds());
        rename(store, "x");
        store.undo(); // the undo stack is empty now, the redo stack holds one
        if (!undoing)
            store.redo(); // and now the other way round
        const Project project = store.project();
        const qint64 revision = store.revision();
        const QList<Project> undoStack = store.undoStack();
        const QList<Project> redoStack = store.redoStack();
        // Created after the stacks have been brought into position, so the counts belong to the
        // one attempt on the empty stack.
        Spies spies(store);
        if (undoing)
            store.undo();
        else
            store.redo();
        EXPECT_EQ(store.project(), project) << name;
        EXPECT_EQ(store.revision(), revision) << name;
        EXPECT_EQ(store.undoStack(), undoStack) << name;
        EXPECT_EQ(store.redoStack(), redoStack) << name;
        EXPECT_EQ(spies.project.count() + spies.revision.count() + spies.playhead.count(), 0) << name;
        // The attempt on the empty stack is still announced for that stack.
        EXPECT_EQ((undoing ? spies.undoStack : spies.redoStack).count(), 1) << name;
        EXPECT_EQ((undoing ? spies.redoStack : spies.undoStack).count(), 0) << name;
    }
}

TEST(EditorStoreTest, UndoToAShorterProjectPullsThePlayheadIn)
{
    EditorStore store(twelveSeconds());
    // Extends the project from 12 s to 20 s, which makes 18 a valid playhead. Undo cuts the end
    // back to 12 and the playhead is held there.
    store.mutate([](Project& p) { p.videoClips.append(makeClip("c", 12, 8)); });
    store.setPlayhead(18);
    QSignalSpy playheadSpy(&store, &EditorStore::playheadChanged);
    store.undo();
    EXPECT_EQ(store.playhead(), 12);
    EXPECT_EQ(playheadSpy.count(), 1);
    store.redo(); // longer again: the playhead stays
    EXPECT_EQ(store.playhead(), 12);
    EXPECT_EQ(playheadSpy.count(), 1);
}

TEST(EditorStoreTest, AGestureIsOneUndoStep)
{
    EditorStore store(twelveSeconds());
    const Project before = store.project();
    store.checkpoint();
    // Ten live edits stretch the first clip from 5.1 s to 6 s. rippleMainTrack closes the clips up
    // after each change, so the second one starts at 6 in the end.
    for (int i = 1; i <= 10; ++i) {
        Project step = store.project();
        step.videoClips[0].timelineRange.duration = 5 + i * 0.1;
        step.rippleMainTrack();
        store.applyLiveEdit(step);
    }
    EXPECT_EQ(store.revision(), 10);
    EXPECT_EQ(store.undoStack().size(), 1);
    EXPECT_DOUBLE_EQ(store.project().videoClips[1].timelineRange.start, 6);
    // One undo goes back to the checkpoint, before the first of the ten edits.
    store.undo();
    EXPECT_EQ(store.project(), before);
    EXPECT_TRUE(store.undoStack().isEmpty());
}

TEST(EditorStoreTest, CheckpointAloneUndoesToAnEqualProject)
{
    EditorStore store(twelveSeconds());
    const Project before = store.project();
    Spies spies(store);
    store.checkpoint();
    EXPECT_EQ(store.revision(), 0);
    EXPECT_EQ(spies.project.count(), 0);
    // Undoing to an equal project sends no project signal, but it still counts a revision and
    // moves a step to the redo stack.
    store.undo();
    EXPECT_EQ(store.project(), before);
    EXPECT_EQ(spies.project.count(), 0);
    EXPECT_EQ(store.revision(), 1);
    ASSERT_EQ(store.redoStack().size(), 1);
    EXPECT_EQ(store.redoStack().first(), before);
}

// A live edit counts its revision without comparing, while the project signal is sent on a real
// difference. The history stacks are not involved in either case.
TEST(EditorStoreTest, LiveEditOfAnEqualProjectOnlyCountsARevision)
{
    EditorStore store(twelveSeconds());
    Spies spies(store);
    store.applyLiveEdit(store.project());
    EXPECT_EQ(spies.project.count(), 0);
    EXPECT_EQ(spies.undoStack.count() + spies.redoStack.count(), 0);
    EXPECT_EQ(store.revision(), 1);
}

// setProject bypasses history and revision. The second call passes an equal project and sends no
// further signal.
TEST(EditorStoreTest, DirectAssignmentRecordsNothing)
{
    EditorStore store(twelveSeconds());
    Spies spies(store);
    Project other = store.project();
    other.name = "Direct";
    store.setProject(other);
    store.setProject(other);
    EXPECT_EQ(store.project().name, "Direct");
    EXPECT_EQ(spies.project.count(), 1);
    EXPECT_EQ(store.revision(), 0);
    EXPECT_TRUE(store.undoStack().isEmpty());
}

TEST(EditorStoreTest, LoadProjectResetsTheStateTiedToTheProject)
{
    EditorStore store(twelveSeconds());
    // Multi-selection, zoom and the seek request are set to values of their own because loading
    // must keep them. Selection, panel and playhead are set so that their reset can be seen and
    // sends a signal.
    const QList<Selection> further{Selection::sticker(QUuid::createUuid())};
    store.setMultiSelection(further);
    store.setZoom(90);
    store.setSelection(Selection::videoClip(store.project().videoClips[0].id));
    store.setPanel(ToolPanel::forTool(EditorTool::speed));
    store.seek(7);
    store.checkpoint(); // a gesture in progress
    store.applyLiveEdit(store.project());
    const qint64 revision = store.revision();

    Spies spies(store);
    Project next;
    next.name = "Next";
    store.loadProject(next);
    EXPECT_EQ(store.project(), next);
    // The revision goes on from its old value instead of restarting, so a number noted for the
    // previous project does not come up again for the new one.
    EXPECT_EQ(store.revision(), revision + 1);
    EXPECT_TRUE(store.undoStack().isEmpty());
    EXPECT_TRUE(store.redoStack().isEmpty());
    EXPECT_TRUE(store.selection().isNone());
    EXPECT_TRUE(store.panel().isNone());
    EXPECT_EQ(store.playhead(), 0);
    EXPECT_EQ(store.multiSelection(), further);
    EXPECT_EQ(store.zoom(), 90);
    EXPECT_EQ(store.seekRequest()->token, 1);
    // Each property that is reset sends exactly one signal, so no intermediate value is announced
    // on the way to the new state.
    for (QSignalSpy* spy : {&spies.project, &spies.revision, &spies.undoStack, &spies.redoStack,
                            &spies.selection, &spies.panel, &spies.playhead})
        EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(spies.multiSelection.count() + spies.zoom.count() + spies.seekRequest.count(), 0);

    store.undo(); // the gesture cannot be undone any more
    EXPECT_EQ(store.project(), next);
}

TEST(EditorStoreTest, SeekingIssuesANewRequestEveryTime)
{
    EditorStore store(twelveSeconds());
    Spies spies(store);
    store.seek(4);
    ASSERT_TRUE(store.seekRequest().has_value());
    EXPECT_EQ(*store.seekRequest(), (SeekRequest{4, 1}));
    // Same time, new token: the two requests differ, so the second is published as well, while the
    // unchanged playhead stays silent.
    store.seek(4);
    EXPECT_EQ(*store.seekRequest(), (SeekRequest{4, 2}));
    EXPECT_EQ(spies.seekRequest.count(), 2);
    EXPECT_EQ(spies.playhead.count(), 1); // the second seek did not move it

    // Assigning the playhead issues no request.
    store.setPlayhead(2);
    EXPECT_EQ(store.seekRequest()->token, 2);
    EXPECT_EQ(spies.seekRequest.count(), 2);
}

TEST(EditorStoreTest, SeekHoldsTheTimeInsideTheProject)
{
    struct Case {
        double time;
        double expected;
    };
    // The project ends at 12, so -3 becomes 0 and 100 becomes 12. The request carries the held
    // time, not the one asked for, and each call raises the token by one, corrected or not.
    const Case cases[] = {{-3, 0}, {0, 0}, {5.5, 5.5}, {12, 12}, {100, 12}};
    EditorStore store(twelveSeconds());
    qint64 token = 0;
    for (const auto& c : cases) {
        store.seek(c.time);
        EXPECT_EQ(store.playhead(), c.expected) << c.time;
        EXPECT_EQ(store.seekRequest()->time, c.expected) << c.time;
        EXPECT_EQ(store.seekRequest()->token, ++token) << c.time;
    }
    // An empty project has no length, so 0 is the only time that can be sought.
    EditorStore empty{Project{}};
    empty.seek(3);
    EXPECT_EQ(empty.playhead(), 0);
}

TEST(EditorStoreTest, NumbersThatAreNotFiniteAreRefused)
{
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    EditorStore store(twelveSeconds());
    // Moves the playhead off its default and issues token 1, so that a reset to 0 or one more
    // request would be noticed.
    store.seek(3);
    Spies spies(store);
    for (double v : values) {
        store.setPlayhead(v);
        store.setZoom(v);
        store.seek(v);
        // The second argument is the clip's duration and the third its start in the source; each
        // is tried with a bad number while the other is valid.
        store.appendClip("x", v, 0);
        store.appendClip("x", 1, v);
    }
    EXPECT_EQ(store.playhead(), 3);
    EXPECT_EQ(store.zoom(), 60);
    EXPECT_EQ(store.seekRequest()->token, 1);
    EXPECT_EQ(store.project().videoClips.size(), 2);
    EXPECT_EQ(store.revision(), 0);
    EXPECT_EQ(spies.playhead.count() + spies.zoom.count() + spies.seekRequest.count() + spies.revision.count(), 0);
}

TEST(EditorStoreTest, EqualAssignmentsPublishNothing)
{
    const QUuid id = QUuid::createUuid();
    struct Case {
        const char* property;
        void (EditorStore::*changed)();
        std::function<void(EditorStore&)> assign;
    };
    // Each row names a property, its signal and an assignment. The assigned value has to differ
    // from the store's starting value, or the first call would already send nothing and the count
    // of 1 would fail.
    const Case cases[] = {
        {"selection", &EditorStore::selectionChanged, [&](EditorStore& s) { s.setSelection(Selection::text(id)); }},
        {"panel", &EditorStore::panelChanged,
         [](EditorStore& s) { s.setPanel(ToolPanel::forTool(EditorTool::crop)); }},
        {"playhead", &EditorStore::playheadChanged, [](EditorStore& s) { s.setPlayhead(2.5); }},
        {"isPlaying", &EditorStore::isPlayingChanged, [](EditorStore& s) { s.setIsPlaying(true); }},
        {"zoom", &EditorStore::zoomChanged, [](EditorStore& s) { s.setZoom(80); }},
        {"snappingEnabled", &EditorStore::snappingEnabledChanged,
         [](EditorStore& s) { s.setSnappingEnabled(false); }},
        {"canvasSnappingEnabled", &EditorStore::canvasSnappingEnabledChanged,
         [](EditorStore& s) { s.setCanvasSnappingEnabled(false); }},
        {"multiSelection", &EditorStore::multiSelectionChanged,
         [&](EditorStore& s) { s.setMultiSelection({Selection::audio(id), Selection::sticker(id)}); }},
        {"project", &EditorStore::projectChanged, [](EditorStore& s) {
             Project p = s.project();
             p.frameRate = 60;
             s.setProject(p);
         }},
    };
    for (const auto& c : cases) {
        // A fresh store for each row keeps one assignment from affecting the next.
        EditorStore store(twelveSeconds());
        QSignalSpy spy(&store, c.changed);
        c.assign(store);
        EXPECT_EQ(spy.count(), 1) << c.property;
        c.assign(store);
        EXPECT_EQ(spy.count(), 1) << c.property;
    }
}

TEST(EditorStoreTest, SelectionsPanelsAndEdgesCompareByCaseAndValue)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    EXPECT_EQ(Selection(), Selection());
    EXPECT_EQ(Selection::text(a), Selection::text(a));
    EXPECT_NE(Selection::text(a), Selection::text(b));
    // The same id under two kinds makes two different selections, so the kind takes part in the
    // comparison.
    EXPECT_NE(Selection::text(a), Selection::sticker(a));
    EXPECT_NE(Selection::text(a), Selection());
    EXPECT_EQ(Selection::overlay(a).id(), a);
    EXPECT_FALSE(Selection().id().has_value());
    EXPECT_EQ(qHash(Selection::audio(a)), qHash(Selection::audio(a)));

    EXPECT_EQ(ToolPanel(), ToolPanel());
    EXPECT_EQ(ToolPanel::forTool(EditorTool::text), ToolPanel::forTool(EditorTool::text));
    EXPECT_NE(ToolPanel::forTool(EditorTool::text), ToolPanel::forTool(EditorTool::stickers));
    EXPECT_NE(ToolPanel::forTool(EditorTool::edit), ToolPanel());

    // Sets need equality and qHash to agree: three entries with one repeat come out as two, for
    // edges and for selections.
    EXPECT_EQ((QSet<TrimEdge>{TrimEdge::leading, TrimEdge::trailing, TrimEdge::leading}.size()), 2);
    EXPECT_EQ((QSet<Selection>{Selection::text(a), Selection::text(a), Selection()}.size()), 2);
}

TEST(EditorStoreTest, EveryAnalysisAssignmentIsPublished)
{
    EditorStore store(twelveSeconds());
    QSignalSpy spy(&store, &EditorStore::transcriptAnalysisChanged);
    TranscriptAnalysis analysis;
    analysis.revision = 4;
    // Unlike the properties in the table of equal assignments, this one publishes without
    // comparing. Two equal analyses and two empty values make four signals.
    store.setTranscriptAnalysis(analysis);
    store.setTranscriptAnalysis(analysis);
    store.setTranscriptAnalysis(std::nullopt);
    store.setTranscriptAnalysis(std::nullopt);
    EXPECT_EQ(spy.count(), 4);
    EXPECT_FALSE(store.transcriptAnalysis().has_value());
}

TEST(EditorStoreTest, AppendedClipStartsAtTheEndOfTheMainTrack)
{
    Project p = twelveSeconds();
    // The title runs to 20 s, well past the main track's end at 12. The new clip must start at 12,
    // so the end of the project and the end of the main track cannot be confused, and the project
    // stays 20 s long.
    TextOverlay title;
    title.timelineRange = {15, 5};
    title.followsClips = false;
    p.textOverlays.append(title);
    EditorStore store(p);
    store.appendClip("file:///new.mp4", 5, 1.5);
    ASSERT_EQ(store.project().videoClips.size(), 3);
    // Refers to the clip inside the store's project, so it is read before anything else edits the
    // store.
    const VideoClip& added = store.project().videoClips.last();
    EXPECT_EQ(added.assetID, "file:///new.mp4");
    EXPECT_EQ(added.timelineRange, (TimeRange{12, 5}));
    EXPECT_EQ(added.sourceStart, 1.5);
    EXPECT_EQ(added.chromaKey.colorHex, "#00C020");
    EXPECT_FALSE(added.chromaKey.isEnabled);
    EXPECT_EQ(store.project().duration(), 20);
    EXPECT_TRUE(store.selection().isNone());
    EXPECT_EQ(store.revision(), 1);
    EXPECT_EQ(store.undoStack().size(), 1);
}

TEST(EditorStoreTest, EditsRetimeTextsThatFollowClips)
{
    Project p = twelveSeconds();
    TextOverlay text;
    text.timelineRange = {7, 1}; // on clip b, 2 s into it
    text.followsClips = true;
    p.textOverlays.append(text);
    EditorStore store(p);

    // With clip a gone, clip b starts at 0 instead of 5. The text stays 2 s into clip b and so
    // moves from 7 to 2.
    store.mutate([](Project& q) {
        q.videoClips.removeFirst();
        q.rippleMainTrack();
    });
    EXPECT_DOUBLE_EQ(store.project().textOverlays[0].timelineRange.start, 2);

    // A live edit re-times against the project it replaces.
    Project longer = store.project();
    // Puts 3 s in front of clip b, which takes the text from 2 to 5.
    longer.videoClips.prepend(makeClip("c", 0, 3));
    longer.rippleMainTrack();
    store.applyLiveEdit(longer);
    EXPECT_DOUBLE_EQ(store.project().textOverlays[0].timelineRange.start, 5);

    // Undo restores the snapshot's times as they were.
    store.undo();
    EXPECT_DOUBLE_EQ(store.project().textOverlays[0].timelineRange.start, 7);
}

TEST(EditorStoreTest, ApplyToAllIsReadFromTheUserDefaults)
{
    const QString key = EditorStore::kApplyToAllSettingsKey;
    EXPECT_EQ(key, "olvo.text.applyToAll");
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        bool expected;
    };
    // Only false itself, as a bool or as the text "false", turns the setting off. Whatever else is
    // stored reads as on, even 0 and an empty string, which QVariant's own toBool would turn into
    // false.
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"true", QVariant(true), true},
        {"false", QVariant(false), false},
        {"false as written to disk", QVariant(QStringLiteral("false")), false},
        {"true as written to disk", QVariant(QStringLiteral("true")), true},
        {"a word", QVariant(QStringLiteral("no")), true},
        {"a number", QVariant(0), true},
        {"empty", QVariant(QString()), true},
    };
    for (const auto& c : cases) {
        // Sets up the stored state before the store is created, because that is when the key is
        // read. An absent value means removing the key, as the previous row has left something
        // there.
        QSettings settings;
        if (c.stored)
            settings.setValue(key, *c.stored);
        else
            settings.remove(key);
        settings.sync();
        EditorStore store{Project{}};
        EXPECT_EQ(store.textEditsApplyToAll(), c.expected) << c.name;
    }
}

TEST(EditorStoreTest, ApplyToAllIsWrittenOnEveryAssignment)
{
    const QString key = EditorStore::kApplyToAllSettingsKey;
    // The table test ends with a value stored under this key, so it is removed to start from the
    // default of true.
    QSettings().remove(key);
    EditorStore store{Project{}};
    QSignalSpy spy(&store, &EditorStore::textEditsApplyToAllChanged);

    store.setTextEditsApplyToAll(true); // equal: not published, still written
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(QSettings().contains(key));
    EXPECT_TRUE(QSettings().value(key).toBool());

    store.setTextEditsApplyToAll(false);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(QSettings().value(key).toBool());
    // A second store picks up the false that the first one wrote, which shows that the setting
    // outlives the store that made it.
    EditorStore later{Project{}};
    EXPECT_FALSE(later.textEditsApplyToAll());

    // The store reads the key once, at creation.
    QSettings().setValue(key, true);
    EXPECT_FALSE(store.textEditsApplyToAll());
    // Takes the key out again so that the value written above does not carry over into other tests
    // using the same settings.
    QSettings().remove(key);
}

} // namespace
} // namespace olvo
