#pragma once

#include <QRectF>
#include <QSizeF>

namespace olvo {

// How a picture fills an area of another shape.
enum class VideoGravity {
    resize,           // stretched to the area, each axis on its own
    resizeAspect,     // the whole picture, as large as fits, centred (bands beside it)
    resizeAspectFill, // the area covered, centred, the overflow cut off
};

// Where a picture of `content` size lands in `area` under `gravity`. An empty
// picture or area gives an empty rectangle at the area's centre.
QRectF gravityRect(QSizeF content, const QRectF& area, VideoGravity gravity);

} // namespace olvo
