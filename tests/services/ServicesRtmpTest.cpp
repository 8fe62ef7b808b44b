// The RTMP ingest server the publishing tests use: nginx on loopback with
// the applications "live", "record" (keeps what arrives as FLV) and "refuse",
// an RTMPS port whose certificate the published test CA signs, and the stat
// page that lists active streams.
#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>

namespace olvo::test {
namespace {

// Kept as text because it mostly goes into URLs; the HTTP test converts it to a number itself.
QString port(const char* name)
{
    return qEnvironmentVariable(name);
}

// Time plus a random number keeps names apart between runs and between tests in the same
// millisecond, so neither an old recording nor another active stream can be taken for this one.
QString uniqueStreamName()
{
    return QString("olvo-%1-%2")
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(QRandomGenerator::global()->bounded(1000000));
}

// The defaults suit a short publish at full speed, so callers name only the members they change.
struct PublishOptions {
    double seconds = 1.0;
    bool realTime = false;
    QStringList outputOptions = {};
};

// ffmpeg arguments that publish a generated colour-bar video with a tone.
QStringList publishArguments(const QString& url, const PublishOptions& options)
{
    const QString duration = QString::number(options.seconds);
    QStringList args{"-hide_banner", "-nostdin", "-loglevel", "error"};
    for (const QString& input : {QString("testsrc=size=128x128:rate=25:duration=%1").arg(duration),
                                 QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(duration)}) {
        // ffmpeg applies -re only to the input that follows it, so it is repeated for the video
        // and the tone. Without it the generated streams are sent as fast as they can be encoded.
        if (options.realTime)
            args << "-re";
        args << "-f" << "lavfi" << "-i" << input;
    }
    // Order matters to ffmpeg: the extra options must come after the inputs and before the URL to
    // apply to the output. With 25 frames a second, -g 25 puts a keyframe at least once a second.
    args << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p" << "-g" << "25"
         << "-c:a" << "aac" << "-b:a" << "64k" << "-shortest" << options.outputOptions << "-f" << "flv" << url;
    return args;
}

ToolRun publish(const QString& url, const PublishOptions& options = {})
{
    return runTool("ffmpeg", publishArguments(url, options));
}

// Returns the whole reply, status line and headers included, or nothing when the connection fails.
// HTTP/1.0 makes the server close the connection after its answer, which ends the read loop
// without any length to parse; a silent server ends it after 5 seconds.
QByteArray httpGet(quint16 port, const QByteArray& path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply + socket.readAll();
}

class ServicesRtmp : public testing::Test {
protected:
    void SetUp() override
    {
        // All variables are demanded before any is used, so the URLs below are never built from a
        // missing port.
        ASSERT_TRUE(haveServiceVariables("rtmp", {"OLVO_TEST_RTMP_PORT", "OLVO_TEST_RTMPS_PORT",
                                                  "OLVO_TEST_RTMP_HTTP_PORT", "OLVO_TEST_RTMP_CA",
                                                  "OLVO_TEST_RTMP_RECORD_DIR"}));
        rtmp = "rtmp://127.0.0.1:" + port("OLVO_TEST_RTMP_PORT");
        rtmps = "rtmps://127.0.0.1:" + port("OLVO_TEST_RTMPS_PORT");
    }

    QString rtmp;
    QString rtmps;
};

TEST_F(ServicesRtmp, AcceptsOrRefusesPublishing)
{
    const QString ca = qEnvironmentVariable("OLVO_TEST_RTMP_CA");
    struct Case {
        const char* what;
        QString url;
        QStringList outputOptions;
        bool accepted;
    };
    // The second and third cases differ only in the CA file. The refusal of the third shows that
    // verification really takes place, and that the second passes because of the test CA.
    const Case cases[] = {
        {"plain RTMP to live", rtmp + "/live/", {}, true},
        {"RTMPS verified with the test CA", rtmps + "/live/", {"-tls_verify", "1", "-ca_file", ca}, true},
        {"RTMPS verified without the test CA", rtmps + "/live/", {"-tls_verify", "1"}, false},
        {"plain RTMP to the refusing application", rtmp + "/refuse/", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = publish(c.url + uniqueStreamName(), {.outputOptions = c.outputOptions});
        // Checked first because a run that hangs until it is stopped must not count as a refusal.
        ASSERT_TRUE(run.finished) << run.describe();
        if (c.accepted)
            EXPECT_EQ(run.exitCode, 0) << run.describe();
        else
            EXPECT_NE(run.exitCode, 0) << run.describe();
    }
}

TEST_F(ServicesRtmp, RecordApplicationKeepsWhatArrivedAsFlv)
{
    const QString name = uniqueStreamName();
    const ToolRun run = publish(rtmp + "/record/" + name);
    ASSERT_TRUE(run.succeeded()) << run.describe();

    // The recording is closed when the publisher disconnects.
    const QDir recordDir(qEnvironmentVariable("OLVO_TEST_RTMP_RECORD_DIR"));
    QStringList files;
    QElapsedTimer clock;
    clock.start();
    // The server may finish the file a little after ffmpeg has exited, so the folder is polled
    // every 50 ms for up to 5 seconds. The pattern allows for the suffix the server puts after the
    // stream name.
    while (files.isEmpty() && clock.elapsed() < 5000) {
        files = recordDir.entryList({name + "-*.flv"}, QDir::Files);
        if (files.isEmpty())
            QThread::msleep(50);
    }
    ASSERT_EQ(files.size(), 1) << recordDir.path().toStdString();
    const QString path = recordDir.filePath(files.first());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An FLV file opens with these three bytes.
    EXPECT_EQ(file.read(3), "FLV");

    // Prints just the codec name of each stream, so both the video and the audio must have reached
    // the file.
    const ToolRun probe = runTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                              "csv=p=0", path});
    ASSERT_TRUE(probe.succeeded()) << probe.describe();
    EXPECT_TRUE(probe.out.contains("h264")) << probe.out.constData();
    EXPECT_TRUE(probe.out.contains("aac")) << probe.out.constData();
}

TEST_F(ServicesRtmp, StatPageListsTheActiveStream)
{
    const quint16 httpPort = port("OLVO_TEST_RTMP_HTTP_PORT").toUShort();
    const QString name = uniqueStreamName();
    QProcess publisher;
    // Real-time pace keeps the stream on the air for about 5 seconds. At full speed it could be
    // over before the page is fetched.
    publisher.start("ffmpeg", publishArguments(rtmp + "/live/" + name, {.seconds = 5, .realTime = true}));
    ASSERT_TRUE(publisher.waitForStarted(10000));

    // The enclosing tags make the whole name match, not a part of a longer one.
    const QByteArray wanted = "<name>" + name.toUtf8() + "</name>";
    QByteArray page;
    QElapsedTimer clock;
    clock.start();
    // Each fetch replaces the page, so the checks below see the latest reply, and a failure prints
    // what the server last said.
    while (!page.contains(wanted) && clock.elapsed() < 8000 && publisher.state() == QProcess::Running) {
        QThread::msleep(100);
        page = httpGet(httpPort, "/stat");
    }
    // The page is already in hand, so the publisher need not finish its clip. Waiting afterwards
    // lets the process end before its QProcess is destroyed.
    publisher.kill();
    publisher.waitForFinished(5000);

    // nginx answers with an HTTP/1.1 status line even though the request was HTTP/1.0.
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200")) << page.left(200).constData();
    EXPECT_TRUE(page.contains(wanted)) << page.constData();
}

} // namespace
} // namespace olvo::test
