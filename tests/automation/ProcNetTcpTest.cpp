// Who owns a loopback listener, read from the kernel's socket tables.
#include "automation/ProcNetTcp.h"

#include "automation/HttpTestClient.h"

#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QTcpServer>

#include <unistd.h>

namespace olvo {
namespace {

const QByteArray tcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:CB4E 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0 100 0 0 10 0\n"
    "   1: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2 1 0 100 0 0 10 0\n"
    "   2: 0100007F:CB4E 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  2000        0 3 1 0 20 4 30 10 -1\n"
    "   3: 0200007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000  3000        0 4 1 0 100 0 0 10 0\n"
    "   4: garbage line\n";
const QByteArray tcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:0016 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000   107        0 5 1 0 100 0 0 10 0\n"
    "   1: 0000000000000000FFFF00000100007F:0050 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  4000        0 6 1 0 100 0 0 10 0\n"
    "   2: 00000000000000000000000001000000:0050 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  5000        0 7 1 0 100 0 0 10 0\n";

TEST(ProcNetTcp, ReadsTheTables)
{
    const auto entries = ProcNetTcp::parse(tcp);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].localAddress, QByteArray("\x7f\x00\x00\x01", 4));
    EXPECT_EQ(entries[0].localPort, 0xCB4E);
    EXPECT_EQ(entries[0].state, ProcNetTcp::listenState);
    EXPECT_EQ(entries[0].uid, 1000u);
    EXPECT_EQ(entries[2].state, 1);
    EXPECT_EQ(ProcNetTcp::parse(tcp6)[1].localAddress.size(), 16);
}

TEST(ProcNetTcp, FindsTheListenersThatServeLoopback)
{
    // On 127.0.0.1 itself; established sockets do not count.
    EXPECT_EQ(ProcNetTcp::loopbackListenerOwners(0xCB4E, tcp, tcp6), std::vector<uid_t>{1000});
    // On any address, IPv4 and IPv6.
    EXPECT_EQ(ProcNetTcp::loopbackListenerOwners(0x16, tcp, tcp6), (std::vector<uid_t>{0, 107}));
    // 127.0.0.2 and ::1 do not take connections to 127.0.0.1; the mapped address does.
    EXPECT_EQ(ProcNetTcp::loopbackListenerOwners(0x50, tcp, tcp6), std::vector<uid_t>{4000});
    EXPECT_TRUE(ProcNetTcp::loopbackListenerOwners(0x51, tcp, tcp6).empty());
}

TEST(ProcNetTcp, ThisProcesssListenerBelongsToThisUser)
{
    QTcpServer server;
    server.setProxy(QNetworkProxy::NoProxy);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    EXPECT_EQ(ProcNetTcp::loopbackListenerOwners(server.serverPort()), std::vector<uid_t>{::getuid()});
    const quint16 port = server.serverPort();
    server.close();
    EXPECT_TRUE(ProcNetTcp::loopbackListenerOwners(port).empty());
}

} // namespace
} // namespace olvo
