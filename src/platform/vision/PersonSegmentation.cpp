#include "platform/vision/PersonSegmentation.h"

#include "platform/vision/VisionError.h"
#include "platform/vision/VisionModels.h"
#include "platform/vision/VisionSupport.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

namespace olvo {

struct PersonSegmentation::Network {
    cv::dnn::Net net;
    cv::Mat scaled; // the picture at the model's size, BGRA
    cv::Mat rgb;    // the same in RGB
};

using vision::checkView;
using vision::openCvDetail;

QString PersonSegmentation::fileName(Model model)
{
    return model == Model::landscape ? QStringLiteral("selfie_segmentation_landscape.onnx")
                                     : QStringLiteral("selfie_segmentation.onnx");
}

QSize PersonSegmentation::modelSize(Model model)
{
    return model == Model::landscape ? QSize(256, 144) : QSize(256, 256);
}

PersonSegmentation::PersonSegmentation(Model model)
    : PersonSegmentation(model, findVisionModel(fileName(model)))
{
}

PersonSegmentation::PersonSegmentation(Model model, const QString& path)
    : m_model(model)
    , m_path(path)
    , m_network(std::make_unique<Network>())
{
    m_network->net = vision::loadOnnxNetwork(path);

    // One run on a grey picture proves that the file is a model of this kind
    // and does the network's first-run set-up now rather than on a frame.
    const QSize size = modelSize(model);
    const cv::Mat grey(size.height(), size.width(), CV_8UC4, cv::Scalar(128, 128, 128, 255));
    try {
        run({grey.data, grey.cols, grey.rows, std::ptrdiff_t(grey.step)});
    } catch (const VisionError& error) {
        throw VisionError(VisionError::Kind::modelUnreadable, path + QStringLiteral(" (") + error.detail() + ')');
    }
}

PersonSegmentation::~PersonSegmentation() = default;

PersonMask PersonSegmentation::segment(ConstImageView bgra)
{
    checkView(bgra);
    const std::lock_guard lock(m_mutex);
    return run(bgra);
}

PersonMask PersonSegmentation::run(ConstImageView bgra)
{
    const QSize size = modelSize(m_model);
    Network& n = *m_network;
    try {
        const cv::Mat frame = vision::bgraMat(bgra);
        const cv::Mat* scaled = &frame;
        if (frame.cols != size.width() || frame.rows != size.height()) {
            // Bilinear sampling, as the model's own pipeline samples its
            // input texture. Area averaging would cost 12 ms on a 1080 × 1920
            // frame, more than the model, for no visible gain in the mask.
            cv::resize(frame, n.scaled, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_LINEAR);
            scaled = &n.scaled;
        }
        cv::cvtColor(*scaled, n.rgb, cv::COLOR_BGRA2RGB);
        n.net.setInput(cv::dnn::blobFromImage(n.rgb, 1.0 / 255.0));
        const cv::Mat output = n.net.forward();
        if (output.dims != 4 || output.size[0] != 1 || output.size[1] != 1 || output.size[2] != size.height()
            || output.size[3] != size.width() || output.type() != CV_32F)
            throw VisionError(VisionError::Kind::inferenceFailed,
                QStringLiteral("the model's output is not a %1 × %2 mask").arg(size.width()).arg(size.height()));

        PersonMask mask;
        mask.width = size.width();
        mask.height = size.height();
        mask.pixels.resize(std::size_t(mask.width) * std::size_t(mask.height));
        cv::Mat bytes(mask.height, mask.width, CV_8UC1, mask.pixels.data());
        const cv::Mat probabilities(mask.height, mask.width, CV_32F, const_cast<float*>(output.ptr<float>()));
        probabilities.convertTo(bytes, CV_8U, 255.0); // rounds, and clamps to 0...255
        return mask;
    } catch (const cv::Exception& error) {
        throw VisionError(VisionError::Kind::inferenceFailed, openCvDetail(error));
    }
}

} // namespace olvo
