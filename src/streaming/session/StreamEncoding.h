#pragma once

#include "streaming/control/LiveSettings.h"
#include "platform/livekit/LiveStreamSettings.h"

#include <QSize>

#include <memory>

namespace olvo {

class AdaptiveBitRateStrategy;
class LiveStream;

// What every stream of a destination is handed before it connects: the
// encoder's video and audio settings and the adaptive bit-rate strategy,
// from the live settings of that moment and the frame chosen for the
// destination (LiveSettings::outputFrame).
namespace StreamEncoding {

// H.264 High with automatic level at the frame, the quality's bit rate, a
// key frame at least every 2 s, trimmed to fill the frame, at the settings'
// frame rate (brought into 1…240 frames a second).
LiveVideoSettings videoSettings(const LiveSettings& settings, QSize frame);
// AAC at the settings' audio bit rate, downmixed, at the mixer's rate.
LiveAudioSettings audioSettings(const LiveSettings& settings);
// Never above the quality's bit rate.
std::shared_ptr<AdaptiveBitRateStrategy> bitRateStrategy(const LiveSettings& settings);

// Hands the three to the stream, in that order. Throws LiveStreamError when
// the stream refuses its video or audio settings.
void configure(LiveStream& stream, const LiveSettings& settings, QSize frame);

} // namespace StreamEncoding

} // namespace olvo
