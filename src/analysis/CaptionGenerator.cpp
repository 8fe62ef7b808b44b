// Transcription of the timeline: the mixed sound is written once, then
// recognised in chunks on this computer.
#include "analysis/CaptionGenerator.h"

#include "analysis/TimelineAudio.h"
#include "platform/speech/SpeechError.h"
#include "platform/speech/SpeechRecognizer.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace olvo {

namespace {

// The share of the progress that writing the sound takes; recognition takes
// the rest.
constexpr double mixShare = 0.15;
constexpr int progressSteps = 1000;

void throwIfStopped(const std::stop_token& stopToken)
{
    if (stopToken.stop_requested())
        throw CaptionError(CaptionError::Kind::cancelled);
}

SpeechRecognizer makeRecognizer(TranscriptLanguage language, const CaptionGenerator::Options& options)
{
    try {
        return SpeechRecognizer({rawValue(language), options.grammarPath, options.modelFolder});
    } catch (const SpeechError& error) {
        if (error.kind() == SpeechError::Kind::unavailable)
            throw CaptionError(CaptionError::Kind::recognizerUnavailable);
        throw CaptionError(CaptionError::Kind::failed, QString::fromUtf8(error.what()));
    }
}

} // namespace

QList<TranscriptWord> CaptionGenerator::transcribeNow(const Project& project, TranscriptLanguage language,
                                                      const std::function<void(double)>& progress,
                                                      const std::stop_token& stopToken, const Options& options)
{
    const auto report = [&](double fraction) {
        if (progress)
            progress(std::clamp(fraction, 0.0, 1.0));
    };
    if (!TimelineAudio::hasAudio(project, options.library))
        throw CaptionError(CaptionError::Kind::noAudio);
    if (!SpeechRecognizer::isAvailable(rawValue(language), options.modelFolder))
        throw CaptionError(CaptionError::Kind::recognizerUnavailable);
    throwIfStopped(stopToken);

    TimelineAudio::Options audioOptions;
    audioOptions.library = options.library;
    audioOptions.files = options.files;
    audioOptions.stopToken = stopToken;
    audioOptions.progress = [&](double fraction) { report(fraction * mixShare); };
    const TimelineAudio audio = TimelineAudio::render(project, audioOptions);

    SpeechRecognizer recognizer(makeRecognizer(language, options));
    const double chunkSeconds = options.chunkSeconds > 0 ? options.chunkSeconds : 50;
    const auto chunkSamples = std::max<int64_t>(1, int64_t(std::llround(chunkSeconds * SpeechRecognizer::sampleRate)));
    const int64_t total = audio.sampleCount();
    QList<TranscriptWord> words;
    for (int64_t first = 0; first < total; first += chunkSamples) {
        throwIfStopped(stopToken);
        const std::vector<int16_t> samples = audio.read(first, chunkSamples);
        const double chunkStart = double(first) / SpeechRecognizer::sampleRate;
        try {
            for (const RecognizedWord& word : recognizer.recognize(samples))
                words.append({word.text, chunkStart + word.start, chunkStart + word.end});
        } catch (const SpeechError& error) {
            throw CaptionError(CaptionError::Kind::failed, QString::fromUtf8(error.what()));
        }
        report(mixShare + (1 - mixShare) * double(first + int64_t(samples.size())) / double(total));
    }
    throwIfStopped(stopToken);
    report(1);
    return words;
}

QCoro::Task<QList<TranscriptWord>> CaptionGenerator::transcribe(Project project, TranscriptLanguage language,
                                                                TranscriptionControl control, Options options)
{
    auto promise = std::make_shared<QPromise<QList<TranscriptWord>>>();
    QFuture<QList<TranscriptWord>> future = promise->future();
    promise->setProgressRange(0, progressSteps);
    promise->start();

    QFutureWatcher<QList<TranscriptWord>> watcher;
    if (control.progress) {
        QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, &watcher,
                         [progress = control.progress](int value) { progress(double(value) / progressSteps); });
    }
    watcher.setFuture(future);

    QThreadPool::globalInstance()->start(
        [promise, project = std::move(project), language, stopToken = control.stopToken, options] {
            try {
                const auto progress = [&](double fraction) {
                    promise->setProgressValue(int(std::lround(fraction * progressSteps)));
                };
                promise->addResult(transcribeNow(project, language, progress, stopToken, options));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    QList<TranscriptWord> words = co_await future;
    co_return words;
}

TimelineTranscriber CaptionGenerator::transcriber(Options options)
{
    return [options](Project project, TranscriptLanguage language, TranscriptionControl control) {
        return transcribe(std::move(project), language, std::move(control), options);
    };
}

} // namespace olvo
