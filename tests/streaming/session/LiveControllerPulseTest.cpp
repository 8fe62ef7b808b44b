// The live controller's microphone on the test services' PulseAudio server:
// a tone played into "virtual_mic" (the default microphone) reaches the main
// mixer's track 0 through the audio sources, as the controller's own level
// meter shows, and muting silences it.
#include "streaming/session/LiveController.h"

#include "LiveSessionTestSupport.h"
#include "streaming/audio/LiveAudioSources.h"
#include "streaming/session/AudioLevelMeter.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/PulseTestSupport.h"
#include "support/FreshSettings.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using test::finish;
using test::waitUntil;

TEST(LiveControllerPulse, TheMicrophoneIsHeardOnTrackZeroUntilMuted)
{
    ASSERT_TRUE(test::havePulseServer());
    test::clearSettingsOf(QStringLiteral("LiveControllerPulseTest"));
    test::ToneSource tone{440, 0.4, 48000, 2};
    AudioOutput::Options playing;
    playing.device = QStringLiteral("virtual_mic");
    playing.latency = 0.15;
    playing.streamName = QStringLiteral("olvo-test-tone");
    AudioOutput microphone(playing, tone.source());
    microphone.start();

    LiveController live;
    finish(live.startPreview());
    ASSERT_TRUE(live.isPreviewing());
    EXPECT_NE(live.message(), "Microphone unavailable — the stream will be silent.");
    EXPECT_EQ(live.audioSources().currentMicrophone()->name, QStringLiteral("virtual_microphone"));
    const live::AudioLevelMeter& meter = live.audioMeter();
    EXPECT_TRUE(waitUntil([&] { return meter.level() > 0.5; })) << meter.level();

    finish(live.toggleMicMute());
    EXPECT_TRUE(waitUntil([&] { return meter.level() < 0.05; })) << meter.level();
    finish(live.toggleMicMute());
    EXPECT_TRUE(waitUntil([&] { return meter.level() > 0.5; })) << meter.level();

    // Stopped, the level views show silence at once.
    finish(live.stopPreview());
    EXPECT_EQ(meter.level(), 0);
    microphone.pause();
}

} // namespace
} // namespace olvo
