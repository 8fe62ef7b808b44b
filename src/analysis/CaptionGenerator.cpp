// Transcription of the timeline: the mixed sound is written once, then
// recognised in chunks on this computer.
#include "analysis/CaptionGenerator.h"

#include "analysis/TimelineAudio.h"
#include "platform/speech/SpeechError.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/speech/VoiceActivity.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>

namespace olvo {

namespace {

// The shares of the progress that writing the sound and finding its speech
// take; recognition takes the rest.
constexpr double mixShare = 0.15;
constexpr double listenShare = 0.05;
// A future reports progress in whole numbers, so a fraction of 0.15 travels as 150.
constexpr int progressSteps = 1000;
// The sound is searched for speech this much at a time (50 s).
constexpr int64_t listenBlock = 50 * int64_t(SpeechRecognizer::sampleRate);

// The transcriptions in flight, each by its own stop source, which its
// caller's stop token also sets.
class InFlight {
public:
    // If the caller's token has already been stopped, making the link runs the callback at once,
    // here, with the lock held. That works because the callback only requests a stop and never
    // takes the mutex.
    explicit InFlight(const std::stop_token& callerToken)
    {
        const QMutexLocker lock(&mutex());
        m_entry = sources().emplace(sources().end());
        m_token = m_entry->get_token();
        // The copied source shares its stop state with the list entry, so a stop through either
        // one reaches m_token.
        m_link.emplace(callerToken, [source = *m_entry]() mutable { source.request_stop(); });
    }
    ~InFlight()
    {
        // The link goes first, before the lock is taken: destroying a stop_callback waits for a
        // callback still running on another thread. After that the caller's token can no longer
        // act on this entry.
        m_link.reset();
        const QMutexLocker lock(&mutex());
        sources().erase(m_entry);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    const std::stop_token& token() const { return m_token; }

    static void stopAll()
    {
        // Callbacks registered on these tokens run here while the lock is held, so they must not
        // create or destroy an InFlight: the mutex is not recursive.
        const QMutexLocker lock(&mutex());
        for (std::stop_source& source : sources())
            source.request_stop();
    }

private:
    static QMutex& mutex()
    {
        static QMutex shared;
        return shared;
    }
    static std::list<std::stop_source>& sources()
    {
        static std::list<std::stop_source> shared;
        return shared;
    }

    // A list keeps its iterators valid while other entries come and go, so each object can erase
    // exactly its own entry.
    std::list<std::stop_source>::iterator m_entry;
    std::stop_token m_token;
    std::optional<std::stop_callback<std::function<void()>>> m_link;
};

void throwIfStopped(const std::stop_token& stopToken)
{
    if (stopToken.stop_requested())
        throw CaptionError(CaptionError::Kind::cancelled);
}

// Turns the recogniser's start-up errors into CaptionError: a missing model keeps its own kind,
// and anything else becomes `failed` with the original text.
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
                                                      const std::stop_token& callerToken, const Options& options)
{
    // When the call comes from `transcribe`, the caller's token is that of an entry already in the
    // list. The work is then listed twice, and a stop of the outer entry passes on to this one.
    const InFlight inFlight(callerToken);
    const std::stop_token& stopToken = inFlight.token();
    const auto report = [&](double fraction) {
        if (progress)
            progress(std::clamp(fraction, 0.0, 1.0));
    };
    // Both checks come before the mix, so a timeline without sound or a language without a model
    // fails before a file is written.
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

    // Where someone speaks: everything else is left out.
    const int64_t total = audio.sampleCount();
    VoiceActivity activity;
    // The detector gets the sound in order and without gaps, as the regions it returns are sample
    // positions counted from the start of the timeline.
    for (int64_t first = 0; first < total; first += listenBlock) {
        throwIfStopped(stopToken);
        activity.add(audio.read(first, listenBlock));
        // The last block may reach past the end, hence the minimum. With 120 s of sound, the first
        // block reports 0.15 + 0.05 * 50 / 120, about 0.17.
        report(mixShare + listenShare * double(std::min(total, first + listenBlock)) / double(total));
    }
    const std::vector<VoiceActivity::Region> speech = activity.speech();
    int64_t speechSamples = 0;
    for (const VoiceActivity::Region& region : speech)
        speechSamples += region.end - region.first;

    SpeechRecognizer recognizer(makeRecognizer(language, options));
    const double chunkSeconds = options.chunkSeconds > 0 ? options.chunkSeconds : 50;
    // The lower limit of one sample keeps the loop below moving however small the option is. At 50
    // s, a region of 120 s is heard as 50, 50 and 20 s.
    const auto chunkSamples = std::max<int64_t>(1, int64_t(std::llround(chunkSeconds * SpeechRecognizer::sampleRate)));
    const double recognitionStart = mixShare + listenShare;
    QList<TranscriptWord> words;
    int64_t heard = 0;
    for (const VoiceActivity::Region& region : speech) {
        for (int64_t first = region.first; first < region.end; first += chunkSamples) {
            throwIfStopped(stopToken);
            const std::vector<int16_t> samples = audio.read(first, std::min(chunkSamples, region.end - first));
            // The recogniser counts time from the start of the samples it is given. In a chunk
            // that starts 50 s into the timeline, a word heard at 1.2 s is stored at 51.2 s.
            const double chunkStart = double(first) / SpeechRecognizer::sampleRate;
            try {
                for (const RecognizedWord& word : recognizer.recognize(samples, stopToken))
                    words.append({word.text, chunkStart + word.start, chunkStart + word.end});
            } catch (const SpeechError& error) {
                if (error.kind() == SpeechError::Kind::cancelled)
                    throw CaptionError(CaptionError::Kind::cancelled);
                throw CaptionError(CaptionError::Kind::failed, QString::fromUtf8(error.what()));
            }
            heard += int64_t(samples.size());
            // Progress follows the speech heard, not the length of the timeline: halfway through
            // the speech it is 0.2 + 0.8 * 0.5 = 0.6. The divisor is above zero here, because the
            // loop runs only for regions that contain samples.
            report(recognitionStart + (1 - recognitionStart) * double(heard) / double(speechSamples));
        }
    }
    // A stop that arrives during the last chunk still ends in `cancelled` instead of a result.
    throwIfStopped(stopToken);
    report(1);
    return words;
}

QCoro::Task<QList<TranscriptWord>> CaptionGenerator::transcribe(Project project, TranscriptLanguage language,
                                                                TranscriptionControl control, Options options)
{
    // QPromise can't be copied, so the job and this coroutine share it through a pointer.
    auto promise = std::make_shared<QPromise<QList<TranscriptWord>>>();
    QFuture<QList<TranscriptWord>> future = promise->future();
    promise->setProgressRange(0, progressSteps);
    promise->start();

    // The watcher belongs to the awaiting thread and passes progress on through that thread's
    // event loop, so the caller's function does not run on the worker.
    QFutureWatcher<QList<TranscriptWord>> watcher;
    if (control.progress) {
        QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, &watcher,
                         [progress = control.progress](int value) { progress(double(value) / progressSteps); });
    }
    // The future is set only after the signal is connected, so that no early progress is missed.
    watcher.setFuture(future);

    // Counted as in flight from now on, also while it waits for a worker.
    auto inFlight = std::make_shared<InFlight>(control.stopToken);
    QThreadPool::globalInstance()->start(
        [promise, project = std::move(project), language, inFlight, options] {
            const std::stop_token& stopToken = inFlight->token();
            try {
                const auto progress = [&](double fraction) {
                    promise->setProgressValue(int(std::lround(fraction * progressSteps)));
                };
                promise->addResult(transcribeNow(project, language, progress, stopToken, options));
            } catch (...) {
                // An exception must not leave a pool thread. The promise stores it, and the future
                // brings it to the coroutine that awaits.
                promise->setException(std::current_exception());
            }
            // Needed after a result and after an exception alike: without it the await below would
            // not end.
            promise->finish();
        });
    QList<TranscriptWord> words = co_await future;
    co_return words;
}

void CaptionGenerator::cancelAll()
{
    InFlight::stopAll();
}

TimelineTranscriber CaptionGenerator::transcriber(Options options)
{
    // The options are copied into the function, but the library and files they point to are not,
    // so those must outlive the transcriber.
    return [options](Project project, TranscriptLanguage language, TranscriptionControl control) {
        return transcribe(std::move(project), language, std::move(control), options);
    };
}

} // namespace olvo
