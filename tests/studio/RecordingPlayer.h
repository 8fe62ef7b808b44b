#pragma once

#include "studio/PreviewPlayer.h"

#include <QList>

#include <optional>

namespace olvo::test {

// A preview player that records what the studio model asks of it and lets
// a test publish a time and a playing state.
class RecordingPlayer final : public PreviewPlayer {
public:
    double currentTime() const override { return m_time; }
    bool isPlaying() const override { return m_playing; }
    void rebuild(const Project& project, std::optional<double> at) override
    {
        rebuilds.append({project, at});
    }
    void seek(double seconds) override { seeks.append(seconds); }
    void togglePlay() override { ++toggles; }
    void pause() override { ++pauses; }
    void setViewSize(QSize devicePixels) override { viewSizes.append(devicePixels); }

    void publishTime(double time)
    {
        m_time = time;
        emit currentTimeChanged(time);
    }
    void publishPlaying(bool playing)
    {
        m_playing = playing;
        emit isPlayingChanged(playing);
    }

    struct Rebuild {
        Project project;
        std::optional<double> at;
    };
    QList<Rebuild> rebuilds;
    QList<double> seeks;
    int toggles = 0;
    int pauses = 0;
    QList<QSize> viewSizes;

private:
    double m_time = 0;
    bool m_playing = false;
};

} // namespace olvo::test
