#pragma once

#include "platform/gpu/BgraImage.h"
#include "platform/vision/PersonMask.h"

#include <QSize>
#include <QString>

#include <memory>
#include <mutex>

namespace olvo {

// Finds the people in a picture with MediaPipe's selfie-segmentation model,
// converted to ONNX (scripts/models) and run by OpenCV's DNN module on the
// CPU. The model is loaded once; segment() may be called from any thread, one
// call at a time (calls from several threads wait for each other).
class PersonSegmentation {
public:
    enum class Model {
        general,   // selfie_segmentation.onnx, 256 × 256, for any picture
        landscape, // selfie_segmentation_landscape.onnx, 256 × 144, for wide pictures
    };

    // The model's file name and the size of its input and mask.
    static QString fileName(Model model);
    static QSize modelSize(Model model);

    // Loads the model from the folders findVisionModel() searches, or from
    // `path`. Throws VisionError: modelMissing when there is no such file,
    // modelUnreadable when OpenCV cannot load it or it does not turn a picture
    // of the model's size into a mask of that size.
    explicit PersonSegmentation(Model model);
    PersonSegmentation(Model model, const QString& path);
    ~PersonSegmentation();

    PersonSegmentation(const PersonSegmentation&) = delete;
    PersonSegmentation& operator=(const PersonSegmentation&) = delete;

    Model model() const { return m_model; }
    const QString& path() const { return m_path; }
    QSize size() const { return modelSize(m_model); }

    // The mask of a BGRA picture (alpha ignored) of any size, at the model's
    // size: the picture is scaled to the model's input, whatever its aspect.
    // Throws VisionError: invalidImage for a view without pixels, a size
    // below 1 × 1 or a stride shorter than a row; inferenceFailed when OpenCV
    // fails.
    PersonMask segment(ConstImageView bgra);

private:
    struct Network;

    PersonMask run(ConstImageView bgra);

    Model m_model;
    QString m_path;
    std::mutex m_mutex;
    std::unique_ptr<Network> m_network;
};

} // namespace olvo
