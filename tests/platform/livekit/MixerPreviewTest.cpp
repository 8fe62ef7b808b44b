// The preview output: the latest frame as an image, and a frame signal that
// never piles up in the GUI thread's queue.
#include "platform/livekit/MixerPreview.h"

#include "platform/livekit/MixerTestSupport.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

namespace olvo {
namespace {

BgraImage frameOf(Bgra colour, int width = 8, int height = 4)
{
    BgraImage frame(width, height);
    frame.fill(colour);
    return frame;
}

TEST(MixerPreviewTest, FramesArrivingFasterThanTheGuiTakesThemRaiseOneSignal)
{
    auto preview = std::make_shared<MixerPreview>();
    QSignalSpy spy(preview.get(), &MixerPreview::frameAvailable);
    EXPECT_TRUE(preview->latestFrame().isNull());
    EXPECT_TRUE(preview->mixerAudioTracks().empty()) << "the preview takes no audio";

    // A burst from the screen actor's side while the GUI thread is busy.
    std::thread actor([&] {
        for (int i = 0; i < 50; ++i)
            preview->mixerVideoFrame(frameOf({std::uint8_t(i), 0, 0, 255}), i / 30.0);
    });
    actor.join();
    EXPECT_EQ(spy.count(), 0) << "the signal reaches the GUI thread through its queue";
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
    const QImage latest = preview->latestFrame();
    ASSERT_EQ(latest.size(), QSize(8, 4));
    EXPECT_EQ(latest.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(latest.pixel(3, 2), qRgba(0, 0, 49, 255)) << "the last frame of the burst";

    // The next frame after the GUI took one raises the signal again, and a
    // picture the GUI still holds is not written over.
    preview->mixerVideoFrame(frameOf({0, 200, 0, 255}, 6, 6), 2.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(preview->latestFrame().size(), QSize(6, 6));
    EXPECT_EQ(latest.pixel(3, 2), qRgba(0, 0, 49, 255));
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 2) << "no frame, no signal";
}

TEST(MixerPreviewTest, ShowsWhatTheMixerComposites)
{
    MediaMixer mixer;
    mixer.setVideoMixerSettings({VideoMixerSettings::Mode::offscreen, false});
    auto layer = std::make_shared<test::ImageObject>(test::solidImage({4, 4}, QColor(0, 0, 255)));
    layer->setSize({20, 10});
    layer->setLayoutMargins({5, 5, 0, 0});
    mixer.screenActor()
        .run([&] {
            mixer.screen().setSize({40, 20});
            mixer.screen().addChild(layer);
        })
        .waitForFinished();
    auto preview = std::make_shared<MixerPreview>();
    QSignalSpy spy(preview.get(), &MixerPreview::frameAvailable);
    mixer.addOutput(preview);
    mixer.start();
    ASSERT_TRUE(spy.wait(5000)) << "no frame signal";
    mixer.removeOutput(preview);
    mixer.stop();
    const QImage frame = preview->latestFrame();
    ASSERT_EQ(frame.size(), QSize(40, 20));
    EXPECT_EQ(frame.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(frame.pixel(2, 2), qRgb(0, 0, 0));
    mixer.screenActor().run([&] { mixer.screen().removeChild(*layer); }).waitForFinished();
}

} // namespace
} // namespace olvo
