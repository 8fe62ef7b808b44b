/*
 * Decides how the MCP endpoint answers, without doing any input or output itself. A request passes
 * guard first, then decode splits its body into messages and answer settles each message or routes
 * it to the main thread. The result builders supply the payloads for such routed calls, and the
 * response functions wrap finished replies in HTTP. Nothing is remembered from one request to the
 * next.
 */
#include "automation/McpProtocol.h"

#include <QUrl>
#include <QUuid>

namespace olvo {

namespace {

using Json = McpJson::Json;

const QString jsonContentType = QStringLiteral("application/json");

HttpResponse jsonResponse(int status, const Json& body, std::map<QString, QString> headers = {})
{
    // Set last, so it replaces a content type already among the given headers.
    headers[QStringLiteral("Content-Type")] = jsonContentType;
    return HttpResponse{.status = status,
                        .headers = std::move(headers),
                        .body = QByteArray::fromStdString(McpJson::serialize(body))};
}

// Used by guard, before the body is decoded. No JSON-RPC id is known at that point, so the body is
// a plain object with an "error" text.
HttpResponse errorResponse(int status, const QString& message)
{
    return jsonResponse(status, Json{{"error", message.toStdString()}});
}

HttpResponse accepted()
{
    return HttpResponse{.status = 202, .headers = {}, .body = {}};
}

} // namespace

// Newest first: initializeResult offers the first entry when the client asks for a version that is
// not listed.
const QStringList McpProtocol::supportedVersions = {
    QStringLiteral("2025-06-18"),
    QStringLiteral("2025-03-26"),
    QStringLiteral("2024-11-05"),
};

const QString McpProtocol::instructions = QStringLiteral(
    "You are connected to Olvo Studio, a video editor for short vertical videos, with the user's current project "
    "open on screen. Every edit you make appears live and is one undo step (the user can press Ctrl+Z, or you can "
    "call undo).\n\n"
    "Times are in seconds on the project timeline. The main track is a row of clips laid end to end; texts (titles "
    "and auto captions) and stickers float above it. Texts with follows_clips move with the footage under them when "
    "clips are trimmed, moved or deleted.\n\n"
    "Good workflow: get_project \u2192 get_transcript to see what is said and when \u2192 propose a plan to the user "
    "\u2192 cut ranges (cut removes time and closes the gap, shifting everything after it) or other edits \u2192 "
    "get_frame to check the result. Prefer one cut call with all ranges over many calls. Use analyze_cuts for "
    "on-device suggestions (silences, filler words, retakes). Positions on the frame are x/y from the centre as a "
    "fraction of the frame (-0.5\u20260.5, y up).");

Json McpProtocol::serverInfo()
{
    return Json{{"name", "olvo-studio"}, {"title", "Olvo Studio"}, {"version", "1.0"}};
}

Json McpProtocol::capabilities()
{
    // Tells clients not to expect a notification when the list of tools changes.
    return Json{{"tools", {{"listChanged", false}}}};
}

bool McpProtocol::isLoopbackOrigin(const QString& origin)
{
    const QUrl url(origin);
    if (!url.isValid())
        return false;
    // The host alone is compared, as a whole, so any port passes but "localhost.example.com" does
    // not. An origin of "null" has no host and is turned down. QUrl returns an IPv6 host without
    // its brackets.
    const QString host = url.host();
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

bool McpProtocol::tokensMatch(const QString& given, const QString& expected)
{
    // Without this, an empty given token would match an empty expected one.
    if (expected.isEmpty())
        return false;
    const QByteArray a = given.toUtf8();
    const QByteArray b = expected.toUtf8();
    // Every byte of the expected token is looked at, whatever matched before.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    // The loop runs over the expected length and treats missing bytes as zero. For expected "ab"
    // and given "abc" both bytes agree, and the result is still false because the differing
    // lengths set the variable to 1 beforehand.
    for (qsizetype i = 0; i < b.size(); ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        difference |= x ^ static_cast<unsigned char>(b[i]);
    }
    return difference == 0;
}

// Returns the response that ends the request, or nothing when the body should go on to decode. The
// order decides which error is seen: a request with a wrong path and no token gets 401, not 404.
std::optional<HttpResponse> McpProtocol::guard(const HttpRequest& request, const QString& token)
{
    const auto origin = request.headers.find(QStringLiteral("origin"));
    // A request without an Origin header passes this test; the stdio bridge sends none.
    if (origin != request.headers.end() && !isLoopbackOrigin(origin->second))
        return errorResponse(403, QStringLiteral("Origin not allowed"));

    // A match in either the header or the query is enough. A header value without the "Bearer "
    // prefix is compared as it stands.
    bool authorised = false;
    const auto authorization = request.headers.find(QStringLiteral("authorization"));
    if (authorization != request.headers.end())
        authorised = tokensMatch(QString(authorization->second).remove(QStringLiteral("Bearer ")), token);
    const auto queryToken = request.query.find(QStringLiteral("token"));
    if (queryToken != request.query.end())
        authorised = tokensMatch(queryToken->second, token) || authorised;
    if (!authorised) {
        return errorResponse(
            401, QStringLiteral("Missing or wrong token. Copy it from Olvo Studio \u203A Settings \u203A Plugins."));
    }

    if (request.path != u"/mcp" && request.path != u"/mcp/")
        return errorResponse(404, QStringLiteral("Not found \u2014 the MCP endpoint is /mcp"));

    if (request.method == u"POST")
        return std::nullopt;
    // Nothing here stores the session id that singleResponse hands out, so there is no session to
    // end and the answer is simply 204.
    if (request.method == u"DELETE")
        return HttpResponse{.status = 204, .headers = {}, .body = {}};
    return HttpResponse{.status = 405, .headers = {{QStringLiteral("Allow"), QStringLiteral("POST, DELETE")}}, .body = {}};
}

McpProtocol::Decoded McpProtocol::decode(const QByteArray& body)
{
    Decoded decoded;
    const std::string_view text(body.constData(), size_t(body.size()));
    // Counted before parsing because parse gives the same empty result for too many values as for
    // broken text, and the client should learn which it was. Text nested too deeply is still
    // reported by the parse below.
    if (McpJson::holdsMoreThan(text, McpJson::maxElements)) {
        decoded.kind = Decoded::Kind::tooLarge;
        return decoded;
    }
    std::optional<Json> value = McpJson::parse(text);
    if (!value || !(value->is_object() || value->is_array()))
        return decoded;
    if (value->is_object()) {
        decoded.kind = Decoded::Kind::single;
        decoded.messages.push_back(std::move(*value));
        return decoded;
    }
    // This limit concerns the messages of a batch; the count above covers the values inside them.
    if (value->size() > maxBatchMessages) {
        decoded.kind = Decoded::Kind::tooLarge;
        return decoded;
    }
    for (Json& element : *value) {
        if (!element.is_object()) {
            decoded.kind = Decoded::Kind::invalidRequest;
            // One element that is not an object spoils the whole batch. For [{"id":1}, 5] the
            // first message is dropped again, so none of the batch is carried out.
            decoded.messages.clear();
            return decoded;
        }
        decoded.messages.push_back(std::move(element));
    }
    decoded.kind = Decoded::Kind::batch;
    return decoded;
}

McpProtocol::Answer McpProtocol::answer(const Json& message, const std::vector<McpTool>& tools)
{
    const Json* method = McpJson::member(message, "method");
    const Json* id = McpJson::member(message, "id");
    // A notification, or a client's own response: accepted and ignored.
    if (!method || !method->is_string() || !id)
        return {};
    // Refers to the string inside the message, which outlives this call.
    const std::string& name = method->get_ref<const std::string&>();
    // These two come back without a reply; the caller has to produce it on the main thread.
    if (name == "initialize" || name == "tools/call")
        return Answer{.route = Answer::Route::mainThread, .reply = {}};

    Json result;
    if (name == "ping") {
        result = Json::object();
    } else if (name == "tools/list") {
        Json list = Json::array();
        for (const McpTool& tool : tools)
            list.push_back(tool.descriptor());
        result = Json{{"tools", std::move(list)}};
    } else if (name == "resources/list") {
        // Capabilities announce tools alone, yet some clients ask for resources and prompts
        // anyway. An empty list spares them a "Method not found" error.
        result = Json{{"resources", Json::array()}};
    } else if (name == "resources/templates/list") {
        result = Json{{"resourceTemplates", Json::array()}};
    } else if (name == "prompts/list") {
        result = Json{{"prompts", Json::array()}};
    } else {
        return Answer{.route = Answer::Route::reply,
                      .reply = rpcError(*id, -32601, QStringLiteral("Method not found: ") + QString::fromStdString(name))};
    }
    return Answer{.route = Answer::Route::reply, .reply = rpcResult(*id, std::move(result))};
}

Json McpProtocol::rpcResult(const Json& id, Json result)
{
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json McpProtocol::rpcError(const Json& id, int code, const QString& message)
{
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message.toStdString()}}}};
}

// A client that asks for "2024-11-05" gets it back. An unknown version, a missing one or params
// that are not an object all lead to "2025-06-18".
Json McpProtocol::initializeResult(const Json& params)
{
    const Json* requested = McpJson::member(params, "protocolVersion");
    QString version = supportedVersions.first();
    if (requested && requested->is_string()) {
        const QString text = QString::fromStdString(requested->get<std::string>());
        if (supportedVersions.contains(text))
            version = text;
    }
    return Json{{"protocolVersion", version.toStdString()},
                {"capabilities", capabilities()},
                {"serverInfo", serverInfo()},
                {"instructions", instructions.toStdString()}};
}

// A tool that failed is still a successful JSON-RPC call: the failure is told by isError inside
// the result. Starting from an explicit array keeps empty content as [] instead of null.
Json McpProtocol::toolResult(const ToolOutput& output)
{
    Json content = Json::array();
    for (const Json& item : output.content)
        content.push_back(item);
    return Json{{"content", std::move(content)}, {"isError", output.isError}};
}

// The status is 200 although the request failed, because the error is a JSON-RPC one and the
// bridge relays bodies of status 200 alone. The id is null, as no single message can be named.
HttpResponse McpProtocol::failureResponse(Decoded::Kind kind)
{
    if (kind == Decoded::Kind::invalidRequest)
        return jsonResponse(200, rpcError(nullptr, -32600, QStringLiteral("Invalid request")));
    if (kind == Decoded::Kind::tooLarge) {
        return jsonResponse(200, rpcError(nullptr, -32600,
                                          QStringLiteral("Request too large: send at most %1 messages in a batch "
                                                         "and at most %2 values in all.")
                                              .arg(maxBatchMessages)
                                              .arg(McpJson::maxElements)));
    }
    return jsonResponse(200, rpcError(nullptr, -32700, QStringLiteral("Parse error")));
}

HttpResponse McpProtocol::singleResponse(const std::optional<Json>& reply, bool isInitialize)
{
    // Comes before the headers, so an initialize message without an id gets a bare 202 and no
    // session id.
    if (!reply)
        return accepted();
    std::map<QString, QString> headers;
    if (isInitialize)
        headers[QStringLiteral("Mcp-Session-Id")] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return jsonResponse(200, *reply, std::move(headers));
}

HttpResponse McpProtocol::batchResponse(const std::vector<Json>& replies)
{
    if (replies.empty())
        return accepted();
    // The vector becomes a JSON array, so a batch with a single reply is still answered with an
    // array of one.
    return jsonResponse(200, Json(replies));
}

bool McpProtocol::isInitialize(const Json& message)
{
    const Json* method = McpJson::member(message, "method");
    return method && method->is_string() && method->get_ref<const std::string&>() == "initialize";
}

} // namespace olvo
