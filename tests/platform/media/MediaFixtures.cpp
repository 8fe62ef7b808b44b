/*
 * Makes small test clips by building ffmpeg argument lists, and measures what comes back out of
 * decoded frames and samples. The clip makers turn their parameters into a lavfi or raw input plus
 * encoder options and hand them to cachedMedia, which runs ffmpeg only if no file exists yet for
 * those arguments. Effects that need a stream copy run as a second or third cachedMedia step whose
 * input is the previous step's file. An empty path means failure and has to be checked before the
 * next step. The measuring functions rely on the values written here, such as luma 16 + 2·N for
 * frame N.
 */
#include "platform/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cmath>
#include <cstdio>

namespace olvo::test {

bool runFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    // waitForFinished is also false when ffmpeg could not be started or is still running after 60
    // s.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // ADD_FAILURE marks the test but does not leave the function, so callers must still act on
        // the false result. The merged channels put ffmpeg's error text into readAll.
        ADD_FAILURE() << "ffmpeg " << arguments.join(' ').toStdString() << "\n"
                      << process.readAll().toStdString();
        return false;
    }
    return true;
}

QString mediaCacheFolder()
{
#ifdef OLVO_MEDIA_CACHE_DIR
    return QStringLiteral(OLVO_MEDIA_CACHE_DIR);
#else
    return QDir::tempPath() + QStringLiteral("/olvo-test-media");
#endif
}

QString cachedMedia(const QStringList& arguments, const QString& extension)
{
    const QString folder = mediaCacheFolder();
    QDir().mkpath(folder);
    // The zero character keeps argument borders in the key: "a", "bc" and "ab", "c" hash
    // differently. A later step has the earlier file's path among its arguments, so its key
    // depends on the whole chain. The ffmpeg version is not part of the key; after an upgrade old
    // files are reused until the folder is emptied.
    const QByteArray key = QCryptographicHash::hash(arguments.join(QChar(0)).toUtf8(), QCryptographicHash::Sha1).toHex();
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(key) + QLatin1Char('.') + extension;
    if (QFileInfo::exists(path))
        return path;
    // Made under a private name and renamed, so that parallel test
    // processes never see a half-written file.
    const QString partial = folder + QStringLiteral("/partial-%1-%2.%3").arg(QString::fromLatin1(key)).arg(QCoreApplication::applicationPid()).arg(extension);
    if (!runFfmpeg(arguments + QStringList{partial}))
        return {};
    // Both names lie in the same folder, so the rename is a single step within one file system. If
    // another process finished the same clip first, its file is simply replaced by an equal one.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        ADD_FAILURE() << "cannot rename " << partial.toStdString();
        return {};
    }
    return path;
}

QString countingVideo(const CountingVideo& v)
{
    const QString picture = QStringLiteral("color=c=black:s=%1x%2:r=%3:d=%4,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128")
                                .arg(v.size.width())
                                .arg(v.size.height())
                                .arg(v.fps)
                                .arg(v.seconds);
    QStringList args{"-f", "lavfi", "-i", picture};
    if (v.toneHz > 0) {
        args << "-f" << "lavfi" << "-i"
             << QStringLiteral("aevalsrc='%1*sin(2*PI*%2*t)':s=48000:d=%3").arg(v.toneAmplitude).arg(v.toneHz).arg(v.seconds);
    }
    // The very low quantiser keeps neighbouring frames, only 2 luma steps apart, distinguishable
    // after decoding. b-adapt=0 stops x264 from choosing for itself how many B-frames to use on
    // such plain pictures.
    args << "-c:v" << "libx264" << "-preset" << "veryfast" << "-qp" << "2"
         << "-g" << QString::number(v.gop) << "-bf" << "2" << "-x264-params" << "b-adapt=0";
    if (v.toneHz > 0)
        args << "-c:a" << "aac" << "-b:a" << "192k";
    const QString plain = cachedMedia(args, QStringLiteral("mp4"));
    if (plain.isEmpty() || v.rotateTag == 0)
        return plain;
    // The command writes a display matrix from the tag only when copying.
    return cachedMedia({"-i", plain, "-c", "copy", "-metadata:s:v", QStringLiteral("rotate=%1").arg(v.rotateTag)}, QStringLiteral("mp4"));
}

QString transportStreamVideo(const TransportStreamVideo& v)
{
    const QString picture = QStringLiteral("color=c=black:s=%1x%2:r=%3:d=%4,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128")
                                .arg(v.size.width())
                                .arg(v.size.height())
                                .arg(v.fps)
                                .arg(v.seconds);
    QStringList args{"-f", "lavfi", "-i", picture};
    if (v.ac3)
        args << "-f" << "lavfi" << "-i" << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(v.seconds);
    args << "-c:v" << "libx264" << "-preset" << "veryfast" << "-qp" << "2" << "-bf" << "2";
    // The x264 settings are gathered in one colon-separated string and passed once, after all
    // cases have added theirs.
    QString x264 = QStringLiteral("b-adapt=0");
    if (v.gop > 0)
        args << "-g" << QString::number(v.gop);
    else // as screen recorders write: no key frame after the first
        x264 += QStringLiteral(":keyint=infinite:scenecut=0");
    if (v.interlaced) {
        args << "-flags" << "+ildct+ilme";
        x264 = QStringLiteral("interlaced=1:tff=1:") + x264;
    }
    args << "-x264-params" << x264;
    if (v.ac3)
        args << "-c:a" << "ac3" << "-b:a" << "192k";
    if (v.startsAtZero)
        args << "-muxdelay" << "0" << "-muxpreload" << "0";
    // With the usual 1.4 s start, the offset puts the first stamp at 95,442.7 s, so the wrap comes
    // about 1 s in; with startsAtZero it comes about 2.4 s in.
    if (v.wrapsClock) // 2^33 / 90 kHz = 95,443.7 s
        args << "-output_ts_offset" << "95441.3";
    args << "-f" << "mpegts";
    return cachedMedia(args, QStringLiteral("ts"));
}

QString anamorphicVideo(const AnamorphicVideo& v)
{
    // For the defaults: side = 128 / 2 = 64, stored width = 64 * 3 / 4 = 48, and 48 pixels of
    // shape 4:3 show 64 wide, a square. The box sits at x = (72 - 48) / 2 = 12, y = 32. Both
    // divisions are integer ones, hence the multiples the header asks for.
    const int side = v.storedSize.height() / 2;
    const int storedBoxWidth = side * v.pixelHeight / v.pixelWidth;
    const QString sar = QStringLiteral("%1/%2").arg(v.pixelWidth).arg(v.pixelHeight);
    const QString picture = QStringLiteral("color=c=black:s=%1x%2:r=30:d=%3,"
                                           "drawbox=x=%4:y=%5:w=%6:h=%7:color=white:t=fill,format=yuv420p,setsar=%8")
                                .arg(v.storedSize.width())
                                .arg(v.storedSize.height())
                                .arg(v.seconds)
                                .arg((v.storedSize.width() - storedBoxWidth) / 2)
                                .arg(side / 2)
                                .arg(storedBoxWidth)
                                .arg(side)
                                .arg(v.containerOnly ? QStringLiteral("1") : sar);
    QString file = cachedMedia({"-f", "lavfi", "-i", picture, "-c:v", "libx264", "-preset", "veryfast", "-qp", "0"},
        QStringLiteral("mp4"));
    if (file.isEmpty())
        return file;
    if (v.containerOnly) {
        // The display aspect ratio the pixels give, written into the
        // container's own pixel-shape record.
        const QString aspect = QStringLiteral("%1:%2").arg(v.storedSize.width() * v.pixelWidth).arg(v.storedSize.height() * v.pixelHeight);
        file = cachedMedia({"-i", file, "-c", "copy", "-aspect", aspect}, QStringLiteral("mp4"));
    }
    if (file.isEmpty() || v.rotateTag == 0)
        return file;
    return cachedMedia({"-i", file, "-c", "copy", "-metadata:s:v", QStringLiteral("rotate=%1").arg(v.rotateTag)},
        QStringLiteral("mp4"));
}

QString flatVideo(QSize size, const QString& extension)
{
    // /dev/zero never ends; -frames:v 1 is what stops the encode. The size must be given because
    // raw input carries none.
    return cachedMedia({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                           "-r", "1", "-i", "/dev/zero", "-frames:v", "1", "-c:v", "libx264", "-preset", "ultrafast",
                           "-tune", "zerolatency"},
        extension);
}

QString tone(const Tone& t, const QString& extension)
{
    // gte gives 0 or 1 and so gates the sine, whose phase still runs from t = 0 and not from
    // startsAt. Channels are separated by "|", each getting the same expression.
    const QString one = QStringLiteral("%1*sin(2*PI*%2*t)*gte(t,%3)").arg(t.amplitude).arg(t.frequency).arg(t.startsAt);
    QString expression = one;
    for (int c = 1; c < t.channels; ++c)
        expression += QStringLiteral("|") + one;
    QStringList args{"-f", "lavfi", "-i",
        QStringLiteral("aevalsrc='%1':s=%2:d=%3").arg(expression).arg(t.sampleRate).arg(t.seconds)};
    args << "-c:a" << t.codec;
    if (t.codec == QStringLiteral("aac"))
        args << "-b:a" << "192k";
    return cachedMedia(args, extension);
}

QString unevenMedia(const UnevenMedia& m)
{
    const QString picture = QStringLiteral("color=c=black:s=64x64:r=%1:d=%2,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128")
                                .arg(m.frameRate)
                                .arg(m.variableFrameRate ? 2.5 : m.pictureSeconds);
    QStringList args{"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i",
        QStringLiteral("aevalsrc='0.5*sin(2*PI*%1*t)':s=48000:d=%2").arg(m.toneHz).arg(m.soundSeconds)};
    if (m.secondSoundSeconds > 0) {
        // Without explicit maps ffmpeg would keep only one of the two sound tracks.
        args << "-f" << "lavfi" << "-i" << QStringLiteral("aevalsrc='0.1*sin(2*PI*300*t)':s=48000:d=%1").arg(m.secondSoundSeconds)
             << "-map" << "0" << "-map" << "1" << "-map" << "2";
    }
    // Frame 30 lands at 1 s, frame 44 at 1.93 s, frame 45 at 2 s and frame 74 at 2.97 s. The vfr
    // mode keeps these stamps instead of repeating frames to fill a constant rate.
    if (m.variableFrameRate)
        args << "-vf" << "setpts='if(lt(N,30),N/30,if(lt(N,45),1+(N-30)/15,2+(N-45)/30))/TB'" << "-fps_mode" << "vfr";
    if (m.webm) {
        args << "-c:v" << "libvpx-vp9" << "-lossless" << "1" << "-deadline" << "realtime" << "-c:a" << "libopus";
        // Returns before the delay step, so pictureDelay acts on MP4 only.
        return cachedMedia(args, QStringLiteral("webm"));
    }
    args << "-c:v" << "libx264" << "-preset" << "veryfast" << "-qp" << "2" << "-g" << "12" << "-bf" << "2"
         << "-c:a" << "aac" << "-b:a" << "192k";
    const QString plain = cachedMedia(args, QStringLiteral("mp4"));
    // The delay step opens the same file twice because -itsoffset shifts every stream of the input
    // after it: the picture comes from the shifted input, the sound from the unshifted one.
    if (plain.isEmpty() || m.pictureDelay <= 0)
        return plain;
    // Copied with the picture's stamps moved: the file starts its picture
    // late through an edit list.
    return cachedMedia({"-itsoffset", QString::number(m.pictureDelay), "-i", plain, "-i", plain, "-map", "0:v", "-map",
                           "1:a", "-c", "copy"},
        QStringLiteral("mp4"));
}

int frameNumber(const VideoFrame& frame)
{
    if (frame.isNull())
        return -1;
    const uint8_t* pixel = frame.scanLine(frame.height() / 2) + 4 * (frame.width() / 2);
    const double grey = pixel[1];
    // Undoes the stretch from 219 luma steps to 0–255. Frame 10 has luma 36, which shows as grey
    // 23; 23 * 219 / 255 / 2 = 9.9 rounds to 10. Luma reaches white at 235, so numbers beyond
    // about 110 can't be told apart.
    return int(std::lround(grey * 219.0 / 255.0 / 2.0));
}

double rms(const std::vector<float>& s, int channel, size_t from, size_t to)
{
    double sum = 0;
    size_t n = 0;
    // i counts stereo frames, not floats; a range past the end is cut at the last whole frame. A
    // sine of amplitude 0.5 gives about 0.354 over whole cycles, an empty range 0.
    for (size_t i = from; i < to && 2 * i + 1 < s.size(); ++i, ++n)
        sum += double(s[2 * i + size_t(channel)]) * s[2 * i + size_t(channel)];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

double zeroCrossingFrequency(const std::vector<float>& s, int channel, size_t from, size_t to, int sampleRate)
{
    int crossings = 0;
    size_t firstCrossing = 0;
    size_t lastCrossing = 0;
    // Starts one frame in, so that the look back at i - 1 stays inside the range.
    for (size_t i = from + 1; i < to && 2 * i + 1 < s.size(); ++i) {
        const float a = s[2 * (i - 1) + size_t(channel)];
        const float b = s[2 * i + size_t(channel)];
        // Needs a negative sample first, so digital silence adds no crossings.
        if (a < 0 && b >= 0) {
            if (crossings == 0)
                firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    // n crossings enclose n - 1 cycles. One second of 440 Hz at 48,000 has 439 crossings, from
    // frame 110 to 47,891: 438 * 48000 / 47781 = 440.01. Fewer than two would leave a zero
    // distance to divide by.
    return double(crossings - 1) * sampleRate / double(lastCrossing - firstCrossing);
}

QUrl fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace olvo::test
