#pragma once

#include "engine/PlaybackController.h"
#include "studio/PreviewPlayer.h"

#include <memory>

namespace olvo {

// The engine's playback controller as the studio model's preview player.
class PlaybackPreviewPlayer final : public PreviewPlayer {
    Q_OBJECT

public:
    explicit PlaybackPreviewPlayer(PlaybackController::Options options = {}, QObject* parent = nullptr);

    PlaybackController& controller() { return *m_controller; }

    double currentTime() const override { return m_controller->currentTime(); }
    bool isPlaying() const override { return m_controller->isPlaying(); }
    void rebuild(const Project& project, std::optional<double> at) override { m_controller->rebuild(project, at); }
    void seek(double seconds) override { m_controller->seek(seconds); }
    void togglePlay() override { m_controller->togglePlay(); }
    void pause() override { m_controller->pause(); }
    void setViewSize(QSize devicePixels) override { m_controller->setViewSize(devicePixels); }

private:
    std::unique_ptr<PlaybackController> m_controller;
};

} // namespace olvo
