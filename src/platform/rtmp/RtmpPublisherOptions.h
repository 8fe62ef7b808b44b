#pragma once

#include "platform/rtmp/RtmpSendQueue.h"

#include <QList>
#include <QSslCertificate>

namespace olvo {

struct RtmpPublisherOptions {
    int connectTimeoutMs = 10000; // the TCP (and TLS) connection and the RTMP handshake
    int requestTimeoutMs = 10000; // each answer while connecting and asking to publish
    // A publishing connection that takes no data for this long, or leaves
    // more than twice its acknowledgement window unacknowledged for this
    // long, has stopped answering and is reported as dropped.
    int stallTimeoutMs = 10000;
    RtmpSendQueue::Limits queueLimits;
    // What the system may buffer for the socket: kept modest so that a slow
    // connection shows in the send queue (where frames can be dropped and the
    // bit-rate strategy sees it) rather than in megabytes of kernel buffers.
    int socketSendBufferBytes = 512 * 1024;
    // Trusted for RTMPS besides the system's certificate store.
    QList<QSslCertificate> caCertificates;
};

} // namespace olvo
