#pragma once

#include "document/Project.h"

#include <QObject>
#include <QSize>

#include <optional>

namespace olvo {

// What the studio model uses of the preview player: rebuilding its item from
// the project (the newest rebuild wins), an exact seek, and the published
// current time and playing state. The engine's playback controller stands
// behind it in the application; tests put a recording player in its place.
class PreviewPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual double currentTime() const = 0;
    virtual bool isPlaying() const = 0;
    // Builds a new item from the project and shows it at `at` seconds
    // (absent: the player's own time now).
    virtual void rebuild(const Project& project, std::optional<double> at) = 0;
    // An exact seek; a negative or not-a-number time seeks to 0.
    virtual void seek(double seconds) = 0;
    // Plays when the published state is paused, else pauses.
    virtual void togglePlay() = 0;
    virtual void pause() = 0;
    // The size in device pixels the player view shows the frames at: the
    // preview composes its frames at that size (never above the render
    // size), following changes once they settle.
    virtual void setViewSize(QSize devicePixels) = 0;

signals:
    void currentTimeChanged(double currentTime);
    void isPlayingChanged(bool isPlaying);
};

} // namespace olvo
