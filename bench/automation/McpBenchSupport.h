#pragma once

#include <QtGlobal>

class QTemporaryDir;

#include <memory>

namespace olvo {
class LoopbackHttpServer;
class OlvoMcp;
class StudioModel;
}

namespace olvo::bench {

// Settings, projects and caches in the folder, and a session bus where no
// keyring answers: the user's own are never touched. Call before the
// application object exists; the folder must stay while the program runs.
void usePrivateHome(const QTemporaryDir& home);

// The application's own studio model with its plug-in host, preview player
// included.
std::unique_ptr<StudioModel> makeStudioModel();
// The model's MCP endpoint; ends the program with a line on standard error
// when the plug-in host has none.
OlvoMcp& endpointOrExit(StudioModel& model);

// A loopback port that was free a moment ago; 0 when none could be had.
quint16 freeLoopbackPort();

// Starts the server and serves events until it listens; ends the program
// with a line on standard error when it cannot.
void listenOrExit(LoopbackHttpServer& server);

} // namespace olvo::bench
