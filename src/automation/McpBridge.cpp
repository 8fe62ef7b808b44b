/*
 * Relays JSON-RPC lines from an input stream to the application's loopback port and writes the
 * answers back as lines. The run loop hands one line at a time to relay, which checks the stored
 * settings, posts the line and turns the outcome into a reply, an error line or silence. The next
 * line is read after the current one is settled, so answers keep the order of the requests. An
 * exchange that was refused is repeated after the application has been launched; any other outcome
 * is final.
 */
#include "automation/McpBridge.h"

#include "automation/LoopbackHttpClient.h"
#include "automation/McpSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>

#include <iostream>
#include <thread>
#include <unistd.h>

namespace olvo {

namespace {

// Whether this user runs the application from `executable` already: a
// process of that program that is not a stdio bridge. Other users' processes
// do not show their executable, so they never count.
bool applicationRuns(const QString& executable)
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric || entry == self)
            continue;
        QString target = QFileInfo(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).symLinkTarget();
        // A program rebuilt while it runs shows its old file as deleted.
        target.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
        if (target.isEmpty() || target != executable)
            continue;
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates the arguments with null bytes, so the option is compared with whole
        // arguments. A path that merely has the same text inside it does not mark a process as a
        // bridge.
        if (!cmdline.readAll().split('\0').contains(QByteArrayLiteral("--mcp-stdio")))
            return true;
    }
    return false;
}

// Starts the application from this executable, detached in a session of its
// own, behind the assistant and without focus. An application that already
// runs is left as it is (its server may still be starting, or be switched
// off): a second one could only fail on the same port.
void launchThisProgram()
{
    const QString executable = QCoreApplication::applicationFilePath();
    if (applicationRuns(executable))
        return;
    QProcess process;
    process.setProgram(executable);
    process.setArguments({McpBridge::backgroundOption});
    // Nothing of the application may reach the assistant's stream.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
}

// The stateless flag makes a sequence cut off at the end count as an error, so a body that stops
// after the first byte of a two-byte character is refused.
bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes); // decoding happens on conversion
    return !decoder.hasError();
}

// An empty string puts nothing on the stream, which relay relies on for messages without an id.
// The flush is needed because the reader at the other end of a pipe waits for the line while a
// buffer would hold it back.
void writeAll(std::ostream& output, const std::string& bytes)
{
    output.write(bytes.data(), std::streamsize(bytes.size()));
    output.flush();
}

} // namespace

const QString McpBridge::backgroundOption = QStringLiteral("--background");

const QString McpBridge::switchedOffText =
    QStringLiteral("The Olvo Studio plugin is off. Turn it on in Olvo Studio \u203A Settings \u203A Plugins.");
const QString McpBridge::notAnsweringText =
    QStringLiteral("Olvo Studio isn't answering. Open it and check Settings \u203A Plugins.");
const QString McpBridge::tokenText =
    QStringLiteral("Olvo Studio rejected the token. Reconnect from Settings \u203A Plugins.");

// QCoreApplication keeps a reference to argc, so the count is taken by reference and has to
// outlive the application object.
int McpBridge::runStdio(int& argc, char** argv)
{
    QCoreApplication application(argc, argv);
    McpBridge bridge;
    return bridge.run(std::cin, std::cout);
}

// Fills in the options that were left unset. After this the two functions can be called and
// listenerOwner dereferenced without further checks.
McpBridge::McpBridge(Options options)
    : m_options(std::move(options))
{
    if (!m_options.readToken)
        m_options.readToken = [] { return McpSettings::tokenForClient(QSettings()); };
    if (!m_options.launchApplication)
        m_options.launchApplication = launchThisProgram;
    if (!m_options.listenerOwner)
        m_options.listenerOwner = ::getuid();
}

// A batch is an array and so yields no id, as does a line that McpJson refuses. A member "id" that
// is null does count as an id: the result then holds a JSON null and is not empty.
std::optional<McpBridge::Json> McpBridge::requestId(std::string_view line)
{
    const std::optional<Json> message = McpJson::parse(line);
    if (!message || !message->is_object())
        return std::nullopt;
    const auto id = message->find("id");
    if (id == message->end())
        return std::nullopt;
    return *id;
}

std::string McpBridge::errorLine(const std::optional<Json>& id, const QString& message)
{
    if (!id)
        return {};
    // With id 7 the line has the members "jsonrpc" "2.0", "id" 7 and "error" with code -32000 and
    // the message. If the id cannot be serialised the text is empty, and no line feed is added, so
    // no blank line goes out.
    const Json line{{"jsonrpc", "2.0"}, {"id", *id}, {"error", {{"code", errorCode}, {"message", message.toStdString()}}}};
    const std::string text = McpJson::serialize(line);
    return text.empty() ? text : text + '\n';
}

int McpBridge::run(std::istream& input, std::ostream& output)
{
    std::string raw;
    while (std::getline(input, raw)) {
        // Trimming takes off the carriage return of a CRLF line and lets blank lines be skipped.
        // The way through QString also replaces invalid UTF-8 with U+FFFD, so what is posted is
        // valid UTF-8.
        const QByteArray line = QString::fromUtf8(raw.data(), qsizetype(raw.size())).trimmed().toUtf8();
        if (line.isEmpty())
            continue;
        relay(line, output);
    }
    return 0;
}

void McpBridge::relay(const QByteArray& line, std::ostream& output) const
{
    // Taken before anything is sent, because the error lines below need it even when the
    // application gives no answer.
    const std::optional<Json> id = requestId(std::string_view(line.constData(), size_t(line.size())));

    // The application is another process and may have changed the switch since the last line;
    // sync() picks that up without restarting the bridge.
    QSettings settings;
    settings.sync();
    if (!McpSettings::enabled(settings)) {
        writeAll(output, errorLine(id, switchedOffText));
        return;
    }

    Outcome outcome = post(line);
    if (outcome.kind == Outcome::Kind::refused) {
        m_options.launchApplication();
        // Repeating is allowed for a refusal alone, since nothing was sent then. With the defaults
        // of 40 retries and 500 ms there are at most 41 posts and 20 seconds of pauses. The loop
        // ends early on any other outcome, including a failure.
        for (int attempt = 0; attempt < m_options.retries && outcome.kind == Outcome::Kind::refused; ++attempt) {
            std::this_thread::sleep_for(m_options.retryPause);
            outcome = post(line);
        }
    }

    switch (outcome.kind) {
    case Outcome::Kind::reply:
        // The body goes out unparsed. McpJson::serialize writes compact text without line breaks,
        // so the one line feed added here ends the message.
        if (!outcome.body.isEmpty() && isUtf8(outcome.body))
            writeAll(output, outcome.body.toStdString() + '\n');
        break;
    case Outcome::Kind::rejected:
        writeAll(output, errorLine(id, outcome.text));
        break;
    case Outcome::Kind::noReply:
        break;
    // A refusal gets here after the last retry. Both cases give the assistant the same text, and
    // nothing at all if the line had no id.
    case Outcome::Kind::refused:
    case Outcome::Kind::failed:
        writeAll(output, errorLine(id, notAnsweringText));
        break;
    }
}

// Makes one attempt and translates the HTTP result into an Outcome; launching and repeating are
// left to relay. Port and token are fetched anew on every attempt, so a retry sees values stored
// since the one before.
McpBridge::Outcome McpBridge::post(const QByteArray& line) const
{
    QSettings settings;
    settings.sync();
    const quint16 port = McpSettings::port(settings);
    const QString token = m_options.readToken();

    const std::map<QByteArray, QByteArray> headers{
        {"Content-Type", "application/json"},
        {"Accept", "application/json, text/event-stream"},
        {"Authorization", "Bearer " + token.toUtf8()},
    };
    const LoopbackHttpClient::Result result = LoopbackHttpClient::post(
        port, "/mcp", headers, line,
        LoopbackHttpClientOptions{.timeout = m_options.requestTimeout, .listenerOwner = *m_options.listenerOwner});

    switch (result.kind) {
    case LoopbackHttpClient::Result::Kind::refused:
        return Outcome{.kind = Outcome::Kind::refused, .body = {}, .text = {}};
    case LoopbackHttpClient::Result::Kind::failed:
        // Standard output belongs to the assistant: diagnostics go to errors.
        std::cerr << "Olvo: the stdio bridge got no answer from port " << port << " \u2014 "
                  << result.problem.toStdString() << std::endl;
        return Outcome{.kind = Outcome::Kind::failed, .body = {}, .text = {}};
    case LoopbackHttpClient::Result::Kind::answered:
        break;
    }
    // A JSON-RPC error also arrives with status 200 and is passed on as a reply. Status 202 is the
    // server's answer to a notification and must produce no line. Other codes become the bridge's
    // own error, for example "Olvo Studio answered 403."
    if (result.status == 200)
        return Outcome{.kind = Outcome::Kind::reply, .body = result.body, .text = {}};
    if (result.status == 202 || result.status == 204)
        return Outcome{.kind = Outcome::Kind::noReply, .body = {}, .text = {}};
    if (result.status == 401)
        return Outcome{.kind = Outcome::Kind::rejected, .body = {}, .text = tokenText};
    return Outcome{.kind = Outcome::Kind::rejected,
                   .body = {},
                   .text = QStringLiteral("Olvo Studio answered %1.").arg(result.status)};
}

} // namespace olvo
