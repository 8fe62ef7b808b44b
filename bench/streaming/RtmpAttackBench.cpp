// Hostile RTMP servers against the publisher: a loopback server in this
// program answers the handshake and the publisher's commands with what each
// attack sends. Per attack: what the publisher reported and how long after
// the hostile bytes went out, the process's peak memory (and the part of it
// the attack's own bytes took before the publisher started), and the longest the
// GUI thread (which only waits here, as the live controller does) went
// without its events.
//
//   olvo-bench-rtmp-attacks                    every attack, each in a process of its own
//   olvo-bench-rtmp-attacks --attack NAME      one attack

#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/RtmpChunks.h"
#include "platform/rtmp/RtmpPublisher.h"

#include "RtmpTestServers.h"
#include "support/AttackFigures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QUrl>


#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using namespace olvo;
using namespace olvo::rtmp_detail;

QByteArray serverCommand(const std::vector<AmfValue>& values, int chunkStream = 3, quint32 streamId = 0)
{
    RtmpMessage message;
    message.type = quint8(MessageType::commandAmf0);
    message.streamId = streamId;
    message.payload = encodeAmf0(values);
    QByteArray bytes;
    writeChunks(bytes, chunkStream, message, 128);
    return bytes;
}

QByteArray rawCommand(const QByteArray& payload)
{
    RtmpMessage message;
    message.type = quint8(MessageType::commandAmf0);
    message.payload = payload;
    QByteArray bytes;
    writeChunks(bytes, 3, message, 128);
    return bytes;
}

AmfValue status(const QString& level, const QString& code, const QString& description)
{
    AmfObject info;
    info.properties = {{"level", level}, {"code", code}, {"description", description}};
    return AmfValue(info);
}

QByteArray result(double transaction, const std::vector<AmfValue>& more = {})
{
    std::vector<AmfValue> values{"_result", transaction, AmfNull{}};
    values.insert(values.end(), more.begin(), more.end());
    return serverCommand(values);
}

const QByteArray connected = result(1, {status("status", "NetConnection.Connect.Success", "")});
// The answers up to a published stream: connect, createStream (stream 1), publish.
const QByteArray published = connected + result(4, {1.0})
    + serverCommand({"onStatus", 0.0, AmfNull{}, status("status", "NetStream.Publish.Start", "")}, 5, 1);

// `later` goes a second after `first` (after publishing).
using Attack = test::HostileServer::Script;

// Ping requests from the server, each asking for a pong.
QByteArray pings(int count)
{
    RtmpMessage ping;
    ping.type = quint8(MessageType::userControl);
    ping.payload = QByteArray::fromHex("0006" "01020304");
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        writeChunks(bytes, 2, ping, 128);
    return bytes;
}

Attack attackNamed(const QString& name)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (name == u"onstatus-16mb-published") {
        // A 16 MB onStatus once the stream is published: a description of
        // nearly 16 MB.
        QByteArray later = serverCommand({"onStatus", 0.0, AmfNull{},
                                          status("status", "NetStream.Data.Start", QString(0xffffff - 200, u'd'))},
                                         5, 1);
        return {published, later};
    }
    if (name == u"amf-array-16mb-answer") {
        // The answer to connect: a strict array of nearly 16 MB of nulls.
        QByteArray payload = encodeAmf0({"_result", 1.0, AmfNull{}});
        const quint32 count = 0xffffff - quint32(payload.size()) - 5;
        payload += char(0x0a);
        payload += char(count >> 24);
        payload += char(count >> 16);
        payload += char(count >> 8);
        payload += char(count);
        payload += QByteArray(qsizetype(count), char(0x05));
        return {rawCommand(payload), {}};
    }
    if (name == u"status-1mb-code") {
        return {serverCommand({"_error", 1.0, AmfNull{},
                               status("error", QStringLiteral("\x1b[31mNetConnection.Connect.Rejected\r\n") + QString(1 << 20, u'C'),
                                      "rejected")}),
                {}};
    }
    if (name == u"status-1mb-description") {
        return {serverCommand({"_error", 1.0, AmfNull{},
                               status("error", "NetConnection.Connect.Rejected", QString(1 << 20, u'D'))}),
                {}};
    }
    if (name == u"ping-flood-unread") {
        // Once published, pings without end, and none of the answers read.
        Attack attack{published, pings(10'000)};
        attack.floodLater = true;
        attack.unreadLater = true;
        return attack;
    }
    if (name == u"transaction-nan")
        return {serverCommand({"_result", nan, AmfNull{}, status("status", "NetConnection.Connect.Success", "")}), {}};
    if (name == u"transaction-1e300")
        return {serverCommand({"_result", 1e300, AmfNull{}, status("status", "NetConnection.Connect.Success", "")}), {}};
    if (name == u"stream-id-nan")
        return {connected + result(4, {nan}), {}};
    if (name == u"stream-id-1e300")
        return {connected + result(4, {1e300}), {}};
    std::fprintf(stderr, "no attack '%s'\n", qPrintable(name));
    std::exit(2);
}

const QStringList attacks{"onstatus-16mb-published", "amf-array-16mb-answer", "status-1mb-code", "status-1mb-description",
                          "transaction-nan",         "transaction-1e300",     "stream-id-nan",   "stream-id-1e300",
                          "ping-flood-unread"};

QString oneLine(QString text)
{
    for (QChar& c : text) {
        if (c.unicode() < 0x20)
            c = u'?';
    }
    return text.size() > 70 ? text.left(70) + QStringLiteral("…") : text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--attack"));
    if (at < 0 || at + 1 >= arguments.size()) {
        bench::runEachAttack(arguments[0], attacks,
                             QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                                 .arg(QStringLiteral("attack"), -26)
                                 .arg(QStringLiteral("reported"), -16)
                                 .arg(QStringLiteral("after s"), 8)
                                 .arg(QStringLiteral("peak MB"), 8)
                                 .arg(QStringLiteral("before"), 8)
                                 .arg(QStringLiteral("GUI ms"), 7)
                                 .arg(QStringLiteral("text chars"), 10)
                                 .arg(QStringLiteral("  what the publisher said")));
        return 0;
    }
    const QString name = arguments[at + 1];
    Attack attack = attackNamed(name);
    attack.laterAfterMs = 1000;
    // What the attacker's own bytes cost, before the publisher starts.
    const double attackerMegabytes = bench::peakResidentMegabytes();
    test::HostileServer server(attack);
    bench::Heartbeat heartbeat;
    server.since.start();

    std::atomic<qint64> droppedNs{0};
    RtmpPublisher publisher(QUrl(QStringLiteral("rtmp://127.0.0.1:%1/live/bench-key").arg(server.port())));
    const QFuture<void> connecting = publisher.connect([&] { droppedNs = server.since.nsecsElapsed(); });
    QString reported, what;
    qint64 reportedNs = 0;
    qsizetype textChars = 0;
    // Once published, media as an encoder hands it over: a key frame of
    // 50 kB every 33 ms, which the send queue has to bound as well.
    qint64 mediaSentMs = 0;
    int64_t frames = 0;
    while (server.since.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (reported == u"published" && server.since.elapsed() - mediaSentMs >= 33) {
            if (frames == 0)
                publisher.sendFormat(StreamFormat{QByteArray::fromHex("0164001fffe1"), {}, QSize(1280, 720)});
            mediaSentMs = server.since.elapsed();
            publisher.send(EncodedPacket{EncodedPacket::Kind::video, QByteArray(50'000, '\0'), frames * 33'333,
                                         frames * 33'333, true});
            ++frames;
        }
        if (connecting.isFinished() && reported.isEmpty()) {
            try {
                QFuture<void>(connecting).waitForFinished();
                reported = QStringLiteral("published");
            } catch (const RtmpError& error) {
                reportedNs = server.since.nsecsElapsed();
                what = QString::fromUtf8(error.what());
                textChars = std::max({what.size(), error.statusCode().size(), error.detail().size()});
                reported = QStringLiteral("failed");
            }
            if (attack.later.isEmpty() || reportedNs)
                break;
        }
        if (droppedNs) {
            reportedNs = droppedNs;
            reported = QStringLiteral("dropped");
            what = QStringLiteral("the connection was dropped");
            break;
        }
    }
    const double after = server.hostileSentNs() > 0 && reportedNs > 0
                             ? double(reportedNs - server.hostileSentNs()) / 1e9
                             : -1;
    const qint64 guiBlock = heartbeat.longestBlockMs();
    publisher.close().waitForFinished();
    std::printf("%-26s %-16s %8.2f %8.0f %8.0f %7lld %10lld   %s\n", qPrintable(name),
                qPrintable(reported.isEmpty() ? QStringLiteral("nothing in 60 s") : reported), after,
                bench::peakResidentMegabytes(), attackerMegabytes, static_cast<long long>(guiBlock), static_cast<long long>(textChars),
                qPrintable(oneLine(what)));
    return 0;
}
