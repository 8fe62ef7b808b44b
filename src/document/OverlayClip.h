#pragma once

#include "document/VideoClip.h"

namespace olvo {

// A video clip on an overlay layer above the main track (layer 1 lies
// directly above it). Selection and edits use the overlay's own id.
struct OverlayClip {
    QUuid id = QUuid::createUuid();
    VideoClip video;
    qint64 layer = 1;

    nlohmann::json encodeJSON() const;
    // Fails when the value is not an object or `video` fails to read.
    static OverlayClip decodeJSON(const nlohmann::json& json);

    friend bool operator==(const OverlayClip&, const OverlayClip&) = default;
};

} // namespace olvo
