// A program whose data folder (its projects, and the keyring's own files) is
// on a read-only mount: it opens the stored project, says that the project
// cannot be saved, and its automation server listens all the same.
#include "PrivateMounts.h"
#include "RecordingPlayer.h"

#include "automation/McpSettings.h"
#include "automation/PluginHost.h"
#include "document/ProjectStore.h"
#include "document/TestFiles.h"
#include "studio/StudioModel.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/mount.h>

namespace olvo {
namespace {

// Binds `folder` over itself, read-only.
void makeReadOnly(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    ASSERT_EQ(::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr), 0) << folder.toStdString();
    ASSERT_EQ(::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

QString servicesScript()
{
    return QStringLiteral(OLVO_TEST_SERVICES_SCRIPT);
}

// Where the test's own keyring keeps its state: made by the calling process,
// which stops the keyring once the test has ended (a process that talks to
// the keyring is ended with it when its bus goes away).
constexpr char keyringStateVariable[] = "OLVO_TEST_PRIVATE_KEYRING";

// Starts a keyring of this test's own (gnome-keyring's Secret Service on a
// private session bus) in `state`; returns its bus address, empty when it
// did not start.
QByteArray startKeyring(const QString& state)
{
    if (QProcess::execute(servicesScript(), {"start", "secrets", state}) != 0)
        return {};
    const QByteArray env = test::readFile(state + "/secrets.env");
    for (const QByteArray& line : env.split('\n')) {
        if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
            return line.mid(int(qstrlen("DBUS_SESSION_BUS_ADDRESS=")));
    }
    return {};
}

TEST(StudioReadOnlyTest, AReadOnlyDataFolderOpensTheProjectSaysItCannotBeSavedAndTheServerListens)
{
    if (!test::isInPrivateMounts()) {
        if (!test::canMakePrivateMounts())
            GTEST_SKIP() << "no mount namespace can be made here";
        test::TempDir state;
        qputenv(keyringStateVariable, QFile::encodeName(state.path()));
        test::runInPrivateMounts();
        QProcess::execute(servicesScript(), {"stop", "secrets", state.path()});
        return;
    }
    const QString state = qEnvironmentVariable(keyringStateVariable);
    const QByteArray address = startKeyring(state);
    ASSERT_FALSE(address.isEmpty()) << "the test keyring did not start";
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    const quint16 port = freeLoopbackPort();
    {
        QSettings settings;
        settings.setValue(McpSettings::enabledKey, true);
        settings.setValue(McpSettings::portKey, int(port));
    }
    test::TempDir media;
    const QString clip = media.filePath("clip.mp4");
    test::writeFile(clip, "media");
    Project project = Project::makeNew();
    project.name = QStringLiteral("Bars");
    VideoClip video;
    video.assetID = mediaReference(QUrl::fromLocalFile(clip));
    video.timelineRange = {0, 2};
    project.videoClips.append(video);
    ASSERT_EQ(ProjectStore::save(project), ProjectStore::SaveOutcome::saved);

    // The data folder with the project, and the keyring's files, can be read
    // but not written from here on.
    makeReadOnly(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    makeReadOnly(state + "/secrets/home/.local/share/keyrings");

    StudioModelOptions options;
    options.makePlayer = [] { return std::make_unique<test::RecordingPlayer>(); };
    options.makePlugins = PluginHost::maker();
    StudioModel model(options);
    QStringList banners;
    QObject::connect(&model, &StudioModel::bannerChanged, &model, [&] {
        if (model.banner())
            banners.append(*model.banner());
    });
    model.openLaunchProject();

    PluginHost* host = PluginHost::of(model);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->status().kind != PluginHost::Status::Kind::starting; }, 60000));
    EXPECT_EQ(host->status().kind, PluginHost::Status::Kind::running) << host->status().message.toStdString();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(client.waitForConnected(10000)) << client.errorString().toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isOpeningLaunchProject(); }, 20000));
    EXPECT_EQ(model.store().project().id, project.id);
    EXPECT_TRUE(banners.contains(QStringLiteral("“Bars” can't be saved — Read-only file system")))
        << banners.join('\n').toStdString();
}

} // namespace
} // namespace olvo
