#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <vector>

namespace olvo {

// The kernel's table of TCP sockets (/proc/net/tcp and /proc/net/tcp6): who
// owns the socket that listens on a loopback port.
class ProcNetTcp {
public:
    struct Entry {
        QByteArray localAddress; // 4 bytes (IPv4) or 16 (IPv6), in network order
        quint16 localPort = 0;
        int state = 0;           // 10 is listening
        uid_t uid = 0;
    };

    static constexpr int listenState = 0x0A;

    // The entries of one table's text; lines that do not read are skipped.
    static std::vector<Entry> parse(const QByteArray& text);

    // The owners of every socket that listens for connections to 127.0.0.1
    // at the port: bound to 127.0.0.1, to any IPv4 address, or to the IPv6
    // any or mapped-loopback address.
    static std::vector<uid_t> loopbackListenerOwners(quint16 port, const QByteArray& tcp, const QByteArray& tcp6);
    // The same, from the running system's tables.
    static std::vector<uid_t> loopbackListenerOwners(quint16 port);
};

} // namespace olvo
