#include "streaming/audio/DesktopAudioFeed.h"

#include "engine/WorkerTask.h"
#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioConnection.h"
#include "platform/audio/AudioError.h"

#include <qcoro/qcorofuture.h>

#include <mutex>

namespace olvo {

// Shared with the worker jobs, so that a job still running when the feed is
// dropped finds what it touches.
struct DesktopAudioFeed::Core {
    SampleHandler onSample;

    // Held while the recording opens or closes.
    mutable std::mutex lock;
    bool stopped = false;
    std::unique_ptr<AudioCapture> capture;

    ~Core() { close(); }

    void open()
    {
        std::lock_guard guard(lock);
        if (stopped)
            throw AudioError(AudioError::Kind::streamFailed, QStringLiteral("the desktop audio was stopped"));
        if (capture)
            return;
        std::shared_ptr<AudioConnection> connection = AudioConnection::connect();
        const AudioDeviceList devices = connection->devices();
        const AudioDevice* monitor = devices.desktopAudio();
        if (!monitor)
            throw AudioError(AudioError::Kind::noSuchDevice, QStringLiteral("the default output's monitor"));
        AudioCapture::Options options;
        options.device = monitor->name;
        options.sampleRate = sampleRate;
        options.channels = channels;
        options.format = AudioCapture::SampleFormat::float32;
        options.blockDuration = 0.01;
        options.streamName = QStringLiteral("Desktop audio");
        options.connection = std::move(connection);
        // The handler is set before the start and never changed, so the
        // audio thread reads it without a lock.
        const SampleHandler* handler = &onSample;
        capture = std::make_unique<AudioCapture>(options, [handler](const AudioCapture::Block& block) {
            const float* samples = block.floatSamples();
            if (samples && block.frames > 0 && *handler)
                (*handler)(samples, block.frames);
        });
    }

    void close()
    {
        std::unique_ptr<AudioCapture> ending;
        {
            std::lock_guard guard(lock);
            stopped = true;
            ending = std::move(capture);
        }
        ending.reset(); // no delivery follows
    }

    bool isRunning() const
    {
        std::lock_guard guard(lock);
        return capture && capture->isRunning();
    }
};

DesktopAudioFeed::DesktopAudioFeed()
    : m_core(std::make_shared<Core>())
{
}

DesktopAudioFeed::~DesktopAudioFeed()
{
    runOnWorker([core = std::move(m_core)]() mutable {
        core->close();
        core.reset();
        return true;
    });
}

void DesktopAudioFeed::setOnSample(SampleHandler handler)
{
    m_core->onSample = std::move(handler);
}

QCoro::Task<> DesktopAudioFeed::start()
{
    // Named before it is awaited: GCC 12 destroys a lambda's captures twice
    // when the lambda is written inside the co_await.
    auto open = [core = m_core] {
        core->open();
        return true;
    };
    QFuture<bool> opening = runOnWorker(std::move(open));
    co_await opening; // rethrows what the opening threw
}

QCoro::Task<> DesktopAudioFeed::stop()
{
    auto close = [core = m_core] {
        core->close();
        return true;
    };
    QFuture<bool> closing = runOnWorker(std::move(close));
    co_await closing;
}

bool DesktopAudioFeed::isRunning() const
{
    return m_core->isRunning();
}

} // namespace olvo
