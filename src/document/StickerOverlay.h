#pragma once

#include "document/TimeRange.h"
#include "document/Transform.h"

#include <QString>
#include <QUuid>

namespace olvo {

// An emoji sticker, drawn as text.
struct StickerOverlay {
    QUuid id = QUuid::createUuid();
    QString imageName = defaultImageName();
    TimeRange timelineRange;
    Transform transform;

    // "⭐️": U+2B50 followed by the emoji variation selector.
    static QString defaultImageName() { return QString::fromUtf8("\u2B50\uFE0F"); }

    nlohmann::json encodeJSON() const;
    static StickerOverlay decodeJSON(const nlohmann::json& json);

    friend bool operator==(const StickerOverlay&, const StickerOverlay&) = default;
};

} // namespace olvo
