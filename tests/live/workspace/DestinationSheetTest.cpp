// The destination editor and the destination list sheet, with the stream
// keys in the test session's real keyring.
#include "live/workspace/DestinationEditor.h"
#include "live/workspace/DestinationListSheet.h"

#include "engine/Theme.h"
#include "streaming/control/DestinationStore.h"
#include "streaming/control/StreamKeys.h"
#include "streaming/session/LiveController.h"
#include "services/ToolRun.h"
#include "support/Screenshot.h"
#include "streaming/control/DestinationStoreTasks.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace olvo {
namespace {

using Platform = StreamDestination::Platform;

// Drives the destination editor and the list sheet through their own buttons and fields, then
// checks what the store and the keyring hold afterwards. Tests put destinations in place with
// stored(), and those about the list open it with openSheet(). Editor tests build a
// DestinationEditor on its own and listen to its signals, because the page only asks for a save or
// a deletion. List tests reach the editor through the sheet, which carries those requests out on
// the store. The helpers that read back rows and names keep the order, so comparing their lists
// also checks positions.
class DestinationSheetTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
        // Cleared before the store is built, so settings left by an earlier test cannot reach this
        // one.
        QSettings().clear();
        store = std::make_unique<DestinationStore>();
    }
    void TearDown() override
    {
        // The sheet was built on a reference to the store, so it goes before the store is emptied
        // under it.
        sheet.reset();
        // A copy of the list, since each removal in the loop changes the one in the store.
        const QList<StreamDestination> left = store->destinations();
        for (const StreamDestination& d : left)
            test::settle(store->remove(d.id));
        // The loop above reaches only what is still in the store. An id a test listed itself gets
        // its key deleted here even when its destination is long gone.
        for (const QUuid& id : keysWritten)
            deleteStreamKey(id);
    }

    // Starts from what make() gives for the platform, puts name and URL over it and stores the
    // result with the key. With std::nullopt no key is handed over: a new destination then has
    // none, while one stored earlier keeps the key it had. The returned copy carries the id that
    // finds the destination and its key again.
    StreamDestination stored(const QString& name, const QString& url, std::optional<QString> key,
                             Platform platform = Platform::custom)
    {
        StreamDestination d = StreamDestination::make(platform);
        d.name = name;
        d.url = url;
        test::settle(store->upsert(d, key));
        return d;
    }
    // With an id the sheet opens straight on that destination's editor, without one on the list.
    // Events are processed before returning, so tests can look at the rows at once.
    void openSheet(std::optional<QUuid> editing = std::nullopt)
    {
        sheet = std::make_unique<DestinationListSheet>(*store, live, editing);
        sheet->show();
        QCoreApplication::processEvents();
    }
    // Gives the state line of each row, not its name: the URL when the destination is ready, or
    // the sentence about what it needs. A destination without a name can be told apart this way
    // too.
    QStringList rowTitles() const
    {
        QStringList titles;
        for (QWidget* row : sheet->destinationRows())
            titles << row->property("stateLine").toString();
        return titles;
    }
    // The position of the first row with a checkmark, or -1 when no row has one, which cannot be
    // mistaken for a real position.
    int checkedRow() const
    {
        const QList<QWidget*> rows = sheet->destinationRows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->property("trailing").toString() == "checkmark")
                return i;
        return -1;
    }
    // Read from the store and not from the rows, so it shows what was really saved whatever the
    // sheet displays.
    QStringList storedNames() const
    {
        QStringList names;
        for (const StreamDestination& d : store->destinations())
            names << d.name;
        return names;
    }

    // The controller and the store are declared before the sheet that refers to them. Members are
    // destroyed in reverse order, so the sheet never outlives either.
    LiveController live;
    std::unique_ptr<DestinationStore> store;
    std::unique_ptr<DestinationListSheet> sheet;
    // Ids whose keys TearDown deletes directly. A test that removes destinations itself, or
    // creates one through the sheet, adds the ids here before it does so, and the keys are cleared
    // up even if the test stops halfway.
    QList<QUuid> keysWritten;
};

// One editor goes through all the cases in turn, so a message must also disappear again when the
// next text no longer calls for it.
TEST_F(DestinationSheetTest, SaveNeedsAnRtmpIngestAddressAndTheAmberMessageExplainsWhy)
{
    // Every reason Save is disabled is said under its own field: the amber
    // sentence under the server URL for an address, the amber sentence under
    // the key for a key of blanks, a plain word under an empty field.
    struct Case {
        const char* url;
        const char* key;
        bool saves;
        // The amber message and the plain word under the URL exclude each other, as do the two
        // messages under the key. Save is enabled exactly in the rows where all four are off.
        bool amber;
        bool urlNeeded;
        bool keyNeeded;
        bool blankKey;
    };
    const Case cases[] = {
        {"rtmp://live.example.com/app", "abc", true, false, false, false, false},
        {"rtmp://live.example.com/app/", "abc", true, false, false, false, false},
        {"RTMPS://live.example.com:443/rtmp", "abc", true, false, false, false, false},
        {"  rtmp://live.example.com/app  ", "  abc  ", true, false, false, false, false},
        {"https://example.com/live", "abc", false, true, false, false, false},
        {"http://example.com/live", "", false, true, false, true, false},
        {"rtmp://live.example.com/app", "", false, false, false, true, false},
        {"rtmp://live.example.com/app", "   ", false, false, false, false, true},
        {"rtmp://live.example.com/app", " \t\n", false, false, false, false, true},
        {"https://example.com/live", "   ", false, true, false, false, true},
        {"", "   ", false, false, true, false, true},
        {"   ", "   ", false, true, false, false, true},
        {"   ", "abc", false, true, false, false, false},
        {"   ", "", false, true, false, true, false},
        {"", "abc", false, false, true, false, false},
        {"", "", false, false, true, true, false},
    };
    DestinationEditor editor(StreamDestination::make(Platform::custom), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " | " + c.key);
        editor.urlField()->setText(QString::fromUtf8(c.url));
        editor.keyField()->setText(QString::fromUtf8(c.key));
        EXPECT_EQ(editor.saveButton()->isEnabled(), c.saves);
        // The editor has not been shown yet, so isVisible() would be false for every message.
        // isVisibleTo() asks whether the message would appear if the editor did.
        EXPECT_EQ(editor.invalidMessage()->isVisibleTo(&editor), c.amber);
        EXPECT_EQ(editor.urlNeeded()->isVisibleTo(&editor), c.urlNeeded);
        EXPECT_EQ(editor.keyNeeded()->isVisibleTo(&editor), c.keyNeeded);
        EXPECT_EQ(editor.blankKeyMessage()->isVisibleTo(&editor), c.blankKey);
    }
    // Each word sits under its own field.
    editor.urlField()->setText(QStringLiteral("http://example.com/live"));
    // A wrong address and an empty key bring up a message under each field, so both positions can
    // be measured in one layout.
    editor.keyField()->setText(QString());
    editor.resize(480, 560);
    editor.show();
    // The layout has to run before the positions below mean anything.
    QCoreApplication::processEvents();
    // Maps the widget's top edge into the editor's coordinates. A widget's own y() counts from its
    // parent, so widgets with different parents could not be compared by it.
    const auto top = [&](QWidget* w) { return w->mapTo(&editor, QPoint()).y(); };
    EXPECT_GT(top(editor.invalidMessage()), top(editor.urlField()));
    // Above the key field as well as below the URL field, so the message stands between the two.
    EXPECT_LT(top(editor.invalidMessage()), top(editor.keyField()));
    EXPECT_GT(top(editor.keyNeeded()), top(editor.keyField()));
    EXPECT_EQ(editor.urlNeeded()->text(), "Enter the server address to save.");
    EXPECT_EQ(editor.keyNeeded()->text(), "Enter the stream key to save.");
    EXPECT_EQ(editor.invalidText()->text(), "That isn't a valid rtmp:// or rtmps:// address.");
    test::saveScreenshot(editor, QStringLiteral("live-destination-editor"));
    // A valid address with a key of blanks: the key is blamed, under the key.
    editor.urlField()->setText(QStringLiteral("rtmp://live.example.com/app"));
    editor.keyField()->setText(QStringLiteral("   "));
    // The messages under both fields have just changed, so the layout must settle again before the
    // next measurement.
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor.invalidMessage()->isVisibleTo(&editor));
    EXPECT_GT(top(editor.blankKeyMessage()), top(editor.keyField()));
    EXPECT_EQ(editor.blankKeyText()->text(), "A stream key can't be only blanks.");
    test::saveScreenshot(editor, QStringLiteral("live-destination-editor-blank-key"));
}

TEST_F(DestinationSheetTest, ANewDestinationOpensWithItsPlatformsEndpointOrEmpty)
{
    for (Platform platform : {Platform::twitch, Platform::youtube, Platform::facebook, Platform::kick, Platform::custom}) {
        StreamDestination fresh = StreamDestination::make(platform);
        // Name and URL are emptied so that the texts checked below must come from the editor and
        // not from make().
        fresh.name.clear();
        fresh.url.clear();
        DestinationEditor editor(fresh, {});
        SCOPED_TRACE(StreamDestination::label(platform).toStdString());
        EXPECT_EQ(editor.urlField()->text(), StreamDestination::defaultIngestURL(platform));
        // Kick and Custom have no default address, so their field stays empty for the user to fill
        // in.
        EXPECT_EQ(editor.urlField()->text().isEmpty(), platform == Platform::kick || platform == Platform::custom);
        EXPECT_EQ(editor.nameField()->text(), StreamDestination::label(platform));
        EXPECT_EQ(editor.keyField()->text(), "");
        // The platforms with a default address still lack a key, and the other two lack both, so
        // none can be saved yet.
        EXPECT_FALSE(editor.saveButton()->isEnabled());
        // An address not yet typed is no mistake, so a fresh page shows no amber.
        EXPECT_FALSE(editor.invalidMessage()->isVisibleTo(&editor));
        EXPECT_FALSE(editor.deleteButton());
    }
    // Blanks are text: left as they are.
    StreamDestination blank = StreamDestination::make(Platform::twitch);
    // The platform's label and address step in only for a text that is really empty. A name of two
    // blanks is not, so it does not turn into "Twitch".
    blank.name = "  ";
    blank.url = " ";
    DestinationEditor editor(blank, {});
    EXPECT_EQ(editor.nameField()->text(), "  ");
    EXPECT_EQ(editor.urlField()->text(), " ");
}

TEST_F(DestinationSheetTest, TheKeyIsReadMaskedRevealedAndHandedOnAsTyped)
{
    StreamDestination d = stored("Main", "rtmp://127.0.0.1/live", QStringLiteral("secret-key"));
    d.twitchChannel = QStringLiteral("somechannel");
    d.youtubeVideoID = QStringLiteral("vid");
    d.format = LiveFormat::vertical;
    // Stores the changed fields without touching the key: the editor below still finds
    // "secret-key".
    test::settle(store->upsert(d, std::nullopt));

    DestinationEditor editor(d, {.canDelete = true});
    // Filled in once the keyring has answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.keyField()->text().isEmpty(); }, 60000));
    EXPECT_EQ(editor.keyField()->text(), "secret-key");
    EXPECT_EQ(editor.keyField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(editor.revealsKey());
    // The blanks on both sides must survive the reveal, the hiding and the save.
    editor.keyField()->setText(QStringLiteral(" new key "));
    editor.revealButton()->click();
    EXPECT_TRUE(editor.revealsKey());
    EXPECT_EQ(editor.keyField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(editor.keyField()->text(), " new key ");
    editor.revealButton()->click();
    EXPECT_EQ(editor.keyField()->echoMode(), QLineEdit::Password);

    QSignalSpy saved(&editor, &DestinationEditor::saveRequested);
    // A missing name does not block Save, and the page hands on the empty text instead of putting
    // the platform's label in.
    editor.nameField()->clear();
    editor.saveButton()->click();
    ASSERT_EQ(saved.count(), 1);
    // The signal carries the destination first and the key text second.
    const StreamDestination handed = saved[0][0].value<StreamDestination>();
    EXPECT_EQ(saved[0][1].toString(), " new key ");
    EXPECT_EQ(handed.name, "");
    // What the page does not show goes through unchanged.
    EXPECT_EQ(handed.twitchChannel, "somechannel");
    EXPECT_EQ(handed.youtubeVideoID, "vid");
    EXPECT_EQ(handed.format, LiveFormat::vertical);
    // The same id makes the save an update of the stored destination, not a second one.
    EXPECT_EQ(handed.id, d.id);
    // The page itself wrote nothing.
    EXPECT_EQ(readStreamKey(d.id), std::optional<QString>("secret-key"));
}

TEST_F(DestinationSheetTest, DeletingAsksWithTheNameTypedSoFar)
{
    const StreamDestination d = stored("Main", "rtmp://127.0.0.1/live", QStringLiteral("k"), Platform::kick);
    DestinationEditor editor(d, {.canDelete = true});
    editor.show();
    QSignalSpy deleted(&editor, &DestinationEditor::deleteRequested);
    // With the field empty the question falls back to the platform's label, "Kick". The stored
    // name "Main" no longer counts.
    editor.nameField()->clear();
    editor.deleteButton()->click();
    ASSERT_TRUE(editor.deleteConfirmation());
    EXPECT_EQ(editor.deleteConfirmation()->text(), "Delete Kick?");
    EXPECT_EQ(editor.deleteConfirmation()->informativeText(), "Its stream key is removed from the keyring too.");
    editor.deleteConfirmation()->button(QMessageBox::Cancel)->click();
    // Anything the closing dialog had queued is delivered first, so a late deletion would be
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(deleted.count(), 0);

    editor.nameField()->setText(QStringLiteral("Backup"));
    editor.deleteButton()->click();
    ASSERT_TRUE(editor.deleteConfirmation());
    EXPECT_EQ(editor.deleteConfirmation()->text(), "Delete Backup?");
    // Delete is looked up by its text, whereas Cancel can be asked for as a standard button.
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* button : editor.deleteConfirmation()->buttons())
        if (button->text() == "Delete")
            remove = button;
    ASSERT_TRUE(remove);
    remove->click();
    // One in total, so the cancelled question has added nothing.
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted[0][0].value<StreamDestination>().id, d.id);

    // Blocked (its output is in the running stream): no button, no dialog.
    editor.setDeleteBlocked(true);
    // The button stays on the page but is disabled, and its tooltip gives the reason.
    EXPECT_FALSE(editor.deleteButton()->isEnabled());
    EXPECT_EQ(editor.deleteButton()->toolTip(), DestinationEditor::blockedDeleteTip());
}

TEST_F(DestinationSheetTest, TheListShowsEachDestinationsStateAndTheSelection)
{
    openSheet();
    EXPECT_TRUE(sheet->destinationRows().isEmpty());
    bool hasHeader = false;
    // The header label may exist but be hidden, so only one that is visible within the sheet
    // counts.
    for (QLabel* label : sheet->findChildren<QLabel*>())
        hasHeader = hasHeader || (label->isVisibleTo(sheet.get()) && label->text() == "Your destinations");
    EXPECT_FALSE(hasHeader);
    QStringList adds;
    for (QWidget* row : sheet->addRows())
        adds << static_cast<QAbstractButton*>(row)->property("trailing").toString();
    EXPECT_EQ(sheet->addRows().size(), 5);
    test::saveScreenshot(*sheet, QStringLiteral("live-destination-sheet-empty"));

    // The sheet is already open here, so the new rows must come from the store's changes. The
    // blanks around this URL do not keep it from being ready, and the row shows them.
    const StreamDestination ready = stored("", " rtmp://127.0.0.1/live ", QStringLiteral("k"), Platform::twitch);
    const StreamDestination noKey = stored("Backup", "rtmp://127.0.0.1/backup", std::nullopt);
    // A key of blanks is written to the keyring all the same, yet the row treats it like a missing
    // one.
    const StreamDestination blankKey = stored("Blank", "rtmp://127.0.0.1/blank", QStringLiteral("   "));
    QCoreApplication::processEvents();
    ASSERT_EQ(sheet->destinationRows().size(), 3);
    // The URL exactly as stored, never the key; amber where a stream cannot go.
    EXPECT_EQ(rowTitles(), QStringList({" rtmp://127.0.0.1/live ", "Needs a URL and stream key",
                                        "Needs a URL and stream key"}));
    EXPECT_EQ(sheet->destinationRows()[0]->property("stateColour").value<QColor>(), Theme::secondaryText());
    EXPECT_EQ(sheet->destinationRows()[1]->property("stateColour").value<QColor>(), Theme::amber());
    EXPECT_EQ(checkedRow(), 2) << "the last saved is selected";

    // A selection that matches nothing checks the first.
    store->setSelectedID(QUuid::createUuid());
    QCoreApplication::processEvents();
    // The store keeps the unknown id. Only the display falls back to the first row.
    EXPECT_EQ(checkedRow(), 0);
    test::saveScreenshot(*sheet, QStringLiteral("live-destination-sheet"));

    // Tapping a row selects it, even when its editor is left unsaved.
    sheet->openRow(1);
    ASSERT_TRUE(sheet->editor());
    EXPECT_EQ(sheet->editor()->destination().id, noKey.id);
    // The typed key has to be lost on the way back, while the selection made by opening the row
    // stays.
    sheet->editor()->keyField()->setText(QStringLiteral("typed"));
    sheet->editor()->backButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->editor());
    EXPECT_EQ(checkedRow(), 1);
    EXPECT_EQ(store->selectedID(), std::optional<QUuid>(noKey.id));
    EXPECT_FALSE(readStreamKey(noKey.id)) << "going back stored the key";

    // Saving an existing one keeps its place and gives it its key.
    sheet->openRow(1);
    sheet->editor()->keyField()->setText(QStringLiteral("now-a-key"));
    sheet->editor()->saveButton()->click();
    // The page goes once the keyring has the key.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->editor(); }, 60000));
    EXPECT_EQ(storedNames(), QStringList({"", "Backup", "Blank"}));
    // The key was all that was missing, so the row changes from "Needs a URL and stream key" to
    // the URL.
    EXPECT_EQ(rowTitles()[1], "rtmp://127.0.0.1/backup");
    EXPECT_EQ(readStreamKey(noKey.id), std::optional<QString>("now-a-key"));
    Q_UNUSED(ready);
    Q_UNUSED(blankKey);
}

TEST_F(DestinationSheetTest, AddingDeletingAndOpeningOnADestination)
{
    const StreamDestination a = stored("A", "rtmp://127.0.0.1/a", QStringLiteral("ka"));
    const StreamDestination b = stored("B", "rtmp://127.0.0.1/b", QStringLiteral("kb"));
    const StreamDestination c = stored("C", "rtmp://127.0.0.1/c", QStringLiteral("kc"));

    // Opened on one destination: its editor at once; back leaves it stored.
    openSheet(b.id);
    ASSERT_TRUE(sheet->editor());
    EXPECT_EQ(sheet->editor()->destination().id, b.id);
    EXPECT_TRUE(sheet->editor()->deleteButton());
    sheet->editor()->backButton()->click();
    EXPECT_EQ(storedNames(), QStringList({"A", "B", "C"}));

    // A new Kick: nothing stored until saved, and no delete section.
    sheet->addDestination(Platform::kick);
    ASSERT_TRUE(sheet->editor());
    EXPECT_FALSE(sheet->editor()->deleteButton());
    sheet->editor()->backButton()->click();
    EXPECT_EQ(storedNames(), QStringList({"A", "B", "C"}));
    sheet->addDestination(Platform::kick);
    // The id is taken while the editor is still there, since the page closes after a save.
    const QUuid kick = sheet->editor()->destination().id;
    keysWritten.append(kick);
    sheet->editor()->urlField()->setText(QStringLiteral("rtmps://ingest.example.com/app"));
    sheet->editor()->keyField()->setText(QStringLiteral("kk"));
    sheet->editor()->saveButton()->click();
    // No name was typed, so the platform's label was stored. The new destination joins at the end.
    EXPECT_EQ(storedNames(), QStringList({"A", "B", "C", "Kick"}));
    EXPECT_TRUE(store->enabledIDs().contains(kick));
    EXPECT_EQ(store->selectedID(), std::optional<QUuid>(kick));
    QCoreApplication::processEvents();
    EXPECT_EQ(checkedRow(), 3);

    // The list's delete action: positions taken from the list as it was.
    keysWritten << a.id << c.id;
    // The list is A, B, C, Kick, so 2 and 0 mean C and A. Were A removed first and the positions
    // counted afresh, 2 would hit Kick instead.
    EXPECT_EQ(sheet->removeRows({2, 0}), 2);
    EXPECT_EQ(storedNames(), QStringList({"B", "Kick"}));
    EXPECT_FALSE(readStreamKey(a.id));
    EXPECT_FALSE(readStreamKey(c.id));

    // Deleting the selected one moves the checkmark to the first left.
    EXPECT_EQ(sheet->removeRows({1}), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(storedNames(), QStringList({"B"}));
    // Kick was selected since its save. With it gone, B at position 0 takes the checkmark.
    EXPECT_EQ(checkedRow(), 0);

    // From the editor, after the confirmation.
    sheet->openRow(0);
    sheet->editor()->deleteButton()->click();
    for (QAbstractButton* button : sheet->editor()->deleteConfirmation()->buttons())
        if (button->text() == "Delete")
            button->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->destinations().isEmpty());
    // The page closes by itself once its destination is deleted.
    EXPECT_FALSE(sheet->editor());
}

} // namespace
} // namespace olvo
