#pragma once

// Helpers shared by the OpenCV-backed models of this folder (not installed
// with the public headers: they name OpenCV types).

#include "platform/gpu/BgraImage.h"

#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace olvo::vision {

// OpenCV's own words for an error.
QString openCvDetail(const cv::Exception& error);

// Throws VisionError (invalidImage) for a view without pixels, a size below
// 1 × 1 or a stride shorter than a row.
void checkView(ConstImageView view);

// The view as an OpenCV matrix over the same bytes (no copy).
cv::Mat bgraMat(ConstImageView view);

// Loads an ONNX model to run on the CPU. Throws VisionError: modelMissing
// when there is no such file, modelUnreadable when OpenCV cannot load it.
cv::dnn::Net loadOnnxNetwork(const QString& path);

} // namespace olvo::vision
