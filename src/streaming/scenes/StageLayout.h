#pragma once

#include "streaming/control/LiveFormat.h"

#include <QSizeF>

namespace olvo {

// The live outputs the scene engine composites for: one format, or both at
// once, with the canvas size of each in pixels. Compared field by field.
struct StageLayout {
    LiveFormat primaryFormat = LiveFormat::horizontal;
    bool isDual = false;
    QSizeF horizontalSize {1280, 720};
    QSizeF verticalSize {720, 1280};

    bool operator==(const StageLayout&) const = default;

    QSizeF canvas(LiveFormat format) const { return format == LiveFormat::vertical ? verticalSize : horizontalSize; }
};

} // namespace olvo
