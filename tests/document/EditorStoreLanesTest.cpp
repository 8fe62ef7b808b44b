/*
 * Checks how items move between rows of the timeline and how empty rows are closed. moveSelection
 * writes the lane of a text or an audio clip, or the layer of an overlay, as a live edit without
 * an undo step. compactLanes then removes the gaps that moves leave. A drag therefore needs a
 * checkpoint before its first move if it is to be undone.
 */
#include "document/EditorStore.h"

#include "document/Lanes.h"

#include "TimelineBuilders.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using test::makeAudio;
using test::makeOverlay;
using test::makeSticker;
using test::makeTextOnLane;

// Each kind starts on its lowest row: layer 1 for the overlay, lane 0 for the text and the audio
// clip. The sticker is there as an item that cannot be moved this way.
Project rows()
{
    Project p;
    p.overlays = {makeOverlay(0, 2, 1)};
    p.textOverlays = {makeTextOnLane(0, 2, 0)};
    p.audioClips = {makeAudio(0, 2, 0)};
    p.stickers = {makeSticker(0, 2)};
    return p;
}

TEST(EditorStoreLanesTest, MoveSelectionPutsTheItemOnARowWithinItsBase)
{
    struct Case {
        const char* name;
        Selection::Kind kind;
        qint64 target;
        qint64 row; // expected
        bool written;
    };
    // A target below the base is held to the base. As each item already stands there, nothing is
    // written, and written tells the loop whether to expect a revision.
    const Case cases[] = {
        {"text up", Selection::Kind::text, 3, 3, true},
        {"text already there", Selection::Kind::text, 0, 0, false},
        {"text below its base", Selection::Kind::text, -1, 0, false},
        {"audio up", Selection::Kind::audio, 2, 2, true},
        {"audio below its base", Selection::Kind::audio, -5, 0, false},
        {"overlay up", Selection::Kind::overlay, 4, 4, true},
        {"overlay to 0", Selection::Kind::overlay, 0, 1, false},
        {"overlay already there", Selection::Kind::overlay, 1, 1, false},
    };
    for (const auto& c : cases) {
        const Project p = rows();
        EditorStore store(p);
        switch (c.kind) {
        case Selection::Kind::text:
            store.setSelection(Selection::text(p.textOverlays[0].id));
            break;
        case Selection::Kind::audio:
            store.setSelection(Selection::audio(p.audioClips[0].id));
            break;
        default:
            store.setSelection(Selection::overlay(p.overlays[0].id));
            break;
        }
        store.moveSelection(c.target);
        const Project& q = store.project();
        // Overlays keep their row in layer, the other two kinds in lane.
        const qint64 row = c.kind == Selection::Kind::text    ? q.textOverlays[0].lane
                         : c.kind == Selection::Kind::audio ? q.audioClips[0].lane
                                                            : q.overlays[0].layer;
        EXPECT_EQ(row, c.row) << c.name;
        EXPECT_EQ(store.revision(), c.written ? 1 : 0) << c.name;
        EXPECT_TRUE(store.undoStack().isEmpty()) << c.name;
    }
}

TEST(EditorStoreLanesTest, MoveSelectionIgnoresItemsWithoutRows)
{
    const Project p = rows();
    EditorStore store(p);
    // Besides no selection and a sticker, the list holds a clip and a text whose fresh ids match
    // no item in the project.
    for (const Selection& s : {Selection(), Selection::sticker(p.stickers[0].id),
                               Selection::videoClip(QUuid::createUuid()), Selection::text(QUuid::createUuid())}) {
        store.setSelection(s);
        store.moveSelection(2);
    }
    EXPECT_EQ(store.project(), p);
    EXPECT_EQ(store.revision(), 0);
}

TEST(EditorStoreLanesTest, ARowDragWithItsCompactionIsOneUndoStep)
{
    Project p = rows();
    p.textOverlays.append(makeTextOnLane(0, 2, 1));
    EditorStore store(p);
    store.compactLanes();
    EXPECT_EQ(store.revision(), 0) << "a compact document is left alone";

    store.setSelection(Selection::text(p.textOverlays[0].id));
    // Takes the one snapshot for the whole drag; the moves and the compaction after it add three
    // revisions but no step.
    store.checkpoint();
    store.moveSelection(2);
    store.moveSelection(3);
    // The first text went from lane 0 to 3 while the second stayed on 1, so 0 and 2 are empty.
    // Closing the gaps keeps the order: 1 becomes 0 and 3 becomes 1.
    EXPECT_TRUE(hasLaneGaps(store.project()));
    store.compactLanes();
    EXPECT_FALSE(hasLaneGaps(store.project()));
    EXPECT_EQ(store.project().textOverlays[0].lane, 1);
    EXPECT_EQ(store.project().textOverlays[1].lane, 0);
    EXPECT_EQ(store.revision(), 3);
    EXPECT_EQ(store.undoStack().size(), 1);
    store.undo();
    EXPECT_EQ(store.project(), p);
}

} // namespace
} // namespace olvo
