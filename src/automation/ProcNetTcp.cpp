#include "automation/ProcNetTcp.h"

#include <QFile>
#include <QList>

#include <cstring>

namespace olvo {

namespace {

// "0100007F" per 32-bit word, as the kernel prints the word in host order:
// reading it back as a number and storing that number restores the bytes.
bool decodeAddress(const QByteArray& hex, QByteArray& bytes)
{
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    // An IPv6 address is four such words, each restored on its own. On a little-endian machine
    // "0100007F" becomes 7F 00 00 01.
    bytes.clear();
    for (qsizetype i = 0; i < hex.size(); i += 8) {
        bool ok = false;
        const quint32 word = hex.mid(i, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        char part[4];
        std::memcpy(part, &word, 4);
        bytes.append(part, 4);
    }
    return true;
}

bool isLoopbackReachable(const QByteArray& address)
{
    // The lengths are explicit because the bytes contain zeros, which would otherwise end the text
    // early.
    static const QByteArray loopback4("\x7f\x00\x00\x01", 4);
    static const QByteArray any4(4, '\0');
    static const QByteArray any6(16, '\0');
    static const QByteArray mapped6 = QByteArray(10, '\0') + QByteArray("\xff\xff", 2) + loopback4;
    return address == loopback4 || address == any4 || address == any6 || address == mapped6;
}

QByteArray readTable(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

std::vector<ProcNetTcp::Entry> ProcNetTcp::parse(const QByteArray& text)
{
    std::vector<Entry> entries;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // The uid is field 7, so a shorter line cannot be read.
        if (fields.size() < 8)
            continue;
        const qsizetype colon = fields[1].indexOf(':');
        if (colon < 0)
            continue;
        Entry entry;
        bool portOk = false;
        bool stateOk = false;
        bool uidOk = false;
        // The port is hexadecimal: "0100007F:1F90" gives 8080.
        entry.localPort = fields[1].sliced(colon + 1).toUShort(&portOk, 16);
        entry.state = fields[3].toInt(&stateOk, 16);
        entry.uid = fields[7].toUInt(&uidOk, 10);
        if (!portOk || !stateOk || !uidOk || !decodeAddress(fields[1].first(colon), entry.localAddress))
            continue;
        entries.push_back(entry);
    }
    return entries;
}

std::vector<uid_t> ProcNetTcp::loopbackListenerOwners(quint16 port, const QByteArray& tcp, const QByteArray& tcp6)
{
    std::vector<uid_t> owners;
    for (const QByteArray* table : {&tcp, &tcp6}) {
        for (const Entry& entry : parse(*table)) {
            // One uid is added per matching socket, so an owner may appear twice.
            if (entry.state == listenState && entry.localPort == port && isLoopbackReachable(entry.localAddress))
                owners.push_back(entry.uid);
        }
    }
    return owners;
}

std::vector<uid_t> ProcNetTcp::loopbackListenerOwners(quint16 port)
{
    return loopbackListenerOwners(port, readTable("/proc/net/tcp"), readTable("/proc/net/tcp6"));
}

} // namespace olvo
