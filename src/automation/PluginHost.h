#pragma once

#include "automation/LoopbackHttpServer.h"
#include "automation/McpTool.h"
#include "automation/OlvoMcp.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace olvo {

class StudioModel;

struct PluginHostOptions {
    LoopbackHttpServerOptions server;
    // How long the keyring has to answer a request for the token; the
    // keyring's own default when none.
    std::optional<std::chrono::milliseconds> keyringTimeout;
};

// The owner of the automation server: its settings (on or off, whether
// assistants may edit, the port, the access token in the keyring), its run
// state, the log of recent tool calls and the name of the last client. It
// starts a new loopback server for every start, with a handler that passes
// each request to the MCP endpoint. Main thread.
//
// The token comes from the keyring, which may take its time (it may ask the
// user to unlock it) or never answer: the host never waits for it. Until the
// token is there, isTokenPending() is true; a start meanwhile shows starting,
// and the server starts once the token has come. No server ever runs without
// a token.
class PluginHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(olvo::PluginHost::Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QList<olvo::PluginHost::Activity> activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(QString lastClient READ lastClientText NOTIFY lastClientChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool allowsEdits READ allowsEdits WRITE setAllowsEdits NOTIFY allowsEditsChanged)
    Q_PROPERTY(quint16 port READ port NOTIFY portChanged)
    Q_PROPERTY(QString token READ token NOTIFY tokenChanged)

public:
    struct Status {
        enum class Kind { off, starting, running, failed };
        Kind kind = Kind::off;
        QString message; // what failed, in words; only with failed

        bool operator==(const Status&) const = default;
    };

    struct Activity {
        QUuid id;
        QDateTime date;
        QString tool;
        QString summary;
        bool failed = false;
    };

    static constexpr int maxActivity = 30;
    // The most characters kept of a client's name and of a log entry's
    // summary; a longer text is cut and ends in "…". Both come from the
    // assistant and are shown as one line.
    static constexpr qsizetype maxShownText = 200;

    // Reads the stored settings and asks the keyring for the token (a new
    // token is made and stored when none exists); returns without waiting
    // for the keyring, and starts nothing.
    explicit PluginHost(const PluginHostOptions& options = PluginHostOptions(), QObject* parent = nullptr);
    ~PluginHost() override;

    // What the program gives the studio model to make its plug-in host: a
    // host with `options`, attached to the model.
    static std::function<std::unique_ptr<QObject>(StudioModel&)> maker(PluginHostOptions options = {});
    // The plug-in host the studio model owns; null when it was made without one.
    static PluginHost* of(const StudioModel& model);

    // Called once after the studio model's wiring (by maker): creates the MCP
    // endpoint with the model and the tool table, and starts the server when
    // it is switched on. Before attach no server can start.
    void attach(StudioModel* model, McpToolTable tools = OlvoMcp::catalogue());

    Status status() const { return m_status; }
    QList<Activity> activity() const { return m_activity; }
    std::optional<QString> lastClient() const { return m_lastClient; }
    QString lastClientText() const { return m_lastClient.value_or(QString()); }
    bool isEnabled() const { return m_enabled; }
    bool allowsEdits() const { return m_allowsEdits; }
    quint16 port() const { return m_port; }
    // Empty until the keyring has given it, and when the keyring failed.
    // While a new token is being stored, the old one, which opens nothing.
    QString token() const { return m_token; }
    // Whether the keyring is still reading the token, or storing a new one.
    bool isTokenPending() const { return m_tokenPending; }
    OlvoMcp* mcp() const { return m_mcp.get(); }

    // Stored at once; switching on starts the server, switching off stops it.
    void setEnabled(bool enabled);
    // Stored at once; the endpoint reads it at every tool call.
    void setAllowsEdits(bool allowed);
    // A port below 1024, or the current one, is ignored; otherwise stored,
    // and a server that runs or has failed is started again on it.
    void setPort(quint16 port);
    // A new token in the keyring, then a restart. A running server stops at
    // once, so the old token no longer opens the endpoint; the new one is
    // served once the keyring has stored it.
    void regenerateToken();

    // Set by the endpoint when a client sends initialize with its name.
    void setLastClient(const QString& name);
    // One tool call, newest first; the 30 newest are kept. Names and
    // summaries longer than maxShownText are cut.
    void log(const QString& tool, const QString& summary, bool failed);

    // "http://127.0.0.1:<port>/mcp"
    QString endpoint() const;
    // A command line that adds this server to a command-line assistant.
    QString cliCommand() const;
    // The configuration snippet for a desktop assistant.
    QString desktopConfigSnippet() const;
    // Merges the server entry into the desktop assistant's configuration
    // file the user chose, and returns the text to show.
    QString addToDesktopAssistant(const QString& configFile) const;
    // Where the file chooser for that file starts.
    static QString desktopAssistantFolder();

    void start();
    void stop();

    // 24 secure random bytes as 48 lower-case hexadecimal digits.
    static QString makeToken();

signals:
    void statusChanged();
    void activityChanged();
    void lastClientChanged();
    void isEnabledChanged(bool enabled);
    void allowsEditsChanged(bool allowed);
    void portChanged(quint16 port);
    // The token, or whether it is pending, changed.
    void tokenChanged();

private:
    void setStatus(Status status);
    void loadToken();
    void storeNewToken(const QString& token);
    void beginTokenWork();
    void settleToken(const QString& token, const QString& problem);
    void startServer();
    void restartIfActive();
    void listenerReady(LoopbackHttpServer* server);
    void listenerFailed(LoopbackHttpServer* server, const ListenerFailure& failure);
    void retire(std::unique_ptr<LoopbackHttpServer> server);
    QString failureMessage(const std::error_code& code, const QString& description) const;

    PluginHostOptions m_options;
    Status m_status;
    QList<Activity> m_activity;
    std::optional<QString> m_lastClient;
    bool m_enabled = false;
    bool m_allowsEdits = true;
    quint16 m_port = 0;
    QString m_token;
    QString m_tokenProblem; // why there is no token, when the keyring failed
    bool m_tokenPending = false;
    // Counts the keyring work on the token: only the latest may set it.
    quint64 m_tokenWork = 0;
    // Started while the token was pending: the server starts once it comes.
    bool m_startPending = false;
    StudioModel* m_model = nullptr;
    std::unique_ptr<OlvoMcp> m_mcp;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

} // namespace olvo

Q_DECLARE_METATYPE(olvo::PluginHost::Status)
Q_DECLARE_METATYPE(olvo::PluginHost::Activity)
