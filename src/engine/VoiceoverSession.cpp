/*
 * Records one microphone stream into an AAC file through a queue between two threads. The capture
 * callback copies samples into m_queue, and a writer thread empties it into the MediaWriter about
 * every 20 ms. Shutdown keeps one order, in the destructor as in finish(): stop the capture, join
 * the writer thread, then complete or drop the MediaWriter. m_lock guards the stop flag and, while
 * the writer thread runs, the write failure it reports.
 */
#include "engine/VoiceoverSession.h"
#include "platform/audio/AudioError.h"
#include "platform/system/TemporaryFiles.h"

#include <QFile>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <vector>

namespace olvo {

namespace {

// Ten seconds of mono sound, 44,100 × 10 = 441,000 frames: how long encoding may stall before
// frames are dropped.
constexpr std::size_t kQueueFrames = std::size_t(VoiceoverSession::sampleRate) * 10;
constexpr std::size_t kDrainFrames = 4096;
constexpr auto kWriterPeriod = std::chrono::milliseconds(20);

} // namespace

VoiceoverSession::StartError::StartError(Kind kind, const QString& reason)
    : std::runtime_error(reason.toStdString())
    , m_kind(kind)
{
}

VoiceoverSession::VoiceoverSession(const TemporaryFiles& files, const QString& device)
    : m_queue(kQueueFrames, 1)
{
    try {
        m_path = files.createFile(QStringLiteral("voiceover"), QStringLiteral("m4a"));
        MediaWriter::Options options;
        options.audio = MediaWriter::AudioSettings{MediaWriter::AudioCodec::aac, sampleRate, 1, bitRate};
        m_writer = std::make_unique<MediaWriter>(m_path, MediaWriter::FileType::m4a, options);
    } catch (const std::exception& error) {
        // The path is still empty when createFile itself threw; otherwise the file exists without
        // a writer to delete it, so it is removed here.
        if (!m_path.isEmpty())
            QFile::remove(m_path);
        throw StartError(StartError::Kind::cannotRecord, QString::fromStdString(error.what()));
    }

    // A constructor that throws never reaches the destructor, so from here on each failure path
    // must join this thread itself: destroying a running QThread aborts the program.
    m_writerThread.reset(QThread::create([this] { runWriter(); }));
    m_writerThread->setObjectName(QStringLiteral("com.olvo.voiceover-writer"));
    m_writerThread->start();

    AudioCapture::Options capture;
    capture.device = device;
    capture.sampleRate = sampleRate;
    capture.channels = 1;
    capture.format = AudioCapture::SampleFormat::float32;
    capture.meterWindow = 0.05;
    capture.streamName = QStringLiteral("Voiceover");
    try {
        m_capture = std::make_unique<AudioCapture>(capture, [this](const AudioCapture::Block& block) {
            const std::size_t taken = m_queue.write(block.floatSamples(), block.frames);
            // The queue may take part of a block: with 1,000 frames offered and room for 600, 400
            // count as lost.
            if (taken < block.frames)
                m_dropped += int64_t(block.frames - taken);
        });
    } catch (const std::exception& error) {
        stopWriter();
        m_writer.reset(); // unfinished: deletes the file
        throw StartError(StartError::Kind::noMicrophone, QString::fromStdString(error.what()));
    }
    if (!m_capture->isRunning()) {
        m_capture.reset();
        stopWriter();
        m_writer.reset();
        throw StartError(StartError::Kind::noMicrophone, QStringLiteral("the recording stopped as it started"));
    }
}

VoiceoverSession::~VoiceoverSession()
{
    if (m_capture)
        m_capture->stop();
    stopWriter();
    m_writer.reset(); // deletes the file unless it was finished
}

double VoiceoverSession::duration() const
{
    return m_capture ? double(m_capture->framesCaptured()) / sampleRate : 0.0;
}

float VoiceoverSession::averagePowerDecibels() const
{
    return m_capture ? m_capture->level().rmsDecibels() : AudioLevel::toDecibels(0);
}

bool VoiceoverSession::isCapturing() const
{
    return m_capture && m_capture->isRunning();
}

void VoiceoverSession::runWriter()
{
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        // Nothing signals m_wake when sound arrives, so the rounds come from the timeout, and
        // stopWriter cuts the last wait short. The lock is released before drain(), which takes
        // the same non-recursive mutex for each block.
        m_wake.wait_for(lock, kWriterPeriod, [this] { return m_stopping; });
        lock.unlock();
        drain();
        lock.lock();
    }
}

// Writer thread (or, after it has stopped, the finishing thread).
void VoiceoverSession::drain()
{
    std::vector<float> block(kDrainFrames);
    for (;;) {
        const std::size_t frames = m_queue.read(block.data(), block.size());
        if (frames == 0)
            return;
        std::lock_guard lock(m_lock);
        if (m_writeFailure)
            continue; // the file is lost; keep the queue empty
        try {
            m_writer->appendAudio(block.data(), frames);
        } catch (const std::exception& error) {
            m_writeFailure = QString::fromStdString(error.what());
        }
    }
}

void VoiceoverSession::stopWriter()
{
    // The destructor comes here again after finish(), when the thread is already joined and gone.
    if (!m_writerThread)
        return;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writerThread->wait();
    m_writerThread.reset();
}

void VoiceoverSession::finish()
{
    if (m_finished)
        return;
    // Set before the work, so a second call after a failed one returns quietly: the first call
    // alone reports the failure.
    m_finished = true;
    m_capture->stop();
    stopWriter();
    drain(); // what came in after the writer's last round
    if (m_writeFailure) {
        m_writer->cancel();
        throw MediaWriterError(MediaWriterError::Kind::writeFailed, *m_writeFailure);
    }
    if (m_dropped > 0) {
        std::printf("Olvo: the voiceover lost %lld frames that could not be written in time\n", static_cast<long long>(m_dropped.load()));
        std::fflush(stdout);
    }
    m_writer->finish();
}

} // namespace olvo
