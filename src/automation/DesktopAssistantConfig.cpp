#include "automation/DesktopAssistantConfig.h"

#include "automation/McpJson.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace olvo {

namespace {

using Json = nlohmann::json;

const QString couldNotUpdate = QStringLiteral("Couldn't update the file \u2014 ");

QString pretty(const Json& value)
{
    return QString::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

// The parser's message without its "[json.exception.…]" tag.
QString describeParseError(const Json::exception& error)
{
    QString text = QString::fromUtf8(error.what());
    if (text.startsWith(u'[')) {
        const qsizetype end = text.indexOf(QStringLiteral("] "));
        if (end > 0)
            text = text.sliced(end + 2);
    }
    return text;
}

} // namespace

Json DesktopAssistantConfig::serverEntry()
{
    return Json{{"command", QCoreApplication::applicationFilePath().toStdString()},
                {"args", Json::array({"--mcp-stdio"})}};
}

QString DesktopAssistantConfig::snippet()
{
    return pretty(Json{{"mcpServers", {{"olvo-studio", serverEntry()}}}});
}

QString DesktopAssistantConfig::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Claude");
}

QString DesktopAssistantConfig::merge(const QString& path)
{
    Json config = Json::object();
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return couldNotUpdate + file.errorString();
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return couldNotUpdate + file.errorString();
        if (!bytes.isEmpty()) {
            const std::string_view text(bytes.constData(), size_t(bytes.size()));
            if (McpJson::nestsDeeperThan(text, McpJson::maxDepth))
                return couldNotUpdate + QStringLiteral("its JSON nests too deeply.");
            try {
                config = Json::parse(text);
            } catch (const Json::exception& error) {
                return couldNotUpdate + describeParseError(error);
            }
            if (!config.is_object())
                return QStringLiteral("That file isn't a Claude config \u2014 nothing was changed.");
        }
    }

    if (!config.contains("mcpServers") || !config["mcpServers"].is_object())
        config["mcpServers"] = Json::object();
    config["mcpServers"]["olvo-studio"] = serverEntry();

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return couldNotUpdate + out.errorString();
    out.write(pretty(config).toUtf8() + '\n');
    if (!out.commit())
        return couldNotUpdate + out.errorString();
    return QStringLiteral("Added. Quit and reopen Claude Desktop to connect.");
}

} // namespace olvo
