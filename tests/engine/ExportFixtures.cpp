/*
 * Produces what the export tests feed in and measures what comes out: generated clips registered
 * in a library, two projects built from them, ffprobe's report as a struct, and two pixel
 * measures. ExportMedia::make has to run first, because the projects refer to the clips by the IDs
 * it fills in; a clip that could not be made leaves an empty ID, which isValid reports. probe and
 * meanDifference record a test failure themselves and still return a value.
 */
#include "ExportFixtures.h"

#include "ProjectFixtures.h"
#include "platform/media/MediaFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace olvo::test {

namespace {

QString colourClip(const QString& colour, QSize size)
{
    // Two seconds at 30 frames per second. A quantiser of 0 makes x264 lossless, so the flat
    // colour changes only through the conversion to yuv420p and not through compression.
    return cachedMedia({"-f", "lavfi", "-i",
                           QStringLiteral("color=c=%1:s=%2x%3:r=30:d=2").arg(colour).arg(size.width()).arg(size.height()),
                           "-c:v", "libx264", "-preset", "veryfast", "-qp", "0", "-pix_fmt", "yuv420p"},
        QStringLiteral("mp4"));
}

QString registered(AssetLibrary& library, const QString& path)
{
    // An empty path stays an empty ID instead of being registered as an asset, which lets isValid
    // see it.
    return path.isEmpty() ? QString() : library.registerAsset(fileUrl(path));
}

} // namespace

ExportMedia ExportMedia::make(AssetLibrary& library)
{
    ExportMedia media;
    media.red = registered(library, colourClip(QStringLiteral("red"), QSize(128, 224)));
    media.blue = registered(library, colourClip(QStringLiteral("blue"), QSize(128, 224)));
    // ffmpeg's lime is full green, 0, 255, 0, while its green is the darker 0, 128, 0; the tests
    // compare with the full one.
    media.green = registered(library, colourClip(QStringLiteral("lime"), QSize(64, 64)));
    // The noise changes from frame to frame, so the encoder can predict little of it and needs the
    // bits it is allowed. Flat colours would stay far below the target rate.
    media.busy = registered(library,
        cachedMedia({"-f", "lavfi", "-i", "testsrc2=s=128x224:r=30:d=2,noise=alls=60:allf=t+u", "-c:v", "libx264",
                        "-preset", "veryfast", "-qp", "4", "-pix_fmt", "yuv420p"},
            QStringLiteral("mp4")));
    Tone music;
    music.seconds = 2;
    music.channels = 2;
    media.music = registered(library, tone(music));
    return media;
}

bool ExportMedia::isValid() const
{
    return !red.isEmpty() && !blue.isEmpty() && !green.isEmpty() && !busy.isEmpty() && !music.isEmpty();
}

Project ExportMedia::generatedProject() const
{
    Project project;
    project.renderSize = {128, 224};
    project.frameRate = 30;
    project.videoClips = {videoClip({.assetID = red, .start = 0, .duration = 1}),
        videoClip({.assetID = blue, .start = 1, .duration = 1, .transition = TransitionKind::dissolve, .transitionDuration = 0.4})};
    OverlayClip square = overlayClip({.assetID = green, .start = 0.2, .duration = 1}, 1);
    // The square source would fill the 224 rows of the frame, so a quarter of that is 56 pixels a
    // side. A positive y moves it up: its centre is at 112 − 0.25 · 224 = 56, and it covers about
    // columns 36 to 92 and rows 28 to 84.
    square.video.transform.scale = 0.25;
    square.video.transform.position = Point{0, 0.25};
    project.overlays = {square};
    TextOverlay title = text(1.4, 0.6, 0, QStringLiteral("OLVO"));
    title.followsClips = false;
    title.shadow = 0;
    project.textOverlays = {title};
    project.audioClips = {audioClip(music, 0, 2)};
    return project;
}

Project ExportMedia::busyProject() const
{
    Project project;
    project.renderSize = {128, 224};
    project.frameRate = 30;
    project.videoClips = {videoClip({.assetID = busy, .start = 0, .duration = 2})};
    return project;
}

ProbedFile probe(const QString& path)
{
    ProbedFile probed;
    QProcess process;
    // With -count_frames ffprobe decodes the streams and reports nb_read_frames, so the frame
    // count is what can be decoded and not what a header claims.
    process.start(QStringLiteral("ffprobe"),
        {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", "-count_frames", path});
    // The wait also returns false when ffprobe cannot be started or takes more than a minute. The
    // caller then gets a result without streams.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << "ffprobe cannot read " << path.toStdString() << ": " << process.readAllStandardError().toStdString();
        return probed;
    }
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    for (const QJsonValue& value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = value.toObject();
        ProbedStream stream;
        stream.codec = s.value(QStringLiteral("codec_name")).toString();
        stream.profile = s.value(QStringLiteral("profile")).toString();
        stream.pixelFormat = s.value(QStringLiteral("pix_fmt")).toString();
        stream.size = QSize(s.value(QStringLiteral("width")).toInt(), s.value(QStringLiteral("height")).toInt());
        stream.frameRate = s.value(QStringLiteral("avg_frame_rate")).toString();
        stream.frames = s.value(QStringLiteral("nb_read_frames")).toString().toLongLong();
        stream.duration = s.value(QStringLiteral("duration")).toString().toDouble();
        stream.bitRate = s.value(QStringLiteral("bit_rate")).toString().toLongLong();
        stream.sampleRate = s.value(QStringLiteral("sample_rate")).toString().toInt();
        stream.channels = s.value(QStringLiteral("channels")).toInt();
        const QString type = s.value(QStringLiteral("codec_type")).toString();
        if (type == u"video")
            probed.video.push_back(stream);
        else if (type == u"audio")
            probed.audio.push_back(stream);
        // Counts streams of other kinds too, so a test can tell that a file holds nothing besides
        // its pictures and sound.
        ++probed.streamCount;
    }
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    probed.duration = format.value(QStringLiteral("duration")).toString().toDouble();
    const QJsonObject tags = format.value(QStringLiteral("tags")).toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        static const QStringList muxerOwn{"major_brand", "minor_version", "compatible_brands", "encoder"};
        if (!muxerOwn.contains(it.key()))
            probed.tags << it.key();
    }
    return probed;
}

int brightPixels(const VideoFrame& frame, const QRect& area)
{
    int count = 0;
    // Clipping keeps the row pointers within the frame. QRect's bottom and right are inclusive,
    // and an empty intersection has a bottom above its top, so the loops do not run.
    const QRect inside = area.intersected(QRect(QPoint(0, 0), frame.size()));
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const uint8_t* row = frame.scanLine(y);
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const uint8_t* p = row + 4 * x;
            if (p[0] > 200 && p[1] > 200 && p[2] > 200)
                ++count;
        }
    }
    return count;
}

double meanDifference(const VideoFrame& a, const VideoFrame& b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size()) {
        ADD_FAILURE() << "frames of different sizes";
        // Larger than any real difference, which is at most 255, so a caller's upper bound fails
        // as well.
        return 1e9;
    }
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uint8_t* p = a.scanLine(y);
        const uint8_t* q = b.scanLine(y);
        for (int x = 0; x < 4 * a.width(); ++x) {
            // Byte 3 of a pixel is alpha and is left out, which is why the sum is divided by three
            // channels per pixel. A difference of 6 in one channel of a two-pixel frame gives 6 /
            // 6 = 1.
            if (x % 4 != 3)
                sum += std::abs(int(p[x]) - int(q[x]));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace olvo::test
