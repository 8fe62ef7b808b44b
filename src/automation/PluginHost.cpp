#include "automation/PluginHost.h"

#include "automation/DesktopAssistantConfig.h"
#include "automation/McpSettings.h"
#include "platform/secrets/SecretStore.h"
#include "studio/StudioModel.h"

#include <QRandomGenerator>
#include <QSettings>

#include <array>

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

// The keyring item; else the old settings value, moved into the keyring;
// else a new token. When the keyring cannot be used there is no token (never
// a copy in a file), and the server will not start.
void PluginHost::loadToken()
{
    QSettings settings;
    try {
        const std::optional<QString> stored = SecretStore::read(McpSettings::tokenService, McpSettings::tokenAccount);
        if (stored && !stored->isEmpty()) {
            m_token = *stored;
        } else {
            const QVariant legacy = settings.value(McpSettings::legacyTokenKey);
            const QString moved = legacy.typeId() == QMetaType::QString ? legacy.toString() : QString();
            const QString token = moved.isEmpty() ? makeToken() : moved;
            SecretStore::write(McpSettings::tokenService, McpSettings::tokenAccount, token);
            if (!moved.isEmpty()) {
                settings.remove(McpSettings::legacyTokenKey);
                settings.sync();
            }
            m_token = token;
        }
        m_tokenProblem.clear();
        emit tokenChanged();
    } catch (const SecretStore::SecretError& error) {
        m_tokenProblem = QString::fromUtf8(error.what());
    }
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

void PluginHost::regenerateToken()
{
    const QString token = makeToken();
    try {
        SecretStore::write(McpSettings::tokenService, McpSettings::tokenAccount, token);
    } catch (const SecretStore::SecretError& error) {
        // The old token was to be retired: it no longer opens anything.
        stop();
        setStatus({Status::Kind::failed,
                   QStringLiteral("Couldn't store a new token in the keyring \u2014 ") + QString::fromUtf8(error.what())});
        return;
    }
    m_token = token;
    m_tokenProblem.clear();
    emit tokenChanged();
    restartIfActive();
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
    if (!m_mcp || m_server)
        return;
    setStatus({Status::Kind::starting, {}});

    // The keyring may have become reachable since: try once more.
    if (m_token.isEmpty())
        loadToken();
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
