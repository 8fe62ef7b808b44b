#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// What the live-media kit's mixer, screen and screen objects throw. Each kind
// has a sentence of its own; the detail follows it after a colon.
class MixerError : public std::runtime_error {
public:
    enum class Kind {
        invalidFrameRate,     // not a finite rate above 0 and at most 240 frames a second
        invalidTrack,         // an audio track outside 0…250 where a source goes
        invalidAudioSettings, // a volume that is negative or not a number
        invalidScreenSize,    // a screen size outside 1…8192 pixels a side
        invalidGeometry,      // a size, margin or corner radius that is negative or not a number
        childHasParent,       // the object is already a child of a container
        invalidChild,         // no object, or the container itself or one that holds it
    };

    MixerError(Kind kind, const QString& detail = {});

    Kind kind() const { return m_kind; }
    static QString description(Kind kind);

private:
    Kind m_kind;
};

} // namespace olvo
