#pragma once

#include "automation/McpJson.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace olvo {

struct McpBridgeOptions {
    // The token to send with each post, read afresh every time. By default
    // the keyring item or the old settings value (main thread only).
    std::function<QString()> readToken;
    // Starts the application when nothing listens. By default this program
    // again with the background option, detached in its own session, with its
    // standard streams on the null device; nothing when it runs already.
    std::function<void()> launchApplication;
    int retries = 40;
    std::chrono::milliseconds retryPause{500};
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(900)};
    // The user whose listener may receive the token; by default this one.
    std::optional<uid_t> listenerOwner;
};

// The program's --mcp-stdio mode: one JSON-RPC message per line on the input
// is posted to the loopback endpoint of the running application, and each
// reply is written as one line. When nothing listens, the application is
// started and the same line posted again; a request that timed out is never
// sent twice. No window, no model: the bridge shares only the stored settings
// and the loopback port with the application.
class McpBridge {
public:
    using Options = McpBridgeOptions;
    using Json = McpJson::Json;

    static constexpr int errorCode = -32000;
    // The option with which the bridge starts the application: it opens
    // behind the assistant's windows, minimised, and takes no focus.
    static const QString backgroundOption;
    static const QString switchedOffText;
    static const QString notAnsweringText;
    static const QString tokenText;

    // The program entry of the mode: makes the core application object the
    // keyring needs and relays standard input to standard output until the
    // input ends. Returns the exit status, 0.
    static int runStdio(int& argc, char** argv);

    explicit McpBridge(Options options = Options());

    // Relays every line of the input; returns 0 when it ends.
    int run(std::istream& input, std::ostream& output);

    // The "id" member of the line when it is a JSON object that has one.
    static std::optional<Json> requestId(std::string_view line);
    // The bridge's own JSON-RPC error line (with its line feed), or nothing
    // without an id.
    static std::string errorLine(const std::optional<Json>& id, const QString& message);

private:
    struct Outcome {
        enum class Kind { reply, rejected, noReply, refused, failed };
        Kind kind = Kind::failed;
        QByteArray body;  // reply
        QString text;     // rejected
    };

    Outcome post(const QByteArray& line) const;
    void relay(const QByteArray& line, std::ostream& output) const;

    Options m_options;
};

} // namespace olvo
