#pragma once

// A studio model whose plug-in host serves the application's tool table, and
// helpers to call a tool through the endpoint on the main thread.

#include "automation/AutomationTestSupport.h"
#include "automation/HttpTestClient.h"
#include "automation/LoopbackHttpServer.h"
#include "automation/OlvoMcp.h"
#include "automation/PluginHost.h"
#include "document/EditorStore.h"
#include "engine/AssetLibrary.h"
#include "studio/StudioModelFixture.h"

#include <qcoro/qcorotask.h>

#include <QSignalSpy>
#include <QString>

#include <ostream>

// Texts in failure messages as UTF-8.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace olvo::test {

class ToolFixture : public StudioModelFixture {
protected:
    using Json = McpJson::Json;

    void SetUp() override
    {
        useFreshSettings();
        makePlugins = PluginHost::maker();
        StudioModelFixture::SetUp();
        ASSERT_NE(PluginHost::of(*model), nullptr);
        ASSERT_NE(plugins().mcp(), nullptr);
    }

    void TearDown() override
    {
        server.reset();
        StudioModelFixture::TearDown();
    }

    // A loopback server that hands every request to the endpoint.
    void startServer()
    {
        port = freeLoopbackPort();
        server = std::make_unique<LoopbackHttpServer>(port, mcp().requestHandler(QString::fromLatin1(token)));
        QSignalSpy ready(server.get(), &LoopbackHttpServer::listenerReady);
        server->start();
        ASSERT_TRUE(ready.wait(5000));
    }
    // One JSON-RPC message over HTTP; the reply object.
    Json rpc(const Json& message)
    {
        const QByteArray request =
            postRequest(QByteArray::fromStdString(message.dump()), {{"Authorization", "Bearer " + token}});
        const quint16 p = port;
        const HttpExchange answer = runOffMainThread([p, request] { return exchange(p, request); });
        EXPECT_EQ(answer.status(), 200);
        return Json::parse(answer.body().toStdString(), nullptr, false);
    }
    // The tools/call result of one call over HTTP.
    Json httpCall(const std::string& tool, const Json& arguments = Json::object())
    {
        const Json reply = rpc({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/call"},
                                {"params", {{"name", tool}, {"arguments", arguments}}}});
        EXPECT_EQ(reply["id"], 9);
        return reply["result"];
    }

    EditorStore& store() { return model->store(); }
    PluginHost& plugins() const { return *PluginHost::of(*model); }
    OlvoMcp& mcp() { return *plugins().mcp(); }

    // The tools/call result of one call.
    Json call(const QString& tool, const Json& arguments = Json::object())
    {
        return QCoro::waitFor(mcp().callTool(tool, arguments));
    }
    static bool isError(const Json& result) { return result.value("isError", false); }
    static QString text(const Json& result)
    {
        if (!result.contains("content") || result["content"].empty())
            return {};
        return QString::fromStdString(result["content"][0].value("text", std::string()));
    }
    // The JSON object a JSON-text result holds.
    static Json object(const Json& result) { return Json::parse(text(result).toStdString(), nullptr, false); }
    // The summary of the newest activity entry.
    QString lastSummary() const
    {
        const auto activity = plugins().activity();
        return activity.isEmpty() ? QString() : activity.first().summary;
    }

    // A main-track clip of a stand-in media file whose length the asset
    // library knows (none when `mediaLength` is 0: trims keep it in its range).
    VideoClip clip(double start, double duration, double mediaLength = 0, const QString& file = "clip.mp4")
    {
        VideoClip made;
        made.assetID = mediaFile(file);
        if (mediaLength > 0)
            AssetLibrary::shared().setDuration(mediaLength, made.assetID);
        made.timelineRange = {start, duration};
        return made;
    }
    // A project of back-to-back clips of these lengths, loaded into the
    // store with an empty history.
    Project loadClips(const QList<double>& lengths)
    {
        Project project = Project::makeNew();
        project.name = QStringLiteral("Tools");
        double start = 0;
        for (const double length : lengths) {
            project.videoClips.append(clip(start, length));
            start += length;
        }
        store().loadProject(project);
        return store().project();
    }
    static TextOverlay textItem(double start, double end, bool caption = false, qint64 lane = 0,
                                const QString& words = QStringLiteral("Hello"))
    {
        TextOverlay made;
        made.text = words;
        made.timelineRange = {start, end - start};
        made.isCaption = caption;
        made.lane = lane;
        return made;
    }

    static inline const QByteArray token = "00112233445566778899aabbccddeeff0011223344556677";
    quint16 port = 0;
    std::unique_ptr<LoopbackHttpServer> server;
};

} // namespace olvo::test
