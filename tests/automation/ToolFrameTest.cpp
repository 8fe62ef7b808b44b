// get_frame: frames of a project of generated colour clips, rendered through
// the GPU compositor (llvmpipe here) and sent as JPEG pictures.
#include "ToolFixture.h"

#include "ExportFixtures.h"
#include "automation/ToolForms.h"
#include "document/ProjectStore.h"
#include "platform/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QTest>

namespace olvo {
namespace {

using Json = McpJson::Json;

class ToolFrameTest : public test::ToolFixture {
protected:
    void SetUp() override
    {
        test::ToolFixture::SetUp();
        exportMedia = test::ExportMedia::make(AssetLibrary::shared());
        ASSERT_TRUE(exportMedia.isValid());
    }

    // The picture of a get_frame result.
    static QImage picture(const Json& result)
    {
        if (result["content"].size() != 2)
            return {};
        const Json& image = result["content"][1];
        EXPECT_EQ(image["type"], "image");
        EXPECT_EQ(image["mimeType"], "image/jpeg");
        const QByteArray data = QByteArray::fromStdString(image["data"].get<std::string>());
        EXPECT_FALSE(data.contains('\n'));
        return QImage::fromData(QByteArray::fromBase64(data), "JPEG");
    }
    static bool near(QRgb pixel, int red, int green, int blue)
    {
        return std::abs(qRed(pixel) - red) < 40 && std::abs(qGreen(pixel) - green) < 40
            && std::abs(qBlue(pixel) - blue) < 40;
    }

    test::ExportMedia exportMedia;
};

TEST_F(ToolFrameTest, RendersTheFrameAtATimeOrThePlayhead)
{
    store().loadProject(exportMedia.generatedProject());
    plugins().setAllowsEdits(false); // read-only

    Json result = call("get_frame", {{"time", 0.5}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    EXPECT_EQ(text(result), QString("Frame at 0.5 s (128×224)."));
    EXPECT_EQ(lastSummary(), "Frame at 00:01");
    QImage image = picture(result);
    ASSERT_EQ(image.size(), QSize(128, 224));
    EXPECT_TRUE(near(image.pixel(20, 200), 255, 0, 0)) << std::hex << image.pixel(20, 200);

    // Past the end: the time reported is the end, the frame shown 0.02 s before it.
    result = call("get_frame", {{"time", 9}});
    EXPECT_EQ(text(result), QString("Frame at 2 s (128×224)."));
    image = picture(result);
    EXPECT_TRUE(near(image.pixel(20, 200), 0, 0, 255)) << std::hex << image.pixel(20, 200);

    // Before the start: the first frame. Without a time: the playhead.
    EXPECT_EQ(text(call("get_frame", {{"time", -3}})), QString("Frame at 0 s (128×224)."));
    store().setPlayhead(1.75);
    result = call("get_frame");
    EXPECT_EQ(text(result), QString("Frame at 1.75 s (128×224)."));
    EXPECT_TRUE(near(picture(result).pixel(20, 200), 0, 0, 255));
}

TEST_F(ToolFrameTest, ScalesLargeFramesDownToTheWidth)
{
    Project project = exportMedia.busyProject();
    project.renderSize = {1080, 1920};
    store().loadProject(project);
    struct Case {
        Json width;
        int expected;
    };
    const Case cases[] = {{100, 160}, {5000, 1080}, {300.7, 300}, {Json(), 480}, {"1e300", 480}};
    for (const Case& c : cases) {
        Json arguments{{"time", 1}};
        if (!c.width.is_null())
            arguments["width"] = c.width;
        const Json result = call("get_frame", arguments);
        const QImage image = picture(result);
        EXPECT_EQ(image.width(), c.expected) << c.width.dump();
        EXPECT_NEAR(image.height(), c.expected * 1920.0 / 1080.0, 1) << c.width.dump();
        EXPECT_EQ(text(result), QString("Frame at 1 s (%1×%2).").arg(image.width()).arg(image.height()));
    }
}

TEST_F(ToolFrameTest, AnswersOverHttpWhileTheRenderRunsOffTheMainThread)
{
    store().loadProject(exportMedia.generatedProject());
    startServer();
    const Json result = httpCall("get_frame", {{"time", 0.5}, {"width", 200}});
    ASSERT_EQ(result["isError"], false) << result.dump();
    EXPECT_EQ(text(result), QString("Frame at 0.5 s (128×224)."));
    EXPECT_TRUE(near(picture(result).pixel(20, 200), 255, 0, 0));
}

TEST_F(ToolFrameTest, AProjectWithoutClipsIsEmpty)
{
    Project project = Project::makeNew();
    project.textOverlays = {textItem(0, 3)};
    store().loadProject(project);
    const Json result = call("get_frame");
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(text(result), "The project is empty.");
    EXPECT_TRUE(plugins().activity().first().failed);
}

TEST_F(ToolFrameTest, AProjectWithMediaThatCannotBeReadIsRefusedNamingTheFile)
{
    Project project = exportMedia.generatedProject();
    const QString gone = QStringLiteral("/nonexistent/gone.mp4");
    project.videoClips[1].assetID = AssetLibrary::shared().registerAsset(QUrl::fromLocalFile(gone));
    store().loadProject(project);
    const Json result = call("get_frame", {{"time", 0.5}});
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(text(result), QStringLiteral("“gone.mp4” cannot be read: The media file cannot be opened: ") + gone
            + QStringLiteral(" (No such file or directory)"));
}

TEST_F(ToolFrameTest, MediaThatNamesNoLocalFileIsRefusedAsAMissingFileIs)
{
    struct Case {
        QString reference;
        QString answer;
    };
    const QString words = QStringLiteral(" cannot be read: The media file cannot be opened");
    const Case cases[] = {
        {QStringLiteral("http://example.com/a.mp4"), QStringLiteral("“a.mp4”") + words + QStringLiteral(": http://example.com/a.mp4")},
        {QStringLiteral("qrc:/clips/a.mp4"), QStringLiteral("“a.mp4”") + words + QStringLiteral(": qrc:/clips/a.mp4")},
        {QStringLiteral("file://elsewhere/a.mp4"), QStringLiteral("“a.mp4”") + words + QStringLiteral(": file://elsewhere/a.mp4")},
        {QStringLiteral("file:a.mp4"), QStringLiteral("“a.mp4”") + words + QStringLiteral(": file:a.mp4")},
        {QStringLiteral("file:///tmp/a%00.mp4"), QStringLiteral("“a%00.mp4”") + words + QStringLiteral(": file:///tmp/a%00.mp4")},
        {QString(), QStringLiteral("“”") + words},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference.toStdString());
        Project project = exportMedia.generatedProject();
        project.videoClips[1].assetID = c.reference;
        store().loadProject(project);
        const Json result = call("get_frame", {{"time", 0.5}});
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(text(result), c.answer);
    }
}

TEST_F(ToolFrameTest, TrimClipOfAnOpenedProjectStopsAtTheEndOfItsMedia)
{
    test::CountingVideo spec;
    spec.seconds = 1.5;
    const QString path = test::countingVideo(spec);
    ASSERT_FALSE(path.isEmpty());
    Project stored = Project::makeNew();
    stored.name = QStringLiteral("Stored");
    VideoClip clip;
    clip.assetID = mediaReference(QUrl::fromLocalFile(path));
    clip.timelineRange = {0, 1};
    stored.videoClips = {clip};
    ASSERT_EQ(ProjectStore::save(stored, StudioModel::registrar()), ProjectStore::SaveOutcome::saved);

    Json result = call("open_project", {{"id", ToolForms::uuidText(stored.id).toStdString()}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    const QString assetID = store().project().videoClips[0].assetID;
    QDeadlineTimer deadline(10000);
    while (!AssetLibrary::shared().duration(assetID) && !deadline.hasExpired())
        QTest::qWait(20);
    ASSERT_TRUE(AssetLibrary::shared().duration(assetID).has_value());

    result = call("trim_clip", {{"clip", 0}, {"edge", "end"}, {"time", 9}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    EXPECT_TRUE(text(result).startsWith(QString("Clip now 0–"))) << text(result).toStdString();
    EXPECT_NEAR(store().project().videoClips[0].timelineRange.duration, 1.5, 0.05);
}

} // namespace
} // namespace olvo
