#pragma once

#include "automation/HttpResponder.h"
#include "automation/McpJson.h"
#include "automation/McpProtocol.h"
#include "automation/McpTool.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace olvo {

class PluginHost;
class StudioModel;

// The MCP endpoint: turns one HTTP request of the loopback server into one
// answer. The guards, the JSON parsing, the batch and the encoding run on the
// server's worker threads; initialize (which records the client's name) and
// every tool call run on the main thread, where this object lives. The plug-in
// host owns it; it refers to the studio model and the host without owning
// them.
class OlvoMcp : public QObject {
    Q_OBJECT

public:
    using Json = McpJson::Json;
    using Tool = McpTool;

    OlvoMcp(StudioModel* model, PluginHost& host, McpToolTable tools, QObject* parent = nullptr);

    // The application's tool table, built once on first use.
    static McpToolTable catalogue();

    StudioModel* model() const { return m_model; }
    PluginHost& host() const { return m_host; }
    const std::vector<Tool>& tools() const { return *m_tools; }

    // The handler that the plug-in host gives the loopback server: every
    // request is checked against this token (fixed for the server's life)
    // and answered. Made on the main thread; called on any.
    HttpHandler requestHandler(const QString& token);

    // Main thread. The reply to one JSON-RPC message, or none when no reply
    // is due.
    QCoro::Task<std::optional<Json>> dispatch(Json message);

    // Main thread. Looks the tool up, applies the edit gate, runs it and
    // logs the call; returns the tools/call result ("content", "isError").
    QCoro::Task<Json> callTool(QString name, Json arguments);

    static bool isLoopbackOrigin(const QString& origin) { return McpProtocol::isLoopbackOrigin(origin); }
    static Json rpcError(const Json& id, int code, const QString& message)
    {
        return McpProtocol::rpcError(id, code, message);
    }

private:
    QCoro::Task<> answerOnMainThread(McpProtocol::Decoded decoded, HttpResponder responder);

    StudioModel* m_model;
    PluginHost& m_host;
    McpToolTable m_tools;
};

} // namespace olvo
