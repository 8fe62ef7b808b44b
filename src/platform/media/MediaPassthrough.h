#pragma once

#include <QString>

namespace olvo {

// What a passthrough cut wrote: where in the source it begins (seconds of
// the source's timeline) and how long the written file is.
struct PassthroughCut {
    double start = 0;
    double duration = 0;
};

// Copies the video and audio of the media file at `inputPath` between
// `start` and `end` (seconds of its timeline) into a new MPEG-4 file at
// `outputPath`, without re-encoding. The file may still be growing (a
// fragmented recording in progress): what is on disk is what is copied.
//
// Without re-encoding, a cut can only begin on a video key frame: it begins
// on the last key frame at or before `start` (so the cut never misses the
// wanted start and begins at most one key-frame interval earlier), and the
// audio begins at that same instant. Timestamps are shifted so the file
// starts at 0. Packets from `end` on are left out.
//
// Throws MediaError (the input cannot be read, or holds nothing in the
// range: invalidTimeRange) or MediaWriterError (the output cannot be
// written). Nothing is left at `outputPath` after a failure.
PassthroughCut exportPassthrough(const QString& inputPath, const QString& outputPath, double start, double end);

} // namespace olvo
