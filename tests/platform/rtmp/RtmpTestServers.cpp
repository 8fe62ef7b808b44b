#include "RtmpTestServers.h"

#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace olvo::test {

namespace {

int bindLoopback(quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot bind a loopback port";
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

SilentListener::SilentListener()
{
    m_fd = bindLoopback(m_port);
    if (m_fd >= 0 && ::listen(m_fd, 8) != 0)
        ADD_FAILURE() << "cannot listen";
}

SilentListener::~SilentListener()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

quint16 closedPort()
{
    quint16 port = 0;
    const int fd = bindLoopback(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

PrivateIngest::PrivateIngest() = default;

PrivateIngest::~PrivateIngest()
{
    stop();
}

bool PrivateIngest::start()
{
    const ToolRun run = runTool(OLVO_TEST_SERVICES_SCRIPT, {"start", "rtmp", m_dir.path()}, ToolOptions{{}, 90000});
    if (!run.succeeded()) {
        ADD_FAILURE() << run.describe();
        return false;
    }
    m_started = true;
    QFile env(m_dir.filePath("rtmp.env"));
    if (env.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : env.readAll().split('\n')) {
            if (line.startsWith("OLVO_TEST_RTMP_PORT="))
                m_port = line.mid(int(qstrlen("OLVO_TEST_RTMP_PORT="))).toUShort();
        }
    }
    if (m_port == 0)
        ADD_FAILURE() << "the private ingest wrote no port";
    return m_port != 0;
}

void PrivateIngest::stop()
{
    if (!m_started)
        return;
    m_started = false;
    const ToolRun run = runTool(OLVO_TEST_SERVICES_SCRIPT, {"stop", "rtmp", m_dir.path()}, ToolOptions{{}, 60000});
    if (!run.succeeded())
        ADD_FAILURE() << run.describe();
}

pid_t PrivateIngest::pid() const
{
    QFile pids(m_dir.filePath("rtmp/pids"));
    if (!pids.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : pids.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == "nginx")
            return pid_t(words[1].toInt());
    }
    return 0;
}

QString PrivateIngest::url(const QString& app, const QString& name) const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/%2/%3").arg(m_port).arg(app, name);
}

QString makeForeignCa(const TempDir& dir)
{
    const QString key = dir.filePath("foreign-ca.key");
    const QString pem = dir.filePath("foreign-ca.pem");
    const ToolRun run = runTool("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes", "-keyout", key, "-out", pem, "-days", "2", "-subj", "/CN=Olvo Foreign Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    if (!run.succeeded()) {
        ADD_FAILURE() << run.describe();
        return {};
    }
    return pem;
}

} // namespace olvo::test
