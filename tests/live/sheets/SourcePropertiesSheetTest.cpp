// The source properties sheet: its cards for each kind, the position rows
// in one and both formats, the removed state, and what each kind's controls
// write into the scene (without a mixer; the program output is checked in
// SourcePropertiesOutputTest).
#include "live/sheets/SourcePropertiesSheet.h"

#include "live/sheets/SheetLook.h"
#include "live/sheets/SourceKindSection.h"
#include "live/sheets/SourceSheetFixture.h"
#include "support/Screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Kind = LiveSource::Kind;

// Runs the sheet against an engine without mixers. The tests work the controls and read the scene
// back through stored(), and they change the scene directly to see the sheet follow.
class SourcePropertiesSheetTest : public ::testing::Test, protected test::SourceSheetFixture {
protected:
    void SetUp() override
    {
        test::freshSheetSettings();
        test::studioLook();
        makeServices();
    }

    // A source of `kind` as the only source of the active scene.
    LiveSource only(Kind kind, const QString& name = QStringLiteral("Thing"))
    {
        // The returned source is the copy made before it entered the scene. It is good for its id
        // and starting values, while later edits have to be read with stored().
        LiveSource source = test::sheetSource(name, {0.1, 0.1, 0.4, 0.3}, kind);
        showScene({source});
        return source;
    }

    template <typename T>
    static T* child(QWidget& sheet, const char* name)
    {
        // Takes the sheet as an argument because several tests open more than one sheet on the
        // same fixture.
        T* found = sheet.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    static QStringList entries(const QComboBox& combo)
    {
        QStringList texts;
        for (int i = 0; i < combo.count(); ++i)
            texts.append(combo.itemText(i));
        return texts;
    }

    // Running the event loop after the choice lets queued refreshes of the card finish, so the
    // entries and the current index can be checked straight away.
    static void pick(QComboBox& combo, int index)
    {
        combo.setCurrentIndex(index);
        emit combo.activated(index);
        QCoreApplication::processEvents();
    }

    static QPushButton* buttonTitled(QWidget& sheet, const QString& title)
    {
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            if (button->text() == title && button->isVisibleTo(&sheet))
                return button;
        ADD_FAILURE() << "no button " << title.toStdString();
        return nullptr;
    }
};

TEST_F(SourcePropertiesSheetTest, EachKindHasItsCardAndOnlyPicturesHaveTheFitCard)
{
    struct Case {
        Kind kind;
        const char* label;
        bool fit;
        const char* screenshot;
    } cases[] = {
        {Kind::camera, "Camera", true, "live-source-sheet-camera"},
        {Kind::display, "Display", true, nullptr},
        {Kind::window, "Window", true, "live-source-sheet-window"},
        {Kind::image, "Image", true, "live-source-sheet-image"},
        {Kind::text, "Text", false, "live-source-sheet-text"},
        {Kind::color, "Colour", false, "live-source-sheet-colour"},
        {Kind::chat, "Chat", false, "live-source-sheet-chat"},
        {Kind::faceEffects, "Face effects", false, nullptr},
    };
    // The lists are filled before the sheets open, so the window and camera cards have an entry to
    // show in their screenshots.
    windows = {{42, QStringLiteral("Notes"), QStringLiteral("Editor")}};
    cameras->devices = {{QStringLiteral("usb-cam"), QStringLiteral("Desk camera"), QStringLiteral("/dev/video0")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LiveSource source = only(c.kind);
        auto sheet = openSheet(source.id);
        EXPECT_EQ(SourcePropertiesSheet::kindLabel(c.kind), QString::fromUtf8(c.label));
        EXPECT_EQ(sheet->nameText()->text(), "Thing");
        EXPECT_EQ(sheet->kindText()->text(), QString::fromUtf8(c.label).toUpper());
        ASSERT_TRUE(sheet->kindSection());
        QStringList titles;
        // Only labels that would be visible in the sheet count, so a card that exists but is
        // hidden does not pass as shown.
        for (QLabel* label : sheet->findChildren<QLabel*>())
            if (label->isVisibleTo(sheet.get()))
                titles.append(label->text());
        EXPECT_TRUE(titles.contains(QString::fromUtf8(c.label).toUpper()));
        // For kinds without a picture the fit card is absent, not merely hidden, so fitCard() has
        // to be checked for null before it is used.
        EXPECT_EQ(sheet->fitCard() != nullptr, c.fit);
        for (const char* common : {"NAME", "CORNERS", "POSITION"})
            EXPECT_TRUE(titles.contains(QString::fromLatin1(common))) << common;
        if (c.fit) {
            QStringList segments;
            for (QAbstractButton* button : sheet->fitButtons())
                segments.append(button->text());
            // The order is part of the contract: other tests choose the buttons by index, with 1
            // for the whole picture and 2 for stretch.
            EXPECT_EQ(segments, QStringList({"Fill (crop)", "Fit (whole picture)", "Stretch"}));
        }
        if (c.screenshot)
            test::saveScreenshot(*sheet, QString::fromLatin1(c.screenshot));
    }
}

TEST_F(SourcePropertiesSheetTest, PositionRowsFollowTheFormatsProduced)
{
    const LiveSource source = only(Kind::color);
    auto sheet = openSheet(source.id);

    // One horizontal output: no note, one "Visible" editing isVisible.
    ASSERT_EQ(sheet->visibilityToggles().size(), 1);
    EXPECT_EQ(sheet->visibilityToggles()[0]->text(), "Visible");
    EXPECT_FALSE(sheet->positionNote()->isVisibleTo(sheet.get()));
    sheet->visibilityToggles()[0]->click();
    EXPECT_FALSE(stored(source.id).isVisible);
    // The vertical value is optional, and this checks that it is still unset, so the horizontal
    // toggle has not written it.
    EXPECT_FALSE(stored(source.id).verticalVisible);
    sheet->visibilityToggles()[0]->click();
    EXPECT_TRUE(stored(source.id).isVisible);

    // One vertical output: the one toggle edits verticalVisible.
    QCoro::waitFor(engine->applyLayout({LiveFormat::vertical, false, {1280, 720}, {720, 1280}}));
    ASSERT_EQ(sheet->visibilityToggles().size(), 1);
    EXPECT_EQ(sheet->visibilityToggles()[0]->text(), "Visible");
    sheet->visibilityToggles()[0]->click();
    // Compares with false and does not just test for "not true", because an unset value would mean
    // something else: follow the horizontal one.
    EXPECT_EQ(stored(source.id).verticalVisible, false);
    EXPECT_TRUE(stored(source.id).isVisible);

    // Both: two toggles; the vertical one shows the horizontal value until
    // it is set.
    LiveSource reset = stored(source.id);
    // Puts the source back to "vertical not set" with the horizontal value off. The second toggle
    // must then show off, taken from isVisible.
    reset.verticalVisible.reset();
    reset.isVisible = false;
    engine->updateSource(reset, false);
    QCoro::waitFor(engine->applyLayout({LiveFormat::horizontal, true, {1280, 720}, {720, 1280}}));
    // The toggles are fetched again after the layout change, because the number of rows depends on
    // the formats produced.
    const QList<QCheckBox*> toggles = sheet->visibilityToggles();
    ASSERT_EQ(toggles.size(), 2);
    EXPECT_EQ(toggles[0]->text(), "Visible in 16:9");
    EXPECT_EQ(toggles[1]->text(), "Visible in 9:16");
    EXPECT_FALSE(toggles[1]->isChecked());
    // The click turns the inherited off into a stored on. From here the two formats differ, and
    // isVisible must stay false.
    toggles[1]->click();
    EXPECT_EQ(stored(source.id).verticalVisible, true);
    EXPECT_FALSE(stored(source.id).isVisible);
    EXPECT_TRUE(sheet->positionNote()->isVisibleTo(sheet.get()));
    engine->setFocusFormat(LiveFormat::horizontal);
    EXPECT_EQ(sheet->positionNote()->text(),
              "Fit, fill and centre apply to the 16:9 view — click a source in the other view to switch.");
    engine->setFocusFormat(LiveFormat::vertical);
    EXPECT_EQ(sheet->positionNote()->text(),
              "Fit, fill and centre apply to the 9:16 view — click a source in the other view to switch.");
    QCoreApplication::processEvents();
    test::saveScreenshot(*sheet, QStringLiteral("live-source-sheet-dual"));

    // Fill canvas acts on the focus format's box.
    sheet->positionButtons()[1]->click();
    // The focus was last set to vertical, so only the vertical box fills the canvas and the
    // horizontal one keeps its starting values.
    EXPECT_EQ(stored(source.id).verticalFrame, LiveBox::fullCanvas());
    EXPECT_EQ(stored(source.id).frame, (LiveBox {0.1, 0.1, 0.4, 0.3}));
    sheet->lockedToggle()->click();
    EXPECT_TRUE(stored(source.id).isLocked);
}

TEST_F(SourcePropertiesSheetTest, NameCornersAndFitWriteAtOnce)
{
    // Starts with an empty name so that the typed characters make up the whole of it.
    LiveSource source = only(Kind::image, QString());
    // The label cuts the fraction off and does not round: 37.9 shows as 37, not 38.
    source.cornerRadius = 37.9;
    engine->updateSource(source, false);
    auto sheet = openSheet(source.id);
    EXPECT_EQ(sheet->cornerValue()->text(), "37");

    QTest::keyClicks(sheet->nameField(), QStringLiteral("Logo"));
    // Checked without leaving the field or pressing Return, since each key press must reach the
    // scene at once.
    EXPECT_EQ(stored(source.id).name, "Logo");
    EXPECT_EQ(sheet->nameText()->text(), "Logo");
    QTest::keyClick(sheet->nameField(), Qt::Key_Backspace);
    EXPECT_EQ(stored(source.id).name, "Log");

    sheet->cornerSlider()->setValue(sheet->cornerSlider()->maximum());
    EXPECT_EQ(stored(source.id).cornerRadius, 120);
    EXPECT_EQ(sheet->cornerValue()->text(), "120");

    sheet->fitButtons()[2]->click();
    EXPECT_EQ(stored(source.id).fit, LiveSource::Fit::stretch);
    EXPECT_TRUE(sheet->fitButtons()[2]->isChecked());
}

TEST_F(SourcePropertiesSheetTest, AGoneSourceShowsTheRemovedStateAndComesBackWithItsScene)
{
    const LiveSource source = only(Kind::text);
    auto sheet = openSheet(source.id);
    // The ids are copied before anything is activated. The fixture's scene comes first and a
    // second one without this source follows it.
    const QUuid main = engine->collection().scenes[0].id;
    const QUuid other = engine->collection().scenes[1].id;

    // Another scene becoming active, while the source still exists there.
    engine->activateScene(other);
    // The sheet looks for its source in the active scene only, so switching scenes has the same
    // effect as removal although the source still exists.
    EXPECT_TRUE(sheet->removedText()->isVisible());
    EXPECT_EQ(sheet->removedText()->text(), "This source was removed.");
    EXPECT_EQ(sheet->nameText()->text(), "Source");
    EXPECT_EQ(sheet->kindText()->text(), "");
    test::saveScreenshot(*sheet, QStringLiteral("live-source-sheet-removed"));

    // The removed state is not final: once the scene is active again, the same open sheet finds
    // its source and shows its cards.
    engine->activateScene(main);
    EXPECT_FALSE(sheet->removedText()->isVisible());
    EXPECT_EQ(sheet->nameText()->text(), "Thing");

    // Removed: the colour binding reads white and writes nothing.
    engine->removeSource(source.id);
    EXPECT_TRUE(sheet->removedText()->isVisible());
    // The context is built directly on the removed id because the sheet no longer offers controls
    // that could try these writes.
    SourceSheetContext context(*engine, *live, source.id, options());
    EXPECT_EQ(context.colour(&LiveSource::textColorHex), QColor(Qt::white));
    // Both writes are compared with this one snapshot. A write to a source that is gone must be
    // dropped silently, neither failing nor adding a source.
    const SceneCollection before = engine->collection();
    context.writeColour(&LiveSource::textColorHex, Qt::red);
    context.write(&LiveSource::name, QStringLiteral("ghost"), false);
    EXPECT_EQ(engine->collection(), before);
    sheet->doneButton()->click();
    EXPECT_FALSE(sheet->isVisible());
}

// Without a camera the picker says so rather than staying blank.
TEST_F(SourcePropertiesSheetTest, TheCameraPickerSaysWhenNoCameraIsConnected)
{
    cameras->devices = {};
    LiveSource camera = test::sheetSource(QStringLiteral("Camera"), LiveBox::fullCanvas(), Kind::camera);
    showScene({camera});
    auto sheet = openSheet(camera.id);
    auto* picker = child<QComboBox>(*sheet, "cameraPicker");
    // An empty list alone would leave a blank box, so the message is a placeholder and not an
    // entry, which keeps it from being chosen as a camera.
    EXPECT_EQ(picker->count(), 0);
    EXPECT_EQ(picker->placeholderText(), "No camera connected");
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_EQ(picker->currentText(), QString());

    cameras->devices = {{QStringLiteral("usb-a"), QStringLiteral("Desk camera"), QStringLiteral("/dev/video0")}};
    // A second sheet is opened after the camera list changes, so the check covers what a freshly
    // built card shows: the placeholder is gone and the picker can be used.
    auto again = openSheet(camera.id);
    auto* found = child<QComboBox>(*again, "cameraPicker");
    EXPECT_TRUE(found->isEnabled());
    EXPECT_EQ(found->placeholderText(), QString());
    EXPECT_EQ(entries(*found), QStringList({"Desk camera"}));
}

TEST_F(SourcePropertiesSheetTest, ChoosingACameraRenamesTheSourceAndADisplayDoesNot)
{
    cameras->devices = {{QStringLiteral("usb-a"), QStringLiteral("Desk camera"), QStringLiteral("/dev/video0")},
                        {QStringLiteral("usb-b"), QStringLiteral("Room camera"), QStringLiteral("/dev/video2")}};
    displays = {{1, QStringLiteral("Main display (1920×1080)")}, {2, QStringLiteral("Display 2 (1280×1024)")}};
    LiveSource camera = test::sheetSource(QStringLiteral("Camera"), LiveBox::fullCanvas(), Kind::camera);
    LiveSource display = test::sheetSource(QStringLiteral("Screen"), LiveBox::fullCanvas(), Kind::display);
    showScene({camera, display});

    auto cameraSheet = openSheet(camera.id);
    auto* cameraPicker = child<QComboBox>(*cameraSheet, "cameraPicker");
    EXPECT_EQ(entries(*cameraPicker), QStringList({"Desk camera", "Room camera"}));
    // The source has no device id yet, so the picker must not present the first camera as if it
    // had been chosen.
    EXPECT_EQ(cameraPicker->currentIndex(), -1) << "no stored choice marks no entry";
    pick(*cameraPicker, 1);
    EXPECT_EQ(stored(camera.id).deviceID, "usb-b");
    // A camera choice writes two things, the device id and the camera's title as the source's
    // name. The display below writes only its id and stays "Screen".
    EXPECT_EQ(stored(camera.id).name, "Room camera");
    EXPECT_EQ(cameraPicker->currentIndex(), 1);
    child<QCheckBox>(*cameraSheet, "mirrorToggle")->click();
    EXPECT_TRUE(stored(camera.id).mirrored);

    auto displaySheet = openSheet(display.id);
    auto* displayPicker = child<QComboBox>(*displaySheet, "displayPicker");
    EXPECT_EQ(entries(*displayPicker), QStringList({"Main display (1920×1080)", "Display 2 (1280×1024)"}));
    EXPECT_EQ(displayPicker->currentIndex(), -1);
    pick(*displayPicker, 1);
    EXPECT_EQ(stored(display.id).displayID, 2u);
    EXPECT_EQ(stored(display.id).name, "Screen");
}

TEST_F(SourcePropertiesSheetTest, AClosedWindowKeepsItsEntryAndChoosingItChangesNothing)
{
    windows = {{7, QStringLiteral("Inbox"), QStringLiteral("Mail")}, {9, QStringLiteral("Scratch"), QString()}};
    struct Case {
        std::optional<QString> title;
        const char* entry;
    } cases[] = {{QStringLiteral("Old notes"), "Old notes"}, {std::nullopt, "Closed window"}};
    for (const Case& c : cases) {
        LiveSource source = test::sheetSource(QStringLiteral("Gone"), LiveBox::fullCanvas(), Kind::window);
        // Window 3 is not among the open windows 7 and 9, so the card adds an entry for it at the
        // front. It is named after the stored title or, without one, "Closed window".
        source.windowID = 3;
        source.windowTitle = c.title;
        showScene({source});
        auto sheet = openSheet(source.id);
        auto* picker = child<QComboBox>(*sheet, "windowPicker");
        EXPECT_EQ(entries(*picker), QStringList({QString::fromUtf8(c.entry), "Mail — Inbox", "Scratch"}));
        EXPECT_EQ(picker->currentIndex(), 0);
        // The comparison covers the whole collection: choosing the entry for the closed window
        // must not replace the stored id, title or name with anything.
        const SceneCollection before = engine->collection();
        pick(*picker, 0);
        EXPECT_EQ(engine->collection(), before);
    }

    // The scene of the last case is still active, so this is the source with window 3 and no
    // title.
    const QUuid id = engine->activeScene().sources[0].id;
    auto sheet = openSheet(id);
    auto* picker = child<QComboBox>(*sheet, "windowPicker");
    // With the extra entry in front, index 2 is the second open window, 9. It has no application
    // name, so its title stands alone and an empty appName is stored.
    pick(*picker, 2);
    LiveSource chosen = stored(id);
    EXPECT_EQ(chosen.windowID, 9u);
    EXPECT_EQ(chosen.windowTitle, "Scratch");
    EXPECT_EQ(chosen.appName, "");
    EXPECT_EQ(chosen.name, "Scratch");
    EXPECT_EQ(entries(*picker), QStringList({"Mail — Inbox", "Scratch"})) << "the stored window is listed now";
    // The extra entry disappeared with the last choice, so index 0 now means the first open
    // window. The same index meant the closed one a moment ago.
    pick(*picker, 0);
    EXPECT_EQ(stored(id).name, "Mail — Inbox");
    EXPECT_EQ(stored(id).appName, "Mail");
}

// Where the desktop's own picker chooses what is shared, the desktop's
// permission names what it shared before: a choice on the card forgets it,
// so that the desktop asks again, and the card says so.
TEST_F(SourcePropertiesSheetTest, ADisplayOrWindowChosenOnTheCardAsksTheDesktopAgainWhereItPicks)
{
    displays = {{1, QStringLiteral("Main display (1920×1080)")}, {2, QStringLiteral("Display 2 (1280×1024)")}};
    windows = {{7, QStringLiteral("Inbox"), QStringLiteral("Mail")}, {9, QStringLiteral("Scratch"), QString()}};
    struct Case {
        Kind kind;
        const char* picker;
        bool desktopPicks;
    } cases[] = {
        {Kind::display, "displayPicker", false},
        {Kind::display, "displayPicker", true},
        {Kind::window, "windowPicker", false},
        {Kind::window, "windowPicker", true},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.picker) + (c.desktopPicks ? " on Wayland" : " on X11");
        // Set before the sheet opens, because the card's note depends on it.
        pickedByDesktop = c.desktopPicks;
        LiveSource source = test::sheetSource(QStringLiteral("Shared"), LiveBox::fullCanvas(), c.kind);
        // Both ids and the token are filled in for each kind, so each choice really changes
        // something: display 1 becomes 2, and window 7 becomes 9.
        source.displayID = 1;
        source.windowID = 7;
        source.restoreToken = QStringLiteral("granted-before");
        showScene({source});
        auto sheet = openSheet(source.id);
        auto* note = child<QLabel>(*sheet, "desktopPickerNote");
        // The note is present in both settings with the same text; only its visibility follows who
        // does the picking.
        EXPECT_EQ(note->isVisible(), c.desktopPicks) << name;
        EXPECT_EQ(note->text(), "Your desktop asks what to share: a choice here asks it again.");
        if (c.desktopPicks && c.kind == Kind::window)
            test::saveScreenshot(*sheet, QStringLiteral("live-source-window-desktop-picker"));
        pick(*child<QComboBox>(*sheet, c.picker), 1);
        const LiveSource chosen = stored(source.id);
        EXPECT_EQ(c.kind == Kind::display ? chosen.displayID : chosen.windowID, c.kind == Kind::display ? 2u : 9u)
            << name;
        // The token must also survive where the desktop does not pick, so the X11 cases check that
        // an ordinary choice leaves it alone.
        EXPECT_EQ(chosen.restoreToken.has_value(), !c.desktopPicks) << name;
    }
}

TEST_F(SourcePropertiesSheetTest, ChoosingAnImageKeepsTheSourcesNameAndTheFilesWholeName)
{
    const LiveSource source = only(Kind::image, QStringLiteral("Poster"));
    auto sheet = openSheet(source.id);
    auto* name = child<QLabel>(*sheet, "imageName");
    EXPECT_EQ(name->text(), "No image");

    // An empty optional is the fixture's answer for a dismissed file dialog. The click must then
    // leave the source without an image name.
    imageFile.reset(); // dismissed
    child<QPushButton>(*sheet, "chooseImage")->click();
    EXPECT_FALSE(stored(source.id).imageName);

    imageFile = QStringLiteral("/pictures/photo.heic");
    child<QPushButton>(*sheet, "chooseImage")->click();
    // Only the folder is dropped from the path. The extension stays, and the source keeps the name
    // "Poster", unlike a camera, which passes its name on.
    EXPECT_EQ(stored(source.id).imageName, "photo.heic");
    EXPECT_EQ(stored(source.id).imageBookmark, LiveSource::bookmarkFor(*imageFile));
    EXPECT_EQ(stored(source.id).name, "Poster");
    EXPECT_EQ(name->text(), "photo.heic");
}

TEST_F(SourcePropertiesSheetTest, TheTextCardEditsTextSizeColoursAndTheBox)
{
    LiveSource source = only(Kind::text);
    source.frame = {0.3, 0.2, 0.2, 0.1};
    source.fontSize = 64.9;
    // Red at first, so the black that appears after switching the box off and on is plainly the
    // default and not the colour it had before.
    source.textBackgroundHex = QStringLiteral("#FF0000");
    engine->updateSource(source, false);
    auto sheet = openSheet(source.id);
    auto* size = child<QLabel>(*sheet, "sizeValue");
    EXPECT_EQ(size->text(), "64");

    // Off and on again: black, whatever it was.
    auto* box = child<QCheckBox>(*sheet, "boxToggle");
    EXPECT_TRUE(child<QPushButton>(*sheet, "boxColour")->isVisibleTo(sheet.get()));
    box->click();
    EXPECT_FALSE(stored(source.id).textBackgroundHex);
    EXPECT_FALSE(child<QPushButton>(*sheet, "boxColour")->isVisibleTo(sheet.get()));
    box->click();
    EXPECT_EQ(stored(source.id).textBackgroundHex, "#000000");
    colour = QColor(0x12, 0xAB, 0xef);
    child<QPushButton>(*sheet, "boxColour")->click();
    EXPECT_EQ(stored(source.id).textBackgroundHex, "#12ABEF");
    colour = QColor(1, 2, 3, 100); // opacity is dropped
    child<QPushButton>(*sheet, "textColour")->click();
    // Stored colours have six hex digits in upper case and no alpha, so an opacity of 100 in the
    // chosen colour leaves no trace.
    EXPECT_EQ(stored(source.id).textColorHex, "#010203");

    // Typing refits the horizontal box to the text's aspect on its canvas:
    // same height, top and centre. There is no vertical box to refit.
    auto* field = child<QPlainTextEdit>(*sheet, "textField");
    field->setFocus();
    // The cursor goes to the end so that the keys are added after "Your text" and not in front of
    // it.
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, QStringLiteral(" and more"));
    const LiveSource edited = stored(source.id);
    EXPECT_EQ(edited.text, "Your text and more");
    // The aspect is asked of the engine for the edited source, so the expected width follows the
    // font in use and no measured number is written down here.
    const std::optional<double> aspect = engine->nativeAspect(edited);
    ASSERT_TRUE(aspect);
    // Box sides are fractions of different lengths, so the aspect has to be converted. With an
    // aspect of 5, a height of 0.1 is 72 px of 720, the width is 360 px, and 360 / 1280 gives
    // 0.28125.
    const double width = 0.1 * *aspect * 720 / 1280;
    EXPECT_NEAR(edited.frame.width, width, 1e-9);
    // The box started at 0.3 with width 0.2, so its centre is 0.4 and the new width spreads evenly
    // to both sides of it.
    EXPECT_NEAR(edited.frame.midX(), 0.4, 1e-9);
    EXPECT_EQ(edited.frame.y, 0.2);
    EXPECT_EQ(edited.frame.height, 0.1);
    EXPECT_FALSE(edited.verticalFrame);

    // With a vertical box, both are refitted, each on its own canvas.
    LiveSource dual = edited;
    dual.verticalFrame = LiveBox {0.1, 0.5, 0.5, 0.05};
    engine->updateSource(dual, false);
    // One more character is enough to change the aspect, which makes the sheet refit both boxes
    // from the same text.
    QTest::keyClick(field, Qt::Key_Exclam);
    const LiveSource both = stored(source.id);
    const double a = *engine->nativeAspect(both);
    EXPECT_NEAR(both.frame.width, 0.1 * a * 720 / 1280, 1e-9);
    // On the 720 × 1280 canvas the factor is turned round. With an aspect of 5, a height of 0.05
    // is 64 px and the width 320 px, or about 0.444. The centre stays at 0.1 + 0.25 = 0.35.
    EXPECT_NEAR(both.verticalFrame->width, 0.05 * a * 1280 / 720, 1e-9);
    EXPECT_NEAR(both.verticalFrame->midX(), 0.35, 1e-9);

    // The size changes the text on the canvas: the boxes grow with it,
    // keeping their top and centre.
    auto* slider = child<QSlider>(*sheet, "sizeSlider");
    // The slider holds whole numbers, several to one unit of font size. Dividing its maximum by
    // the largest size, 220, gives that number of steps, so the test does not depend on it.
    const int steps = slider->maximum() / 220;
    slider->setValue(int(std::lround(both.fontSize * 1.5 * steps)));
    const LiveSource larger = stored(source.id);
    EXPECT_NEAR(larger.fontSize, both.fontSize * 1.5, 1.0 / steps);
    // The growth is taken from the stored sizes and not assumed to be 1.5, since the slider rounds
    // the size to its nearest step.
    const double grown = larger.fontSize / both.fontSize;
    EXPECT_NEAR(larger.frame.height, both.frame.height * grown, 1e-9);
    EXPECT_NEAR(larger.frame.width, both.frame.height * grown * *engine->nativeAspect(larger) * 720 / 1280, 1e-9);
    EXPECT_NEAR(larger.frame.midX(), 0.4, 1e-9);
    EXPECT_EQ(larger.frame.y, 0.2);
    EXPECT_NEAR(larger.verticalFrame->height, 0.05 * grown, 1e-9);

    // At the largest size the text stays on the canvas whole.
    slider->setValue(slider->maximum());
    EXPECT_EQ(stored(source.id).fontSize, 220);
    EXPECT_EQ(size->text(), "220");
    // The list holds copies of both boxes, so they stay valid although stored() returns temporary
    // sources.
    for (const LiveBox& placed : {stored(source.id).frame, *stored(source.id).verticalFrame}) {
        EXPECT_GE(placed.x, 0);
        EXPECT_GE(placed.y, 0);
        EXPECT_LE(placed.maxX(), 1 + 1e-9);
        EXPECT_LE(placed.maxY(), 1 + 1e-9);
        // Going from 64.9 to 220 would multiply the height by about 3.4, and the width with it,
        // which can push a long text over the edge. The box may be limited to fit, but it must
        // still end up higher than before the size was changed.
        EXPECT_GT(placed.height, both.frame.height);
    }
}

TEST_F(SourcePropertiesSheetTest, MessagesStayChipsPublishTheChatStyle)
{
    const LiveSource source = only(Kind::chat);
    // With the effect off, "Always" is the chosen chip even though a lifetime of 10 is stored. The
    // lifetime counts only while messages disappear.
    chatStyle.disappearEffect = false;
    chatStyle.messageLifetime = 10;
    auto sheet = openSheet(source.id);
    // The map finds a chip by its text but sorts by key, so the order on the card is kept in a
    // separate list.
    QMap<QString, QPushButton*> chips;
    QStringList order;
    for (QPushButton* chip : sheet->findChildren<QPushButton*>(QStringLiteral("messagesStayChip"))) {
        chips.insert(chip->text(), chip);
        order.append(chip->text());
    }
    ASSERT_EQ(order, QStringList({"10s", "30s", "1 min", "2 min", "Always"}));
    // Reads the property that marks a chip as chosen. It returns a list and not a single name, so
    // two marked chips, or none, would fail the comparisons.
    const auto chosen = [&] {
        QStringList on;
        for (QPushButton* chip : chips)
            if (chip->property("olvoChosen").toBool())
                on.append(chip->text());
        return on;
    };
    EXPECT_EQ(chosen(), QStringList({"Always"}));

    struct Step {
        const char* chip;
        int writes;
        bool disappear;
        double lifetime;
    } steps[] = {
        {"30s", 2, true, 30},    // the effect on, then the lifetime
        {"30s", 2, true, 30},    // pressed again: two unchanged styles
        {"Always", 1, false, 30}, // off, the lifetime kept
        {"Always", 1, false, 30},
        {"2 min", 2, true, 120},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.chip);
        const ChatWidgetStyle before = chatStyle;
        // The recorded writes are cleared before each click, so the count belongs to that step
        // alone.
        styleWrites.clear();
        chips[QString::fromLatin1(step.chip)]->click();
        EXPECT_EQ(styleWrites.size(), step.writes);
        EXPECT_EQ(chatStyle.disappearEffect, step.disappear);
        EXPECT_EQ(chatStyle.messageLifetime, step.lifetime);
        EXPECT_EQ(chosen(), QStringList({QString::fromLatin1(step.chip)}));
        // Applies to the steps that press the same chip twice. The number of writes stays the
        // same, but each one has to equal the style already in force, so a repeated press cannot
        // pass through a different state on the way.
        if (before == chatStyle) {
            for (const ChatWidgetStyle& written : styleWrites)
                EXPECT_EQ(written, before) << "a chip already chosen publishes only unchanged styles";
        }
    }
    EXPECT_EQ(chatLooks, 0);
    child<QPushButton>(*sheet, "chatLook")->click();
    EXPECT_EQ(chatLooks, 1);
}

TEST(SheetFrameTest, SheetsStartAtTheIdealSizeAndStayBetweenTheMinimumAndIt)
{
    // For a minimum of 420 × 300 the ideal size is 40 wider and 60 higher. The ideal is also the
    // upper limit, so a sheet opens at its largest size and can only be made smaller.
    const SheetFrameSizes sizes = sheetFrameSizes(420, 300);
    EXPECT_EQ(sizes.minimum, QSizeF(420, 300));
    EXPECT_EQ(sizes.ideal, QSizeF(460, 360));

    QDialog sheet;
    auto* layout = new QVBoxLayout(&sheet);
    auto* fixed = new QLabel(QStringLiteral("content"), &sheet);
    // A fixed size stops the label from growing with the sheet, so any spare room has to go around
    // it.
    fixed->setFixedSize(100, 40);
    layout->addWidget(fixed);
    sheetFrame(sheet, 420, 300);
    EXPECT_EQ(sheet.size(), QSize(460, 360));
    EXPECT_EQ(sheet.minimumSize(), QSize(420, 300));
    EXPECT_EQ(sheet.maximumSize(), QSize(460, 360));
    sheet.show();
    // Asking for a size outside the limits is not refused: the widget takes the nearest allowed
    // one, here the minimum and below the maximum.
    sheet.resize(200, 100);
    EXPECT_EQ(sheet.size(), QSize(420, 300));
    sheet.resize(900, 700);
    EXPECT_EQ(sheet.size(), QSize(460, 360));
    sheet.resize(440, 330);
    // The layout places the label again when the resize events are handled, so its position is
    // read only after the event loop has run.
    QCoreApplication::processEvents();
    EXPECT_EQ(fixed->geometry().center(), sheet.rect().center()) << "content that does not stretch is centred";
}

} // namespace
} // namespace olvo
