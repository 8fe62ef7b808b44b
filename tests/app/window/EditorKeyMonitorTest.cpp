/*
 * Sends key presses to a window and checks which ones the editor's key monitor acts on and which
 * it leaves to the focused widget. A recording widget holds the focus: a key it does not see was
 * taken by the monitor, and the effect is then read from the model's store and from the fixture's
 * player, which counts toggles, pauses and seeks. The shuttle's doubling steps are also tested
 * alone with a clock set by hand. The later tests cover the cases where the monitor must keep out:
 * other modifiers, the Live workspace, text fields, dialogs and other windows.
 */
#include "WindowFixture.h"

#include "app/window/EditorKeyMonitor.h"
#include "app/window/Shuttle.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include <chrono>

namespace olvo {
namespace {

// A focusable widget inside the window that records the keys that reach it.
class KeyRecorder : public QWidget {
public:
    using QWidget::QWidget;
    QList<int> keys;

protected:
    // A key event starts out accepted and this override never ignores it, so the key stops here
    // and does not travel on to the parent widgets.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

class EditorKeyMonitorTest : public WindowFixture {
protected:
    // The base SetUp comes first because it makes the window the recorder is placed in. A child
    // added to a window already on screen stays hidden until show(), and a hidden widget cannot
    // take the focus.
    void SetUp() override
    {
        WindowFixture::SetUp();
        recorder = new KeyRecorder(root().studioWorkspace());
        recorder->setFocusPolicy(Qt::StrongFocus);
        recorder->setGeometry(0, 0, 40, 40);
        recorder->show();
        recorder->setFocus();
        load(projectWithClips({10, 20, 30})); // cuts at 10 and 30, ends at 60
    }

    // Presses a key the way the keyboard does; answers whether the focused
    // widget saw it (that is, the monitor let it pass).
    bool press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        recorder->keys.clear();
        if (text.isNull())
            QTest::keyClick(recorder, key, modifiers);
        else
            QTest::sendKeyEvent(QTest::Press, recorder, key, text, modifiers);
        return !recorder->keys.contains(key); // the modifier keys themselves pass

    }

    double playhead() { return model->store().playhead(); }

    KeyRecorder* recorder = nullptr;
};

TEST_F(EditorKeyMonitorTest, SpaceTogglesPlayAndKStops)
{
    EXPECT_TRUE(press(Qt::Key_Space));
    // Shift does not change what Space does.
    EXPECT_TRUE(press(Qt::Key_Space, Qt::ShiftModifier));
    EXPECT_EQ(player->toggles, 2);
    EXPECT_TRUE(press(Qt::Key_K));
    EXPECT_EQ(player->pauses, 1);
}

TEST_F(EditorKeyMonitorTest, QuickJPressesDoubleTheStepUpToSixteenSecondsAndStopAtZero)
{
    QTest::qWait(450); // whatever pressed J or L before has been forgotten
    model->seek(40);
    // The steps are 1, 2, 4, 8, 16 and 16 again: 40 − 1 = 39, − 2 = 37, − 4 = 33, − 8 = 25, − 16 =
    // 9, and the last would land on −7 and is held at 0. The presses must follow each other within
    // 400 ms, so nothing slow belongs in this loop.
    const QList<double> expected{39, 37, 33, 25, 9, 0};
    for (double at : expected) {
        EXPECT_TRUE(press(Qt::Key_J));
        EXPECT_DOUBLE_EQ(playhead(), at);
    }
    EXPECT_EQ(player->seeks.last(), 0);
    EXPECT_FALSE(model->store().isPlaying()); // the shuttle moves the playhead only
    EXPECT_EQ(player->toggles + player->pauses, 0);

    // A pause starts again at one second; so does the other key.
    QTest::qWait(450);
    model->seek(20);
    press(Qt::Key_L);
    EXPECT_DOUBLE_EQ(playhead(), 21);
    press(Qt::Key_J);
    EXPECT_DOUBLE_EQ(playhead(), 20);
    // Shift is ignored for the shuttle: this is the second quick J in a row, so it moves two
    // seconds, from 20 to 18.
    press(Qt::Key_J, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(playhead(), 18);
}

TEST(ShuttleTest, StepsDoubleOnlyForQuickPressesInOneDirection)
{
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point now{};
    // The shuttle asks this function for the time, so the test moves the clock exactly and never
    // waits.
    Shuttle shuttle([&now] { return now; });
    QList<double> steps;
    for (int i = 0; i < 6; ++i) {
        steps.append(shuttle.press(+1));
        // The gap is measured from the previous press, not from the first: six presses spread over
        // almost two seconds still count as one run.
        now += 399ms;
    }
    EXPECT_EQ(steps, (QList<double>{1, 2, 4, 8, 16, 16}));
    // The loop already left 399 ms after the last press, so one more reaches the limit. At exactly
    // 400 ms the run is over and the step is 1 again.
    now += 1ms; // 400 ms since the last press
    EXPECT_EQ(shuttle.press(+1), 1);
    // Changing direction starts over at one second even with no time in between, and the sign of
    // the result carries the direction.
    EXPECT_EQ(shuttle.press(-1), -1);
    EXPECT_EQ(shuttle.press(-1), -2);
    EXPECT_EQ(shuttle.press(+1), 1);
}

TEST_F(EditorKeyMonitorTest, ArrowsStepFramesOrSecondsAndStayInsideTheProject)
{
    model->seek(5);
    press(Qt::Key_Right);
    EXPECT_DOUBLE_EQ(playhead(), 5 + 1.0 / 30);
    press(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(playhead(), 6 + 1.0 / 30);
    // Some platforms, macOS among them, report arrow keys with the keypad modifier, so it must not
    // keep the monitor from recognising them.
    press(Qt::Key_Left, Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(playhead(), 5 + 1.0 / 30);

    // The frame length comes from the open project: the same key now moves 1/60 s instead of 1/30
    // s.
    Project sixty = model->store().project();
    sixty.frameRate = 60;
    load(sixty);
    model->seek(1);
    press(Qt::Key_Left);
    EXPECT_DOUBLE_EQ(playhead(), 1 - 1.0 / 60);

    model->seek(0);
    player->seeks.clear();
    EXPECT_TRUE(press(Qt::Key_Left));
    EXPECT_EQ(playhead(), 0);
    EXPECT_EQ(player->seeks, QList<double>{0}); // seeks even though nothing moved

    // 60 is the end of the project, 10 + 20 + 30 seconds, so Right has nowhere to go.
    model->seek(60);
    press(Qt::Key_Right);
    EXPECT_EQ(playhead(), 60);
}

TEST_F(EditorKeyMonitorTest, UpAndDownJumpBetweenCutsHomeAndEndGoToTheEdges)
{
    model->seek(0);
    press(Qt::Key_Down);
    EXPECT_DOUBLE_EQ(playhead(), 10);
    press(Qt::Key_Down);
    EXPECT_DOUBLE_EQ(playhead(), 30);
    press(Qt::Key_Up);
    EXPECT_DOUBLE_EQ(playhead(), 10);
    press(Qt::Key_End);
    EXPECT_DOUBLE_EQ(playhead(), 60);
    EXPECT_EQ(player->seeks.last(), 60);
    press(Qt::Key_Home);
    EXPECT_DOUBLE_EQ(playhead(), 0);
}

TEST_F(EditorKeyMonitorTest, TrimKeysMoveAnEdgeOfTheClipUnderThePlayhead)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double firstClipLength; // after trimming at 4 s
    };
    const Case cases[] = {
        {Qt::Key_Q, Qt::NoModifier, 6},    {Qt::Key_I, Qt::NoModifier, 6}, {Qt::Key_Q, Qt::ShiftModifier, 6},
        {Qt::Key_W, Qt::NoModifier, 4},    {Qt::Key_O, Qt::NoModifier, 4}, {Qt::Key_W, Qt::ShiftModifier, 4},
    };
    for (const Case& c : cases) {
        // Loaded afresh for each case, since a trim changes the project.
        load(projectWithClips({10, 20}));
        model->store().setPlayhead(4);
        EXPECT_TRUE(press(c.key, c.modifiers)) << c.key;
        EXPECT_DOUBLE_EQ(model->store().project().videoClips.first().timelineRange.duration, c.firstClipLength)
            << c.key;
    }
}

TEST_F(EditorKeyMonitorTest, NTogglesSnappingAndShiftZZoomsToFitWhileZAlonePasses)
{
    // Reads the starting state instead of assuming it, so the test holds whichever way snapping
    // begins.
    const bool snapping = model->store().snappingEnabled();
    EXPECT_TRUE(press(Qt::Key_N));
    EXPECT_EQ(model->store().snappingEnabled(), !snapping);
    EXPECT_EQ(model->banner(), snapping ? QStringLiteral("Snapping off") : QStringLiteral("Snapping on"));

    model->store().setZoom(500);
    EXPECT_FALSE(press(Qt::Key_Z));
    EXPECT_EQ(model->store().zoom(), 500);
    EXPECT_TRUE(press(Qt::Key_Z, Qt::ShiftModifier));
    EXPECT_NE(model->store().zoom(), 500);
}

TEST_F(EditorKeyMonitorTest, DeleteKeysRemoveTheSelectionAndAreSwallowedEvenWithNothingSelected)
{
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        load(projectWithClips({10, 20}));
        model->store().setSelection(Selection::videoClip(model->store().project().videoClips.first().id));
        EXPECT_TRUE(press(key));
        EXPECT_EQ(model->store().project().videoClips.size(), 1);
        model->store().setSelection(Selection());
        // With nothing selected the key is still taken, but no clip may go: the count stays at 1.
        EXPECT_TRUE(press(key));
        EXPECT_EQ(model->store().project().videoClips.size(), 1);
    }
}

TEST_F(EditorKeyMonitorTest, EscapeEmptiesTheSelection)
{
    const Project project = model->store().project();
    model->store().setSelection(Selection::videoClip(project.videoClips[0].id));
    // The single selection and the multiple selection are stored apart, and Escape has to empty
    // both.
    model->store().setMultiSelection({Selection::videoClip(project.videoClips[1].id)});
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_TRUE(model->store().selection().isNone());
    EXPECT_TRUE(model->store().multiSelection().isEmpty());
}

TEST_F(EditorKeyMonitorTest, LettersFollowTheCharacterTypedOtherKeysTheKeyItself)
{
    // The J key of a layout where it types "k": stop, not shuttle.
    model->seek(20);
    EXPECT_TRUE(press(Qt::Key_J, Qt::NoModifier, QStringLiteral("k")));
    EXPECT_EQ(player->pauses, 1);
    EXPECT_DOUBLE_EQ(playhead(), 20);
    // An arrow produces no character.
    EXPECT_TRUE(press(Qt::Key_Right, Qt::NoModifier, QString("")));
    EXPECT_DOUBLE_EQ(playhead(), 20 + 1.0 / 30);
    // An unknown key passes.
    EXPECT_FALSE(press(Qt::Key_X));
    EXPECT_FALSE(press(Qt::Key_F5));
}

TEST_F(EditorKeyMonitorTest, KeysWithCtrlAltOrMetaPassUntouched)
{
    model->seek(20);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    } cases[] = {
        {Qt::Key_Z, Qt::ControlModifier, "\x1a"},
        {Qt::Key_K, Qt::AltModifier, "k"},
        {Qt::Key_Space, Qt::ControlModifier, " "},
        {Qt::Key_J, Qt::MetaModifier, "j"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, ""},
    };
    for (const auto& c : cases) {
        // Each event carries the text or key of a real command, so only the modifier can be the
        // reason it is refused. In the last case Shift alone would be allowed, but Ctrl beside it
        // is enough to refuse.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
        EXPECT_FALSE(window->keyMonitor()->handleEditorKey(event)) << c.key;
    }
    // Through the window, Ctrl+Space reaches the focused widget.
    EXPECT_FALSE(press(Qt::Key_Space, Qt::ControlModifier));
    EXPECT_DOUBLE_EQ(playhead(), 20);
    EXPECT_EQ(player->pauses + player->toggles, 0);
}

TEST_F(EditorKeyMonitorTest, TheLiveWorkspaceGetsEveryKey)
{
    // The recorder sits in the studio workspace, which this hides, but QTest hands a key straight
    // to the widget it is given, so press() still works.
    model->setWorkspace(Workspace::live);
    model->seek(20);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_J, Qt::Key_L, Qt::Key_Q, Qt::Key_N, Qt::Key_Left, Qt::Key_Down,
                        Qt::Key_Home, Qt::Key_Backspace, Qt::Key_Escape})
        EXPECT_FALSE(press(key)) << key;
    EXPECT_DOUBLE_EQ(playhead(), 20);
    EXPECT_EQ(player->toggles, 0);
}

TEST_F(EditorKeyMonitorTest, TypingInATextFieldTypesTheLetter)
{
    model->seek(20);
    auto* field = new QLineEdit(root().studioWorkspace());
    field->show();
    field->setFocus();
    // J, Space and L are all editor commands, and so is Backspace; here they must only edit the
    // text.
    QTest::keyClicks(field, QStringLiteral("j l"));
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("j "));
    EXPECT_DOUBLE_EQ(playhead(), 20);
    EXPECT_EQ(player->toggles, 0);

    // The project name being edited is such a field too.
    bar().nameField()->beginEditing();
    QTest::keyClick(bar().nameField()->editor(), Qt::Key_J);
    EXPECT_DOUBLE_EQ(playhead(), 20);
}

TEST_F(EditorKeyMonitorTest, NoKeyActsWhileASheetOrADialogIsUp)
{
    model->seek(20);
    model->setShowsShortcuts(true);
    ASSERT_NE(root().shortcutsSheet(), nullptr);
    QApplication::setActiveWindow(root().shortcutsSheet());
    EXPECT_FALSE(press(Qt::Key_J));
    EXPECT_FALSE(press(Qt::Key_Space));
    EXPECT_DOUBLE_EQ(playhead(), 20);

    // Esc closes the sheet and reaches no editor command.
    model->store().setSelection(Selection::videoClip(model->store().project().videoClips[0].id));
    // Sent to the sheet itself, not to the recorder. The selection made above would be emptied if
    // Escape also reached the editor.
    QTest::keyClick(root().shortcutsSheet(), Qt::Key_Escape);
    EXPECT_FALSE(model->showsShortcuts());
    EXPECT_FALSE(model->store().selection().isNone());

    // A modal dialog, such as an open or save panel.
    QDialog panel(window.get());
    panel.setModal(true);
    panel.show();
    EXPECT_FALSE(press(Qt::Key_L));
    EXPECT_DOUBLE_EQ(playhead(), 20);
    panel.hide();

    // A dialog over the window that is not modal still counts as a sheet on it.
    QDialog sheet(window.get());
    sheet.show();
    // Makes the main window active again, so that the refusal below comes from the open dialog and
    // not from the window being inactive.
    QApplication::setActiveWindow(window.get());
    EXPECT_FALSE(press(Qt::Key_L));
    sheet.hide();
    EXPECT_TRUE(press(Qt::Key_L));
}

TEST_F(EditorKeyMonitorTest, KeysTypedIntoAnotherWindowOfTheProgramAreThatWindowsOwn)
{
    // The settings window is a window of its own, beside the main window.
    model->seek(20);
    // The Qt::Window flag makes this a top-level window in spite of its parent.
    QWidget settings(window.get(), Qt::Window);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    QApplication::setActiveWindow(&settings);
    EXPECT_FALSE(press(Qt::Key_Space));
    EXPECT_FALSE(press(Qt::Key_J));
    EXPECT_DOUBLE_EQ(playhead(), 20);
    // The settings window is still open here. Unlike a dialog it does not block the keys; what
    // counts is which window is active.
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(press(Qt::Key_L));
}

} // namespace
} // namespace olvo
