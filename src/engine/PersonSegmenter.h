#pragma once

#include "platform/gpu/GlTexture.h"
#include "platform/media/VideoFrame.h"
#include "platform/vision/PersonSegmentation.h"

#include <QString>

#include <array>
#include <memory>

namespace olvo {

// Person masks for the clips whose background is removed. The compositor owns
// one and asks it, at every frame it renders, for the mask of each such
// clip's source frame; it keeps no mask between calls. Used only on the
// compositor's render thread, whose GL context is current during mask().
//
// Frames wider than tall go through the wide (256 × 144) model, others
// through the square (256 × 256) one; each is loaded on first use. A model
// that cannot be loaded is not tried again; the other one stands in for it.
class PersonSegmenter {
public:
    struct Options {
        // Where the model files are; empty: where the program looks for them.
        QString modelFolder;
    };

    PersonSegmenter();
    explicit PersonSegmenter(const Options& options);
    ~PersonSegmenter();

    PersonSegmenter(const PersonSegmenter&) = delete;
    PersonSegmenter& operator=(const PersonSegmenter&) = delete;

    // The mask of a BGRA source frame as an R8 texture of the model's size,
    // people bright and background dark; it is sampled over the same picture
    // as the frame. A null texture when there is no frame, no model, or the
    // segmentation or the upload fails: the layer is then drawn without a
    // mask, and the next frame is tried again. Nothing throws.
    GlTexture mask(const VideoFrame& frame);

private:
    using Model = PersonSegmentation::Model;

    PersonSegmentation* segmentation(Model model);

    Options m_options;
    std::array<std::unique_ptr<PersonSegmentation>, 2> m_models;
    std::array<bool, 2> m_failed{false, false};
};

} // namespace olvo
