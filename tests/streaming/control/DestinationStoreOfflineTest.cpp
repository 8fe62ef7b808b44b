// The destination store with no Secret Service at all: a key that cannot be
// stored is reported, the destination itself is kept, and no key is ever
// written anywhere else.
#include "streaming/control/DestinationStore.h"

#include "document/JsonValues.h"
#include "support/FreshSettings.h"
#include "streaming/control/DestinationStoreTasks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

namespace olvo {
namespace {

using Platform = StreamDestination::Platform;

class DestinationStoreOfflineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A session bus address where nothing listens, and no display from
        // which a bus could be started: no keyring can answer.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                ("unix:path=" + QDir::tempPath() + "/olvo-no-bus-here/bus").toLocal8Bit());
        qunsetenv("DISPLAY");
    }

    void SetUp() override { test::clearSettingsOf(QStringLiteral("Olvo Destination Offline Tests")); }

    // No file under HOME (the settings file among them) holds the text.
    static void expectNowhereOnDisk(const QByteArray& secret)
    {
        const QString settingsFile = QSettings().fileName();
        ASSERT_TRUE(QFile::exists(settingsFile)) << settingsFile.toStdString();
        QFile file(settingsFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(secret)) << settingsFile.toStdString();

        QDirIterator files(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile each(files.next());
            if (each.size() < 1024 * 1024 && each.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(each.readAll().contains(secret)) << each.fileName().toStdString();
            }
        }
    }
};

TEST_F(DestinationStoreOfflineTest, AKeyThatCannotBeStoredIsReportedAndWrittenNowhere)
{
    DestinationStore store;
    StreamDestination youtube = StreamDestination::make(Platform::youtube);
    youtube.youtubeAPIKey = QStringLiteral("AIza-never-on-disk");
    if (const auto error = test::keyErrorOf(store.upsert(youtube, QStringLiteral("stream-key-never-on-disk")))) {
        EXPECT_EQ(error->key(), DestinationStore::KeyError::Key::streamKey);
        const std::string message = error->what();
        EXPECT_EQ(message.rfind("Couldn't update the stream key in the keyring — ", 0), 0U) << message;
        EXPECT_EQ(message.find("never-on-disk"), std::string::npos) << message;
    } else {
        ADD_FAILURE() << "the failed keyring write was not reported";
    }
    // The destination itself is stored, selected and enabled; no key is
    // configured.
    EXPECT_EQ(store.destinations(), QList<StreamDestination>{youtube});
    EXPECT_EQ(store.selectedID(), youtube.id);
    EXPECT_FALSE(store.isConfigured(youtube));
    ASSERT_EQ(DestinationStore().destinations().size(), 1);
    EXPECT_EQ(DestinationStore().destinations().first().id, youtube.id);

    // The API key alone fails too.
    youtube.youtubeAPIKey = QStringLiteral("AIza-also-never-on-disk");
    if (const auto error = test::keyErrorOf(store.upsert(youtube, std::nullopt)))
        EXPECT_EQ(error->key(), DestinationStore::KeyError::Key::youtubeAPIKey);
    else
        ADD_FAILURE() << "the failed keyring write was not reported";

    // Removing reports the keys it could not delete, and removes all the same.
    EXPECT_TRUE(test::keyErrorOf(store.remove(youtube.id)).has_value());
    EXPECT_TRUE(store.destinations().isEmpty());
    EXPECT_TRUE(DestinationStore().destinations().isEmpty());

    expectNowhereOnDisk("never-on-disk");
}

// A YouTube API key of an older version stays in the stored record until
// the keyring has taken it: loading and later saves keep it as it was.
TEST_F(DestinationStoreOfflineTest, AStoredYouTubeAPIKeyStaysUntilTheKeyringTakesIt)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    {
        QSettings settings;
        settings.setValue(QStringLiteral("olvo.live.destinations"),
                          QStringLiteral(R"([{"id":"%1","platform":"youtube","name":"Show","url":"rtmp://a/b",)"
                                         R"("youtubeVideoID":"v","youtubeAPIKey":"AIza-legacy"}])")
                              .arg(id));
    }
    testing::internal::CaptureStdout();
    DestinationStore store;
    if (store.isLoadingKeys()) {
        QSignalSpy loaded(&store, &DestinationStore::keysLoaded);
        ASSERT_TRUE(loaded.wait(60000));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(store.destinations().size(), 1);
    EXPECT_EQ(store.destinations().first().youtubeAPIKey, QStringLiteral("AIza-legacy"));
    EXPECT_EQ(out.rfind("Olvo: the YouTube API key of “Show” stays in the stored settings until the keyring takes "
                        "it — ",
                        0),
              0U)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;

    store.setFormat(LiveFormat::vertical, store.destinations().first().id);
    const json::Json saved = json::Json::parse(
        QSettings().value(QStringLiteral("olvo.live.destinations")).toString().toStdString());
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_EQ(saved[0].at("format"), "vertical");
    EXPECT_EQ(saved[0].at("youtubeAPIKey"), "AIza-legacy");

    // A new key the keyring does not take is not written in its place.
    StreamDestination edited = store.destinations().first();
    edited.youtubeAPIKey = QStringLiteral("AIza-new-never-on-disk");
    EXPECT_TRUE(test::keyErrorOf(store.upsert(edited, std::nullopt)).has_value());
    EXPECT_EQ(json::Json::parse(QSettings().value(QStringLiteral("olvo.live.destinations")).toString().toStdString())[0]
                  .at("youtubeAPIKey"),
              "AIza-legacy");
    expectNowhereOnDisk("never-on-disk");

    // Removing the destination drops the stored key with it.
    EXPECT_TRUE(test::keyErrorOf(store.remove(edited.id)).has_value());
    EXPECT_FALSE(QSettings().value(QStringLiteral("olvo.live.destinations")).toString().contains(u"AIza"));
}

} // namespace
} // namespace olvo
