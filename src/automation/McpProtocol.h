#pragma once

#include "automation/HttpMessages.h"
#include "automation/McpJson.h"
#include "automation/McpTool.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace olvo {

// The parts of the MCP endpoint that need no main thread: the guards of a
// request (origin, token, path, method), decoding its body into JSON-RPC
// messages, the answers that need no studio state, and writing the answer.
class McpProtocol {
public:
    using Json = McpJson::Json;

    static const QStringList supportedVersions; // newest, the default, first
    static const QString instructions;
    static Json serverInfo();
    static Json capabilities();

    // The refusal of a request that fails a guard, or none when it may go on
    // to its body. The token is compared in constant time; an empty token
    // authorises nothing.
    static std::optional<HttpResponse> guard(const HttpRequest& request, const QString& token);
    static bool isLoopbackOrigin(const QString& origin);
    static bool tokensMatch(const QString& given, const QString& expected);

    // A longer batch is refused whole, like a body whose JSON holds more
    // values than McpJson::maxElements: the work and the answer of one
    // request stay bounded.
    static constexpr std::size_t maxBatchMessages = 100;

    struct Decoded {
        enum class Kind { parseError, invalidRequest, tooLarge, single, batch };
        Kind kind = Kind::parseError;
        std::vector<Json> messages; // the one message, or the batch in order
    };
    static Decoded decode(const QByteArray& body);

    // How one message is answered: not at all, with a reply that needs no
    // studio state, or on the main thread (initialize and tools/call).
    struct Answer {
        enum class Route { none, reply, mainThread };
        Route route = Route::none;
        Json reply;
    };
    static Answer answer(const Json& message, const std::vector<McpTool>& tools);

    static Json rpcResult(const Json& id, Json result);
    static Json rpcError(const Json& id, int code, const QString& message);
    // The result of initialize for the requested version.
    static Json initializeResult(const Json& params);
    // A tools/call result from a tool's output.
    static Json toolResult(const ToolOutput& output);

    // The HTTP answer to a decoded body that failed, and to the replies of a
    // single message or a batch.
    static HttpResponse failureResponse(Decoded::Kind kind);
    static HttpResponse singleResponse(const std::optional<Json>& reply, bool isInitialize);
    static HttpResponse batchResponse(const std::vector<Json>& replies);

    static bool isInitialize(const Json& message);
};

} // namespace olvo
