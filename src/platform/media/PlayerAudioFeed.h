#pragma once

// The sound of a MediaPlayer (internal to platform/media): a thread of its
// own mixes the current item's audio ahead of what the audio output asks
// for, and the output's source takes it from there without waiting.

#include "platform/media/MediaPlayerItem.h"

#include <QString>

#include <cstddef>
#include <memory>

namespace olvo::media_detail {

class PlayerAudioFeed {
public:
    struct Options {
        int sampleRate = 48000;
        // Seconds of sound mixed ahead of the output.
        double ahead = 0.3;
        QString label = QStringLiteral("com.olvo.player.audio");
    };

    explicit PlayerAudioFeed(Options options);
    ~PlayerAudioFeed();

    PlayerAudioFeed(const PlayerAudioFeed&) = delete;
    PlayerAudioFeed& operator=(const PlayerAudioFeed&) = delete;

    // Plays this content from now on (none: silence); what was mixed of the
    // previous one is dropped.
    void setContent(std::shared_ptr<const PlayerContent> content);

    // The audio output's source: `frames` stereo frames of the media from
    // `mediaTime` seconds into `samples` (which holds silence). Never waits:
    // what is not mixed yet plays as silence, and a request for another time
    // than the one mixed ahead (a seek, a pause) makes the mixing start
    // again from there.
    void fill(float* samples, std::size_t frames, double mediaTime);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace olvo::media_detail
