#include "automation/PluginHost.h"

#include "automation/DesktopAssistantConfig.h"
#include "automation/McpSettings.h"
#include "platform/secrets/SecretStore.h"
#include "studio/StudioModel.h"

#include <QFutureWatcher>
#include <QRandomGenerator>
#include <QSettings>

#include <array>
#include <cstdio>
#include <utility>

namespace olvo {

namespace {

QString shown(const QString& text)
{
    if (text.size() <= PluginHost::maxShownText)
        return text;
    qsizetype cut = PluginHost::maxShownText - 1;
    // Never half a surrogate pair.
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return text.first(cut) + u'\u2026';
}

SecretStore::Options keyringOptions(const PluginHostOptions& options)
{
    SecretStore::Options keyring;
    if (options.keyringTimeout)
        keyring.timeout = *options.keyringTimeout;
    return keyring;
}

// Calls `answered` with the finished future on the context's thread once the
// keyring has answered (or failed, or timed out); never once the context is
// gone, and then nothing of the wait is left behind.
template <typename T, typename Answered>
void afterKeyring(QObject* context, QFuture<T> future, Answered answered)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, answered = std::move(answered)]() mutable {
                         watcher->deleteLater();
                         answered(watcher->future());
                     });
    watcher->setFuture(std::move(future));
}

// The token is in the keyring: nothing of it stays under the old key.
void forgetLegacyToken()
{
    QSettings settings;
    if (!settings.contains(McpSettings::legacyTokenKey))
        return;
    settings.remove(McpSettings::legacyTokenKey);
    settings.sync();
}

} // namespace

PluginHost::PluginHost(const PluginHostOptions& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    const QSettings settings;
    m_enabled = McpSettings::enabled(settings);
    m_allowsEdits = McpSettings::allowsEdits(settings);
    m_port = McpSettings::port(settings);
    loadToken();
}

PluginHost::~PluginHost() = default;

QString PluginHost::makeToken()
{
    std::array<quint32, 6> words;
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof words)).toHex());
}

void PluginHost::beginTokenWork()
{
    ++m_tokenWork;
    if (!std::exchange(m_tokenPending, true))
        emit tokenChanged();
}

// The keyring item; else the old settings value, moved into the keyring;
// else a new token. When the keyring cannot be used there is no token (never
// a copy in a file), and the server will not start. Work that a newer one
// (a new token) has overtaken leaves the token alone.
void PluginHost::loadToken()
{
    beginTokenWork();
    const quint64 work = m_tokenWork;
    const SecretStore::Options options = keyringOptions(m_options);
    afterKeyring(this, SecretStore::readLater(McpSettings::tokenService, McpSettings::tokenAccount, options),
                 [this, work, options](QFuture<std::optional<QString>> read) {
        if (m_tokenWork != work)
            return;
        std::optional<QString> stored;
        try {
            stored = read.result();
        } catch (const SecretStore::SecretError& error) {
            settleToken({}, QString::fromUtf8(error.what()));
            return;
        }
        const QVariant legacy = QSettings().value(McpSettings::legacyTokenKey);
        const QString moved = legacy.typeId() == QMetaType::QString ? legacy.toString() : QString();
        if (stored && !stored->isEmpty()) {
            // A move whose end was not seen (the program quit first).
            if (moved == *stored)
                forgetLegacyToken();
            settleToken(*stored, {});
            return;
        }
        const QString made = moved.isEmpty() ? makeToken() : moved;
        afterKeyring(this, SecretStore::writeLater(McpSettings::tokenService, McpSettings::tokenAccount, made, options),
                     [this, work, made, moved](QFuture<void> write) {
            try {
                write.waitForFinished();
            } catch (const SecretStore::SecretError& error) {
                // The keyring answers but keeps nothing (its folder is
                // read-only, say): the server runs all the same, with a
                // token that lasts as long as the program and that clients
                // take from the settings. An old token stays where it was.
                std::printf("Olvo: the automation token couldn't be stored in the keyring — %s; it lasts until "
                            "Olvo quits\n",
                            error.what());
                std::fflush(stdout);
                if (m_tokenWork == work)
                    settleToken(made, {});
                return;
            }
            if (!moved.isEmpty())
                forgetLegacyToken();
            if (m_tokenWork == work)
                settleToken(made, {});
        });
    });
}

// Stores a new token; only then does it open the endpoint.
void PluginHost::storeNewToken(const QString& token)
{
    const quint64 work = m_tokenWork;
    afterKeyring(this,
                 SecretStore::writeLater(McpSettings::tokenService, McpSettings::tokenAccount, token,
                                         keyringOptions(m_options)),
                 [this, work, token](QFuture<void> write) {
        std::optional<QString> failure;
        try {
            write.waitForFinished();
            // A value under the old key, left by a move that a new token
            // overtook, is not the token any more.
            forgetLegacyToken();
        } catch (const SecretStore::SecretError& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (m_tokenWork != work)
            return;
        if (!failure) {
            settleToken(token, {});
            return;
        }
        // The old token was to be retired: it no longer opens anything.
        stop();
        m_tokenPending = false;
        emit tokenChanged();
        setStatus({Status::Kind::failed,
                   QStringLiteral("Couldn't store a new token in the keyring \u2014 ") + *failure});
    });
}

// The keyring has answered (or failed): a start made meanwhile goes on.
void PluginHost::settleToken(const QString& token, const QString& problem)
{
    m_token = token;
    m_tokenProblem = problem;
    m_tokenPending = false;
    emit tokenChanged();
    if (std::exchange(m_startPending, false))
        startServer();
}

std::function<std::unique_ptr<QObject>(StudioModel&)> PluginHost::maker(PluginHostOptions options)
{
    return [options = std::move(options)](StudioModel& model) -> std::unique_ptr<QObject> {
        auto host = std::make_unique<PluginHost>(options);
        host->attach(&model);
        return host;
    };
}

PluginHost* PluginHost::of(const StudioModel& model)
{
    return qobject_cast<PluginHost*>(model.plugins());
}

void PluginHost::attach(StudioModel* model, McpToolTable tools)
{
    m_model = model;
    m_mcp = std::make_unique<OlvoMcp>(model, *this, std::move(tools));
    if (m_enabled)
        start();
}

void PluginHost::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = std::move(status);
    emit statusChanged();
}

void PluginHost::setEnabled(bool enabled)
{
    QSettings settings;
    settings.setValue(McpSettings::enabledKey, enabled);
    settings.sync();
    const bool changed = m_enabled != enabled;
    m_enabled = enabled;
    if (changed)
        emit isEnabledChanged(enabled);
    if (enabled)
        start();
    else
        stop();
}

void PluginHost::setAllowsEdits(bool allowed)
{
    QSettings settings;
    settings.setValue(McpSettings::allowEditsKey, allowed);
    settings.sync();
    if (m_allowsEdits == allowed)
        return;
    m_allowsEdits = allowed;
    emit allowsEditsChanged(allowed);
}

void PluginHost::setPort(quint16 port)
{
    if (port < 1024 || port == m_port)
        return;
    m_port = port;
    QSettings settings;
    settings.setValue(McpSettings::portKey, int(port));
    settings.sync();
    emit portChanged(port);
    restartIfActive();
}

// The running server stops at once; a server that should run waits, as
// starting, until the keyring has stored the new token.
void PluginHost::regenerateToken()
{
    beginTokenWork();
    restartIfActive();
    storeNewToken(makeToken());
}

// A server that exists, or a state other than off (a failure), is started
// again; a host that is simply off stays off.
void PluginHost::restartIfActive()
{
    if (!m_server && m_status.kind == Status::Kind::off)
        return;
    stop();
    if (m_enabled)
        start();
}

void PluginHost::setLastClient(const QString& fullName)
{
    const QString name = shown(fullName);
    if (m_lastClient == name)
        return;
    m_lastClient = name;
    emit lastClientChanged();
}

void PluginHost::log(const QString& tool, const QString& summary, bool failed)
{
    m_activity.prepend(Activity{QUuid::createUuid(), QDateTime::currentDateTime(), shown(tool), shown(summary), failed});
    while (m_activity.size() > maxActivity)
        m_activity.removeLast();
    emit activityChanged();
}

void PluginHost::start()
{
    if (!m_mcp || m_server || m_startPending)
        return;
    setStatus({Status::Kind::starting, {}});
    // Until the token has come from the keyring; the keyring may have become
    // reachable since it last failed, so it is asked once more.
    m_startPending = true;
    if (m_tokenPending)
        return;
    if (m_token.isEmpty()) {
        loadToken();
        return;
    }
    m_startPending = false;
    startServer();
}

// Never without a token: the endpoint would have nothing to check a client
// against.
void PluginHost::startServer()
{
    if (!m_mcp || m_server)
        return;
    if (m_token.isEmpty()) {
        setStatus({Status::Kind::failed,
                   QStringLiteral("Couldn't read the access token from the keyring \u2014 ") + m_tokenProblem});
        return;
    }

    auto server = std::make_unique<LoopbackHttpServer>(m_port, m_mcp->requestHandler(m_token), m_options.server);
    LoopbackHttpServer* raw = server.get();
    connect(raw, &LoopbackHttpServer::listenerReady, this, [this, raw] { listenerReady(raw); });
    connect(raw, &LoopbackHttpServer::listenerFailed, this,
            [this, raw](const ListenerFailure& failure) { listenerFailed(raw, failure); });
    try {
        server->start();
    } catch (const std::system_error& error) {
        setStatus({Status::Kind::failed, failureMessage(error.code(), QString::fromStdString(error.code().message()))});
        return;
    }
    m_server = std::move(server);
}

void PluginHost::listenerReady(LoopbackHttpServer* server)
{
    if (server == m_server.get())
        setStatus({Status::Kind::running, {}});
}

void PluginHost::listenerFailed(LoopbackHttpServer* server, const ListenerFailure& failure)
{
    if (server != m_server.get())
        return;
    retire(std::move(m_server));
    setStatus({Status::Kind::failed, failureMessage(failure.code, failure.description)});
}

void PluginHost::stop()
{
    m_startPending = false;
    if (m_server)
        retire(std::move(m_server));
    setStatus({Status::Kind::off, {}});
}

// A stopped server still finishes the requests it has accepted; it goes away
// once they are answered, or with the host.
void PluginHost::retire(std::unique_ptr<LoopbackHttpServer> server)
{
    LoopbackHttpServer* retired = server.release();
    retired->disconnect(this);
    retired->setParent(this);
    connect(retired, &LoopbackHttpServer::drained, retired, &QObject::deleteLater);
    retired->stop();
}

QString PluginHost::failureMessage(const std::error_code& code, const QString& description) const
{
    if (code == std::errc::address_in_use)
        return QStringLiteral("Port %1 is already in use by another app. Pick a different port.").arg(m_port);
    return description;
}

QString PluginHost::endpoint() const
{
    return QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port);
}

QString PluginHost::cliCommand() const
{
    return QStringLiteral("claude mcp add --scope user --transport http olvo-studio ") + endpoint() +
           QStringLiteral(" --header \"Authorization: Bearer ") + m_token + u'"';
}

QString PluginHost::desktopConfigSnippet() const
{
    return DesktopAssistantConfig::snippet();
}

QString PluginHost::addToDesktopAssistant(const QString& configFile) const
{
    return DesktopAssistantConfig::merge(configFile);
}

QString PluginHost::desktopAssistantFolder()
{
    return DesktopAssistantConfig::defaultFolder();
}

} // namespace olvo
