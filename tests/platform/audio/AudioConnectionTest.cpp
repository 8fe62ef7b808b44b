/*
 * Takes one device list from the PulseAudio test server and compares it with the fixed set of
 * devices that server is expected to offer. The default names are checked first, then the desktop
 * sink, and then the monitor that carries its sound. That monitor must be offered as desktop audio
 * but kept out of the microphones.
 */
#include "platform/audio/AudioConnection.h"

#include "platform/audio/PulseTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace olvo {
namespace {

TEST(AudioConnection, ListsSinksSourcesAndTheDesktopAudio)
{
    ASSERT_TRUE(test::havePulseServer());
    const auto connection = AudioConnection::connect();
    ASSERT_TRUE(connection->isConnected());
    const AudioDeviceList devices = connection->devices();

    EXPECT_EQ(devices.defaultSink, "desktop");
    EXPECT_EQ(devices.defaultSource, "virtual_microphone");
    const AudioDevice* desktop = devices.findSink("desktop");
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->kind, AudioDevice::Kind::sink);
    EXPECT_EQ(desktop->description, "Desktop");
    EXPECT_EQ(desktop->sampleRate, 48000);
    EXPECT_EQ(desktop->channels, 2);
    EXPECT_NE(devices.findSink("virtual_mic"), nullptr);

    const AudioDevice* desktopAudio = devices.desktopAudio();
    ASSERT_NE(desktopAudio, nullptr);
    EXPECT_EQ(desktopAudio->name, "desktop.monitor");
    EXPECT_EQ(desktopAudio->kind, AudioDevice::Kind::monitor);
    EXPECT_EQ(desktopAudio->monitoredSink, "desktop");

    const std::vector<AudioDevice> microphones = devices.microphones();
    const auto named = [&](const QString& name) {
        return std::any_of(microphones.begin(), microphones.end(), [&](const AudioDevice& d) { return d.name == name; });
    };
    EXPECT_TRUE(named("virtual_microphone"));
    EXPECT_FALSE(named("desktop.monitor")) << "a monitor is not a microphone";
    // A name that is not in the list gives a null pointer, not an error.
    EXPECT_EQ(devices.findSource("no_such_source"), nullptr);
}

} // namespace
} // namespace olvo
