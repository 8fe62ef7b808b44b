// The overlays sheet against a real keyring (gnome-keyring on the test
// session bus): the sections the overlay switches show, the chat source of
// each platform, the fields saved keystroke by keystroke, and the YouTube API
// key written once the typing pauses, into the keyring only.
#include "live/sheets/LiveOverlaysSheet.h"

#include "streaming/control/DestinationStore.h"
#include "streaming/control/StreamKeys.h"
#include "live/sheets/SheetsTestSupport.h"
#include "services/ToolRun.h"
#include "support/Screenshot.h"
#include "streaming/control/DestinationStoreTasks.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Platform = StreamDestination::Platform;

// Binds the sheet to plain members for the overlay switches and the chat style, and to a real
// DestinationStore for the destinations. Keys therefore reach the session's keyring, which
// outlives the test, while everything else is set up afresh for each test.
class LiveOverlaysSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp() and keeps the test body from running, so no test uses
        // the store that was not created. TearDown() still runs, and copes with a null sheet and
        // an empty id list.
        ASSERT_TRUE(test::haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
        test::freshSheetSettings();
        test::studioLook();
        store = std::make_unique<DestinationStore>();
    }

    void TearDown() override
    {
        // The sheet goes before the keys are deleted, so that it cannot write a pending key back
        // afterwards. Both kinds of key are deleted for each id that add() noted, even when the
        // test failed half way.
        sheet.reset();
        for (const QUuid& id : std::as_const(touched)) {
            deleteStreamKey(id);
            deleteYouTubeAPIKey(id);
        }
    }

    StreamDestination add(Platform platform, const QString& name, const std::optional<QString>& streamKey = {})
    {
        StreamDestination destination = StreamDestination::make(platform);
        destination.name = name;
        // Noted before the store is asked to save, so the keyring is cleaned up even if the save
        // fails.
        touched.append(destination.id);
        test::settle(store->upsert(destination, streamKey));
        return destination;
    }

    LiveOverlaysSheet& open()
    {
        // Destroyed before the new sheet is built; a plain assignment would have both alive for a
        // moment, following the same store. A reference returned by an earlier open() is no longer
        // valid after this.
        sheet.reset();
        sheet = std::make_unique<LiveOverlaysSheet>(
            LiveOverlaysSheet::SettingsBinding {[this] { return overlays; },
                                                [this](const LiveOverlaySettings& value) { overlays = value; }},
            ChatWidgetEditorSheet::Binding {[this] { return style; },
                                            [this](const ChatWidgetStyle& value) { style = value; }},
            *store);
        sheet->show();
        QCoreApplication::processEvents();
        return *sheet;
    }

    // Sets the switch in the settings value, not through the sheet's own toggle, so a sheet that
    // is already open has to be told to read it again. Before open() nothing more is needed.
    void turnOnChat()
    {
        overlays.enabled.insert(LiveOverlayKind::chat);
        if (sheet)
            sheet->refresh();
    }

    // Reads the store's copy in memory, without asking the keyring. An unknown id records a
    // failure and returns an empty destination, so the caller goes on to compare and does not
    // crash.
    StreamDestination storedDestination(const QUuid& id) const
    {
        for (const StreamDestination& destination : store->destinations())
            if (destination.id == id)
                return destination;
        ADD_FAILURE() << "no destination";
        return {};
    }

    // The raw text in the settings, used to prove what was and was not written there.
    static QString storedRecords()
    {
        return QSettings().value(QString::fromLatin1(DestinationStore::destinationsKey)).toString();
    }

    std::unique_ptr<DestinationStore> store;
    // Declared after the store, so it is destroyed first; it holds a reference to that store.
    std::unique_ptr<LiveOverlaysSheet> sheet;
    LiveOverlaySettings overlays;
    ChatWidgetStyle style;
    QList<QUuid> touched;
};

TEST_F(LiveOverlaysSheetTest, TheChatSectionsShowOnlyWhileTheLiveChatIsOn)
{
    add(Platform::twitch, QStringLiteral("Main channel"));
    LiveOverlaysSheet& shown = open();
    EXPECT_EQ(shown.size(), QSize(520, 620));
    // isVisibleTo() tells whether the section would show along with the sheet, so the answer rests
    // on what the sheet itself hides and not on the window's state on screen.
    const auto visible = [&](QWidget* section) { return section->isVisibleTo(&shown); };
    EXPECT_FALSE(visible(shown.appearanceSection()));
    EXPECT_FALSE(visible(shown.chatSourceSection()));
    EXPECT_FALSE(visible(shown.chatNoteSection()));

    // Another overlay goes on first, to show that the sections depend on the chat switch and not
    // on some overlay being enabled.
    shown.overlayToggle(LiveOverlayKind::micMeter)->click();
    EXPECT_EQ(overlays.enabled, std::set<LiveOverlayKind>({LiveOverlayKind::micMeter}));
    EXPECT_FALSE(visible(shown.appearanceSection()));
    EXPECT_FALSE(visible(shown.chatSourceSection()));

    shown.overlayToggle(LiveOverlayKind::chat)->click();
    EXPECT_EQ(overlays.enabled, std::set<LiveOverlayKind>({LiveOverlayKind::micMeter, LiveOverlayKind::chat}));
    EXPECT_TRUE(visible(shown.appearanceSection()));
    EXPECT_TRUE(visible(shown.chatSourceSection()));
    EXPECT_EQ(shown.chatSourceHeader()->text(), "Chat source — Main channel");
    EXPECT_TRUE(visible(shown.twitchField()));
    EXPECT_FALSE(visible(shown.apiKeyField()));
    EXPECT_EQ(shown.chatSourceFooter()->text(),
              "Read-only and needs no sign-in — just the channel name, which is your Twitch username.");
    QCoreApplication::processEvents();
    test::saveScreenshot(shown, QStringLiteral("live-overlays-sheet-twitch"));

    // Switching the chat off removes its own entry from the set and leaves the mic meter enabled.
    shown.overlayToggle(LiveOverlayKind::chat)->click();
    EXPECT_EQ(overlays.enabled, std::set<LiveOverlayKind>({LiveOverlayKind::micMeter}));
    EXPECT_FALSE(visible(shown.appearanceSection()));
    EXPECT_FALSE(visible(shown.chatSourceSection()));
}

TEST_F(LiveOverlaysSheetTest, EachPlatformGetsItsFieldsOrANote)
{
    turnOnChat();
    LiveOverlaysSheet& shown = open();
    const auto visible = [&](QWidget* widget) { return widget->isVisibleTo(&shown); };
    // Chat is on but there is no destination yet, so the note takes the place of the source
    // fields.
    EXPECT_TRUE(visible(shown.chatNoteSection()));
    EXPECT_FALSE(visible(shown.chatSourceSection()));
    EXPECT_EQ(shown.chatNote()->text(), "Pick a destination first, then come back here to set up chat.");

    // The header uses the destination's name and falls back to the platform's when it is empty, as
    // in the YouTube row. The note uses the platform's name in either case: "My Kick" still reads
    // "Kick doesn't have…".
    struct Case {
        Platform platform;
        const char* name;
        const char* text; // the note, or the header
        bool fields;
    } cases[] = {
        {Platform::kick, "My Kick", "Kick doesn't have a chat integration — Twitch and YouTube do.", false},
        {Platform::custom, "", "Custom doesn't have a chat integration — Twitch and YouTube do.", false},
        {Platform::facebook, "FB", "Facebook doesn't have a chat integration — Twitch and YouTube do.", false},
        {Platform::youtube, "", "Chat source — YouTube", true},
        {Platform::twitch, "Evenings", "Chat source — Evenings", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The sheet is open and refresh() is not called: it must follow the store's new selection
        // by itself. Exactly one of the two sections shows after each step.
        add(c.platform, QString::fromUtf8(c.name)); // selects it
        EXPECT_EQ(visible(shown.chatSourceSection()), c.fields);
        EXPECT_EQ(visible(shown.chatNoteSection()), !c.fields);
        EXPECT_EQ(c.fields ? shown.chatSourceHeader()->text() : shown.chatNote()->text(), QString::fromUtf8(c.text));
        if (c.platform == Platform::youtube) {
            EXPECT_TRUE(visible(shown.apiKeyField()));
            EXPECT_TRUE(visible(shown.videoIDField()));
            EXPECT_FALSE(visible(shown.twitchField()));
            EXPECT_EQ(shown.apiKeyField()->echoMode(), QLineEdit::Password);
            QCoreApplication::processEvents();
            test::saveScreenshot(shown, QStringLiteral("live-overlays-sheet-youtube"));
        }
    }
}

TEST_F(LiveOverlaysSheetTest, TheTwitchChannelIsSavedAtEveryKeystrokeWithoutTouchingTheStreamKey)
{
    const StreamDestination twitch = add(Platform::twitch, QStringLiteral("Main"), QStringLiteral("live_123"));
    turnOnChat();
    LiveOverlaysSheet& shown = open();
    // The spies start after add() and open(), so they count the typing alone: three letters, three
    // saves.
    QSignalSpy saved(store.get(), &DestinationStore::destinationsChanged);
    QSignalSpy keys(store.get(), &DestinationStore::streamKeysChanged);
    QTest::keyClicks(shown.twitchField(), QStringLiteral("abc"));
    EXPECT_EQ(saved.count(), 3);
    // The channel is saved without passing a stream key, and that must leave the stored one as it
    // was: no key signal, and "live_123" still in the keyring.
    EXPECT_EQ(keys.count(), 0);
    EXPECT_EQ(storedDestination(twitch.id).twitchChannel, "abc");
    EXPECT_TRUE(storedRecords().contains(QStringLiteral("\"twitchChannel\":\"abc\"")));
    EXPECT_EQ(readStreamKey(twitch.id), "live_123");

    // Reopened (on a store that loads what was saved), the field shows it.
    store = std::make_unique<DestinationStore>();
    LiveOverlaysSheet& again = open();
    EXPECT_EQ(again.twitchField()->text(), "abc");
}

TEST_F(LiveOverlaysSheetTest, TheAPIKeyIsWrittenOnceTheTypingPausesAndOnlyIntoTheKeyring)
{
    const StreamDestination youtube = add(Platform::youtube, QStringLiteral("Show"));
    turnOnChat();
    LiveOverlaysSheet& shown = open();
    QSignalSpy saved(store.get(), &DestinationStore::destinationsChanged);

    QTest::keyClicks(shown.apiKeyField(), QStringLiteral("AIza-secret"));
    // The key waits in the sheet until the typing pauses, so neither the store's copy nor the
    // settings have it yet.
    EXPECT_TRUE(shown.hasPendingKey());
    // (Checked without asking the keyring, whose answer would run the event
    // loop: the store writes the key only along with the record.)
    EXPECT_EQ(saved.count(), 0) << "nothing is written while the user types";
    EXPECT_EQ(storedDestination(youtube.id).youtubeAPIKey, "");
    // The video id is still saved keystroke by keystroke, and its saves do
    // not disturb the key being typed.
    QTest::keyClicks(shown.videoIDField(), QStringLiteral("v1"));
    // Two letters give two saves. Each one changes the destination the sheet is showing, and the
    // update that follows must not reset the key field to the stored, still empty, key.
    EXPECT_EQ(saved.count(), 2);
    EXPECT_EQ(shown.apiKeyField()->text(), "AIza-secret");
    // "AIza-secret" has 11 characters. The mask character depends on the style, so it is taken
    // from the displayed text itself.
    EXPECT_EQ(shown.apiKeyField()->displayText(), QString(11, shown.apiKeyField()->displayText().at(0)))
        << "the key is masked";
    EXPECT_NE(shown.apiKeyField()->displayText(), "AIza-secret");

    // Runs the event loop until the sheet's delay has passed and the key is written; 5000 ms is
    // the upper limit, not a fixed wait. The count then goes from 2 to 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.hasPendingKey(); }, 5000));
    EXPECT_EQ(saved.count(), 3) << "one write for the whole key";
    EXPECT_EQ(readYouTubeAPIKey(youtube.id), "AIza-secret");
    EXPECT_EQ(storedDestination(youtube.id).youtubeAPIKey, "AIza-secret");
    EXPECT_EQ(storedDestination(youtube.id).youtubeVideoID, "v1");
    // The store's copy in memory carries the key, but the record in the settings must hold neither
    // its value nor the field's name.
    const QString records = storedRecords();
    EXPECT_FALSE(records.contains(QStringLiteral("AIza-secret")));
    EXPECT_FALSE(records.contains(QStringLiteral("youtubeAPIKey")));
    EXPECT_FALSE(shown.keyErrorText()->isVisibleTo(&shown));

    // Clearing the field deletes the stored key.
    shown.apiKeyField()->selectAll();
    QTest::keyClick(shown.apiKeyField(), Qt::Key_Backspace);
    // An emptied field goes through the same delay. Afterwards the keyring has no entry at all,
    // rather than an empty one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.hasPendingKey(); }, 5000));
    EXPECT_FALSE(readYouTubeAPIKey(youtube.id));
}

TEST_F(LiveOverlaysSheetTest, AKeyStillBeingTypedIsWrittenWhenTheSheetCloses)
{
    const StreamDestination youtube = add(Platform::youtube, QString());
    turnOnChat();
    LiveOverlaysSheet& shown = open();
    QTest::keyClicks(shown.apiKeyField(), QStringLiteral("k-1"));
    ASSERT_TRUE(shown.hasPendingKey());
    shown.doneButton()->click();
    EXPECT_FALSE(shown.isVisible());
    // Asked straight after the click, with no waiting in between, so it is the closing that writes
    // the key and not the typing delay.
    EXPECT_FALSE(shown.hasPendingKey());
    EXPECT_EQ(readYouTubeAPIKey(youtube.id), "k-1");

    // The selection moving to another destination writes it too.
    const StreamDestination other = add(Platform::youtube, QStringLiteral("Other"));
    // add() has just selected the other destination, so the first one is selected again before the
    // sheet opens on it.
    store->setSelectedID(youtube.id);
    LiveOverlaysSheet& again = open();
    // The field opens with the stored "k-1", and the typed "2" is added at its end, which makes
    // "k-12".
    QTest::keyClicks(again.apiKeyField(), QStringLiteral("2"));
    store->setSelectedID(other.id);
    EXPECT_FALSE(again.hasPendingKey());
    // The pending key belongs to the destination it was typed for, although the store has already
    // moved its selection on. The other one gets no key, and the field now shows its empty one.
    EXPECT_EQ(readYouTubeAPIKey(youtube.id), "k-12");
    EXPECT_FALSE(readYouTubeAPIKey(other.id));
    EXPECT_EQ(again.apiKeyField()->text(), "");
}

TEST_F(LiveOverlaysSheetTest, CustomizeAppearanceEditsTheChatStyleOverTheSheet)
{
    turnOnChat();
    LiveOverlaysSheet& shown = open();
    EXPECT_FALSE(shown.editsChatStyle());
    shown.appearanceButton()->click();
    ASSERT_TRUE(shown.editsChatStyle());
    ChatWidgetEditorSheet* editor = shown.chatEditor();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->size(), QSize(520, 620));
    EXPECT_EQ(editor->minimumSize(), QSize(480, 560));
    // The starting value is read, not assumed, so the check holds whichever default the style has.
    const bool before = style.chatLineBreak;
    editor->lineBreakToggle()->click();
    EXPECT_EQ(style.chatLineBreak, !before) << "the editor writes through the binding";
    editor->saveButton()->click();
    QCoreApplication::processEvents();
    // Saving closes the editor alone; the overlays sheet below it stays open until its own Done
    // button is clicked.
    EXPECT_FALSE(shown.editsChatStyle());
    EXPECT_TRUE(shown.isVisible());
    shown.doneButton()->click();
    EXPECT_FALSE(shown.isVisible());
}

} // namespace
} // namespace olvo
