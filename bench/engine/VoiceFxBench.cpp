// The memory a voice effect takes to render a long recording: an hour of
// mono speech-band sound (a 16-bit WAV made with ffmpeg) through one effect,
// printing the render's time and the process's peak resident memory.
//
//   olvo-bench-voice-fx [--minutes N] [--effect NAME] [--keep DIR]
//
// NAME is a voice effect's raw value (echo, the default, runs the reverb
// alone; chipmunk the pitch shift). Run one effect a process: the peak is
// the process's own.
//
// Peaks measured when the render went over to blocks (8 shared cores):
//   echo, 60 min:      4,076 MB with the whole sound in memory, 52 MB in blocks
//   chipmunk, 10 min:    635 MB with the whole sound in memory, 83 MB in blocks
//   chipmunk, 60 min:                                            84 MB in blocks

#include "document/EffectEnums.h"
#include "engine/VoiceFX.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

#include <sys/resource.h>

using namespace olvo;

namespace {

// The most memory this process has held, in MB.
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int minutes = 60;
    QString effectName = QStringLiteral("echo");
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--minutes"))
            minutes = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--effect"))
            effectName = args[i + 1];
        else if (args[i] == QLatin1String("--keep"))
            keep = args[i + 1];
    }
    const std::optional<VoiceEffect> effect = fromRawValue<VoiceEffect>(effectName.toStdString());
    if (minutes <= 0 || !effect || *effect == VoiceEffect::none) {
        std::fprintf(stderr, "usage: olvo-bench-voice-fx [--minutes N] [--effect NAME] [--keep DIR]\n");
        return 2;
    }
    QTemporaryDir scratch;
    const QDir dir(keep.isEmpty() ? scratch.path() : keep);
    QDir().mkpath(dir.path());
    const QString input = dir.filePath(QStringLiteral("speech-%1min.wav").arg(minutes));
    if (!QFileInfo::exists(input)) {
        // A tone that wanders through the voice's band, with a little noise.
        const QString source = QStringLiteral("aevalsrc=0.3*sin(2*PI*(220+80*sin(2*PI*0.5*t))*t)+0.02*(random(0)-0.5):s=48000");
        const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-t", QString::number(minutes * 60), "-ac", "1", "-c:a",
                "pcm_s16le", input});
        if (rc != 0) {
            std::fprintf(stderr, "ffmpeg could not make the input\n");
            return 1;
        }
    }
    const QString output = dir.filePath(QStringLiteral("fx-%1.caf").arg(effectName));
    std::printf("%d min of mono 48 kHz sound, effect %s; before the render: peak %.0f MB\n", minutes,
        qPrintable(effectName), peakMegabytes());
    QElapsedTimer timer;
    timer.start();
    VoiceFX().render(QUrl::fromLocalFile(input), *effect, QUrl::fromLocalFile(output));
    std::printf("rendered in %.1f s; peak RSS %.0f MB; output %.0f MB\n", double(timer.elapsed()) / 1000,
        peakMegabytes(), double(QFileInfo(output).size()) / (1024 * 1024));
    return 0;
}
