// The destination store against a real Secret Service (gnome-keyring on a
// private session bus, started by the test services): loading, the
// selection and enabled outputs, the keys of each destination, the move of
// stored YouTube API keys into the keyring and the cached key presence.
#include "streaming/control/DestinationStore.h"

#include "document/JsonValues.h"
#include "streaming/control/StreamKeys.h"
#include "services/ToolRun.h"
#include "support/FreshSettings.h"
#include "streaming/control/DestinationStoreTasks.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

#include <functional>

namespace olvo {
namespace {

using Platform = StreamDestination::Platform;

class DestinationStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
        test::clearSettingsOf(QStringLiteral("Olvo Destination Tests"));
    }

    void TearDown() override
    {
        for (const QUuid& id : std::as_const(touched))
            forgetKeys(id);
        for (const QString& id : {idA, idB})
            forgetKeys(QUuid::fromString(id));
    }

    // The keyring is shared by test cases running side by side: every case
    // has ids of its own.
    static QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }
    const QString idA = newID();
    const QString idB = newID();

    static void forgetKeys(const QUuid& id)
    {
        deleteStreamKey(id);
        deleteYouTubeAPIKey(id);
    }

    static void store(const QString& key, const QVariant& value)
    {
        QSettings settings;
        settings.setValue(key, value);
        settings.sync();
    }
    static QVariant stored(const QString& key) { return QSettings().value(key); }
    static json::Json storedList()
    {
        return json::Json::parse(stored(QStringLiteral("olvo.live.destinations")).toString().toStdString(), nullptr,
                                 false);
    }

    static std::optional<QString> keyringItem(const char* service, const QString& account)
    {
        return SecretStore::read(QString::fromLatin1(service), account);
    }

    static QString record(const QString& id, const char* platform, const char* extra = "")
    {
        return QStringLiteral(R"({"id":"%1","platform":"%2","name":"","url":"rtmp://live.example.com/app",)"
                              R"("twitchChannel":"","youtubeVideoID":"","format":"horizontal"%3})")
            .arg(id, QLatin1String(platform), QLatin1String(extra));
    }

    // Waits for the keyring work the store started as it loaded.
    static void waitForKeys(const DestinationStore& store)
    {
        if (!store.isLoadingKeys())
            return;
        QSignalSpy loaded(&store, &DestinationStore::keysLoaded);
        ASSERT_TRUE(loaded.wait(60000));
    }

    StreamDestination track(StreamDestination destination)
    {
        touched.append(destination.id);
        return destination;
    }

    QList<QUuid> touched;
};

// The keyring calls of both kinds of key, under the upper-case id.
TEST_F(DestinationStoreTest, KeysAreWrittenReadAndDeletedPerService)
{
    struct Kind {
        const char* service;
        std::function<std::optional<QString>(const QUuid&)> read;
        std::function<void(const QString&, const QUuid&)> write;
        std::function<void(const QUuid&)> remove;
    };
    const QUuid id = QUuid::fromString(idA);
    for (const Kind& kind : {
             Kind{keyring::streamKeyService, readStreamKey, writeStreamKey, deleteStreamKey},
             Kind{keyring::youtubeAPIKeyService, readYouTubeAPIKey, writeYouTubeAPIKey, deleteYouTubeAPIKey},
         }) {
        EXPECT_EQ(kind.read(id), std::nullopt) << kind.service;
        kind.write(QStringLiteral(" spaced key "), id);
        EXPECT_EQ(kind.read(id), QStringLiteral(" spaced key ")) << kind.service << ": kept as given";
        EXPECT_EQ(keyringItem(kind.service, idA), QStringLiteral(" spaced key ")) << kind.service;
        kind.write(QStringLiteral("second"), id);
        EXPECT_EQ(kind.read(id), QStringLiteral("second")) << kind.service;
        kind.write(QString(), id);
        EXPECT_EQ(kind.read(id), std::nullopt) << kind.service << ": an empty key deletes";
        kind.write(QStringLiteral("third"), id);
        kind.remove(id);
        EXPECT_EQ(kind.read(id), std::nullopt) << kind.service;
        EXPECT_NO_THROW(kind.remove(id)) << kind.service;
    }
}

TEST_F(DestinationStoreTest, NothingStoredGivesAnEmptyStoreAndWritesNothing)
{
    DestinationStore store;
    EXPECT_TRUE(store.destinations().isEmpty());
    EXPECT_EQ(store.selectedID(), std::nullopt);
    EXPECT_TRUE(store.enabledIDs().isEmpty());
    EXPECT_EQ(store.selectedDestination(), std::nullopt);
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

// One record that is not an object is left out with one line; the others
// load, and the stored text stays until the next save.
TEST_F(DestinationStoreTest, AMalformedRecordDropsOnlyItself)
{
    const QString list = QStringLiteral("[%1,5,%2]").arg(record(idA, "twitch"), record(idB, "kick"));
    store("olvo.live.destinations", list);
    testing::internal::CaptureStdout();
    DestinationStore store;
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(store.destinations().size(), 2);
    EXPECT_EQ(store.destinations()[0].id, QUuid::fromString(idA));
    EXPECT_EQ(store.destinations()[1].id, QUuid::fromString(idB));
    EXPECT_EQ(out, "Olvo: stored destination 2 is not a record; left out\n");
    EXPECT_EQ(stored("olvo.live.destinations").toString(), list);

    // Data that is no list at all loads nothing and also stays.
    for (const char* bad : {"{}", "not json"}) {
        this->store("olvo.live.destinations", QString::fromUtf8(bad));
        EXPECT_TRUE(DestinationStore().destinations().isEmpty()) << bad;
        EXPECT_EQ(stored("olvo.live.destinations").toString(), QString::fromUtf8(bad));
    }
}

TEST_F(DestinationStoreTest, SelectionAndEnabledOutputsOnLoading)
{
    const QString list = QStringLiteral("[%1,%2]").arg(record(idA, "twitch"), record(idB, "youtube"));
    const QUuid a = QUuid::fromString(idA);
    const QUuid b = QUuid::fromString(idB);
    struct Case {
        const char* name;
        QVariant selected;                  // invalid: nothing stored
        std::optional<QStringList> enabled; // none: nothing stored
        std::optional<QUuid> expectedSelection;
        QUuid expectedSelected; // selectedDestination()
        QSet<QUuid> expectedEnabled;
    };
    const QString stale = QStringLiteral("11111111-2222-3333-4444-555555555555");
    for (const Case& c : {
             Case{"nothing stored: the first, enabled alone", {}, std::nullopt, a, a, {a}},
             Case{"a stored selection", idB, std::nullopt, b, b, {b}},
             Case{"an unreadable selection", QStringLiteral("B?"), std::nullopt, a, a, {a}},
             Case{"a selection naming nothing stays", stale, std::nullopt, QUuid::fromString(stale), a,
                  {QUuid::fromString(stale)}},
             Case{"stored enabled ids; stale and garbage ones dropped", idB,
                  QStringList{idA, stale, QStringLiteral("x")}, b, b, {a}},
             Case{"lower-case ids read", idB, QStringList{idB.toLower()}, b, b, {b}},
             Case{"an empty stored list stays empty", idA, QStringList{}, a, a, {}},
         }) {
        test::clearSettingsOf(QStringLiteral("Olvo Destination Tests"));
        store("olvo.live.destinations", list);
        if (c.selected.isValid())
            store("olvo.live.selectedDestination", c.selected);
        if (c.enabled)
            store("olvo.live.enabledOutputs", *c.enabled);
        const DestinationStore destinations;
        EXPECT_EQ(destinations.selectedID(), c.expectedSelection) << c.name;
        ASSERT_TRUE(destinations.selectedDestination().has_value()) << c.name;
        EXPECT_EQ(destinations.selectedDestination()->id, c.expectedSelected) << c.name;
        EXPECT_EQ(destinations.enabledIDs(), c.expectedEnabled) << c.name;
    }
}

TEST_F(DestinationStoreTest, UpsertAddsSelectsEnablesAndStoresTheKey)
{
    DestinationStore store;
    QSignalSpy listChanges(&store, &DestinationStore::destinationsChanged);
    QSignalSpy selectionChanges(&store, &DestinationStore::selectedIDChanged);
    QSignalSpy keyChanges(&store, &DestinationStore::streamKeysChanged);

    const StreamDestination twitch = track(StreamDestination::make(Platform::twitch));
    test::settle(store.upsert(twitch, QStringLiteral("live_123_abc")));
    EXPECT_EQ(store.destinations(), QList<StreamDestination>{twitch});
    EXPECT_EQ(store.selectedID(), twitch.id);
    EXPECT_EQ(store.enabledIDs(), QSet<QUuid>{twitch.id});
    EXPECT_EQ(listChanges.count(), 1);
    EXPECT_EQ(selectionChanges.count(), 1);
    EXPECT_EQ(keyChanges.count(), 1);
    // In the keyring under the upper-case id, and nowhere in the settings.
    EXPECT_EQ(keyringItem(keyring::streamKeyService, twitch.id.toString(QUuid::WithoutBraces).toUpper()),
              QStringLiteral("live_123_abc"));
    EXPECT_EQ(readStreamKey(twitch.id), QStringLiteral("live_123_abc"));
    EXPECT_FALSE(stored("olvo.live.destinations").toString().contains(u"live_123_abc"));
    EXPECT_EQ(stored("olvo.live.selectedDestination").toString(), twitch.id.toString(QUuid::WithoutBraces).toUpper());

    // A second one is appended, selected and enabled too; the first keeps its
    // place when it is replaced, and keeps its key when none is given.
    const StreamDestination custom = track(StreamDestination::make(Platform::custom));
    test::settle(store.upsert(custom, std::nullopt));
    StreamDestination renamed = twitch;
    renamed.name = QStringLiteral("Main");
    test::settle(store.upsert(renamed, std::nullopt));
    ASSERT_EQ(store.destinations().size(), 2);
    EXPECT_EQ(store.destinations()[0], renamed);
    EXPECT_EQ(store.destinations()[1], custom);
    EXPECT_EQ(store.enabledIDs(), (QSet<QUuid>{twitch.id, custom.id}));
    EXPECT_EQ(store.selectedID(), twitch.id);
    EXPECT_EQ(readStreamKey(twitch.id), QStringLiteral("live_123_abc"));
    EXPECT_EQ(readStreamKey(custom.id), std::nullopt);

    // An empty key deletes the stored one.
    test::settle(store.upsert(renamed, QString()));
    EXPECT_EQ(readStreamKey(twitch.id), std::nullopt);

    // Everything reloads as it was.
    const DestinationStore reloaded;
    EXPECT_EQ(reloaded.destinations(), store.destinations());
    EXPECT_EQ(reloaded.selectedID(), store.selectedID());
    EXPECT_EQ(reloaded.enabledIDs(), store.enabledIDs());
}

TEST_F(DestinationStoreTest, TheYouTubeAPIKeyLivesInTheKeyring)
{
    DestinationStore store;
    StreamDestination youtube = track(StreamDestination::make(Platform::youtube));
    youtube.youtubeAPIKey = QStringLiteral("AIza-first");
    test::settle(store.upsert(youtube, std::nullopt));
    EXPECT_EQ(readYouTubeAPIKey(youtube.id), QStringLiteral("AIza-first"));
    EXPECT_FALSE(stored("olvo.live.destinations").toString().contains(u"AIza"));
    DestinationStore fresh;
    waitForKeys(fresh);
    EXPECT_EQ(fresh.destinations().first().youtubeAPIKey, QStringLiteral("AIza-first"));

    youtube.youtubeAPIKey.clear();
    test::settle(store.upsert(youtube, std::nullopt));
    EXPECT_EQ(readYouTubeAPIKey(youtube.id), std::nullopt);
}

// A key still in the stored record moves into the keyring: the record keeps
// it, and the stored list is written again without it.
TEST_F(DestinationStoreTest, AStoredYouTubeAPIKeyMovesIntoTheKeyring)
{
    const QString list = QStringLiteral("[%1,%2]").arg(record(idA, "youtube", R"(,"youtubeAPIKey":"AIza-legacy")"),
                                                       record(idB, "twitch"));
    store("olvo.live.destinations", list);
    const DestinationStore destinations;
    waitForKeys(destinations);
    ASSERT_EQ(destinations.destinations().size(), 2);
    EXPECT_EQ(destinations.destinations()[0].youtubeAPIKey, QStringLiteral("AIza-legacy"));
    EXPECT_TRUE(destinations.destinations()[1].youtubeAPIKey.isEmpty());
    EXPECT_EQ(keyringItem(keyring::youtubeAPIKeyService, idA), QStringLiteral("AIza-legacy"));
    const json::Json rewritten = storedList();
    ASSERT_TRUE(rewritten.is_array());
    ASSERT_EQ(rewritten.size(), 2U);
    EXPECT_FALSE(rewritten[0].contains("youtubeAPIKey"));
    EXPECT_EQ(rewritten[0].at("id"), idA.toStdString());

    // The next start reads it from the keyring.
    const DestinationStore next;
    waitForKeys(next);
    EXPECT_EQ(next.destinations()[0].youtubeAPIKey, QStringLiteral("AIza-legacy"));
}

TEST_F(DestinationStoreTest, RemovingDeletesTheKeysAndMovesTheSelection)
{
    DestinationStore store;
    StreamDestination first = track(StreamDestination::make(Platform::twitch));
    StreamDestination second = track(StreamDestination::make(Platform::youtube));
    second.youtubeAPIKey = QStringLiteral("AIza-2");
    StreamDestination third = track(StreamDestination::make(Platform::facebook));
    test::settle(store.upsert(first, QStringLiteral("k1")));
    test::settle(store.upsert(second, QStringLiteral("k2")));
    test::settle(store.upsert(third, QStringLiteral("k3")));
    store.setSelectedID(second.id);

    test::settle(store.remove(second.id));
    EXPECT_EQ(store.destinations(), (QList<StreamDestination>{first, third}));
    EXPECT_EQ(store.selectedID(), first.id);
    EXPECT_EQ(store.enabledIDs(), (QSet<QUuid>{first.id, third.id}));
    EXPECT_EQ(readStreamKey(second.id), std::nullopt);
    EXPECT_EQ(readYouTubeAPIKey(second.id), std::nullopt);
    EXPECT_EQ(readStreamKey(first.id), QStringLiteral("k1"));

    // Removing one that is not selected leaves the selection.
    test::settle(store.remove(third.id));
    EXPECT_EQ(store.selectedID(), first.id);
    test::settle(store.remove(first.id));
    EXPECT_EQ(store.selectedID(), std::nullopt);
    EXPECT_EQ(stored("olvo.live.selectedDestination"), QVariant());
    EXPECT_TRUE(DestinationStore().enabledIDs().isEmpty());
}

TEST_F(DestinationStoreTest, EnablingAndFormats)
{
    DestinationStore store;
    const StreamDestination a = track(StreamDestination::make(Platform::twitch));
    const StreamDestination b = track(StreamDestination::make(Platform::youtube));
    test::settle(store.upsert(a, std::nullopt));
    test::settle(store.upsert(b, std::nullopt));
    QSignalSpy enabledChanges(&store, &DestinationStore::enabledIDsChanged);

    store.setEnabled(a.id, false);
    EXPECT_EQ(store.enabledDestinations(), QList<StreamDestination>{b});
    store.setEnabled(a.id, true);
    EXPECT_EQ(store.enabledDestinations(), (QList<StreamDestination>{a, b}));
    const QUuid unknown = QUuid::createUuid();
    store.setEnabled(unknown, true);
    EXPECT_TRUE(store.enabledIDs().contains(unknown));
    EXPECT_EQ(enabledChanges.count(), 3);
    EXPECT_EQ(DestinationStore().enabledIDs(), (QSet<QUuid>{a.id, b.id})) << "ids of no destination are not loaded";

    store.setFormat(LiveFormat::vertical, b.id);
    EXPECT_EQ(store.destinations()[1].format, LiveFormat::vertical);
    EXPECT_EQ(DestinationStore().destinations()[1].format, LiveFormat::vertical);

    // Nothing happens for an id of no destination: not even a save.
    store.setEnabled(unknown, false);
    store.setSelectedID(a.id); // not saved by itself
    QSignalSpy listChanges(&store, &DestinationStore::destinationsChanged);
    store.setFormat(LiveFormat::vertical, unknown);
    EXPECT_EQ(listChanges.count(), 0);
    EXPECT_EQ(stored("olvo.live.selectedDestination").toString(), b.id.toString(QUuid::WithoutBraces).toUpper());
}

// The keyring is asked once per destination; writes through the store
// refresh the answer and announce it.
TEST_F(DestinationStoreTest, KeyPresenceIsCachedAndFollowsWrites)
{
    DestinationStore store;
    StreamDestination custom = track(StreamDestination::make(Platform::custom));
    test::settle(store.upsert(custom, QStringLiteral("key")));
    EXPECT_FALSE(store.isConfigured(custom)) << "no URL yet";
    custom.url = QStringLiteral("rtmp://live.example.com/app");
    test::settle(store.upsert(custom, std::nullopt));
    EXPECT_TRUE(store.isConfigured(custom));

    // A change behind the store's back is not seen at once: the answer is
    // kept until the key is read again (as going live reads it); then the
    // state follows what the keyring said.
    deleteStreamKey(custom.id);
    EXPECT_TRUE(store.isConfigured(custom));
    {
        QSignalSpy noticed(&store, &DestinationStore::streamKeysChanged);
        EXPECT_EQ(readStreamKey(custom.id), std::nullopt);
        EXPECT_FALSE(store.isConfigured(custom)) << "the removed key is missing now";
        EXPECT_EQ(noticed.count(), 1);
        writeStreamKey(QStringLiteral("behind-the-back"), custom.id);
        EXPECT_TRUE(readStreamKey(custom.id).has_value());
        EXPECT_TRUE(store.isConfigured(custom));
        EXPECT_EQ(noticed.count(), 2);
        EXPECT_TRUE(readStreamKey(custom.id).has_value());
        EXPECT_EQ(noticed.count(), 2) << "a read that finds what was kept changes nothing";
    }

    QSignalSpy keyChanges(&store, &DestinationStore::streamKeysChanged);
    test::settle(store.upsert(custom, QStringLiteral("   ")));
    EXPECT_FALSE(store.isConfigured(custom)) << "a blank key gives no ingest URL";
    test::settle(store.upsert(custom, QStringLiteral("live_1")));
    EXPECT_TRUE(store.isConfigured(custom));
    EXPECT_EQ(keyChanges.count(), 2);

    // A fresh store reads the keyring once, as it loads; a URL of another
    // scheme is never configured.
    DestinationStore fresh;
    waitForKeys(fresh);
    EXPECT_TRUE(fresh.isConfigured(custom));
    custom.url = QStringLiteral("https://live.example.com/app");
    EXPECT_FALSE(fresh.isConfigured(custom));

    // A destination the store did not load is asked for when first shown:
    // missing until the keyring has answered, which is announced.
    StreamDestination other = track(StreamDestination::make(Platform::custom));
    other.url = QStringLiteral("rtmp://live.example.com/app");
    writeStreamKey(QStringLiteral("other-key"), other.id);
    QSignalSpy answered(&fresh, &DestinationStore::streamKeysChanged);
    EXPECT_FALSE(fresh.isConfigured(other));
    ASSERT_TRUE(answered.wait(60000));
    EXPECT_TRUE(fresh.isConfigured(other));
}

// Many stored destinations: the window's thread reads only the settings, and
// at most maxDestinations of them; the keys follow from the keyring's own
// thread, and the records not loaded stay stored.
TEST_F(DestinationStoreTest, ManyStoredDestinationsLoadUpToTheLimitWithTheKeyringAfterwards)
{
    const qsizetype stored = DestinationStore::maxDestinations + 30;
    QStringList records;
    QList<QUuid> ids;
    for (qsizetype i = 0; i < stored; ++i) {
        const QString id = newID();
        ids.append(QUuid::fromString(id));
        records.append(record(id, "youtube"));
    }
    touched = ids.mid(0, 3);
    for (qsizetype i = 0; i < 3; ++i)
        writeYouTubeAPIKey(QStringLiteral("AIza-%1").arg(i), ids[i]);
    store("olvo.live.destinations", QStringLiteral("[%1]").arg(records.join(u',')));
    QStringList enabled;
    for (const QUuid& id : std::as_const(ids))
        enabled.append(keyring::account(id));
    store("olvo.live.enabledOutputs", enabled);

    testing::internal::CaptureStdout();
    DestinationStore destinations;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Olvo: only the first 100 of 130 stored destinations are loaded; the others stay stored as they "
                       "are\n"),
              std::string::npos)
        << out;
    ASSERT_EQ(destinations.destinations().size(), DestinationStore::maxDestinations);
    EXPECT_EQ(destinations.destinations().last().id, ids[DestinationStore::maxDestinations - 1]);
    EXPECT_EQ(destinations.enabledIDs().size(), DestinationStore::maxDestinations);
    EXPECT_TRUE(destinations.isLoadingKeys()) << "the keyring was not asked before the constructor returned";
    EXPECT_TRUE(destinations.destinations().first().youtubeAPIKey.isEmpty());

    QSignalSpy changed(&destinations, &DestinationStore::destinationsChanged);
    waitForKeys(destinations);
    EXPECT_FALSE(destinations.isLoadingKeys());
    EXPECT_EQ(changed.count(), 1);
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_EQ(destinations.destinations()[i].youtubeAPIKey, QStringLiteral("AIza-%1").arg(i));

    // A save writes the records it did not load back, as they were.
    destinations.setFormat(LiveFormat::vertical, ids[0]);
    const json::Json list = storedList();
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(qsizetype(list.size()), stored);
    EXPECT_EQ(list[0].at("format"), "vertical");
    EXPECT_EQ(list[stored - 1], json::Json::parse(records.last().toStdString()));
    EXPECT_EQ(QSettings().value(QStringLiteral("olvo.live.enabledOutputs")).toStringList().size(), stored);
}

// A stored id that cannot be read: the destination gets a new id, which is
// stored at once, and the keys filed under the stored text move to it.
TEST_F(DestinationStoreTest, AnUnreadableIdTakesItsKeysAlong)
{
    const QString legacy = QStringLiteral("legacy-") + QUuid::createUuid().toString(QUuid::Id128);
    SecretStore::write(QString::fromLatin1(keyring::streamKeyService), legacy, QStringLiteral("old-stream-key"));
    SecretStore::write(QString::fromLatin1(keyring::youtubeAPIKeyService), legacy, QStringLiteral("AIza-old"));
    store("olvo.live.destinations",
          QStringLiteral(R"([{"id":"%1","platform":"youtube","name":"Old","url":"rtmp://a/b"},)"
                         R"({"platform":"twitch","name":"No id","url":"rtmp://a/b"}])")
              .arg(legacy));

    testing::internal::CaptureStdout();
    const DestinationStore destinations;
    waitForKeys(destinations);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(destinations.destinations().size(), 2);
    const StreamDestination moved = destinations.destinations()[0];
    touched = {moved.id, destinations.destinations()[1].id};
    EXPECT_EQ(readStreamKey(moved.id), QStringLiteral("old-stream-key"));
    EXPECT_EQ(moved.youtubeAPIKey, QStringLiteral("AIza-old"));
    EXPECT_EQ(keyringItem(keyring::streamKeyService, legacy), std::nullopt);
    EXPECT_EQ(keyringItem(keyring::youtubeAPIKeyService, legacy), std::nullopt);
    EXPECT_NE(out.find("Olvo: destination “Old” had an unreadable id; it has a new one and its keys moved with it\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Olvo: destination “No id” had no readable id; it has a new one, and its stream key must be "
                       "entered again\n"),
              std::string::npos)
        << out;

    // The new ids were stored: the next start finds the same ones.
    const DestinationStore again;
    waitForKeys(again);
    EXPECT_EQ(again.destinations(), destinations.destinations());
    EXPECT_TRUE(again.isConfigured(moved));
}

} // namespace
} // namespace olvo
