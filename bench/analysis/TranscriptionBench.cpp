// Transcription speed as a real-time factor: seconds of speech per second of
// CPU time (and of wall time), for a timeline of one clip carrying about a
// minute of speech by Festival's HTS voice. The whole road is measured: the
// timeline's sound mixed and converted to 16 kHz mono into the temporary
// file, then recognised in chunks of 50 s. The reference is the recogniser
// alone on the same samples already converted, so the figures show what the
// mix adds. Run pinned (taskset) to compare core counts; recognition itself
// runs on one thread.
#include "analysis/CaptionGenerator.h"
#include "engine/AssetLibrary.h"
#include "platform/speech/SpeechRecognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using namespace olvo;
using Clock = std::chrono::steady_clock;

const char* const passage =
    "the quick brown fox jumped over the lazy dog. please open the window before noon. "
    "we will meet at the station tomorrow morning. the weather was cold and the road was long. "
    "she read the letter twice before she put it away. turn left at the bridge and follow the river. "
    "the children played in the garden until dark. he bought bread and milk on the way home.";

void run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        std::fprintf(stderr, "transcription_bench: %s failed: %s\n", qPrintable(program), process.readAll().constData());
        std::exit(1);
    }
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double wall = 0;
    double cpu = 0;
};

template <typename Work>
Figures measure(Work work)
{
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpuBefore};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = QDir::tempPath() + QStringLiteral("/olvo-bench-transcription");
    QDir().mkpath(folder);
    const QString text = folder + QStringLiteral("/passage.txt");
    const QString speech = folder + QStringLiteral("/passage.wav");
    const QString clip = folder + QStringLiteral("/minute.m4a");
    const QString samples = folder + QStringLiteral("/minute.raw");
    if (!QFile::exists(clip)) {
        QFile file(text);
        if (!file.open(QIODevice::WriteOnly) || file.write(passage) < 0)
            return 1;
        file.close();
        run(QStringLiteral("text2wave"), {"-eval", "(voice_cmu_us_slt_arctic_hts)", text, "-o", speech});
        // The passage (about 22 s) three times over.
        run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-stream_loop", "2", "-i", speech, "-c:a", "aac",
                                       "-ar", "44100", clip});
        run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-i", clip, "-ar", "16000", "-ac", "1", "-f",
                                       "s16le", samples});
    }

    AssetLibrary library;
    VideoClip item;
    item.assetID = library.registerAsset(QUrl::fromLocalFile(clip));
    const double seconds = library.probe(item.assetID).seconds.value_or(0);
    item.timelineRange = {0, seconds};
    Project project;
    project.videoClips = {item};
    CaptionGenerator::Options options;
    options.library = &library;

    qsizetype wordCount = 0;
    const Figures whole = measure([&] {
        wordCount = CaptionGenerator::transcribeNow(project, TranscriptLanguage::english, {}, {}, options).size();
    });

    QFile raw(samples);
    if (!raw.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = raw.readAll();
    std::vector<int16_t> pcm(size_t(bytes.size()) / 2);
    std::memcpy(pcm.data(), bytes.constData(), pcm.size() * 2);
    const Figures alone = measure([&] {
        SpeechRecognizer recognizer({});
        constexpr size_t chunk = 50 * SpeechRecognizer::sampleRate;
        for (size_t first = 0; first < pcm.size(); first += chunk)
            recognizer.recognize(std::span(pcm).subspan(first, std::min(chunk, pcm.size() - first)));
    });

    std::printf("transcription of %.1f s of speech (%lld words), %u processors visible\n", seconds,
                static_cast<long long>(wordCount), std::thread::hardware_concurrency());
    std::printf("  timeline (mix + recognition): wall %6.2f s  cpu %6.2f s  real-time factor %5.2f (cpu) %5.2f (wall)\n",
                whole.wall, whole.cpu, seconds / whole.cpu, seconds / whole.wall);
    std::printf("  reference, recogniser alone:  wall %6.2f s  cpu %6.2f s  real-time factor %5.2f (cpu) %5.2f (wall)\n",
                alone.wall, alone.cpu, seconds / alone.cpu, seconds / alone.wall);
    return 0;
}
