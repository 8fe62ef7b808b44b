/*
 * Checks pictures and loads networks for the OpenCV models, turning OpenCV's failures into
 * VisionError. A view goes through checkView() before bgraMat(), which itself checks nothing.
 */
#include "platform/vision/VisionSupport.h"

#include "platform/vision/VisionError.h"

#include <QFile>
#include <QFileInfo>

namespace olvo::vision {

QString openCvDetail(const cv::Exception& error)
{
    return QString::fromStdString(error.msg.empty() ? std::string(error.what()) : error.msg).trimmed();
}

void checkView(ConstImageView view)
{
    // BGRA takes four bytes a pixel, so a width of 256 needs a stride of at least 1024; a negative
    // stride fails too.
    if (!view.data || view.width < 1 || view.height < 1 || view.stride < std::ptrdiff_t(view.width) * 4)
        throw VisionError(VisionError::Kind::invalidImage,
            QStringLiteral("%1 × %2 pixels, %3 bytes a row").arg(view.width).arg(view.height).arg(view.stride));
}

cv::Mat bgraMat(ConstImageView view)
{
    // cv::Mat takes no const pointer. The matrix owns nothing: use it for reading only, while the
    // view's pixels live.
    return cv::Mat(view.height, view.width, CV_8UC4, const_cast<std::uint8_t*>(view.data), std::size_t(view.stride));
}

cv::dnn::Net loadOnnxNetwork(const QString& path)
{
    // Tested first, so that a missing file is told apart from an unreadable one.
    if (!QFileInfo(path).isFile())
        throw VisionError(VisionError::Kind::modelMissing, path);
    cv::dnn::Net net;
    try {
        net = cv::dnn::readNetFromONNX(QFile::encodeName(path).toStdString());
    } catch (const cv::Exception& error) {
        throw VisionError(VisionError::Kind::modelUnreadable, path + QStringLiteral(" (") + openCvDetail(error) + ')');
    }
    if (net.empty())
        throw VisionError(VisionError::Kind::modelUnreadable, path);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

} // namespace olvo::vision
