#pragma once

#include "document/TimeRange.h"
#include "document/Transform.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace olvo {

// A title or a caption on a text lane.
struct TextOverlay {
    QUuid id = QUuid::createUuid();
    QString text;
    TimeRange timelineRange;
    QString fontName = QStringLiteral("Helvetica-Bold");
    double fontSize = 32;
    QString colorHex = QStringLiteral("#FFFFFF");
    std::optional<QString> backgroundHex;
    qint64 alignment = 1; // 0 left, 1 centre, 2 right; drawn clamped to 0…2
    double shadow = 0.3;
    Transform transform;
    std::optional<QString> animationIn;
    std::optional<QString> animationOut;
    bool isCaption = false;
    std::optional<QString> captionSource;
    bool followsClips = true;
    qint64 lane = 0;

    // The text every new title starts with.
    static QString defaultTitleText() { return QStringLiteral("Enter text"); }

    nlohmann::json encodeJSON() const;
    static TextOverlay decodeJSON(const nlohmann::json& json);

    friend bool operator==(const TextOverlay&, const TextOverlay&) = default;
};

} // namespace olvo
