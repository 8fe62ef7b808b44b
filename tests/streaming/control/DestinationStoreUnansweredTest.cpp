// The destination store while the keyring holds its bus name but answers
// nothing (a stopped daemon): the store's thread never waits for it, what
// does not need the keyring is done at once, and the keyring work completes
// once the keyring answers again.
#include "streaming/control/DestinationStore.h"

#include "document/JsonValues.h"
#include "platform/secrets/PausedKeyring.h"
#include "streaming/control/DestinationStoreTasks.h"
#include "streaming/control/StreamKeys.h"
#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

namespace olvo {
namespace {

using Platform = StreamDestination::Platform;

class DestinationStoreUnansweredTest : public test::PausedKeyringTest {
protected:
    void SetUp() override
    {
        PausedKeyringTest::SetUp();
        test::clearSettingsOf(QStringLiteral("Olvo Destination Unanswered Tests"));
    }
};

// Turns the main thread's event loop for a while and tells the deepest loop
// a timer fired in: 1 unless something waited in a nested loop.
int deepestLoopWhileTurning(std::chrono::milliseconds span)
{
    int deepest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { deepest = std::max(deepest, QThread::currentThread()->loopLevel()); });
    ticker.start(5);
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
    return deepest;
}

TEST_F(DestinationStoreUnansweredTest, TheStoreGoesOnWithoutTheKeyringAndFinishesItsWorkWhenItAnswers)
{
    StreamDestination stored = StreamDestination::make(Platform::youtube);
    stored.name = QStringLiteral("Stored");
    stored.url = QStringLiteral("rtmp://live.example.com/app");
    writeStreamKey(QStringLiteral("stored-key"), stored.id);
    {
        QSettings settings;
        json::Json record = stored.toJson();
        record["youtubeAPIKey"] = "AIza-in-the-record";
        settings.setValue(QStringLiteral("olvo.live.destinations"),
                          QString::fromStdString(json::Json::array({record}).dump()));
        settings.sync();
    }
    keyring->pause();

    // Loading, asking for a key's presence, adding and removing: all return
    // or do their part at once.
    DestinationStore store;
    ASSERT_EQ(store.destinations().size(), 1);
    EXPECT_TRUE(store.isLoadingKeys());
    EXPECT_FALSE(store.isConfigured(stored)) << "unknown until the keyring answers";

    StreamDestination added = StreamDestination::make(Platform::custom);
    added.url = QStringLiteral("rtmp://live.example.com/app");
    QCoro::Task<> adding = store.upsert(added, QStringLiteral("added-key"));
    EXPECT_FALSE(adding.isReady());
    EXPECT_EQ(store.destinations().size(), 2);
    EXPECT_EQ(store.selectedID(), added.id);
    EXPECT_TRUE(QSettings().value(QStringLiteral("olvo.live.destinations")).toString().contains(
        added.id.toString(QUuid::WithoutBraces).toUpper()))
        << "the record is stored before the keyring has the key";

    // (No key given and none before: adding this one needs no keyring.)
    const StreamDestination gone = StreamDestination::make(Platform::twitch);
    test::settle(store.upsert(gone, std::nullopt));
    QCoro::Task<> removing = store.remove(gone.id);
    EXPECT_FALSE(removing.isReady());
    EXPECT_EQ(store.destinations().size(), 2);

    EXPECT_EQ(deepestLoopWhileTurning(std::chrono::milliseconds(300)), 1)
        << "the main thread waited for the keyring in a nested event loop";
    EXPECT_TRUE(store.isLoadingKeys());
    EXPECT_FALSE(adding.isReady());

    // The keyring answers again: the work done meanwhile completes.
    QSignalSpy loaded(&store, &DestinationStore::keysLoaded);
    keyring->resume();
    ASSERT_TRUE(loaded.wait(60000));
    EXPECT_TRUE(store.isConfigured(stored));
    EXPECT_EQ(store.destinations().first().youtubeAPIKey, QStringLiteral("AIza-in-the-record"));
    EXPECT_FALSE(QSettings().value(QStringLiteral("olvo.live.destinations")).toString().contains(u"AIza"))
        << "the key moved into the keyring leaves the settings";
    EXPECT_FALSE(test::keyErrorOf(std::move(adding)).has_value());
    EXPECT_FALSE(test::keyErrorOf(std::move(removing)).has_value());
    EXPECT_TRUE(store.isConfigured(added));
    EXPECT_EQ(readStreamKey(added.id), QStringLiteral("added-key"));

    test::settle(store.remove(added.id));
    test::settle(store.remove(stored.id));
    EXPECT_EQ(readStreamKey(stored.id), std::nullopt);
}

} // namespace
} // namespace olvo
