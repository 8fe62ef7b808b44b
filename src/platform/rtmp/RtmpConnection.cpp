/*
 * Publishes one stream to an RTMP server over TCP or TLS. start() opens the socket, and each
 * answer from the server moves the state on: handshake, connect, createStream, publish, then a
 * short settling time before the start is reported and pump() begins to move media from the shared
 * queue to the socket. Before publishing, trouble ends in fail(), which rejects the start promise;
 * afterwards it ends in drop(), which calls the drop callback. Signals, timers and received
 * messages all check the state first, since the connection may have ended meanwhile. An ended
 * connection cannot be started again.
 */
#include "platform/rtmp/RtmpConnection.h"

#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/FlvTags.h"

#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cmath>
#include <cstdio>

namespace olvo::rtmp_detail {

namespace {

// C1, C2, S1 and S2 all have this size; C0 and S0 are one byte in front.
constexpr int kHandshakeSize = 1536;
constexpr int kOutgoingChunkSize = 4096;
constexpr quint32 kOwnWindow = 2'500'000;
// What the socket may hold unwritten: beyond it the media waits in the send
// queue, where whole frames can still be dropped.
constexpr qint64 kSocketBacklog = 256 * 1024;
// Past this much unwritten, the server reads nothing of what it is sent:
// its pings and its window go unanswered rather than pile up (a server
// that floods pings would otherwise grow the socket without bound) until
// the stall check drops the connection. Well above the media's backlog and
// one large frame, so that a server that reads gets every answer.
constexpr qint64 kRepliesBacklog = 4 * 1024 * 1024;
constexpr qint64 kReadPieceBytes = 256 * 1024;
constexpr int kCloseGraceMs = 3000;
// The stall time-outs are noticed at this interval, so a drop can come up to about a quarter of a
// second late.
constexpr int kStallCheckMs = 250;
constexpr int kSettleMs = 400;
constexpr std::size_t kCommandValues = 8;

// Commands and each kind of media have their own chunk stream, and the protocol's control messages
// use 2. All stay below 64, as the one-byte chunk header that writeChunks() writes requires.
enum ChunkStream { control = 2, command = 3, audio = 4, data = 5, video = 6 };
// Sent with each request and returned in its answer, which is how handleCommand() tells the
// answers apart. Zero is left for commands that expect none.
enum Transaction { connectTx = 1, releaseStreamTx = 2, fcPublishTx = 3, createStreamTx = 4, publishTx = 5 };

QByteArray u32Bytes(quint32 v)
{
    QByteArray out;
    appendU32(out, v);
    return out;
}

// The status object of an onStatus, _result or _error: the first object
// after the command object (the fourth value), or the last object.
const AmfValue* infoObject(const std::vector<AmfValue>& values)
{
    // Values 0 to 2 are the name, the transaction and the command object, so the search starts at
    // 3. Null when no object follows, for example when createStream answers with a plain number.
    for (std::size_t i = 3; i < values.size(); ++i) {
        if (values[i].object())
            return &values[i];
    }
    return nullptr;
}

// A number from the server as a whole number a message may carry (a
// transaction, a stream id): none for NaN, an infinity, a fraction, a
// negative number or one past 32 bits.
std::optional<quint32> wholeNumber(const AmfValue& value)
{
    const double* number = value.number();
    // The range is tested before the cast, because converting a double that does not fit is
    // undefined. 1.0 gives 1, while 1.5, -1 and 4294967296 give none.
    if (!number || !std::isfinite(*number) || *number < 0 || *number > 4294967295.0 || *number != std::floor(*number))
        return std::nullopt;
    return quint32(*number);
}

// Of what a server's text may say, the part worth redacting and showing.
constexpr qsizetype kServerTextRead = 64 * 1024;

} // namespace

// Only wires up the timers; nothing touches the network before start(). A missing URL is accepted
// here and reported by start() through its promise.
RtmpConnection::RtmpConnection(std::optional<RtmpUrl> url, RtmpPublisherOptions options, std::shared_ptr<RtmpSendQueue> queue)
    : m_url(std::move(url))
    , m_options(std::move(options))
    , m_queue(std::move(queue))
{
    m_connectTimer.setSingleShot(true);
    m_requestTimer.setSingleShot(true);
    m_closeTimer.setSingleShot(true);
    m_settleTimer.setSingleShot(true);
    QObject::connect(&m_settleTimer, &QTimer::timeout, this, &RtmpConnection::onSettled);
    m_stallTimer.setInterval(kStallCheckMs);
    QObject::connect(&m_connectTimer, &QTimer::timeout, this, &RtmpConnection::onConnectTimeout);
    QObject::connect(&m_requestTimer, &QTimer::timeout, this, &RtmpConnection::onRequestTimeout);
    QObject::connect(&m_stallTimer, &QTimer::timeout, this, &RtmpConnection::checkStall);
    // The server did not finish the close within the grace period. abort() may already lead to
    // finishClose() through the disconnected signal; the second call then finds the state changed
    // and returns.
    QObject::connect(&m_closeTimer, &QTimer::timeout, this, [this] {
        if (m_socket)
            m_socket->abort();
        finishClose();
    });
}

RtmpConnection::~RtmpConnection()
{
    shutdown();
}

void RtmpConnection::start(std::shared_ptr<QPromise<void>> published, std::function<void()> onDrop)
{
    // A refused start settles only the promise it was given, and leaves the attempt or session
    // under way as it is.
    if (m_state != State::idle) {
        published->setException(std::make_exception_ptr(RtmpError(RtmpError::Kind::invalidState, RtmpError::Step::none, {},
            m_state == State::ended ? QStringLiteral("the connection has ended") : QStringLiteral("already connecting or publishing"))));
        published->finish();
        return;
    }
    m_published = std::move(published);
    m_onDrop = std::move(onDrop);
    if (!m_url) {
        fail(RtmpError(RtmpError::Kind::invalidState, RtmpError::Step::none, {},
            QStringLiteral("the ingest URL has no application or stream name")));
        return;
    }
    m_state = State::connecting;
    // One time limit covers the connection, TLS and the RTMP handshake; it is stopped when S2 has
    // arrived.
    m_connectTimer.start(m_options.connectTimeoutMs);
    if (m_url->secure) {
        auto* socket = new QSslSocket(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // The caller's certificates are added to the system's, so a server with a private
        // authority can be verified without losing the public ones.
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_options.caCertificates);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket->setSslConfiguration(configuration);
        // The errors are only noted, not ignored, so the TLS handshake still fails. The first text
        // is kept because the socket error that follows may say less.
        QObject::connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            m_sslFailed = true;
            if (!errors.isEmpty() && m_sslErrorText.isEmpty())
                m_sslErrorText = errors.first().errorString();
        });
        // With TLS the handshake waits for encrypted rather than connected, so no RTMP byte leaves
        // in the clear.
        QObject::connect(socket, &QSslSocket::encrypted, this, &RtmpConnection::onConnected);
        m_socket = socket;
    } else {
        m_socket = new QTcpSocket(this);
        QObject::connect(m_socket, &QTcpSocket::connected, this, &RtmpConnection::onConnected);
    }
    QObject::connect(m_socket, &QTcpSocket::readyRead, this, &RtmpConnection::onReadyRead);
    QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, &RtmpConnection::onBytesWritten);
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, this, &RtmpConnection::onSocketError);
    QObject::connect(m_socket, &QTcpSocket::disconnected, this, &RtmpConnection::onDisconnected);
    // Connecting comes last, when all signals are wired, so that an early failure is not missed.
    if (auto* ssl = qobject_cast<QSslSocket*>(m_socket))
        ssl->connectToHostEncrypted(m_url->host, m_url->port);
    else
        m_socket->connectToHost(m_url->host, m_url->port);
}

void RtmpConnection::onConnected()
{
    if (m_state != State::connecting)
        return;
    m_state = State::handshaking;
    if (m_options.socketSendBufferBytes > 0)
        m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, m_options.socketSendBufferBytes);
    // What the server sends is taken a piece at a time: a flood waits in the
    // system rather than in one read of megabytes.
    m_socket->setReadBufferSize(kReadPieceBytes);
    // C0 (version 3) and C1: time, zero, random bytes.
    QByteArray hello;
    hello.reserve(1 + kHandshakeSize);
    hello.append(char(3));
    appendU32(hello, 0);
    appendU32(hello, 0);
    // The first nine bytes are C0 and the two zero fields; random bytes fill up to 1537, four at a
    // time, with the last piece cut to fit.
    while (hello.size() < 1 + kHandshakeSize) {
        const quint32 r = QRandomGenerator::global()->generate();
        hello.append(reinterpret_cast<const char*>(&r), std::min<qsizetype>(4, 1 + kHandshakeSize - hello.size()));
    }
    m_socket->write(hello);
}

void RtmpConnection::onReadyRead()
{
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    m_received += quint64(bytes.size());
    if (m_state == State::handshaking) {
        m_handshake.append(bytes);
        // S0 and S1 may arrive in several reads, so they are collected until 1537 bytes are here.
        if (m_handshake.size() < 1 + kHandshakeSize)
            return;
        if (m_handshake[0] != char(3)) {
            fail(RtmpError(RtmpError::Kind::socketFailure, RtmpError::Step::connect, {},
                QStringLiteral("the server does not speak RTMP")));
            return;
        }
        // C2 echoes S1, as soon as S1 is here; S2 may follow it.
        if (!m_sentC2) {
            m_sentC2 = true;
            m_socket->write(m_handshake.mid(1, kHandshakeSize));
        }
        if (m_handshake.size() < 1 + 2 * kHandshakeSize)
            return;
        // Past byte 3073 the server may already have sent chunks; they go to the reader, and the
        // call to readMessages() below handles them.
        m_reader.append(m_handshake.mid(1 + 2 * kHandshakeSize));
        m_handshake.clear();
        m_connectTimer.stop();
        m_state = State::connectingApp;

        // The order matters: the server must learn the new size before a chunk is cut to it, so
        // the announcement itself still goes out with the old one.
        sendControl(MessageType::setChunkSize, u32Bytes(kOutgoingChunkSize));
        m_chunkSize = kOutgoingChunkSize;
        AmfObject properties;
        properties.properties = {
            {QStringLiteral("app"), m_url->app},
            {QStringLiteral("type"), "nonprivate"},
            {QStringLiteral("flashVer"), "FMLE/3.0 (compatible; Olvo Studio)"},
            {QStringLiteral("tcUrl"), m_url->tcUrl},
        };
        sendCommand(QStringLiteral("connect"), connectTx, {AmfValue(std::move(properties))});
        restartRequestTimer();
    } else if (m_state != State::idle && m_state != State::ended) {
        m_reader.append(bytes);
    }
    readMessages();
}

void RtmpConnection::readMessages()
{
    try {
        // The state is checked again for each message, because handling one may fail or drop the
        // connection while more wait in the reader.
        while (m_state != State::ended && m_state != State::idle) {
            std::optional<RtmpMessage> message = m_reader.next();
            if (!message)
                break;
            handleMessage(*message);
        }
    } catch (const MessageTooLargeError&) {
        failOrDrop(QStringLiteral("the server sent a message larger than %1 MB").arg(kMaxServerMessageBytes / (1024 * 1024)));
        return;
    } catch (const std::exception&) {
        failOrDrop(QStringLiteral("the server sent data that is not RTMP"));
        return;
    }
    // Acknowledge what arrived, at the window the server asked for.
    if (serverReads() && m_peerWindow > 0 && m_received - m_receivedAcked >= m_peerWindow) {
        m_receivedAcked = m_received;
        sendControl(MessageType::acknowledgement, u32Bytes(quint32(m_received)));
    }
}

void RtmpConnection::failOrDrop(const QString& reason)
{
    // The start promise is already settled once published, so from then on only the drop callback
    // can report the end.
    if (m_state == State::published)
        drop(reason);
    else
        fail(RtmpError(RtmpError::Kind::socketFailure, currentStep(), {}, reason));
}

QString RtmpConnection::fromServer(const QString& text) const
{
    // Redacted before it is cut, so that no part of a key survives the cut.
    const QString head = text.left(kServerTextRead);
    return RtmpError::serverText(m_url ? m_url->redact(head) : head);
}

std::pair<QString, QString> RtmpConnection::statusTexts(const AmfValue& info) const
{
    // They are shown one after the other: redacted together, so that a key
    // cut between them goes from both.
    QStringList texts{info.stringProperty(QStringLiteral("code")).left(kServerTextRead),
                      info.stringProperty(QStringLiteral("description")).left(kServerTextRead)};
    if (m_url)
        texts = m_url->redact(texts);
    return {RtmpError::serverText(texts[0]), RtmpError::serverText(texts[1])};
}

void RtmpConnection::handleMessage(const RtmpMessage& message)
{
    const QByteArray& p = message.payload;
    switch (MessageType(message.type)) {
    case MessageType::acknowledgement:
        if (p.size() >= 4) {
            m_lastAck = readU32(p.constData());
            m_ackSeen = true;
        }
        break;
    case MessageType::userControl:
        // A ping request is answered with its own time stamp.
        if (p.size() >= 6 && p[0] == 0 && p[1] == 6 && serverReads())
            sendControl(MessageType::userControl, QByteArray("\x00\x07", 2) + p.mid(2, 4));
        break;
    case MessageType::windowAckSize:
        if (p.size() >= 4)
            m_peerWindow = readU32(p.constData());
        break;
    case MessageType::setPeerBandwidth:
        // Answered once per connection, however often the server repeats the request.
        if (!m_sentOwnWindow) {
            m_sentOwnWindow = true;
            sendControl(MessageType::windowAckSize, u32Bytes(kOwnWindow));
        }
        break;
    case MessageType::commandAmf3:
    case MessageType::commandAmf0: {
        // An AMF3 command message may start with a zero byte that says AMF0 values follow; it is
        // skipped, and the rest is read like an AMF0 command.
        const QByteArray body = message.type == quint8(MessageType::commandAmf3) && !p.isEmpty() && p[0] == 0 ? p.mid(1) : p;
        // A command's name, transaction, command object and a few
        // arguments: values past them are never read.
        handleCommand(decodeAmf0(body, kCommandValues));
        break;
    }
    default:
        break; // chunk size and abort are the reader's; media and data are not for a publisher
    }
}

void RtmpConnection::handleCommand(const std::vector<AmfValue>& values)
{
    if (values.empty() || !values[0].string())
        return;
    const QString& name = *values[0].string();
    // No transaction is 0 (a notice); a number that is none is a call all
    // the same.
    qint64 transaction = 0;
    // 4.0 becomes 4. A number such as 2.5 becomes -1, which matches none of our requests yet still
    // differs from 0 and so counts as a call.
    if (values.size() > 1 && values[1].number())
        transaction = wholeNumber(values[1]).value_or(-1);
    const AmfValue* info = infoObject(values);
    const auto [code, description] = info ? statusTexts(*info) : std::pair<QString, QString>();

    if (name == QLatin1String("_result") || name == QLatin1String("_error")) {
        const bool ok = name == QLatin1String("_result");
        // Both the transaction and the state must match, so a repeated or late answer cannot send
        // the next requests twice.
        if (transaction == connectTx && m_state == State::connectingApp) {
            if (!ok) {
                fail(RtmpError(RtmpError::Kind::failureStatus, RtmpError::Step::connect, code, description));
                return;
            }
            m_state = State::creatingStream;
            // The three requests go out together without waiting in between; only the answer to
            // createStream moves the state on.
            sendCommand(QStringLiteral("releaseStream"), releaseStreamTx, {AmfNull{}, m_url->streamName});
            sendCommand(QStringLiteral("FCPublish"), fcPublishTx, {AmfNull{}, m_url->streamName});
            sendCommand(QStringLiteral("createStream"), createStreamTx, {AmfNull{}});
            restartRequestTimer();
        } else if (transaction == createStreamTx && m_state == State::creatingStream) {
            // The stream id is the fourth value, a plain number after the command object. Later
            // media messages carry it, so publishing cannot go on without one.
            const std::optional<quint32> id = values.size() > 3 ? wholeNumber(values[3]) : std::nullopt;
            if (!ok || !id) {
                fail(RtmpError(RtmpError::Kind::failureStatus, RtmpError::Step::publish, code,
                    ok && description.isEmpty() ? QStringLiteral("the server gave no usable stream id") : description));
                return;
            }
            m_streamId = *id;
            m_state = State::publishing;
            sendCommand(QStringLiteral("publish"), publishTx, {AmfNull{}, m_url->streamName, "live"}, m_streamId);
            restartRequestTimer();
        } else if (transaction == publishTx && !ok && m_state == State::publishing) {
            fail(RtmpError(RtmpError::Kind::failureStatus, RtmpError::Step::publish, code, description));
        }
        // Answers to releaseStream and FCPublish (either way) change nothing.
        return;
    }
    if (name == QLatin1String("onStatus")) {
        if (info)
            handleStatus(*info);
        return;
    }
    if (name == QLatin1String("close")) {
        connectionLost(QStringLiteral("the server ended the session"));
        return;
    }
    // Notices (onBWDone, onFCPublish, |RtmpSampleAccess, ...) need no answer.
    // A call that waits for one cannot be served while connecting.
    if (transaction != 0 && m_state != State::published && m_state != State::closing)
        fail(RtmpError(RtmpError::Kind::unsupportedCommand, currentStep(), {}, fromServer(name)));
}

void RtmpConnection::handleStatus(const AmfValue& info)
{
    // The code as sent decides; its redacted copy goes into errors.
    const QString sentCode = info.stringProperty(QStringLiteral("code"));
    const auto [code, description] = statusTexts(info);
    const QString level = info.stringProperty(QStringLiteral("level"));
    const bool failed = level.compare(QLatin1String("error"), Qt::CaseInsensitive) == 0;
    if (m_state == State::publishing) {
        if (sentCode == QLatin1String("NetStream.Publish.Start")) {
            // A server may announce the start and hang up right after it
            // (nginx refusing a publish by its access rules): the stream
            // counts as published once the connection has stayed up a moment.
            m_requestTimer.stop();
            m_settleTimer.start(kSettleMs);
        } else if (failed) {
            fail(RtmpError(RtmpError::Kind::failureStatus, RtmpError::Step::publish, code, description));
        }
    } else if (m_state == State::published && failed) {
        drop(QStringLiteral("the server stopped the stream (%1)").arg(code));
    } else if (failed && m_state != State::closing) {
        fail(RtmpError(RtmpError::Kind::failureStatus, currentStep(), code, description));
    }
}

void RtmpConnection::onSettled()
{
    // The state may have moved on since the timer was started.
    if (m_state != State::publishing)
        return;
    m_state = State::published;
    m_sinceWrite.start();
    // Stalls are watched only from here; until now the request timer and the settle time set the
    // limits.
    m_stallTimer.start();
    if (m_published) {
        m_published->finish();
        m_published.reset();
    }
    // Media has been waiting in the queue, since pump() does nothing before the published state.
    pump();
}

void RtmpConnection::sendCommand(const QString& name, double transaction, const std::vector<AmfValue>& arguments, quint32 streamId)
{
    std::vector<AmfValue> values{AmfValue(name), AmfValue(transaction)};
    values.insert(values.end(), arguments.begin(), arguments.end());
    RtmpMessage message;
    message.type = quint8(MessageType::commandAmf0);
    message.streamId = streamId;
    message.payload = encodeAmf0(values);
    sendMessage(command, message);
}

bool RtmpConnection::serverReads() const
{
    // Replies to pings, bandwidth and window messages depend on this. It is also false without a
    // socket, so nothing is answered after a teardown.
    return m_socket && m_socket->bytesToWrite() < kRepliesBacklog;
}

void RtmpConnection::sendControl(MessageType type, const QByteArray& payload)
{
    RtmpMessage message;
    message.type = quint8(type);
    message.payload = payload;
    sendMessage(control, message);
}

void RtmpConnection::sendMessage(int chunkStream, const RtmpMessage& message)
{
    if (!m_socket)
        return;
    QByteArray bytes;
    writeChunks(bytes, chunkStream, message, m_chunkSize);
    // The write time-out counts from the moment data waits, not from the
    // last write of an idle connection.
    if (m_socket->bytesToWrite() == 0)
        m_sinceWrite.restart();
    m_socket->write(bytes);
}

void RtmpConnection::sendItem(const RtmpSendQueue::Item& item)
{
    RtmpMessage message;
    message.streamId = m_streamId;
    // A format comes before the packets it describes: it sets the channel count for later audio
    // frames and sends the metadata, then the configuration of each track present.
    if (const auto* format = std::get_if<StreamFormat>(&item)) {
        m_audioChannels = format->audioChannels;
        // A format that arrives in mid-stream takes the time of the last packet, so that the
        // timeline does not jump back to zero.
        message.timestamp = m_lastTimestamp;
        message.type = quint8(MessageType::dataAmf0);
        message.payload = flvMetadata(*format);
        sendMessage(data, message);
        if (!format->avcDecoderConfiguration.isEmpty()) {
            message.type = quint8(MessageType::video);
            message.payload = flvVideoSequenceHeader(format->avcDecoderConfiguration);
            sendMessage(video, message);
        }
        if (!format->audioSpecificConfig.isEmpty()) {
            message.type = quint8(MessageType::audio);
            message.payload = flvAudioSequenceHeader(format->audioSpecificConfig, m_audioChannels);
            sendMessage(audio, message);
        }
        return;
    }
    const auto& packet = std::get<EncodedPacket>(item);
    // RTMP time is unsigned milliseconds in decoding order: a dts of 1234567 gives 1234, and one
    // below zero gives 0. The presentation time travels as the offset within the video frame.
    message.timestamp = quint32(std::max<int64_t>(0, packet.dtsMicros / 1000));
    m_lastTimestamp = message.timestamp;
    if (packet.kind == EncodedPacket::Kind::video) {
        message.type = quint8(MessageType::video);
        message.payload = flvVideoFrame(packet);
        sendMessage(video, message);
    } else {
        message.type = quint8(MessageType::audio);
        message.payload = flvAudioFrame(packet, m_audioChannels);
        sendMessage(audio, message);
    }
}

void RtmpConnection::pump()
{
    if (m_state != State::published || !m_socket)
        return;
    // The limit is tested before an item is taken, so the last one may go past it. The rest stays
    // in the queue until onBytesWritten() calls again.
    while (m_socket->bytesToWrite() < kSocketBacklog) {
        std::optional<RtmpSendQueue::Item> item = m_queue->pop();
        if (!item)
            break;
        sendItem(*item);
    }
}

void RtmpConnection::onBytesWritten(qint64 bytes)
{
    m_written += quint64(bytes);
    m_sinceWrite.restart();
    // The handshake and the commands before publishing do not count as sent media, but they do
    // count in m_written, which is compared with the server's acknowledgements.
    if (m_state == State::published || m_state == State::closing)
        m_queue->addSentBytes(bytes);
    pump();
}

void RtmpConnection::checkStall()
{
    if (m_state != State::published || !m_socket)
        return;
    // Needs both waiting data and no write progress for the whole time-out; a stream with nothing
    // to send does not stall.
    if (m_socket->bytesToWrite() > 0 && m_sinceWrite.elapsed() > m_options.stallTimeoutMs) {
        drop(QStringLiteral("the server stopped taking data"));
        return;
    }
    // Servers acknowledge at their window; one that acknowledged before and
    // now leaves two windows unacknowledged is not reading what arrives.
    if (m_ackSeen && m_peerWindow > 0) {
        // Both counts are 32 bits and the subtraction wraps with them: 4294967396 written is cut
        // to 100, and with 4294967196 acknowledged the difference is still 200.
        const quint32 unacknowledged = quint32(m_written) - m_lastAck;
        // With a window of 2500000 the clock starts above 5000000 unacknowledged bytes. It is
        // cleared as soon as the server catches up, so only an unbroken excess leads to a drop.
        if (unacknowledged <= 2 * quint64(m_peerWindow))
            m_overWindow.invalidate();
        else if (!m_overWindow.isValid())
            m_overWindow.start();
        else if (m_overWindow.elapsed() > m_options.stallTimeoutMs)
            drop(QStringLiteral("the server stopped acknowledging data"));
    }
}

void RtmpConnection::restartRequestTimer()
{
    // Started again for each request, so every step gets the full time-out.
    m_requestTimer.start(m_options.requestTimeoutMs);
}

void RtmpConnection::onConnectTimeout()
{
    // The state is checked because the time-out may be delivered after the step has been passed.
    if (m_state == State::connecting || m_state == State::handshaking)
        fail(RtmpError(RtmpError::Kind::connectionTimeout, RtmpError::Step::connect));
}

void RtmpConnection::onRequestTimeout()
{
    if (m_state == State::connectingApp || m_state == State::creatingStream || m_state == State::publishing)
        fail(RtmpError(RtmpError::Kind::requestTimeout, currentStep()));
}

RtmpError::Step RtmpConnection::currentStep() const
{
    switch (m_state) {
    case State::creatingStream:
    case State::publishing:
    case State::published:
        return RtmpError::Step::publish;
    default:
        return RtmpError::Step::connect;
    }
}

QString RtmpConnection::socketErrorText() const
{
    return m_socket ? m_socket->errorString() : QString();
}

void RtmpConnection::onSocketError(QAbstractSocket::SocketError error)
{
    if (m_state == State::ended || m_state == State::idle)
        return;
    // While closing, an error is just another way for the connection to end, and the close still
    // completes normally.
    if (m_state == State::closing) {
        finishClose();
        return;
    }
    // Whatever arrived with the hang-up (a refusal's status) comes first.
    if (m_socket && m_socket->bytesAvailable() > 0)
        onReadyRead();
    // Reading the rest may itself have failed or dropped the connection with a better reason,
    // which must not be replaced by the socket's.
    if (m_state == State::ended)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        connectionLost(QStringLiteral("the server closed the connection"));
        return;
    }
    // The noted certificate error counts as well, since the socket's own code may be a more
    // general one.
    const bool tls = m_sslFailed || error == QAbstractSocket::SslHandshakeFailedError
        || error == QAbstractSocket::SslInternalError || error == QAbstractSocket::SslInvalidUserDataError;
    if (m_state == State::published) {
        drop(socketErrorText());
        return;
    }
    if (tls)
        fail(RtmpError(RtmpError::Kind::tlsFailure, RtmpError::Step::connect, {},
            m_sslErrorText.isEmpty() ? socketErrorText() : m_sslErrorText));
    else
        fail(RtmpError(RtmpError::Kind::socketFailure, currentStep(), {}, socketErrorText()));
}

void RtmpConnection::onDisconnected()
{
    if (m_state == State::closing) {
        finishClose();
        return;
    }
    if (m_state == State::ended || m_state == State::idle)
        return;
    // Same order as in onSocketError(): a refusal that came with the hang-up is read before the
    // plain reason is used.
    if (m_socket && m_socket->bytesAvailable() > 0)
        onReadyRead();
    if (m_state != State::ended)
        connectionLost(QStringLiteral("the server closed the connection"));
}

void RtmpConnection::connectionLost(const QString& reason)
{
    // A lost connection means something different at each stage: a TLS or server failure before
    // publishing, a drop while published, and the expected end while closing.
    switch (m_state) {
    case State::connecting:
    case State::handshaking:
        if (m_sslFailed)
            fail(RtmpError(RtmpError::Kind::tlsFailure, RtmpError::Step::connect, {}, m_sslErrorText));
        else
            fail(RtmpError(RtmpError::Kind::closedByServer, RtmpError::Step::connect));
        break;
    case State::connectingApp:
        fail(RtmpError(RtmpError::Kind::closedByServer, RtmpError::Step::connect));
        break;
    case State::creatingStream:
    case State::publishing:
        fail(RtmpError(RtmpError::Kind::closedByServer, RtmpError::Step::publish));
        break;
    case State::published:
        drop(reason);
        break;
    case State::closing:
        finishClose();
        break;
    case State::idle:
    case State::ended:
        break;
    }
}

void RtmpConnection::fail(const RtmpError& error)
{
    // A published stream has no promise left to reject, so the error is passed on as a drop.
    if (m_state == State::published) {
        drop(QString::fromStdString(error.what()));
        return;
    }
    // The state changes first, so that whatever closing the queue or the socket sets off finds the
    // connection already ended.
    m_state = State::ended;
    m_queue->close();
    teardownSocket();
    if (m_published) {
        // The detail may quote the server, which may quote the stream name.
        const QStringList texts = m_url ? m_url->redact(QStringList{error.statusCode(), error.detail()}) : QStringList();
        // Kind and step are kept and only the texts are replaced. The status code and the detail
        // are redacted together, because a key may be split between them.
        const RtmpError redacted = m_url ? RtmpError(error.kind(), error.step(), texts[0], texts[1]) : error;
        m_published->setException(std::make_exception_ptr(redacted));
        m_published->finish();
        m_published.reset();
    }
}

void RtmpConnection::drop(const QString& reason)
{
    if (m_state != State::published)
        return;
    m_state = State::ended;
    m_queue->close();
    teardownSocket();
    log(QStringLiteral("Olvo: rtmp: the connection dropped — %1").arg(reason));
    // Taking the callback out of the member before the call means it runs at most once, even if
    // the call leads back here.
    if (auto onDrop = std::exchange(m_onDrop, nullptr))
        onDrop();
}

void RtmpConnection::close(std::shared_ptr<QPromise<void>> closed)
{
    // Before publishing there is no stream to say goodbye to: a pending start is rejected, while
    // the close itself succeeds. An unused connection also becomes ended, and a later start() is
    // refused.
    if (m_state != State::published) {
        if (m_state != State::ended && m_state != State::idle)
            fail(RtmpError(RtmpError::Kind::invalidState, currentStep(), {}, QStringLiteral("closed before publishing")));
        m_state = State::ended;
        m_queue->close();
        m_onDrop = nullptr;
        closed->finish();
        return;
    }
    m_closed = std::move(closed);
    // From here the end of the connection is expected. With the callback cleared, a hang-up during
    // the goodbye is not reported as a drop.
    m_state = State::closing;
    m_onDrop = nullptr;
    m_stallTimer.stop();
    // What was handed over goes out before the goodbye.
    while (std::optional<RtmpSendQueue::Item> item = m_queue->pop())
        sendItem(*item);
    m_queue->close();
    sendCommand(QStringLiteral("FCUnpublish"), 0, {AmfNull{}, m_url->streamName});
    sendCommand(QStringLiteral("deleteStream"), 0, {AmfNull{}, double(m_streamId)});
    // Covers a server that does not let the waiting bytes out or does not finish the disconnect.
    m_closeTimer.start(kCloseGraceMs);
    // Qt writes what is still waiting before it disconnects. If nothing waits, the signal may come
    // during this call and finishClose() may already have cleared the socket, hence the check
    // below.
    m_socket->disconnectFromHost();
    if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
        finishClose();
}

void RtmpConnection::finishClose()
{
    // Reached from the timer, the socket's signals and close() itself; only the first call
    // completes the promise.
    if (m_state != State::closing)
        return;
    m_state = State::ended;
    m_closeTimer.stop();
    teardownSocket();
    if (m_closed) {
        m_closed->finish();
        m_closed.reset();
    }
}

void RtmpConnection::teardownSocket()
{
    m_settleTimer.stop();
    m_connectTimer.stop();
    m_requestTimer.stop();
    m_stallTimer.stop();
    if (!m_socket)
        return;
    // The member is cleared first, so that code running during the teardown finds no socket.
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    // Disconnected before abort(), which could otherwise signal back into this object. Deletion is
    // left to the event loop, because this often runs inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void RtmpConnection::shutdown()
{
    // Cleared first, because the owner is going away and must not be called back. Promises still
    // open are settled below, so nobody waits on them for ever.
    m_onDrop = nullptr;
    if (m_state == State::closing)
        finishClose();
    if (m_published)
        fail(RtmpError(RtmpError::Kind::invalidState, currentStep(), {}, QStringLiteral("the publisher was destroyed")));
    // Also reached when idle or published, where no promise is left open; running it again does no
    // harm.
    m_state = State::ended;
    m_queue->close();
    teardownSocket();
    m_closeTimer.stop();
}

void RtmpConnection::log(const QString& line) const
{
    // One line, whatever a server's words in it held.
    const QByteArray text = RtmpError::serverText(m_url ? m_url->redact(line) : line, 1000).toUtf8() + '\n';
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    // Flushed per line, so that it shows at once even when the output is a pipe or a file.
    std::fflush(stdout);
}

} // namespace olvo::rtmp_detail
