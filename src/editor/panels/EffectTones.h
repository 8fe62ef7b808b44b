#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace olvo {

class TemporaryFiles;

// One short effect sound of the sound panel: a steady sine tone under a
// decaying envelope, synthesised on first use.
struct EffectTone {
    QString name;
    double frequency = 0; // Hz
    double duration = 0;  // seconds
};

// "Whoosh", "Pop", "Ding", "Boom", "Beep", "Riser", in the order of the tiles.
const QList<EffectTone>& effectTones();
// The tone of that exact name, or none.
std::optional<EffectTone> effectTone(const QString& name);

// "tone-<frequency>-<milliseconds>.caf", both truncated toward zero.
QString toneFileName(double frequency, double duration);
// ⌊duration × sample rate⌋.
qint64 toneFrameCount(double duration, double sampleRate);

// The tone's file in the temporary folder: 32-bit float PCM, one channel, at
// `sampleRate`, ⌊duration × rate⌋ frames of 0.5 × sin(2πft) × e^(−4t/d). A
// file of that name is reused when it is a regular file of that very format
// and length; anything else there is replaced by a freshly written one (the
// new file is written under a partial name, then renamed). None when the file
// cannot be made or the numbers are out of range (not finite, not above 0,
// or more than 2^32 frames). Blocks while it writes: at most a second of
// audio.
std::optional<QUrl> makeToneFile(double frequency, double duration, double sampleRate, const TemporaryFiles& files);
std::optional<QUrl> makeToneFile(double frequency, double duration, double sampleRate);

} // namespace olvo
