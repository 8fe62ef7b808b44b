#pragma once

// The publishing connection (internal to platform/rtmp): one socket on the
// publisher's thread, driven by that thread's event loop through connect,
// handshake, the commands up to publishing, then the queued media.

#include "platform/rtmp/RtmpChunks.h"
#include "platform/rtmp/RtmpError.h"
#include "platform/rtmp/RtmpPublisherOptions.h"
#include "platform/rtmp/RtmpSendQueue.h"
#include "platform/rtmp/RtmpUrl.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPromise>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace olvo::rtmp_detail {

struct AmfValue;

class RtmpConnection : public QObject {
    Q_OBJECT
public:
    // `url` is none for an ingest URL that could not be taken apart.
    RtmpConnection(std::optional<RtmpUrl> url, RtmpPublisherOptions options, std::shared_ptr<RtmpSendQueue> queue);
    ~RtmpConnection() override;

    // All of these run on the connection's thread.
    void start(std::shared_ptr<QPromise<void>> published, std::function<void()> onDrop);
    void pump();
    void close(std::shared_ptr<QPromise<void>> closed);
    // Ends everything at once, without a drop report.
    void shutdown();

private:
    enum class State { idle, connecting, handshaking, connectingApp, creatingStream, publishing, published, closing, ended };

    void onConnected();
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onConnectTimeout();
    void onRequestTimeout();
    void checkStall();
    void onSettled();

    void readMessages();
    void handleMessage(const RtmpMessage& message);
    void handleCommand(const std::vector<AmfValue>& values);
    void handleStatus(const AmfValue& info);
    void sendCommand(const QString& name, double transaction, const std::vector<AmfValue>& arguments, quint32 streamId = 0);
    void sendControl(MessageType type, const QByteArray& payload);
    // Whether what waits to be written leaves room for answers to the server.
    bool serverReads() const;
    void sendMessage(int chunkStream, const RtmpMessage& message);
    void sendItem(const RtmpSendQueue::Item& item);
    void restartRequestTimer();
    // The connection ended without a hang-up by the server.
    void connectionLost(const QString& reason);
    // Before publishing: the connect promise fails. While publishing: a drop.
    void fail(const RtmpError& error);
    void drop(const QString& reason);
    void failOrDrop(const QString& reason);
    // A text of the server (a status code, a description, a command's name)
    // without the URL or key, cut and cleaned for a message or log line.
    QString fromServer(const QString& text) const;
    // The code and the description of a status object, so made.
    std::pair<QString, QString> statusTexts(const AmfValue& info) const;
    void finishClose();
    void teardownSocket();
    RtmpError::Step currentStep() const;
    QString socketErrorText() const;
    void log(const QString& line) const;

    std::optional<RtmpUrl> m_url;
    RtmpPublisherOptions m_options;
    std::shared_ptr<RtmpSendQueue> m_queue;
    State m_state = State::idle;
    std::shared_ptr<QPromise<void>> m_published;
    std::shared_ptr<QPromise<void>> m_closed;
    std::function<void()> m_onDrop;

    QTcpSocket* m_socket = nullptr;
    QTimer m_connectTimer{this}; // children: they move to the connection's thread with it
    QTimer m_requestTimer{this};
    QTimer m_stallTimer{this};
    QTimer m_closeTimer{this};
    QTimer m_settleTimer{this};
    QByteArray m_handshake;
    ChunkReader m_reader;
    bool m_sentC2 = false;
    bool m_sslFailed = false;
    QString m_sslErrorText;

    quint32 m_streamId = 0;
    int m_chunkSize = 128;
    quint64 m_received = 0;
    quint64 m_receivedAcked = 0;
    quint32 m_peerWindow = 0;       // the server's acknowledgement window: we acknowledge at it
    bool m_sentOwnWindow = false;
    quint64 m_written = 0;          // bytes the socket has written
    bool m_ackSeen = false;
    quint32 m_lastAck = 0;
    QElapsedTimer m_overWindow;     // since more than two windows went unacknowledged
    QElapsedTimer m_sinceWrite;
    quint32 m_lastTimestamp = 0;
    int m_audioChannels = 2;
};

} // namespace olvo::rtmp_detail
