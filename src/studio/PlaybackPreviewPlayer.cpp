#include "studio/PlaybackPreviewPlayer.h"

namespace olvo {

PlaybackPreviewPlayer::PlaybackPreviewPlayer(PlaybackController::Options options, QObject* parent)
    : PreviewPlayer(parent)
    , m_controller(std::make_unique<PlaybackController>(std::move(options)))
{
    connect(m_controller.get(), &PlaybackController::currentTimeChanged, this, &PreviewPlayer::currentTimeChanged);
    connect(m_controller.get(), &PlaybackController::isPlayingChanged, this, &PreviewPlayer::isPlayingChanged);
}

} // namespace olvo
