/*
 * Answers MCP requests in two stages. The handler guards and decodes a request on the server's
 * thread and replies there when no message needs the main thread; otherwise it queues the whole
 * decoded list to the main thread, where messages are dispatched one after another and tool calls
 * are awaited. The finished replies then go to a pool thread for encoding. Because the endpoint
 * can be destroyed while a tool is suspended, code after an await checks a QPointer before it
 * touches members.
 */
#include "automation/OlvoMcp.h"

#include "automation/PluginHost.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace olvo {

namespace {

using Json = McpJson::Json;

const QString editsOffMessage =
    QStringLiteral("Editing is turned off in Olvo Studio \u203A Settings \u203A Plugins. Ask the user to allow edits.");

// A missing or mistyped member reads as {}, so callers can look up names in the result without
// checking it first.
Json objectMember(const Json& object, const char* name)
{
    const Json* value = McpJson::member(object, name);
    return value && value->is_object() ? *value : Json::object();
}

// The answer to a whole request, written on a worker thread.
HttpResponse encodeReplies(McpProtocol::Decoded::Kind kind, std::vector<Json> replies, bool isInitialize)
{
    if (kind == McpProtocol::Decoded::Kind::batch)
        return McpProtocol::batchResponse(replies);
    std::optional<Json> reply;
    if (!replies.empty())
        reply = std::move(replies.front());
    return McpProtocol::singleResponse(reply, isInitialize);
}

} // namespace

// A null table becomes an empty one, so m_tools can be dereferenced without a check.
OlvoMcp::OlvoMcp(StudioModel* model, PluginHost& host, McpToolTable tools, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_host(host)
    , m_tools(tools ? std::move(tools) : std::make_shared<const std::vector<McpTool>>())
{
}

HttpHandler OlvoMcp::requestHandler(const QString& token)
{
    QPointer<OlvoMcp> self(this);
    McpToolTable tools = m_tools;
    // The handler holds its own share of the table and a copy of the token, so worker threads read
    // neither through the endpoint. A new token needs a new handler.
    return [self, tools, token](HttpRequest request, HttpResponder responder) {
        if (std::optional<HttpResponse> refusal = McpProtocol::guard(request, token)) {
            responder.respond(std::move(*refusal));
            return;
        }
        McpProtocol::Decoded decoded = McpProtocol::decode(request.body);
        if (decoded.kind != McpProtocol::Decoded::Kind::single &&
            decoded.kind != McpProtocol::Decoded::Kind::batch) {
            responder.respond(McpProtocol::failureResponse(decoded.kind));
            return;
        }

        std::vector<Json> replies;
        bool needsMainThread = false;
        for (const Json& message : decoded.messages) {
            McpProtocol::Answer answer = McpProtocol::answer(message, *tools);
            // Replies gathered so far are dropped here, because dispatch answers the list again
            // from its first message. The messages must therefore stay unmoved in this loop.
            if (answer.route == McpProtocol::Answer::Route::mainThread) {
                needsMainThread = true;
                break;
            }
            if (answer.route == McpProtocol::Answer::Route::reply)
                replies.push_back(std::move(answer.reply));
        }
        if (!needsMainThread) {
            // initialize is routed to the main thread, so a request that gets this far doesn't
            // contain one.
            const bool isInitialize = false;
            responder.respond(encodeReplies(decoded.kind, std::move(replies), isInitialize));
            return;
        }

        // The whole message list is answered in order on the main thread;
        // if the endpoint has gone by then, the connection closes unanswered.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, decoded = std::move(decoded), responder]() mutable {
                if (self)
                    self->answerOnMainThread(std::move(decoded), responder);
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<> OlvoMcp::answerOnMainThread(McpProtocol::Decoded decoded, HttpResponder responder)
{
    QPointer<OlvoMcp> self(this);
    // Worked out before the loop, which moves the messages away.
    const bool isInitialize = decoded.kind == McpProtocol::Decoded::Kind::single &&
                              McpProtocol::isInitialize(decoded.messages.front());
    std::vector<Json> replies;
    for (Json& message : decoded.messages) {
        // Awaiting each message before starting the next keeps the replies in request order and
        // lets a later call see what an earlier one changed.
        std::optional<Json> reply = co_await dispatch(std::move(message));
        if (!self)
            co_return;
        if (reply)
            replies.push_back(std::move(*reply));
    }
    QThreadPool::globalInstance()->start(
        [kind = decoded.kind, replies = std::move(replies), isInitialize, responder]() mutable {
            responder.respond(encodeReplies(kind, std::move(replies), isInitialize));
        });
}

QCoro::Task<std::optional<OlvoMcp::Json>> OlvoMcp::dispatch(Json message)
{
    McpProtocol::Answer answer = McpProtocol::answer(message, *m_tools);
    if (answer.route == McpProtocol::Answer::Route::none)
        co_return std::nullopt;
    if (answer.route == McpProtocol::Answer::Route::reply)
        co_return std::move(answer.reply);

    const Json id = message["id"];
    const Json params = objectMember(message, "params");
    if (McpProtocol::isInitialize(message)) {
        const Json clientInfo = objectMember(params, "clientInfo");
        const Json* name = McpJson::member(clientInfo, "name");
        if (name && name->is_string())
            m_host.setLastClient(QString::fromStdString(name->get<std::string>()));
        co_return McpProtocol::rpcResult(id, McpProtocol::initializeResult(params));
    }

    const Json* toolName = McpJson::member(params, "name");
    const QString name = toolName && toolName->is_string() ? QString::fromStdString(toolName->get<std::string>())
                                                           : QString();
    // The endpoint may be gone after this await; what follows uses just the local id and a static
    // function.
    Json result = co_await callTool(name, objectMember(params, "arguments"));
    co_return McpProtocol::rpcResult(id, std::move(result));
}

QCoro::Task<OlvoMcp::Json> OlvoMcp::callTool(QString name, Json arguments)
{
    // This copy keeps the table, and with it the row found below, alive while the tool is
    // suspended, even if the endpoint is destroyed.
    const McpToolTable tools = m_tools;
    const auto tool = std::find_if(tools->begin(), tools->end(), [&](const Tool& t) { return t.name == name; });
    if (tool == tools->end())
        co_return McpProtocol::toolResult(ToolOutput::error(QStringLiteral("Unknown tool ") + name + u'.'));

    if (!tool->readOnly && !m_host.allowsEdits()) {
        m_host.log(name, QStringLiteral("Blocked \u2014 editing is off"), true);
        co_return McpProtocol::toolResult(ToolOutput::error(editsOffMessage));
    }

    QPointer<OlvoMcp> self(this);
    std::optional<ToolOutput> output;
    QString failure;
    try {
        if (!tool->run)
            throw ToolError(QStringLiteral("The tool ") + name + QStringLiteral(" is not available."));
        // The temporary Args lives until the awaited call completes, so the tool may use its
        // reference across its own suspensions.
        output = co_await tool->run(*this, Args(std::move(arguments)));
    } catch (const ToolError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("The tool ") + name + QStringLiteral(" failed.");
    }
    // With the endpoint gone, m_host can't be used. The empty object goes no further:
    // answerOnMainThread makes the same check and drops it.
    if (!self)
        co_return Json::object();

    // The optional, not the failure text, decides the outcome, so an exception with an empty
    // message still counts as a failure.
    if (output) {
        m_host.log(name, output->summary, false);
        co_return McpProtocol::toolResult(*output);
    }
    m_host.log(name, failure, true);
    co_return McpProtocol::toolResult(ToolOutput::error(failure));
}

} // namespace olvo
