// The scene canvas editor as a widget: real pointer events, its context
// menu and the chrome it draws over a preview.
#include "live/sheets/SceneCanvasEditor.h"

#include "engine/Theme.h"
#include "streaming/scenes/SceneEngine.h"
#include "live/sheets/SheetsTestSupport.h"
#include "support/Screenshot.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace olvo {
namespace {

using Kind = LiveSource::Kind;

LiveSource source(const QString& name, LiveBox frame, Kind kind = Kind::color)
{
    return test::sheetSource(name, frame, kind);
}

// Flattens the menu into a list, separators included, so one comparison checks wording, order and
// grouping. A submenu appears as its title; its entries need a call of their own.
QStringList entries(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// Matches the whole text, so the "…" in "Properties…" counts. The first match wins, and a missing
// entry records a failure before null is returned.
QAction* entry(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
}

class SceneCanvasEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::freshSheetSettings();
        test::studioLook();
        engine = std::make_unique<SceneEngine>();
        camera = source("Camera", {0.05, 0.1, 0.5, 0.6}, Kind::camera);
        chat = source("Chat", {0.6, 0.55, 0.35, 0.35}, Kind::chat);
        title = source("Title", {0.62, 0.08, 0.3, 0.15}, Kind::text);
        SceneCollection collection;
        // Index 0 is the front of the stack: bringing the camera forward moves it from 1 to 0. The
        // three boxes, given as fractions of the canvas, do not overlap, so a press inside one can
        // hit no other.
        collection.scenes.append(LiveScene {QUuid::createUuid(), QStringLiteral("Scene"), {title, camera, chat}});
        collection.activeSceneID = collection.scenes.first().id;
        engine->setCollection(collection);
    }

    QList<LiveSource> sources() const { return engine->activeScene().sources; }

    std::unique_ptr<SceneEngine> engine;
    // Copies from before the scene was handed to the engine. Edits change the engine's sources, so
    // these keep the original ids and frames to compare with.
    LiveSource camera, chat, title;
    QList<QUuid> opened;
};

TEST_F(SceneCanvasEditorTest, ContextMenuFollowsTheSelection)
{
    SceneCanvasEditor editor(*engine, LiveFormat::horizontal, [this](const QUuid& id) { opened.append(id); });
    {
        QMenu menu;
        editor.populateContextMenu(menu);
        EXPECT_EQ(entries(menu), QStringList {"Click a source to select it"});
    }

    // The menu is built from the engine's selection, so no pointer event is needed to choose its
    // target.
    engine->setSelectedSourceID(camera.id);
    QMenu menu;
    editor.populateContextMenu(menu);
    EXPECT_EQ(entries(menu), (QStringList {"Properties…", "Transform", "—", "Bring forward", "Send backward", "—", "Lock",
                                           "Hide", "Copy", "Paste", "Duplicate", "Remove"}));
    EXPECT_FALSE(entry(menu, "Paste")->isEnabled()) << "nothing copied";
    EXPECT_EQ(entries(*entry(menu, "Transform")->menu()), (QStringList {"Fit to canvas", "Fill canvas", "Centre"}));

    entry(menu, "Properties…")->trigger();
    EXPECT_EQ(opened, QList<QUuid> {camera.id});
    entry(menu, "Bring forward")->trigger();
    EXPECT_EQ(sources()[0].id, camera.id);
    entry(*entry(menu, "Transform")->menu(), "Fill canvas")->trigger();
    EXPECT_EQ(sources()[0].frame, LiveBox::fullCanvas());
    entry(menu, "Lock")->trigger();
    EXPECT_TRUE(sources()[0].isLocked);
    // Copied while the camera is still visible and before the hiding below; being locked does not
    // prevent copying.
    entry(menu, "Copy")->trigger();
    entry(menu, "Hide")->trigger();
    EXPECT_FALSE(sources()[0].isVisible);

    // Entries are fixed when the menu is filled, so a new menu is needed to see "Unlock" and the
    // enabled "Paste".
    QMenu again;
    editor.populateContextMenu(again);
    EXPECT_TRUE(entry(again, "Unlock")) << "a locked source offers Unlock";
    EXPECT_TRUE(entry(again, "Paste")->isEnabled());
    // The copy lands at the front with the same name but a new id, so the list grows from 3 to 4.
    entry(again, "Paste")->trigger();
    EXPECT_EQ(sources().size(), 4);
    EXPECT_EQ(sources()[0].name, QStringLiteral("Camera"));
    EXPECT_NE(sources()[0].id, camera.id);
    // Selects the pasted copy explicitly, so that "Remove" takes it and leaves the original
    // camera.
    engine->setSelectedSourceID(sources()[0].id);
    QMenu third;
    editor.populateContextMenu(third);
    entry(third, "Remove")->trigger();
    EXPECT_EQ(sources().size(), 3) << "removed without confirmation";
}

TEST_F(SceneCanvasEditorTest, TheHideEntryNamesTheFormatOnlyInTheDualFormat)
{
    // The second argument turns on the dual format, in which a source can be hidden in one picture
    // and shown in the other. The coroutine must finish before the menus are filled, as their
    // wording depends on the layout.
    QCoro::waitFor(engine->applyLayout(StageLayout {LiveFormat::horizontal, true, {1280, 720}, {720, 1280}}));
    engine->setSelectedSourceID(title.id);
    SceneCanvasEditor horizontal(*engine, LiveFormat::horizontal, {});
    SceneCanvasEditor vertical(*engine, LiveFormat::vertical, {});
    QMenu a, b;
    horizontal.populateContextMenu(a);
    vertical.populateContextMenu(b);
    EXPECT_TRUE(entry(a, "Hide in 16:9"));
    EXPECT_TRUE(entry(b, "Hide in 9:16"));
    entry(b, "Hide in 9:16")->trigger();
    EXPECT_EQ(sources()[0].verticalVisible, false);
    EXPECT_TRUE(sources()[0].isVisible) << "hidden in that format only";
}

TEST_F(SceneCanvasEditorTest, PointerDragsMoveTheSourceAndDoubleClicksOpenIt)
{
    SceneCanvasEditor editor(*engine, LiveFormat::horizontal, [this](const QUuid& id) { opened.append(id); });
    editor.resize(640, 360);
    editor.show();

    // The camera's box spans 32…352 × 36…252.
    QTest::mousePress(&editor, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(engine->selectedSourceID(), camera.id);
    // A move of 64 on a canvas 640 wide is 0.1, so x goes from 0.05 to 0.15. The pointer stays at
    // the same height, and y must be exactly unchanged.
    QTest::mouseMove(&editor, QPoint(264, 150));
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, QPoint(264, 150));
    EXPECT_NEAR(sources()[1].frame.x, 0.15, 1e-9);
    EXPECT_EQ(sources()[1].frame.y, camera.frame.y);

    // After the drag the camera spans 96…416, so this point still lies inside it. Two clicks in
    // the same place open the source once, not once per click.
    QTest::mouseClick(&editor, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseClick(&editor, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(opened, QList<QUuid> {camera.id});
}

TEST_F(SceneCanvasEditorTest, DrawsHoverChatBadgeSelectionAndGuides)
{
    QWidget stage;
    stage.resize(640, 360);
    stage.setAutoFillBackground(true);
    QPalette palette = stage.palette();
    // A known colour behind the editor, which lets the pixel checks below tell drawn chrome from
    // bare background.
    palette.setColor(QPalette::Window, QColor(40, 44, 52));
    stage.setPalette(palette);
    SceneCanvasEditor editor(*engine, LiveFormat::horizontal, {}, &stage);
    editor.resize(stage.size());
    stage.show();

    // Select the title (its centre at x 492.8) and drag it so that its centre
    // comes 2 points from the centre line, where it snaps.
    const QPoint press(500, 30);
    QTest::mousePress(&editor, Qt::LeftButton, {}, press);
    // The centre goes to 492.8 - 171 = 321.8, which is 1.8 from the centre line at 320, near
    // enough to snap. The press at (500, 30) is just inside the title, whose top edge is at 28.8.
    QTest::mouseMove(&editor, press + QPoint(-171, 0));
    ASSERT_TRUE(editor.interaction().guides().x);
    EXPECT_EQ(*editor.interaction().guides().x, 0.5);
    // Taken while the button is still down, because the guide belongs to the drag in progress.
    const QImage picture = stage.grab().toImage();
    test::saveScreenshot(stage, QStringLiteral("live-scene-canvas-editor"));
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, press + QPoint(-171, 0));

    // 0.5 of 640 is 320, the border between two pixel columns, so the line may fall on either
    // side. At y 200 the title, which ends near 83, is out of the way.
    EXPECT_TRUE(picture.pixelColor(319, 200).rgb() == Theme::yellow().rgb()
                || picture.pixelColor(320, 200).rgb() == Theme::yellow().rgb())
        << "the guide at x 0.5";
    // Read after the release, so this is the snapped position: 192 wide around 320, from 224 to
    // 416.
    const QRectF box = editor.interaction().box(sources()[0]);
    // Lines are drawn smoothly: look for the colour among the pixels the line crosses.
    const auto near = [&](int x, int y0, const QColor& colour) {
        for (int y = y0 - 1; y <= y0 + 2; ++y) {
            const QColor seen = picture.pixelColor(x, y);
            if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green())
                    + std::abs(seen.blue() - colour.blue()) < 40)
                return true;
        }
        return false;
    };
    // Measured 40 to the right of the centre, because the yellow guide runs through the centre
    // itself.
    EXPECT_TRUE(near(int(box.center().x()) + 40, int(box.top()), Theme::accent())) << "the selection frame";
    EXPECT_TRUE(near(int(box.right()) - 1, int(box.bottom()) - 1, Qt::white)) << "a handle";
    EXPECT_TRUE(near(int(box.left()) + 2, int(box.top()) - 10, Theme::accent())) << "the name tag above the box";
    // The chat was not moved, so the fixture's copy still gives its box: the left edge is at 384
    // and the middle at about 261. Either a colour close to the outline's or any pixel that
    // differs from the background passes.
    const QRectF chatBox = editor.interaction().box(chat);
    EXPECT_TRUE(near(int(chatBox.left()) + 1, int(chatBox.center().y()) - 1, QColor(115, 140, 200)) ||
                picture.pixelColor(int(chatBox.left()), int(chatBox.center().y())) != QColor(40, 44, 52))
        << "the chat badge's outline";
}

} // namespace
} // namespace olvo
