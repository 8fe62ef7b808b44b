/*
 * Sets up the surroundings a bench needs to run the studio model and its automation server inside
 * its own process. A bench first redirects the environment, then creates its application object,
 * builds the model, takes its endpoint and starts a server on a port picked here. Setup failures
 * in the endpoint and listening steps end the process, so callers need no error path for them.
 */
#include "McpBenchSupport.h"

#include "automation/LoopbackHttpServer.h"
#include "automation/PluginHost.h"
#include "studio/StudioModel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace olvo::bench {

void usePrivateHome(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toLocal8Bit());
    // Set besides HOME because an inherited XDG variable would take precedence over the folders
    // derived from HOME.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-bus").toLocal8Bit());
}

std::unique_ptr<StudioModel> makeStudioModel()
{
    StudioModelOptions options;
    options.makePlugins = PluginHost::maker();
    return std::make_unique<StudioModel>(std::move(options));
}

OlvoMcp& endpointOrExit(StudioModel& model)
{
    OlvoMcp* endpoint = PluginHost::of(model)->mcp();
    if (!endpoint) {
        std::fprintf(stderr, "the plug-in host has no endpoint\n");
        std::exit(1);
    }
    return *endpoint;
}

quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // The port stays 0, which asks the kernel to pick a free one; getsockname then reads back its
    // choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

void listenOrExit(LoopbackHttpServer& server)
{
    bool ready = false;
    // Both handlers are connected before start(), so an outcome reported during that call is not
    // missed.
    QObject::connect(&server, &LoopbackHttpServer::listenerReady, [&ready] { ready = true; });
    QObject::connect(&server, &LoopbackHttpServer::listenerFailed, [](const ListenerFailure& failure) {
        std::fprintf(stderr, "the server could not listen: %s\n", qPrintable(failure.description));
        std::exit(1);
    });
    server.start();
    while (!ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace olvo::bench
