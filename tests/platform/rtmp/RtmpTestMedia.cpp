/*
 * Makes encoded test streams and checks what became of them. makeTestStream() has ffmpeg encode a
 * generated picture and tone, then demuxes the file into packets on one microsecond clock starting
 * at zero, and feed() paces a transport by that same clock. On the checking side, probe() and
 * videoPacketTimes() turn ffprobe's text output into values, and recordedFile() calls probe()
 * repeatedly until a recording holds enough pictures. An unreadable file is a test failure in
 * videoPacketTimes(), while probe() only reports it in its result, so recordedFile() can retry
 * without failing the test.
 */
#include "RtmpTestMedia.h"

#include "platform/media/MediaFixtures.h"
#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace olvo::test {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

// Rounds to the nearest microsecond: 512 ticks of 1/15360 s become 33333.
int64_t micros(int64_t value, AVRational timeBase)
{
    return av_rescale_q(value, timeBase, AVRational{1, 1000000});
}

} // namespace

TestStream makeTestStream(QSize size, int frameRate, double seconds)
{
    TestStream result;
    // Without B-frames (-bf 0) the pictures are decoded in the order they are shown, and -g set to
    // the frame rate puts a key frame at least once in every second of pictures.
    const QString path = cachedMedia(
        {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4").arg(size.width()).arg(size.height()).arg(frameRate).arg(seconds),
            "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds),
            "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", QString::number(frameRate),
            "-bf", "0", "-c:a", "aac", "-b:a", "96k", "-shortest"},
        QStringLiteral("mp4"));
    if (path.isEmpty())
        return result;

    AVFormatContext* raw = nullptr;
    // On failure the library frees the context itself, so ownership passes to the closer only
    // after a successful open.
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return result;
    }
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    avformat_find_stream_info(input.get(), nullptr);
    const int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (videoIndex < 0 || audioIndex < 0) {
        ADD_FAILURE() << "no video or audio in " << path.toStdString();
        return result;
    }
    const AVStream* video = input->streams[videoIndex];
    const AVStream* audio = input->streams[audioIndex];
    // MP4 stores the H.264 configuration record and the AAC AudioSpecificConfig, and the demuxer
    // gives both as extradata, so they are copied here without conversion.
    result.format.avcDecoderConfiguration = QByteArray(reinterpret_cast<const char*>(video->codecpar->extradata), video->codecpar->extradata_size);
    result.format.audioSpecificConfig = QByteArray(reinterpret_cast<const char*>(audio->codecpar->extradata), audio->codecpar->extradata_size);
    result.format.size = QSize(video->codecpar->width, video->codecpar->height);
    result.format.frameRate = frameRate;
    result.format.audioSampleRate = audio->codecpar->sample_rate;
    result.format.audioChannels = audio->codecpar->ch_layout.nb_channels;
    result.format.videoBitRate = video->codecpar->bit_rate;
    // The rate asked of the encoder above (96k), not one read from the file.
    result.format.audioBitRate = 96000;

    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input.get(), packet) >= 0) {
        const AVStream* stream = input->streams[packet->stream_index];
        if (packet->stream_index == videoIndex || packet->stream_index == audioIndex) {
            EncodedPacket out;
            out.kind = packet->stream_index == videoIndex ? EncodedPacket::Kind::video : EncodedPacket::Kind::audio;
            // This constructor copies the bytes, which matters because av_packet_unref() below
            // releases the packet's own buffer.
            out.data = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
            out.dtsMicros = micros(packet->dts, stream->time_base);
            out.ptsMicros = micros(packet->pts, stream->time_base);
            out.keyFrame = out.kind == EncodedPacket::Kind::audio || (packet->flags & AV_PKT_FLAG_KEY);
            result.videoFrames += out.kind == EncodedPacket::Kind::video ? 1 : 0;
            result.packets.push_back(std::move(out));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // The sort is stable, so packets with equal decoding times keep their order in the file.
    std::stable_sort(result.packets.begin(), result.packets.end(),
        [](const EncodedPacket& a, const EncodedPacket& b) { return a.dtsMicros < b.dtsMicros; });
    if (!result.packets.empty()) {
        // Both times of a packet move by the same amount, which keeps the distance between
        // decoding and presentation. If audio starts at -21333 and video at 0, they become 0 and
        // 21333.
        const int64_t start = result.packets.front().dtsMicros;
        for (EncodedPacket& p : result.packets) {
            p.dtsMicros -= start;
            p.ptsMicros -= start;
        }
    }
    return result;
}

void feed(StreamTransport& transport, const TestStream& stream, double speed)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    transport.sendFormat(stream.format);
    for (const EncodedPacket& packet : stream.packets) {
        // Each deadline counts from the start, so a late send does not delay the ones after it. At
        // speed 2 a packet at 1000000 is due after 0.5 s; speed 0 skips the wait and the division.
        if (speed > 0)
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(double(packet.dtsMicros) / speed)));
        transport.send(packet);
    }
}

ProbedFile probe(const QString& path)
{
    ProbedFile result;
    const ToolRun run = runTool("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
        "stream=codec_type,codec_name,width,height,avg_frame_rate,r_frame_rate,sample_rate,channels,nb_read_frames",
        "-of", "json", path});
    if (!run.succeeded()) {
        result.error = QString::fromStdString(run.describe());
        return result;
    }
    const QJsonArray streams = QJsonDocument::fromJson(run.out).object().value("streams").toArray();
    for (const QJsonValue& s : streams) {
        const QJsonObject o = s.toObject();
        if (o.value("codec_type") == "video")
            result.video = o;
        else if (o.value("codec_type") == "audio")
            result.audio = o;
    }
    // A file that lacks either sound or picture is not ok, and ffprobe's raw answer then serves as
    // the error text.
    result.ok = !result.video.isEmpty() && !result.audio.isEmpty();
    if (!result.ok)
        result.error = QString::fromUtf8(run.out);
    return result;
}

std::vector<double> videoPacketTimes(const QString& path)
{
    const ToolRun run = runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                                            "-of", "csv=p=0", path});
    std::vector<double> times;
    if (!run.succeeded()) {
        ADD_FAILURE() << run.describe();
        return times;
    }
    for (const QByteArray& line : run.out.split('\n')) {
        bool ok = false;
        const double time = line.trimmed().toDouble(&ok);
        // The empty last line and times that are no number are skipped, so the result can be
        // shorter than the number of packets.
        if (ok)
            times.push_back(time);
    }
    std::sort(times.begin(), times.end());
    return times;
}

QString recordedFile(const QString& streamName, int videoFrames)
{
    const QDir dir(qEnvironmentVariable("OLVO_TEST_RTMP_RECORD_DIR"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        const QStringList files = dir.entryList({streamName + "-*.flv"}, QDir::Files);
        // No match, or more than one, counts as not ready and is tried again until the time is up.
        if (files.size() == 1) {
            const QString path = dir.filePath(files.first());
            const ProbedFile probed = probe(path);
            if (probed.ok && probed.video.value("nb_read_frames").toString().toInt() >= videoFrames)
                return path;
        }
        QThread::msleep(100);
    }
    return {};
}

double rate(const QString& fraction)
{
    const QStringList parts = fraction.split('/');
    // "30/1" gives 30, while "0/0" and text without a slash give 0.
    if (parts.size() != 2 || parts[1].toDouble() == 0)
        return 0;
    return parts[0].toDouble() / parts[1].toDouble();
}

} // namespace olvo::test
