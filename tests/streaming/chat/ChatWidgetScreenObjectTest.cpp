// The chat widget as a layer of a screen: it draws at the larger of its own
// size and its layout rectangle, and a prune that removes messages makes
// the screen ask for a new picture. Composited by the live kit with Mesa's
// software renderer.
#include "streaming/chat/ChatWidgetScreenObject.h"

#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/ScreenRenderer.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

class ChatWidgetScreenObjectTest : public testing::Test {
protected:
    void SetUp() override
    {
        actor = std::make_unique<ScreenActor>(QStringLiteral("test.chat.screen"));
        actor->run([this] { renderer = std::make_unique<ScreenRenderer>(); }).waitForFinished();
        screen.setSize({640, 300});
    }

    void TearDown() override
    {
        onActor([this] {
            while (!screen.root().children().empty())
                screen.removeChild(*screen.root().children().back());
            renderer.reset();
        });
    }

    BgraImage render()
    {
        return actor->run([&](GpuContext& context) { return renderer->render(screen, context); }).result();
    }

    template <typename F>
    void onActor(F job)
    {
        actor->run(std::move(job)).waitForFinished();
    }

    // How many light pixels (the widget's white text) the frame has in rows
    // from `top` to `bottom`.
    static int lightPixels(const BgraImage& frame, int top, int bottom)
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < frame.width(); ++x)
                count += frame.pixel(x, y).g > 200 ? 1 : 0;
        return count;
    }

    std::unique_ptr<ScreenActor> actor;
    std::unique_ptr<ScreenRenderer> renderer;
    Screen screen;
};

TEST_F(ChatWidgetScreenObjectTest, AWidgetWithoutASizeDrawsAtItsLayoutRectangle)
{
    auto widget = std::make_shared<ChatWidgetScreenObject>();
    ChatWidgetStyle style;
    style.nicknameColorHex = QString("#FFFFFF");
    widget->setStyle(style);
    widget->setMessages({ChatMessage::received(StreamDestination::Platform::twitch, "ann", "hello stream")});
    onActor([&] { screen.addChild(widget); });

    const BgraImage frame = render();
    QImage picture;
    onActor([&] { picture = widget->picture(); });
    EXPECT_EQ(picture.size(), QSize(640, 300));
    // The line sits at the bottom of the screen, its text light on black.
    EXPECT_GT(lightPixels(frame, 240, 290), 50);
    EXPECT_EQ(lightPixels(frame, 0, 200), 0);
    EXPECT_EQ(frame.pixel(639, 5), (Bgra{0, 0, 0, 255}));

    // A size larger than the rectangle wins on its axis.
    onActor([&] {
        widget->setSize({0, 400});
        picture = widget->picture();
    });
    EXPECT_EQ(picture.size(), QSize(640, 400));
}

TEST_F(ChatWidgetScreenObjectTest, APruneThatRemovesMessagesRedrawsTheWidget)
{
    auto widget = std::make_shared<ChatWidgetScreenObject>();
    ChatMessage old = ChatMessage::received(StreamDestination::Platform::youtube, "bea", "going soon");
    old.receivedAt = old.receivedAt.addSecs(-40);
    widget->setMessages({old});
    onActor([&] { screen.addChild(widget); });
    EXPECT_GT(lightPixels(render(), 240, 290), 50);
    onActor([&] { EXPECT_FALSE(widget->isLayoutInvalid()); });

    bool pruned = false;
    onActor([&] { pruned = widget->pruneExpiredMessages(); });
    EXPECT_TRUE(pruned);
    EXPECT_EQ(lightPixels(render(), 0, 300), 0);
}

} // namespace
} // namespace olvo
