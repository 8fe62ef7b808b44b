/*
 * Turns a video frame into a mask texture in three steps: choose a model by the frame's shape,
 * fetch or load that model, then segment the frame and upload the result. The two models sit in
 * slots that are filled on demand and kept as long as the object lives. A VisionError or GpuError
 * on the way ends as a null model or a null texture, so the caller has one case to handle.
 */
#include "engine/PersonSegmenter.h"

#include "platform/gpu/GpuError.h"
#include "platform/vision/VisionError.h"

#include <QDir>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace olvo {

namespace {

std::size_t slot(PersonSegmentation::Model model)
{
    return model == PersonSegmentation::Model::landscape ? 1 : 0;
}

// A model that cannot be loaded means background removal does nothing until
// the installation is mended: say so, once per process for each distinct
// failure rather than for every compositor that runs into it.
void reportUnavailable(const VisionError& error)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::lock_guard lock(mutex);
    if (!reported.insert(error.what()).second)
        return;
    std::printf("Olvo: person segmentation unavailable, backgrounds stay — %s\n", error.what());
    std::fflush(stdout);
}

} // namespace

PersonSegmenter::PersonSegmenter()
    : PersonSegmenter(Options{})
{
}

PersonSegmenter::PersonSegmenter(const Options& options)
    : m_options(options)
{
}

PersonSegmenter::~PersonSegmenter() = default;

PersonSegmentation* PersonSegmenter::segmentation(Model model)
{
    const std::size_t i = slot(model);
    // Loads only while the slot is neither filled nor marked failed, so a broken model costs one
    // attempt per object and not one per frame.
    if (!m_models[i] && !m_failed[i]) {
        try {
            m_models[i] = m_options.modelFolder.isEmpty()
                ? std::make_unique<PersonSegmentation>(model)
                : std::make_unique<PersonSegmentation>(
                    model, QDir(m_options.modelFolder).filePath(PersonSegmentation::fileName(model)));
        } catch (const VisionError& error) {
            m_failed[i] = true;
            reportUnavailable(error);
        }
    }
    return m_models[i].get();
}

GlTexture PersonSegmenter::mask(const VideoFrame& frame)
{
    if (frame.isNull())
        return {};
    // The comparison is strict: 1920 × 1080 prefers landscape, while 1080 × 1920 and the square
    // 1080 × 1080 prefer general.
    const Model preferred = frame.width() > frame.height() ? Model::landscape : Model::general;
    PersonSegmentation* segmenter = segmentation(preferred);
    if (!segmenter)
        segmenter = segmentation(preferred == Model::landscape ? Model::general : Model::landscape);
    if (!segmenter)
        return {};
    try {
        // The mask stays in a local so that it outlives the view handed to the upload.
        const PersonMask mask = segmenter->segment({frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine()});
        return GlTexture::fromMask(mask.view(), GlTexture::Filter::linear);
    } catch (const VisionError&) {
        return {};
    } catch (const GpuError&) {
        return {};
    }
}

} // namespace olvo
