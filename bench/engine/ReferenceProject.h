#pragma once

// The reference project of the export and preview benchmarks and the
// sources it plays.
//
// The project: 1080 × 1920 at 30 frames per second, 60 s. Three clips of
// 20 s (H.264 1080 × 1920 sources) with a 1 s dissolve at the first cut and
// a hard cut at the second, an overlay clip (a 720 × 720 source shown at
// 540 × 540) over [5, 25), two texts and a sticker, music under all of it
// and a second sound over [10, 40).

#include "document/Project.h"
#include "engine/AssetLibrary.h"

#include <QDir>
#include <QString>

namespace olvo::bench {

struct Sources {
    QString clips[3];
    QString overlay;
    QString music;
    QString sound;
};

// Makes the sources in `dir` with ffmpeg, keeping those the folder has
// already. `camera` makes camera-like sources instead of clean test
// patterns: film grain on every frame at about 12 Mbit/s.
bool makeSources(const QDir& dir, bool camera, Sources& sources);

// The reference project over the sources, registered in `library`.
Project referenceProject(AssetLibrary& library, const Sources& sources);

} // namespace olvo::bench
