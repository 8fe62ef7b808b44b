/*
 * Filters each frame with the faces of an earlier one, so that the calling thread does not wait
 * for a detection. apply() copies the settings and faces under m_lock, leaves the frame in
 * m_pending for the worker and filters with the lock released. The worker puts its result in
 * m_faces, where later frames pick it up. m_changed serves both directions: it wakes the worker
 * for a frame or for stopping, and waitForDetection() when m_isDetecting falls.
 */
#include "streaming/beauty/BeautyEffect.h"

#include "streaming/beauty/BeautyFilters.h"
#include "platform/vision/FaceDetection.h"
#include "platform/vision/FaceMesh.h"
#include "platform/vision/VisionError.h"

#include <QLoggingCategory>

#include <memory>

namespace olvo {

namespace {

Q_LOGGING_CATEGORY(beautyLog, "olvo.live.beauty")

// The models, loaded on the detection thread when first needed. Without them
// no face is found; the failure is logged once.
BeautyEffect::FaceFinder modelFaceFinder()
{
    struct Models {
        bool tried = false;
        std::unique_ptr<FaceDetection> detection;
        std::unique_ptr<FaceMesh> mesh;
    };
    // A std::function must be copyable and the models are held by unique_ptr, so they sit behind a
    // shared_ptr; copies of the finder use the same loaded pair.
    auto models = std::make_shared<Models>();
    return [models](const QImage& picture) -> std::vector<BeautyFace> {
        if (!models->tried) {
            // Set before loading, so a failed load is not repeated at every detection.
            models->tried = true;
            try {
                models->detection = std::make_unique<FaceDetection>(FaceDetection::Model::shortRange);
                models->mesh = std::make_unique<FaceMesh>();
            } catch (const VisionError& error) {
                models->detection.reset();
                qCWarning(beautyLog) << "Face effects have no face models:" << error.what();
            }
        }
        if (!models->detection || !models->mesh)
            return {};
        return findBeautyFaces(picture, *models->detection, *models->mesh);
    };
}

} // namespace

BeautyEffect::BeautyEffect()
    : BeautyEffect(modelFaceFinder(), [] { return std::chrono::steady_clock::now(); })
{
}

BeautyEffect::BeautyEffect(FaceFinder finder, Clock clock)
    : m_finder(std::move(finder))
    , m_clock(std::move(clock))
{
    // Started in the body, when the members runDetections() uses are already initialised.
    m_worker = std::thread([this] { runDetections(); });
}

BeautyEffect::~BeautyEffect()
{
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void BeautyEffect::setSettings(const BeautySettings& settings)
{
    const std::lock_guard lock(m_lock);
    m_settings = settings;
}

BeautySettings BeautyEffect::settings() const
{
    const std::lock_guard lock(m_lock);
    return m_settings;
}

std::vector<BeautyFace> BeautyEffect::faces() const
{
    const std::lock_guard lock(m_lock);
    return m_faces;
}

bool BeautyEffect::isDetecting() const
{
    const std::lock_guard lock(m_lock);
    return m_isDetecting;
}

void BeautyEffect::waitForDetection() const
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return !m_isDetecting; });
}

QImage BeautyEffect::apply(const QImage& frame)
{
    BeautySettings settings;
    std::vector<BeautyFace> faces;
    {
        const std::lock_guard lock(m_lock);
        settings = m_settings;
        faces = m_faces;
    }
    if (!settings.anyOn() || frame.isNull())
        return frame;
    // Comes before the check for faces: the list starts empty, so returning first would mean no
    // detection ever starts.
    scheduleDetection(frame);
    if (faces.empty())
        return frame;
    return beauty::applyBeautyFilters(frame, faces, settings);
}

void BeautyEffect::scheduleDetection(const QImage& frame)
{
    {
        const std::lock_guard lock(m_lock);
        if (m_isDetecting || m_stopping)
            return;
        // Counted from the end of the last detection: after one that ended at 10.00 s, a frame at
        // 10.10 s is skipped and one at 10.17 s is taken.
        if (m_lastDetection
            && std::chrono::duration<double>(m_clock() - *m_lastDetection).count() < detectionInterval)
            return;
        // Raised here and not by the worker, so a frame arriving before the worker wakes can't
        // replace the pending one.
        m_isDetecting = true;
        // The frame is shared, not copied; the detection thread scales it.
        m_pending = frame;
    }
    m_changed.notify_all();
}

void BeautyEffect::runDetections()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || m_pending; });
        if (m_stopping)
            break;
        const QImage frame = std::move(*m_pending);
        // A moved-from optional still counts as filled; without the reset the next wait would
        // return at once.
        m_pending.reset();
        lock.unlock();

        std::vector<BeautyFace> found;
        try {
            // A 1920 x 1080 frame becomes 480 x 270; a width of 3 would truncate to 0 and is
            // raised to 1.
            const QImage scaled = frame.scaled(std::max(1, int(frame.width() * detectionScale)),
                std::max(1, int(frame.height() * detectionScale)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            found = m_finder(scaled);
        } catch (const std::exception& error) {
            qCWarning(beautyLog) << "Face detection failed:" << error.what();
        }

        lock.lock();
        // Replaces the old faces even when nothing was found or the finder threw, so the effect
        // ends until a later detection finds a face.
        m_faces = std::move(found);
        m_lastDetection = m_clock();
        m_isDetecting = false;
        m_changed.notify_all();
    }
    // A scheduled detection that never ran leaves nobody waiting.
    m_pending.reset();
    m_isDetecting = false;
    m_changed.notify_all();
}

} // namespace olvo
