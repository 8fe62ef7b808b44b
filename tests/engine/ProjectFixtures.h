#pragma once

// Small projects for the engine's tests: clips made in one call.

#include "document/Project.h"

namespace olvo::test {

// A main-track or overlay video clip over [start, start + duration).
struct ClipSpec {
    QString assetID{};
    double start = 0;
    double duration = 1;
    double sourceStart = 0;
    double speed = 1;
    bool reversed = false;
    TransitionKind transition = TransitionKind::none;
    double transitionDuration = 0.4;
};

VideoClip videoClip(const ClipSpec& spec);
OverlayClip overlayClip(const ClipSpec& spec, qint64 layer);
TextOverlay text(double start, double duration, qint64 lane = 0, const QString& content = QStringLiteral("T"));
StickerOverlay sticker(double start, double duration);
AudioClip audioClip(const QString& assetID, double start, double duration, double sourceStart = 0);

} // namespace olvo::test
