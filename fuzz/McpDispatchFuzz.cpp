// The MCP endpoint's JSON-RPC dispatcher on arbitrary request bodies, with
// the tools of the application's tool table and their argument readers,
// against the application's own studio model with a small project open and
// edits allowed. Each input starts from the same project. Besides not
// crashing: every reply is a JSON-RPC reply that carries the request's id,
// and every answer can be written.
#include "automation/McpProtocol.h"
#include "automation/OlvoMcp.h"
#include "automation/PluginHost.h"
#include "document/EditorStore.h"
#include "studio/StudioModel.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using olvo::McpProtocol;
using Json = olvo::McpJson::Json;

// Goes both into the request's bearer header and into the guard as the expected value, so that
// each input gets past the guard to the decoder.
const QString token = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");

// Built once and shared by all inputs. The members stand in the order they are needed: the folder
// before the application, the application before the model. The project is the pattern loaded
// again for each input.
struct World {
    QTemporaryDir home;
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<olvo::StudioModel> model;
    olvo::Project project;
};

// Null until LLVMFuzzerInitialize has run, which therefore has to come before the first input.
World* world = nullptr;

[[noreturn]] void fail(const char* what, const Json& value)
{
    // The replace handler matters: with the default one, dump throws on invalid UTF-8, and the
    // message would be lost just when it is needed.
    std::fprintf(stderr, "mcp dispatch: %s\n%s\n", what, value.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    std::abort();
}

// Ids that inputs can name: 00000000-0000-4000-8000-00000000000N.
QUuid fixedId(int n)
{
    // Pads to twelve decimal digits with zeros, so 3 ends in 000000000003.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Two clips on the main track (ids 1 and 2), a title over them (3), a
// caption (4) and a sticker (5).
olvo::Project smallProject()
{
    olvo::Project project = olvo::Project::makeNew();
    project.id = fixedId(9);
    project.name = QStringLiteral("Fuzz");
    // Ranges are a start and a length: the clips take {0, 4} and {4, 4}, so the second begins
    // where the first ends.
    for (int i = 0; i < 2; ++i) {
        olvo::VideoClip clip;
        clip.id = fixedId(1 + i);
        clip.assetID = QStringLiteral("file:///nowhere/clip-%1.mp4").arg(i);
        clip.timelineRange = {i * 4.0, 4.0};
        project.videoClips.append(clip);
    }
    olvo::TextOverlay title;
    title.id = fixedId(3);
    title.text = QStringLiteral("Hello");
    title.timelineRange = {1, 3};
    project.textOverlays.append(title);
    olvo::TextOverlay caption;
    caption.id = fixedId(4);
    caption.text = QStringLiteral("what is said");
    caption.isCaption = true;
    caption.timelineRange = {4, 2};
    project.textOverlays.append(caption);
    olvo::StickerOverlay sticker;
    sticker.id = fixedId(5);
    sticker.timelineRange = {0, 2};
    project.stickers.append(sticker);
    return project;
}

void checkReply(const Json& reply, const Json& message)
{
    // The object test comes first because value() throws on anything else. Once this has passed,
    // reply["id"] below is known to exist, which the const operator[] requires.
    if (!reply.is_object() || reply.value("jsonrpc", "") != "2.0" || !reply.contains("id"))
        fail("a reply is no JSON-RPC reply", reply);
    // Equal answers mean both or neither, so exactly one of the two passes.
    if (reply.contains("result") == reply.contains("error"))
        fail("a reply holds neither or both of result and error", reply);
    // A message that is no object or has no id gives nothing to compare with; its reply need only
    // have some id.
    if (message.is_object() && message.contains("id") && reply["id"] != message["id"])
        fail("a reply does not carry its request's id", reply);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    world = new World;
    const QByteArray home = world->home.path().toLocal8Bit();
    // The environment has to be set before the application and the model are made, so that paths
    // taken from it lead into the temporary folder.
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    // Nothing here makes a socket at this path, so the session bus of the desktop is not reached.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps a reference to argc and uses argv later, so both must outlive the application.
    world->app = std::make_unique<QGuiApplication>(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Olvo"));
    QCoreApplication::setApplicationName(QStringLiteral("Olvo Studio Fuzz"));
    olvo::StudioModelOptions options;
    // Has to be set before the options are moved into the model, as the plugin host is asked of
    // that model right after.
    options.makePlugins = olvo::PluginHost::maker();
    world->model = std::make_unique<olvo::StudioModel>(std::move(options));
    olvo::PluginHost::of(*world->model)->setAllowsEdits(true);
    world->project = smallProject();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    olvo::StudioModel& model = *world->model;
    olvo::OlvoMcp& mcp = *olvo::PluginHost::of(model)->mcp();
    // Drops the edits of the input before; otherwise a failure could depend on earlier inputs and
    // not show when its own input is replayed alone.
    model.store().loadProject(world->project);

    const olvo::HttpRequest request{.method = QStringLiteral("POST"),
                                    .path = QStringLiteral("/mcp"),
                                    .query = {},
                                    .headers = {{QStringLiteral("authorization"), QStringLiteral("Bearer ") + token}},
                                    .body = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))};
    if (McpProtocol::guard(request, token))
        fail("an authorised request is refused", Json());

    McpProtocol::Decoded decoded = McpProtocol::decode(request.body);
    // Other kinds hold nothing to dispatch and end here, once their refusal is seen to have a
    // body.
    if (decoded.kind != McpProtocol::Decoded::Kind::single && decoded.kind != McpProtocol::Decoded::Kind::batch) {
        if (McpProtocol::failureResponse(decoded.kind).body.isEmpty())
            fail("a refusal has no body", Json());
        return 0;
    }

    std::vector<Json> replies;
    for (const Json& message : decoded.messages) {
        // Waits for the coroutine to finish, so the messages of a batch run one after another,
        // each on the project as the last one left it.
        const std::optional<Json> reply = QCoro::waitFor(mcp.dispatch(message));
        // No reply is a valid result, as for a JSON-RPC notification.
        if (!reply)
            continue;
        checkReply(*reply, message);
        replies.push_back(*reply);
    }
    // A batch of three messages with one unanswered passes two replies on; a single message passes
    // its reply or nothing.
    const olvo::HttpResponse response =
        decoded.kind == McpProtocol::Decoded::Kind::batch
            ? McpProtocol::batchResponse(replies)
            : McpProtocol::singleResponse(replies.empty() ? std::nullopt : std::optional<Json>(replies.front()),
                                          McpProtocol::isInitialize(decoded.messages.front()));
    if (response.status == 200 && response.body.isEmpty())
        fail("an answer cannot be written", Json(replies));
    return 0;
}
