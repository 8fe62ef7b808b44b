// The publisher against real servers: the test services' nginx (its
// "record", "live" and "refuse" applications and its TLS front), private
// nginx instances a test may stop or freeze, and listeners made here.
#include "platform/rtmp/RtmpPublisher.h"

#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/RtmpChunks.h"

#include "RtmpTestMedia.h"
#include "RtmpTestServers.h"
#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstring>
#include <limits>
#include <future>
#include <optional>
#include <thread>

namespace olvo::test {
namespace {

// Waits for the future and returns its error, if any.
std::optional<RtmpError> failureOf(const QFuture<void>& future)
{
    // An empty result means that no RtmpError was caught, which is also what a future that did not
    // finish gives.
    if (!finishes(future))
        return std::nullopt;
    try {
        // A copy of a QFuture shares its state, so waiting on the copy rethrows the exception
        // stored by the publisher. Anything other than an RtmpError passes through and fails the
        // test.
        QFuture<void>(future).waitForFinished();
    } catch (const RtmpError& error) {
        return error;
    }
    return std::nullopt;
}

void expectNoSecret(const RtmpError& error, const QString& url, const QString& key)
{
    const QString text = QString::fromUtf8(error.what());
    EXPECT_FALSE(text.contains(key)) << error.what();
    EXPECT_FALSE(text.contains(url)) << error.what();
}

QString kindName(RtmpError::Kind kind)
{
    // Indexed by the enumerator's value, so the order must match RtmpError::Kind and a new kind
    // needs its name at the same place. Comparing names instead of numbers makes a failed
    // expectation readable.
    static const char* names[] = {"socketFailure", "tlsFailure", "closedByServer", "failureStatus", "connectionTimeout",
        "requestTimeout", "unsupportedCommand", "invalidState"};
    return names[int(kind)];
}

// A command message from the server, as it goes on the wire.
QByteArray serverCommand(const std::vector<rtmp_detail::AmfValue>& values)
{
    rtmp_detail::RtmpMessage message;
    message.type = quint8(rtmp_detail::MessageType::commandAmf0);
    message.payload = rtmp_detail::encodeAmf0(values);
    QByteArray bytes;
    // 128 bytes is the chunk size RTMP starts with, so the client can read this without being told
    // of another size. Longer payloads are split into several chunks.
    rtmp_detail::writeChunks(bytes, 3, message, 128);
    return bytes;
}

// The information object that ends an "_error", "_result" or "onStatus" command. The tests put the
// key or forged text into its code and description to see what the publisher repeats.
rtmp_detail::AmfValue status(const QString& level, const QString& code, const QString& description)
{
    rtmp_detail::AmfObject info;
    info.properties = {{"level", level}, {"code", code}, {"description", description}};
    return rtmp_detail::AmfValue(info);
}

class RtmpPublisherTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // URL that lacks its port.
        ASSERT_TRUE(haveServiceVariables("rtmp", {"OLVO_TEST_RTMP_PORT", "OLVO_TEST_RTMPS_PORT", "OLVO_TEST_RTMP_CA",
                                                  "OLVO_TEST_RTMP_RECORD_DIR"}));
        rtmp = "rtmp://127.0.0.1:" + qEnvironmentVariable("OLVO_TEST_RTMP_PORT");
        rtmps = "rtmps://127.0.0.1:" + qEnvironmentVariable("OLVO_TEST_RTMPS_PORT");
    }

    // Both bases end at the port. A test appends the application and the stream key, as in
    // "/live/" + key.
    QString rtmp;
    QString rtmps;
};

TEST_F(RtmpPublisherTest, PublishesBothFormatsAtOnceAndTheRecordingsDecode)
{
    // The key's initializer runs once for each element, so the two outputs publish under different
    // names. The publisher is made later, because its URL needs that key.
    struct Output {
        QSize size;
        TestStream stream;
        QString key = uniqueStreamKey();
        std::unique_ptr<RtmpPublisher> publisher;
    };
    Output outputs[2];
    // The two sizes are each other turned on its side, so a recording that got the other output's
    // frames shows up in the probed width and height.
    outputs[0].size = QSize(320, 180);
    outputs[1].size = QSize(180, 320);
    for (Output& o : outputs) {
        o.stream = makeTestStream(o.size, 30, 2);
        ASSERT_EQ(o.stream.videoFrames, 60);
        o.publisher = std::make_unique<RtmpPublisher>(QUrl(rtmp + "/record/" + o.key));
    }
    // Both connects are started before either is waited for, so the two publishers connect side by
    // side.
    std::vector<QFuture<void>> connects;
    for (Output& o : outputs)
        connects.push_back(o.publisher->connect([] { ADD_FAILURE() << "dropped"; }));
    for (const QFuture<void>& f : connects) {
        // An ASSERT here leaves the test before the feeding thread exists. After that thread
        // starts, a fatal return before join() would destroy a joinable std::thread and end the
        // process.
        const std::optional<RtmpError> error = failureOf(f);
        ASSERT_FALSE(error) << error->what();
    }
    // Both encoders deliver at the same time, at four times real time.
    std::thread vertical([&] { feed(*outputs[1].publisher, outputs[1].stream, 4); });
    feed(*outputs[0].publisher, outputs[0].stream, 4);
    // Both feeds must be over before the publishers are closed, or the second output could still
    // be sending into a closed one.
    vertical.join();
    for (Output& o : outputs)
        EXPECT_FALSE(failureOf(o.publisher->close()));

    for (Output& o : outputs) {
        SCOPED_TRACE(o.size.width());
        // Read after close() has finished: nothing may be left in the queue by then, and nothing
        // may have been dropped although the media came faster than real time.
        const TransportHealth health = o.publisher->health();
        EXPECT_EQ(health.droppedFrames, 0);
        EXPECT_EQ(health.queuedBytes, 0);
        EXPECT_GT(health.sentBytes, 10000);

        const QString path = recordedFile(o.key, 60);
        ASSERT_FALSE(path.isEmpty()) << "no complete recording of " << o.key.toStdString();
        const ProbedFile probed = probe(path);
        EXPECT_EQ(probed.video.value("codec_name"), "h264");
        EXPECT_EQ(probed.video.value("width").toInt(), o.size.width());
        EXPECT_EQ(probed.video.value("height").toInt(), o.size.height());
        EXPECT_NEAR(rate(probed.video.value("avg_frame_rate").toString()), 30, 1);
        // All 30 × 2 frames must be in the file, so the last ones queued before close() have to
        // reach the server too.
        EXPECT_EQ(probed.video.value("nb_read_frames").toString().toInt(), 60);
        EXPECT_EQ(probed.audio.value("codec_name"), "aac");
        EXPECT_EQ(probed.audio.value("sample_rate").toString().toInt(), 48000);
        EXPECT_EQ(probed.audio.value("channels").toInt(), 2);
        // Two seconds at 48000 Hz are 96000 samples, or 93.75 frames of 1024. The bound of 90
        // leaves room for a few at the edges.
        EXPECT_GE(probed.audio.value("nb_read_frames").toString().toInt(), 90); // 2 s of 1024-sample frames

        // Every frame decodes without a complaint.
        const ToolRun decode = runTool("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "null", "-"});
        EXPECT_TRUE(decode.succeeded()) << decode.describe();
        // ffmpeg can exit with success after reporting a damaged frame, so its error output has to
        // be empty as well.
        EXPECT_TRUE(decode.err.trimmed().isEmpty()) << decode.err.constData();
    }
}

TEST_F(RtmpPublisherTest, FailuresAreToldApartAndNeverCarryTheKey)
{
    // A stream published to "live" under the name the last case asks for.
    const QString takenKey = uniqueStreamKey();
    // Stays connected through the whole loop, since the server refuses the name only while someone
    // is publishing under it. It is closed after the last case.
    RtmpPublisher holder(QUrl(rtmp + "/live/" + takenKey));
    ASSERT_FALSE(failureOf(holder.connect({})));

    SilentListener silent;
    const QString key = uniqueStreamKey();
    ScriptedServer mute({});
    // Transaction 1 is the publisher's connect request, so this counts as the answer to it. The
    // description quotes the key, which the error must not repeat.
    ScriptedServer rejecting(serverCommand({"_error", 1.0, rtmp_detail::AmfNull{},
        status("error", "NetConnection.Connect.Rejected", "Invalid stream key " + key)}));
    // A command of the server's own and not an answer to a request, which the publisher has to
    // report instead of ignoring it until the timeout.
    ScriptedServer asking(serverCommand({"checkYourself", 9.0, rtmp_detail::AmfNull{}}));
    auto local = [&](quint16 port) { return QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(port).arg(key); };
    struct Case {
        const char* what;
        QString url;
        RtmpError::Kind kind;
        RtmpError::Step step;
        QString statusCode;
    };
    // The step tells how far the publisher got: the refused publish and the taken name fail after
    // connect was accepted, while the URL without a key is turned down before any step begins. The
    // status code is filled only where the server sent one.
    const Case cases[] = {
        {"deny publish", rtmp + "/refuse/" + key, RtmpError::Kind::closedByServer, RtmpError::Step::publish, {}},
        {"unknown application", rtmp + "/nosuchapp/" + key, RtmpError::Kind::closedByServer, RtmpError::Step::connect, {}},
        {"name already in use", rtmp + "/live/" + takenKey, RtmpError::Kind::failureStatus, RtmpError::Step::publish,
            "NetStream.Publish.BadName"},
        {"nothing listens", QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(closedPort()).arg(key),
            RtmpError::Kind::socketFailure, RtmpError::Step::connect, {}},
        {"a listener that never answers", QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(silent.port()).arg(key),
            RtmpError::Kind::connectionTimeout, RtmpError::Step::connect, {}},
        {"a server that never answers the connect command", local(mute.port()), RtmpError::Kind::requestTimeout,
            RtmpError::Step::connect, {}},
        {"a server that rejects the key and quotes it", local(rejecting.port()), RtmpError::Kind::failureStatus,
            RtmpError::Step::connect, "NetConnection.Connect.Rejected"},
        {"a server that calls the client", local(asking.port()), RtmpError::Kind::unsupportedCommand,
            RtmpError::Step::connect, {}},
        {"no stream key", rtmp + "/live", RtmpError::Kind::invalidState, RtmpError::Step::none, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RtmpPublisherOptions options;
        // The two limits differ and end different rows: the listener that never answers runs into
        // the first after 1.5 s, the server that ignores the connect command into the second after
        // 3 s.
        options.connectTimeoutMs = 1500;
        options.requestTimeoutMs = 3000;
        RtmpPublisher publisher(QUrl(c.url), options);
        bool dropped = false;
        // A connection that never came up is reported through the future alone. The callback is
        // for a stream that was already published, so it must stay unused here.
        const std::optional<RtmpError> error = failureOf(publisher.connect([&] { dropped = true; }));
        ASSERT_TRUE(error);
        EXPECT_EQ(kindName(error->kind()), kindName(c.kind)) << error->what();
        EXPECT_EQ(int(error->step()), int(c.step)) << error->what();
        EXPECT_EQ(error->statusCode(), c.statusCode) << error->what();
        // The key is taken from the row's URL, because one row publishes under takenKey. In the
        // row without a key this is "live", so the message must not name the application there
        // either.
        expectNoSecret(*error, c.url, c.url.section('/', -1));
        EXPECT_FALSE(dropped);
        // A failed publisher takes nothing more and closes at once.
        publisher.send(EncodedPacket{.data = "x", .keyFrame = true});
        // Even a key frame, with which a stream could start, must not be queued after the failure,
        // as nothing would ever send it.
        EXPECT_EQ(publisher.health().queuedBytes, 0);
        EXPECT_FALSE(failureOf(publisher.close()));
    }
    EXPECT_FALSE(failureOf(holder.close()));
}

TEST_F(RtmpPublisherTest, AnswersTheServersPing)
{
    // A server pings (nginx every minute) and drops a client that does not
    // answer; this one pings and then leaves the connect unanswered.
    rtmp_detail::RtmpMessage ping;
    ping.type = quint8(rtmp_detail::MessageType::userControl);
    // A user control message starts with a two-byte event type, 6 for a ping request, followed by
    // the four-byte time that the answer has to repeat.
    ping.payload = QByteArray::fromHex("0006" "01020304");
    QByteArray bytes;
    rtmp_detail::writeChunks(bytes, 2, ping, 128);
    ScriptedServer server(bytes);
    RtmpPublisherOptions options;
    // The connect is meant to fail, so this is how long the test takes. The ping comes long before
    // that, and its answer is sent while the connect is still waiting.
    options.requestTimeoutMs = 1000;
    RtmpPublisher publisher(QUrl(QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(server.port()).arg(uniqueStreamKey())), options);
    const std::optional<RtmpError> error = failureOf(publisher.connect({}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), RtmpError::Kind::requestTimeout);

    rtmp_detail::ChunkReader reader;
    // What the client sent is taken apart with the same ChunkReader. The connect command is in
    // there too, so the loop keeps user control messages only.
    reader.append(server.received());
    std::vector<QByteArray> userControls;
    while (auto message = reader.next()) {
        if (message->type == quint8(rtmp_detail::MessageType::userControl))
            userControls.push_back(message->payload.toHex());
    }
    // Exactly one answer is expected: event type 7, a ping response, with the four bytes of the
    // request unchanged.
    EXPECT_EQ(userControls, std::vector<QByteArray>{"000701020304"});
}

TEST_F(RtmpPublisherTest, AHostileServerGetsAClearBoundedErrorQuickly)
{
    const QString key = uniqueStreamKey();
    // A server may quote the key in another case, so the rows below use this form to check that it
    // is still recognised and removed.
    const QString shouted = key.toUpper();
    // Builds a successful answer to the given transaction: the command name, the number, a null
    // command object and then the extra values. The table uses 1 for the connect request and 4 for
    // the request whose answer carries the stream id.
    auto result = [](double transaction, const std::vector<rtmp_detail::AmfValue>& more = {}) {
        std::vector<rtmp_detail::AmfValue> values{"_result", transaction, rtmp_detail::AmfNull{}};
        values.insert(values.end(), more.begin(), more.end());
        return serverCommand(values);
    };
    const QByteArray connected = result(1, {status("status", "NetConnection.Connect.Success", "")});
    // An answer to connect of nearly 16 MB: nulls after the command.
    rtmp_detail::RtmpMessage huge;
    huge.type = quint8(rtmp_detail::MessageType::commandAmf0);
    // 0xffffff is the largest length that fits the 24-bit length field of a message. The command
    // takes 19 bytes, 10 for the string and 9 for the number, so the 20 subtracted keep the total
    // one byte below that.
    huge.payload = rtmp_detail::encodeAmf0({"_result", 1.0}) + QByteArray(0xffffff - 20, char(0x05));
    QByteArray hugeBytes;
    rtmp_detail::writeChunks(hugeBytes, 3, huge, 128);
    const QString forged = QStringLiteral("\x1b[31mNetConnection.Connect.Rejected\r\nOlvo: rtmp: published ") + shouted;

    struct Case {
        const char* what;
        QByteArray reply;
        RtmpError::Kind kind;
        RtmpError::Step step;
        const char* detailHolds;
    };
    // AMF0 numbers are doubles, so a server can send these where a whole number is expected. They
    // need an explicit check before a conversion to an integer, which is undefined for them in
    // C++.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // In the row with the key at the cut, limit - 10 letters stand before it. Cutting first would
    // leave nine characters of the key, which no longer match it as a whole, so the key has to be
    // removed before the text is shortened. The stream id 4294967297 is 2^32 + 1, which would pass
    // for 1 if only its low 32 bits were kept.
    const Case cases[] = {
        {"a 16 MB answer", hugeBytes, RtmpError::Kind::socketFailure, RtmpError::Step::connect, "larger than 2 MB"},
        {"a megabyte of status code with escapes, a forged line and the key",
            serverCommand({"_error", 1.0, rtmp_detail::AmfNull{},
                status("error", forged + QString(1 << 20, 'A'), "Invalid key " + shouted)}),
            RtmpError::Kind::failureStatus, RtmpError::Step::connect, "Invalid key"},
        {"the key where the text is cut",
            serverCommand({"_error", 1.0, rtmp_detail::AmfNull{},
                status("error", "NetConnection.Connect.Rejected", QString(RtmpError::serverTextLimit - 10, 'd') + shouted)}),
            RtmpError::Kind::failureStatus, RtmpError::Step::connect, "ddd"},
        {"the key cut between the code and its description, and percent-encoded",
            serverCommand({"_error", 1.0, rtmp_detail::AmfNull{},
                status("error", "NetConnection.Connect.Rejected " + key.left(8),
                       key.mid(8) + " / " + QString::fromLatin1(QUrl::toPercentEncoding(key, {}, "_"))
                           + " /\n" + key.left(10) + "\r\n" + key.mid(10))}),
            RtmpError::Kind::failureStatus, RtmpError::Step::connect, " / "},
        {"a stream id that is not a number", connected + result(4, {nan}), RtmpError::Kind::failureStatus,
            RtmpError::Step::publish, "no usable stream id"},
        {"an infinite stream id", connected + result(4, {infinity}), RtmpError::Kind::failureStatus,
            RtmpError::Step::publish, "no usable stream id"},
        {"a negative stream id", connected + result(4, {-1.0}), RtmpError::Kind::failureStatus,
            RtmpError::Step::publish, "no usable stream id"},
        {"a stream id past 32 bits", connected + result(4, {4294967297.0}), RtmpError::Kind::failureStatus,
            RtmpError::Step::publish, "no usable stream id"},
        {"a fraction of a stream id", connected + result(4, {1.5}), RtmpError::Kind::failureStatus,
            RtmpError::Step::publish, "no usable stream id"},
        // Answers to no request the publisher made: it goes on waiting.
        {"a transaction that is not a number", result(nan, {status("status", "NetConnection.Connect.Success", "")}),
            RtmpError::Kind::requestTimeout, RtmpError::Step::connect, ""},
        {"a transaction of 1e300", result(1e300, {status("status", "NetConnection.Connect.Success", "")}),
            RtmpError::Kind::requestTimeout, RtmpError::Step::connect, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.reply);
        RtmpPublisherOptions options;
        // Only the rows whose answer matches no request wait this long. The others have to fail
        // with their own kind before it runs out.
        options.requestTimeoutMs = 1000;
        RtmpPublisher publisher(QUrl(QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(server.port()).arg(key)), options);
        const std::optional<RtmpError> error = failureOf(publisher.connect({}));
        ASSERT_TRUE(error);
        EXPECT_EQ(kindName(error->kind()), kindName(c.kind)) << error->what();
        EXPECT_EQ(int(error->step()), int(c.step)) << error->what();
        const QString what = QString::fromUtf8(error->what());
        EXPECT_TRUE(error->detail().contains(QLatin1String(c.detailHolds))) << error->what();
        EXPECT_LE(error->statusCode().size(), RtmpError::serverTextLimit);
        EXPECT_LE(error->detail().size(), RtmpError::serverTextLimit);
        // The three texts are checked apart, because the key could be gone from the message and
        // still stand in the status code or the detail. The search ignores case, so it finds the
        // upper-case form too.
        for (const QString& text : {what, error->statusCode(), error->detail()}) {
            EXPECT_FALSE(text.contains(QChar(0x1b))) << error->what();
            EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) << error->what();
            // Not the key, nor the part of it before or after a cut.
            EXPECT_FALSE(text.contains(key.left(8), Qt::CaseInsensitive)) << error->what();
            EXPECT_FALSE(text.contains(key.right(8), Qt::CaseInsensitive)) << error->what();
        }
        EXPECT_FALSE(failureOf(publisher.close()));
    }
}

TEST_F(RtmpPublisherTest, ConnectsOnlyOnce)
{
    RtmpPublisher publisher(QUrl(rtmp + "/live/" + uniqueStreamKey()));
    // Not waited for here, so the second call comes while the first may still be under way. It
    // must fail by itself and leave the first to succeed, which is checked below.
    const QFuture<void> first = publisher.connect({});
    const std::optional<RtmpError> second = failureOf(publisher.connect({}));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind(), RtmpError::Kind::invalidState);
    EXPECT_FALSE(failureOf(first));
    EXPECT_FALSE(failureOf(publisher.close()));
    // Closing does not make the publisher ready for another connect; a new connection takes a new
    // publisher.
    const std::optional<RtmpError> afterClose = failureOf(publisher.connect({}));
    ASSERT_TRUE(afterClose);
    EXPECT_EQ(afterClose->kind(), RtmpError::Kind::invalidState);
}

TEST_F(RtmpPublisherTest, RtmpsVerifiesTheServerCertificate)
{
    // Holds the files of the CA made here and has to outlive the loop that reads them.
    TempDir dir;
    const QString foreignCa = makeForeignCa(dir);
    ASSERT_FALSE(foreignCa.isEmpty());
    const TestStream stream = makeTestStream(QSize(160, 90), 30, 1);
    struct Case {
        const char* what;
        QString caFile;
        bool publishes;
    };
    // The second row shows that giving some CA is not enough, and the third that the test CA is
    // not trusted without being given. Together they prove that the first row succeeds because of
    // its CA.
    const Case cases[] = {
        {"the test CA", qEnvironmentVariable("OLVO_TEST_RTMP_CA"), true},
        {"a CA made in the test", foreignCa, false},
        {"the system store alone", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RtmpPublisherOptions options;
        // Without a file the option keeps its default, which is what the last row tests.
        if (!c.caFile.isEmpty())
            options.caCertificates = QSslCertificate::fromPath(c.caFile);
        const QString key = uniqueStreamKey();
        const QString url = rtmps + "/live/" + key;
        RtmpPublisher publisher(QUrl(url), options);
        const std::optional<RtmpError> error = failureOf(publisher.connect({}));
        if (c.publishes) {
            ASSERT_FALSE(error) << error->what();
            feed(publisher, stream, 0);
            EXPECT_FALSE(failureOf(publisher.close()));
            EXPECT_GT(publisher.health().sentBytes, 1000);
        } else {
            // The failure must be told as a TLS one and not as a plain socket failure, so that a
            // bad certificate can be told from a server that is down.
            ASSERT_TRUE(error);
            EXPECT_EQ(kindName(error->kind()), kindName(RtmpError::Kind::tlsFailure)) << error->what();
            expectNoSecret(*error, url, key);
        }
    }
}

// A publisher connected to a private ingest, fed in real time on a thread
// of its own until the test ends.
class LiveFeed {
public:
    // The thread keeps references to both arguments, so they must outlive this object. The tests
    // put it in an inner block for that reason, which also ends the feeding before they read the
    // log.
    LiveFeed(RtmpPublisher& publisher, const TestStream& stream)
        : m_thread([this, &publisher, &stream] {
            while (!m_stop)
                feedOnce(publisher, stream);
        })
    {
    }
    ~LiveFeed()
    {
        // The flag must be set before the join, or the loop would never end. The thread looks at
        // it before each packet, so this waits for little more than the gap to the next one.
        m_stop = true;
        m_thread.join();
    }

private:
    // One pass of the stream, its times moved on after the last pass.
    void feedOnce(RtmpPublisher& publisher, const TestStream& stream)
    {
        const auto start = std::chrono::steady_clock::now();
        // Taken by copy, since the times are changed and the packet is moved into the publisher
        // while the stream is needed again for the next pass.
        for (EncodedPacket packet : stream.packets) {
            if (m_stop)
                return;
            // Sleeps by the packet's own time, counted from the start of this pass, so it has to
            // come before the offset is added. With the offset in, the second pass would wait for
            // the first one's length again.
            std::this_thread::sleep_until(start + std::chrono::microseconds(packet.dtsMicros));
            packet.dtsMicros += m_offset;
            packet.ptsMicros += m_offset;
            publisher.send(std::move(packet));
        }
        // One frame at 30 frames a second is added so that times keep rising across passes. With a
        // last packet at 966'657, the next pass starts at 999'990.
        m_offset += stream.packets.back().dtsMicros + 33'333;
    }

    // Set by the thread that destroys the object and read by the feeding one, so it is atomic;
    // m_offset is used by the feeding thread alone.
    std::atomic<bool> m_stop{false};
    int64_t m_offset = 0;
    // Declared last because members are initialised in this order and the thread starts running at
    // once: the flag and the offset must exist before it.
    std::thread m_thread;
};

// Watches the publisher's queue until `dropped` is set (a test failure after
// a minute without it): the most it held meanwhile.
int64_t mostQueuedUntilDropped(const RtmpPublisher& publisher, std::promise<void>& dropped)
{
    int64_t mostQueued = 0;
    // A promise gives out its future only once, so this can be called a single time for each
    // promise.
    auto done = dropped.get_future();
    QElapsedTimer clock;
    clock.start();
    // The wait is also the pause between two samples, so the queue is looked at about every 50 ms
    // and a shorter peak can go unseen.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready && clock.elapsed() < 60000)
        mostQueued = std::max(mostQueued, publisher.health().queuedBytes);
    // The loop ends on a drop or on the clock; a wait of zero only asks which of the two it was.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "no drop within 60 s";
    return mostQueued;
}

TEST_F(RtmpPublisherTest, AServerThatGoesAwayIsADropReportedOnce)
{
    PrivateIngest ingest;
    ASSERT_TRUE(ingest.start());
    const QString key = uniqueStreamKey();
    const TestStream stream = makeTestStream(QSize(160, 90), 30, 1);
    RtmpPublisher publisher(QUrl(ingest.url("live", key)));
    std::atomic<int> drops = 0;
    std::promise<void> dropped;
    ASSERT_FALSE(failureOf(publisher.connect([&] {
        // Setting a promise twice throws, so only the first call does it. The counter goes on, and
        // a second report shows up in the check below.
        if (++drops == 1)
            dropped.set_value();
    })));
    // LiveFeed sends packets only, so the stream's format has to be queued before it starts.
    publisher.sendFormat(stream.format);
    testing::internal::CaptureStdout();
    {
        LiveFeed live(publisher, stream);
        // Longer than one pass of the one-second stream, so the connection has also carried a
        // repeat with moved times before the server goes away.
        QThread::msleep(1200);
        ingest.stop();
        // The feed goes on during this wait, so packets keep arriving at a publisher whose
        // connection is breaking or already gone.
        EXPECT_EQ(dropped.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    // Read after the feeding thread has ended, so sends made after the drop had their chance to
    // cause a second report.
    EXPECT_EQ(drops, 1);
    EXPECT_NE(log.find("Olvo: rtmp: the connection dropped"), std::string::npos) << log;
    EXPECT_EQ(log.find(key.toStdString()), std::string::npos) << log;
    // Nothing is kept for a connection that is gone.
    EXPECT_EQ(publisher.health().queuedBytes, 0);
    EXPECT_FALSE(failureOf(publisher.close()));
}

TEST_F(RtmpPublisherTest, AServerThatStopsReadingIsADropAndTheQueueStaysBounded)
{
    PrivateIngest ingest;
    ASSERT_TRUE(ingest.start());
    const pid_t nginx = ingest.pid();
    // kill() with 0 or a negative number signals a whole group of processes, the test's own among
    // them, so a missing pid must stop the test here.
    ASSERT_GT(nginx, 0);
    // Frames of 200 kB (6 MB/s), so that the system's socket buffers fill
    // within seconds; the server passes on what it cannot read into.
    TestStream stream = makeTestStream(QSize(160, 90), 30, 1);
    for (EncodedPacket& packet : stream.packets) {
        if (packet.kind == EncodedPacket::Kind::video) {
            packet.data = QByteArray(200'000, '\0');
            // With each frame a key frame, the queue can take video again as soon as it has room.
            // Otherwise one drop would keep it closed until the next key frame and the bound would
            // hardly be tried.
            packet.keyFrame = true;
        }
    }
    RtmpPublisherOptions options;
    options.stallTimeoutMs = 1500;
    // 1 MiB has room for five of the 200 kB frames, so the queue is full a fraction of a second
    // after the socket stops taking data.
    options.queueLimits.maxBytes = 1 << 20;
    RtmpPublisher publisher(QUrl(ingest.url("live", uniqueStreamKey())), options);
    std::promise<void> dropped;
    ASSERT_FALSE(failureOf(publisher.connect([&] { dropped.set_value(); })));
    publisher.sendFormat(stream.format);
    int64_t mostQueued = 0;
    testing::internal::CaptureStdout();
    {
        LiveFeed live(publisher, stream);
        // Lets the stream run normally first, so that the stall begins in a working connection and
        // not during its start.
        QThread::msleep(500);
        ::kill(nginx, SIGSTOP);
        mostQueued = mostQueuedUntilDropped(publisher, dropped);
    }
    ::kill(nginx, SIGCONT);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("the server stopped"), std::string::npos) << log; // taking or acknowledging data
    // Video stops at maxBytes, but audio may go on into its reserve, so the two together are the
    // most the queue may hold.
    EXPECT_LE(mostQueued, options.queueLimits.maxBytes + options.queueLimits.audioReserveBytes);
    EXPECT_FALSE(failureOf(publisher.close()));
}

// The most memory the process has held, and what it holds now, in bytes.
int64_t residentBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    // Zero stands for both an unreadable file and a missing field.
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line looks like "VmRSS:    12345 kB". The field is passed with its colon, and what follows
    // it is trimmed and split at the space, so 12345 is taken and multiplied by 1024.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

TEST_F(RtmpPublisherTest, AServerThatFloodsPingsAndReadsNothingIsADropAndMemoryStaysSmall)
{
    // Published, then pings without end, and none of the answers (nor the
    // media) read: neither the answers nor the media pile up, and the stall
    // still drops the stream with its words.
    const QByteArray published = serverCommand({"_result", 1.0, rtmp_detail::AmfNull{},
                                                status("status", "NetConnection.Connect.Success", "")})
        + serverCommand({"_result", 4.0, rtmp_detail::AmfNull{}, 1.0})
        + serverCommand({"onStatus", 0.0, rtmp_detail::AmfNull{}, status("status", "NetStream.Publish.Start", "")});
    rtmp_detail::RtmpMessage ping;
    ping.type = quint8(rtmp_detail::MessageType::userControl);
    ping.payload = QByteArray::fromHex("0006" "01020304");
    QByteArray pings;
    // Built once as a block of 10,000 messages that the server can send over and over, so that
    // making them does not slow the flood.
    for (int i = 0; i < 10'000; ++i)
        rtmp_detail::writeChunks(pings, 2, ping, 128);
    // The first part holds all that connect() needs to succeed: the answers to transactions 1 and
    // 4, the latter with stream id 1, and the publish status. The pings come only after it.
    HostileServer::Script script{published, pings};
    script.laterAfterMs = 200;
    script.floodLater = true;
    script.unreadLater = true;
    HostileServer server(script);
    server.since.start();

    const TestStream stream = makeTestStream(QSize(160, 90), 30, 1);
    RtmpPublisherOptions options;
    options.stallTimeoutMs = 3000;
    RtmpPublisher publisher(QUrl(QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(server.port()).arg(uniqueStreamKey())),
                            options);
    std::promise<void> dropped;
    ASSERT_FALSE(failureOf(publisher.connect([&] { dropped.set_value(); })));
    publisher.sendFormat(stream.format);
    // Taken after the ping block and the stream were built, so their memory is already in it.
    // VmHWM, read at the end, is the peak since the process began, so what earlier tests in the
    // same process held counts as well.
    const int64_t residentBefore = residentBytes("VmRSS:");
    int64_t mostQueued = 0;
    testing::internal::CaptureStdout();
    {
        LiveFeed live(publisher, stream);
        mostQueued = mostQueuedUntilDropped(publisher, dropped);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    // The full wording is required here, while the test with the frozen server accepts any message
    // that begins with "the server stopped".
    EXPECT_NE(log.find("Olvo: rtmp: the connection dropped — the server stopped taking data"), std::string::npos) << log;
    EXPECT_LE(mostQueued, options.queueLimits.maxBytes + options.queueLimits.audioReserveBytes);
    // A few megabytes of answers and pieces read at most; unbounded, the
    // answers alone take hundreds.
    EXPECT_LT(residentBytes("VmHWM:") - residentBefore, int64_t(64) << 20);
    EXPECT_FALSE(failureOf(publisher.close()));
}

} // namespace
} // namespace olvo::test
