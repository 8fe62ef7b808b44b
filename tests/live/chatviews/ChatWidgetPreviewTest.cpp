// The chat widget's in-app preview: which lines it shows, their order,
// arrangement, boxes and fading.
#include "live/chatviews/ChatWidgetPreview.h"

#include "streaming/chat/ChatWidgetScreenObject.h"
#include "support/Screenshot.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace olvo {
namespace {

// Checks the preview at three depths: the line layout as plain data, the same lines painted into
// an image, and the whole widget in screenshots. Messages made here go with a style, a compact
// flag and a width into layoutLines(), which returns the shown text and box of each line without a
// window. drawLines() then paints those lines, so the opacity test can judge the result by pixels.
// Messages are numbered from 1, oldest first, so the tests can tell by its text which line they
// got.
QList<ChatMessage> messages(int count)
{
    QList<ChatMessage> made;
    for (int n = 1; n <= count; ++n)
        made.append(ChatMessage::received(StreamDestination::Platform::twitch, QStringLiteral("user%1").arg(n),
                                          QStringLiteral("text %1").arg(n)));
    return made;
}

// Taken from the screen object, so the expected texts follow its badge and hold the preview to the
// same one.
const QString twitchBadge = ChatWidgetScreenObject::platformBadge(StreamDestination::Platform::twitch);

TEST(ChatWidgetPreviewTest, TheLastVisibleLinesShowOldestAtTheTop)
{
    ChatWidgetStyle style;
    style.visibleLines = 3;
    // Five messages and three visible lines leave numbers 3, 4 and 5.
    const auto lines = ChatWidgetPreview::layoutLines(messages(5), style, false, 300);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].shownText.endsWith("text 3"));
    EXPECT_TRUE(lines[2].shownText.endsWith("text 5"));
    EXPECT_LT(lines[0].box.bottom(), lines[1].box.top());
    EXPECT_DOUBLE_EQ(lines[1].box.top() - lines[0].box.bottom(), 8);

    // A count of zero or below shows nothing; a count above the number of messages shows what
    // there is.
    for (qint64 none : {qint64(0), qint64(-2)}) {
        style.visibleLines = none;
        EXPECT_TRUE(ChatWidgetPreview::layoutLines(messages(5), style, false, 300).empty());
    }
    style.visibleLines = 10;
    EXPECT_EQ(ChatWidgetPreview::layoutLines(messages(2), style, false, 300).size(), 2u);
}

TEST(ChatWidgetPreviewTest, ArrangementFollowsAlignmentLineBreakAndWhatALineShows)
{
    struct Case {
        ChatWidgetAlignment alignment;
        bool lineBreak, badge, nickname;
        QString shown;
    };
    // U+2028 breaks the line but stays one character of the same text, so the whole line is
    // compared as one string.
    const QString sep(QChar::LineSeparator);
    using A = ChatWidgetAlignment;
    // Badge and name are joined by one space, and two spaces part them from the message. Right
    // alignment moves them behind the message, unless a line break puts them on a line of their
    // own, where they come first again.
    const Case cases[] = {
        {A::left, false, true, true, twitchBadge + " ann  hi"},
        {A::right, false, true, true, "hi  " + twitchBadge + " ann"},
        {A::right, true, true, true, twitchBadge + " ann" + sep + "hi"},
        {A::left, false, true, false, twitchBadge + "  hi"}, // the badge alone
        {A::left, false, false, true, "ann  hi"},
        {A::left, false, false, false, "hi"},
    };
    for (const Case& c : cases) {
        ChatWidgetStyle style;
        style.alignment = c.alignment;
        style.chatLineBreak = c.lineBreak;
        style.showsPlatformBadge = c.badge;
        style.showsNickname = c.nickname;
        const auto lines = ChatWidgetPreview::layoutLines(
            {ChatMessage::received(StreamDestination::Platform::twitch, "ann", "hi")}, style, false, 300);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].shownText, c.shown);
        // Right-aligned lines hug the trailing edge.
        if (c.alignment == A::right)
            EXPECT_DOUBLE_EQ(lines[0].box.right(), 300);
        else
            EXPECT_DOUBLE_EQ(lines[0].box.left(), 0);
    }
}

TEST(ChatWidgetPreviewTest, TheTextThemeHasNoInsetsAndCompactUsesTheSmallSizes)
{
    ChatWidgetStyle style;
    const QList<ChatMessage> two = messages(2);
    for (bool compact : {false, true}) {
        const auto metrics = ChatWidgetPreview::Metrics::of(compact);
        style.theme = ChatWidgetTheme::bubble;
        auto lines = ChatWidgetPreview::layoutLines(two, style, compact, 300);
        EXPECT_DOUBLE_EQ(lines[0].textOrigin.x() - lines[0].box.left(), metrics.insetX);
        EXPECT_DOUBLE_EQ(lines[0].textOrigin.y() - lines[0].box.top(), metrics.insetY);
        EXPECT_DOUBLE_EQ(lines[1].box.top() - lines[0].box.bottom(), metrics.lineGap);
        style.theme = ChatWidgetTheme::text;
        lines = ChatWidgetPreview::layoutLines(two, style, compact, 300);
        // Without insets the text starts at the corner of its box; the gap between lines stays the
        // same.
        EXPECT_EQ(lines[0].textOrigin, lines[0].box.topLeft());
        EXPECT_DOUBLE_EQ(lines[1].box.top() - lines[0].box.bottom(), metrics.lineGap);
    }
    EXPECT_EQ(ChatWidgetPreview::Metrics::of(false).textSize, 15);
    EXPECT_EQ(ChatWidgetPreview::Metrics::of(true).textSize, 12);
    EXPECT_EQ(ChatWidgetPreview::font(ChatWidgetFont::system, 15).pixelSize(), 15);
    // fixedPitch() on the font tells what was asked for and QFontInfo what the system found;
    // either is enough here.
    EXPECT_EQ(ChatWidgetPreview::font(ChatWidgetFont::monospaced, 12).fixedPitch() ||
                  QFontInfo(ChatWidgetPreview::font(ChatWidgetFont::monospaced, 12)).fixedPitch(),
              true);
}

// The brightest pixel of the preview drawn on black.
int brightestText(const ChatWidgetStyle& style)
{
    QImage image(300, 60, QImage::Format_ARGB32_Premultiplied);
    // On black, the brightest pixel measures the text's own opacity: white at 0.2 comes out near
    // 51.
    image.fill(Qt::black);
    QPainter painter(&image);
    const auto lines = ChatWidgetPreview::layoutLines(messages(1), style, false, 300);
    ChatWidgetPreview::drawLines(painter, lines, style);
    // Painting has to end before the pixels are read.
    painter.end();
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            brightest = std::max(brightest, qGray(image.pixel(x, y)));
    return brightest;
}

TEST(ChatWidgetPreviewTest, WindowOpacityFadesTheTextToo)
{
    ChatWidgetStyle style;
    style.theme = ChatWidgetTheme::text;
    // With the badge off, its colours cannot set the brightest pixel.
    style.showsPlatformBadge = false;
    const int full = brightestText(style);
    style.windowOpacity = 0.2;
    const int faded = brightestText(style);
    EXPECT_GT(full, 240);
    EXPECT_NEAR(faded, full * 0.2, 12);

    // An unreadable text colour draws white.
    style.windowOpacity = 1;
    // Opacity is back at 1, since at 0.2 even white would stay near 51 and miss the limit.
    style.textColorHex = "#GGGGGG";
    EXPECT_GT(brightestText(style), 240);
}

TEST(ChatWidgetPreviewTest, Screenshots)
{
    QList<ChatMessage> sample = messages(4);
    sample[3].text = "A longer message that has to wrap inside the offered width of the preview";
    for (ChatWidgetTheme theme : {ChatWidgetTheme::text, ChatWidgetTheme::neon}) {
        ChatWidgetStyle style;
        style.theme = theme;
        style.alignment = theme == ChatWidgetTheme::neon ? ChatWidgetAlignment::right : ChatWidgetAlignment::left;
        QWidget ground;
        ground.setStyleSheet("background: #333");
        ground.resize(320, 220);
        // Declared after `ground`, so the preview is destroyed first and takes itself off its
        // parent; the other way round the parent would delete an object on the stack.
        ChatWidgetPreview preview(style, sample, false, &ground);
        preview.setGeometry(10, 10, 300, 200);
        ground.show();
        test::saveScreenshot(ground, "chat-preview-" + ChatWidgetStyle::label(theme).toLower().replace(' ', '-'));
    }
}

} // namespace
} // namespace olvo
