// The chat widget's drawing: bitmap sizes, which messages are laid out
// where, wrapping, themes and their opacity, alignment, the text of a line,
// expiry, and a picture of the styles for review.
#include "streaming/chat/ChatWidgetScreenObject.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

using Platform = StreamDestination::Platform;
using Self = ChatWidgetScreenObject;

// Leaves the platform to default to Twitch, since most layout tests only care about the author and
// text; received() wants the platform first, so the arguments change order here.
ChatMessage message(const QString& author, const QString& text, Platform platform = Platform::twitch)
{
    return ChatMessage::received(platform, author, text);
}

// The list runs from oldest to newest: numbered(5) ends with "message 4" by viewer4, and the
// layout tests count back from that end when they match boxes from the bottom up.
QList<ChatMessage> numbered(int count)
{
    QList<ChatMessage> messages;
    for (int i = 0; i < count; ++i)
        messages.append(message(QStringLiteral("viewer%1").arg(i), QStringLiteral("message %1").arg(i)));
    return messages;
}

// An image without pixels passes too, because neither loop runs, so a caller has to rule out a
// null image and check the size before it trusts the answer.
bool fullyTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// How many pixels inside `rect` pass `test`.
template <typename Test>
int countPixels(const QImage& image, const QRect& rect, Test test)
{
    int count = 0;
    // Clipping keeps pixel() from being asked for a point outside the image. QRect::bottom() and
    // right() name the last row and column inside the rectangle, hence <= in both loops; an empty
    // intersection has right and bottom below left and top, so the count stays 0.
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += test(QColor::fromRgba(image.pixel(x, y))) ? 1 : 0;
    return count;
}

TEST(ChatWidgetRendererTest, TheBitmapIsTheSizeRoundedOrNone)
{
    // No messages is not an error: the result is a bitmap of the full size with nothing drawn on
    // it, which is distinct from the null image that an unusable size gives below.
    const QImage empty = Self::renderImage({}, {}, QSizeF(600, 300));
    ASSERT_FALSE(empty.isNull());
    EXPECT_EQ(empty.size(), QSize(600, 300));
    EXPECT_TRUE(empty.hasAlphaChannel());
    EXPECT_TRUE(fullyTransparent(empty));

    // Each side is rounded to the nearest pixel, with halves going up: 599.5 becomes 600 and 0.5
    // becomes 1, the smallest side that still gives a bitmap.
    EXPECT_EQ(Self::renderImage(numbered(2), {}, QSizeF(599.5, 300)).size(), QSize(600, 300));
    EXPECT_EQ(Self::renderImage(numbered(2), {}, QSizeF(0.5, 0.5)).size(), QSize(1, 1));

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A null image is due when either side rounds to 0 (0.4 and 0.49), is negative, is not finite
    // or exceeds 8192. NaN, infinity and 1e300 have no int value, and converting them to int is
    // undefined in C++, so these cases guard the range check on the double.
    for (QSizeF size : {QSizeF(0.4, 300), QSizeF(300, 0.49), QSizeF(0, 0), QSizeF(-600, 300), QSizeF(nan, 300),
                        QSizeF(300, inf), QSizeF(8193, 300), QSizeF(300, 1e300), QSizeF(300, -1e300)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        EXPECT_TRUE(Self::renderImage(numbered(2), {}, size).isNull());
    }
    // The limit applies to the rounded side: 8192.4 becomes 8192 and passes, while 8193 above is
    // refused.
    EXPECT_EQ(Self::renderImage({}, {}, QSizeF(8192.4, 2)).size(), QSize(8192, 2));
}

TEST(ChatWidgetRendererTest, TheNewestSitsAtTheBottomAndOlderOnesStackUpwards)
{
    const QList<ChatMessage> messages = numbered(5);
    const auto boxes = Self::layoutLines(messages, {}, 600, 300);
    ASSERT_EQ(boxes.size(), 5u);
    // boxes[0] is the newest message, the reverse of the input list, and its bottom edge keeps 10
    // pixels of room: 290 in a widget 300 high.
    EXPECT_DOUBLE_EQ(boxes[0].box.bottom(), 300 - 10);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        const QRectF& box = boxes[i].box;
        EXPECT_DOUBLE_EQ(box.left(), 6);
        // The text size is rounded up to whole pixels before the padding, 20 across and 13 down,
        // is added. A text 80.3 wide therefore gets a box 101 wide.
        EXPECT_DOUBLE_EQ(box.width(), std::ceil(boxes[i].textSize.width()) + 20);
        EXPECT_DOUBLE_EQ(box.height(), std::ceil(boxes[i].textSize.height()) + 13);
        // Box i belongs to message 4 - i, so box 0 ends with "message 4" and box 4 with "message
        // 0". endsWith() skips the badge and nickname in front of the text.
        EXPECT_TRUE(boxes[i].text->text().endsWith(messages[qsizetype(4 - i)].text));
        if (i > 0) {
            // Seven pixels stay free between a box and the newer one below it.
            EXPECT_DOUBLE_EQ(box.bottom(), boxes[i - 1].box.top() - 7);
        }
    }
}

TEST(ChatWidgetRendererTest, AShortWidgetCutsOffItsTopLineAndDropsOlderOnes)
{
    // This first layout in a roomy widget only measures a one-line box, so that the height below
    // follows the font instead of a fixed number.
    const auto all = Self::layoutLines(numbered(5), {}, 600, 300);
    const double lineStep = all[0].box.height() + 7;
    // Room for two whole boxes and a part of a third.
    const double height = 10 + 2 * lineStep + all[0].box.height() / 2;
    // With boxes 40 high, for example, the step is 47 and the widget 10 + 94 + 20 = 124 high. The
    // bottoms fall at 114, 67 and 20, so the third box spans -20 to 20 and is cut; a fourth would
    // end at -27, wholly above the bitmap, and is left out.
    const auto boxes = Self::layoutLines(numbered(5), {}, 600, height);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_LT(boxes[2].box.top(), 0);
    EXPECT_GT(boxes[2].box.bottom(), 0);

    // The cut-off box is drawn: its part inside the bitmap has its black.
    const QImage image = Self::renderImage(numbered(5), {}, QSizeF(600, height));
    // Column 8 is two pixels inside the box's left edge at 6, and row 1 is near the top of the
    // bitmap, where only the cut-off third box can have put anything.
    EXPECT_GT(qAlpha(image.pixel(8, 1)), 100);
}

TEST(ChatWidgetRendererTest, AtLeastOneLineWhateverTheVisibleLines)
{
    // Zero and negative counts are raised to one line. The smallest qint64 has no positive
    // counterpart, so it also catches code that would negate the count.
    for (qint64 visible : {qint64(0), qint64(-4), std::numeric_limits<qint64>::min()}) {
        ChatWidgetStyle style;
        style.visibleLines = visible;
        const auto boxes = Self::layoutLines(numbered(4), style, 600, 300);
        ASSERT_EQ(boxes.size(), 1u);
        // The single line left is the newest of the four, not the first in the list.
        EXPECT_TRUE(boxes[0].text->text().endsWith("message 3"));
    }
    ChatWidgetStyle two;
    two.visibleLines = 2;
    EXPECT_EQ(Self::layoutLines(numbered(4), two, 600, 600).size(), 2u);
    // The largest count must not overflow in any sum made with it; the number of messages is then
    // the limit. The height of 600 leaves room for all four, so height does not decide either
    // result.
    two.visibleLines = std::numeric_limits<qint64>::max();
    EXPECT_EQ(Self::layoutLines(numbered(4), two, 600, 600).size(), 4u);
}

TEST(ChatWidgetRendererTest, ALongMessageWrapsWithinTheWidgetAndItsBoxGrows)
{
    // The two texts take different paths through wrapping: this one can break at its spaces, while
    // the 300 letters below offer no break and have to be split inside the word.
    const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(8);
    const QString oneWord = QStringLiteral("x").repeated(300);
    const double width = 400;
    // A one-line box at the same width and style serves as the yardstick for the height check
    // below.
    const auto shortBox = Self::layoutLines({message("ann", "hi")}, {}, width, 600)[0];
    for (const QString& text : {words, oneWord}) {
        const auto box = Self::layoutLines({message("ann", text)}, {}, width, 600)[0];
        EXPECT_GT(box.text->lineCount(), 2);
        // Six pixels stay free on each side, so a box may be 388 wide here. Taking off the box's
        // 20 pixels of padding leaves 368 for the text, which is the bound on the next line.
        EXPECT_LE(box.box.width(), width - 12);
        EXPECT_LE(box.textSize.width(), width - 32);
        EXPECT_GT(box.box.height(), 2 * shortBox.box.height());
        EXPECT_DOUBLE_EQ(box.box.bottom(), 590);
    }
}

// A message far taller than the widget is laid out only as far as the
// widget shows: its rows stop once they pass the bitmap's height, so its
// box is at most one row taller than the bitmap and older lines are not
// laid out at all.
TEST(ChatWidgetRendererTest, OnlyTheRowsTheWidgetCanShowAreLaidOut)
{
    const double width = 400;
    const double height = 200;
    const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(40);
    const QString oneWord = QStringLiteral("x").repeated(int(ChatMessage::maxTextLength));
    for (const QString& text : {words, oneWord}) {
        QList<ChatMessage> messages = numbered(3);
        messages.append(message("ann", text));
        const auto boxes = Self::layoutLines(messages, {}, width, height);
        // The three older messages get no box, because the newest one alone already fills the
        // height.
        ASSERT_EQ(boxes.size(), 1u);
        const QTextLayout& layout = *boxes[0].text;
        ASSERT_GT(layout.lineCount(), 1);
        const double lastRow = layout.lineAt(layout.lineCount() - 1).height();
        // The text passes the height by no more than its last row. With rows of 30, for example,
        // six reach 180 and a seventh ends at 210, above 200 but within 230, and laying out stops
        // there.
        EXPECT_GT(boxes[0].textSize.height(), height);
        EXPECT_LE(boxes[0].textSize.height(), height + lastRow);
        // Not every character was placed on a row.
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        // The end of the last row is the index of the first character that has no row, so it has
        // to fall short of the text's length.
        EXPECT_LT(last.textStart() + last.textLength(), layout.text().size());
    }
}

TEST(ChatWidgetRendererTest, RightAlignedBoxesEndSixPixelsFromTheRightEdge)
{
    ChatWidgetStyle style;
    style.alignment = ChatWidgetAlignment::right;
    const auto boxes = Self::layoutLines({message("a", "short"), message("b", "a somewhat longer message")}, style,
                                         500, 300);
    ASSERT_EQ(boxes.size(), 2u);
    // QRectF::right() is left plus width, unlike QRect's, which is one less, so the expected edge
    // is exactly 494.
    for (const auto& line : boxes)
        EXPECT_DOUBLE_EQ(line.box.right(), 500 - 6);
    // Boxes of equal width would share a right edge even if they were placed from the left, so the
    // two texts must give different widths for the check above to mean anything.
    EXPECT_NE(boxes[0].box.width(), boxes[1].box.width());
}

// The background of each theme, read in the box's padding left of its
// text, and the text's own colour, which opacity does not touch.
TEST(ChatWidgetRendererTest, ThemesFillTheirBoxesAtTheirOpacity)
{
    struct Case {
        ChatWidgetTheme theme;
        double opacity;
        int alpha; // of the black fill
    };
    // The theme's own alpha is multiplied by the opacity and the product is then held to 0 to 255.
    // The black box has 140 at opacity 1 and 70 at 0.5; opacity 7 gives 980, held to 255, which
    // shows that the opacity itself is not capped at 1. Negative and NaN opacities give no fill.
    for (const Case& c : std::vector<Case>{{ChatWidgetTheme::text, 1, 0},
                                           {ChatWidgetTheme::blackBox, 1, 140},
                                           {ChatWidgetTheme::blackBox, 0.5, 70},
                                           {ChatWidgetTheme::bubble, 1, 158},
                                           {ChatWidgetTheme::neon, 1, 102},
                                           {ChatWidgetTheme::blackBox, 7, 255},
                                           {ChatWidgetTheme::blackBox, -1, 0},
                                           {ChatWidgetTheme::blackBox, std::nan(""), 0}}) {
        SCOPED_TRACE(testing::Message() << rawValue(c.theme).toStdString() << " at " << c.opacity);
        ChatWidgetStyle style;
        style.theme = c.theme;
        style.windowOpacity = c.opacity;
        style.textColorHex = "#FF0000";
        // With the nickname off the badge goes too, so the line consists solely of text in the red
        // set above.
        style.showsNickname = false;
        const QList<ChatMessage> messages{message("ann", "Hello chat")};
        const QImage image = Self::renderImage(messages, style, QSizeF(400, 200));
        // Laying out the same messages, style and size again tells where renderImage() put the
        // box, since the image itself carries no positions.
        const QRectF box = Self::layoutLines(messages, style, 400, 200)[0].box;
        const QColor pad = QColor::fromRgba(image.pixel(int(box.left()) + 4, int(box.center().y())));
        // The tolerance of 2 allows for rounding when the fraction becomes an 8-bit alpha.
        EXPECT_NEAR(pad.alpha(), c.alpha, 2);
        EXPECT_EQ(pad.red(), 0);
        // Opaque red letters in every case.
        const int red = countPixels(image, box.toRect(), [](const QColor& p) {
            return p.alpha() > 240 && p.red() > 230 && p.green() < 30 && p.blue() < 30;
        });
        EXPECT_GT(red, 20);
        // Nothing outside the boxes but the shadow's soft edge.
        EXPECT_EQ(qAlpha(image.pixel(399, 0)), 0);
    }
}

TEST(ChatWidgetRendererTest, NeonOutlinesItsBoxInWhite)
{
    ChatWidgetStyle style;
    style.theme = ChatWidgetTheme::neon;
    const QList<ChatMessage> messages{message("ann", "Hello")};
    const QImage image = Self::renderImage(messages, style, QSizeF(400, 200));
    const QRectF box = Self::layoutLines(messages, style, 400, 200)[0].box;
    // The line, 1.5 wide, runs 0.75 inside the box's edge.
    const QColor edge = image.pixelColor(int(box.left()), int(box.center().y()));
    // The neon fill alone has an alpha of 102 and no red, as the theme cases show, so values above
    // 150 come from the white line. The line covers 6 to 7.5 across and thus the whole of pixel
    // column 6.
    EXPECT_GT(edge.alpha(), 150);
    EXPECT_GT(edge.red(), 150);
}

TEST(ChatWidgetRendererTest, TheLineHoldsBadgeNicknameSeparatorAndText)
{
    const QFont name = chatWidgetFont(ChatWidgetFont::systemBold, 25);
    const QFont text = chatWidgetFont(ChatWidgetFont::systemBold, 23);
    const ChatMessage yt = message("Bea", "hi all", Platform::youtube);
    const QString circle = QString::fromUcs4(U"\U0001F534");

    ChatWidgetStyle style;
    // Green for the nickname and blue for the text let the format checks tell which setting
    // reached which run.
    style.nicknameColorHex = QString("#00FF00");
    style.textColorHex = "#0000FF";
    Self::LineText line = Self::attributedLine(yt, style, name, text);
    EXPECT_EQ(line.text, circle + " Bea  hi all");
    // Five runs in order: badge, the space after it, nickname, the two-space separator, text. The
    // indexes below depend on this order, and the separator carries no colour of its own.
    ASSERT_EQ(line.formats.size(), 5);
    EXPECT_EQ(line.formats[0].format.font().family(), "Noto Color Emoji");
    EXPECT_EQ(line.formats[2].format.font().pixelSize(), 25);
    EXPECT_EQ(line.formats[2].format.foreground().color(), QColor(0, 255, 0));
    EXPECT_FALSE(line.formats[3].format.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(line.formats[4].format.font().pixelSize(), 23);
    EXPECT_EQ(line.formats[4].format.foreground().color(), QColor(0, 0, 255));

    style.chatLineBreak = true;
    style.showsPlatformBadge = false;
    style.nicknameColorHex = QString("nonsense");
    style.textColorHex = "#12345";
    line = Self::attributedLine(yt, style, name, text);
    // The line separator takes the place of the two spaces; QTextLayout starts a new row at it
    // within the same paragraph.
    EXPECT_EQ(line.text, QStringLiteral("Bea") + QChar(QChar::LineSeparator) + "hi all");
    // A colour string that cannot be read falls back to white, for a word as for five digits. The
    // nickname is now run 0, because the badge is off.
    EXPECT_EQ(line.formats[0].format.foreground().color(), QColor(Qt::white));
    EXPECT_EQ(line.formats.back().format.foreground().color(), QColor(Qt::white));

    style.nicknameColorHex.reset();
    line = Self::attributedLine(yt, style, name, text);
    // No colour set is different from an unreadable one: it selects the automatic colour derived
    // from the author's name instead of white.
    EXPECT_EQ(line.formats[0].format.foreground().color(), nicknameColor("Bea"));

    // Without the nickname there is no badge either.
    style.showsNickname = false;
    style.showsPlatformBadge = true;
    line = Self::attributedLine(yt, style, name, text);
    EXPECT_EQ(line.text, "hi all");
    EXPECT_EQ(line.formats.size(), 1);

    // An empty author still carries its badge.
    style.showsNickname = true;
    line = Self::attributedLine(message("", ""), style, name, text);
    EXPECT_TRUE(line.text.startsWith(Self::platformBadge(Platform::twitch) + " "));
}

// Most of the circles lie beyond U+FFFF and take two QChars each, so they are written as UTF-32.
// The custom badge is two code points: U+FE0F asks for the emoji form of the circle before it.
TEST(ChatWidgetRendererTest, EachPlatformHasItsBadge)
{
    EXPECT_EQ(Self::platformBadge(Platform::twitch), QString::fromUcs4(U"\U0001F7E3"));
    EXPECT_EQ(Self::platformBadge(Platform::youtube), QString::fromUcs4(U"\U0001F534"));
    EXPECT_EQ(Self::platformBadge(Platform::facebook), QString::fromUcs4(U"\U0001F535"));
    EXPECT_EQ(Self::platformBadge(Platform::kick), QString::fromUcs4(U"\U0001F7E2"));
    EXPECT_EQ(Self::platformBadge(Platform::custom), QString::fromUcs4(U"\u26AA\uFE0F"));
}

TEST(ChatWidgetRendererTest, TheBadgeIsDrawnInColour)
{
    ChatWidgetStyle style;
    style.theme = ChatWidgetTheme::text;
    style.nicknameColorHex = QString("#FFFFFF");
    const QList<ChatMessage> messages{message("ann", "hello", Platform::twitch)};
    // White letters and their grey edges have equal channels, so they can never pass this test;
    // the text theme adds no fill that could.
    auto purple = [](const QColor& p) { return p.alpha() > 200 && p.blue() > p.green() + 60 && p.red() > p.green() + 30; };
    const QImage withBadge = Self::renderImage(messages, style, QSizeF(400, 100));
    const QRect area = Self::layoutLines(messages, style, 400, 100)[0].box.toRect();
    EXPECT_GT(countPixels(withBadge, area, purple), 50);

    style.showsPlatformBadge = false;
    // The area measured with the badge is kept. Without it the line is shorter and starts at the
    // same edge, so the area still covers it, and the count of 0 shows that the purple came from
    // the badge.
    EXPECT_EQ(countPixels(Self::renderImage(messages, style, QSizeF(400, 100)), area, purple), 0);
}

TEST(ChatWidgetRendererTest, ALineBreakPutsTheNicknameOnALineOfItsOwn)
{
    ChatWidgetStyle style;
    style.chatLineBreak = true;
    const auto box = Self::layoutLines({message("ann", "hello there")}, style, 600, 300)[0];
    // Two rows come from the separator, not from wrapping: the same line without the break fits on
    // one row at this width, as the last check shows.
    ASSERT_EQ(box.text->lineCount(), 2);
    const QTextLine first = box.text->lineAt(0);
    const QString firstText = box.text->text().mid(first.textStart(), first.textLength());
    EXPECT_TRUE(firstText.contains("ann"));
    EXPECT_FALSE(firstText.contains("hello"));
    style.chatLineBreak = false;
    EXPECT_EQ(Self::layoutLines({message("ann", "hello there")}, style, 600, 300)[0].text->lineCount(), 1);
}

TEST(ChatWidgetRendererTest, ExpiredMessagesArePrunedOnlyWhenTheyDisappear)
{
    // One fixed time serves for both the receipt times and the pruning, so a slow run cannot move
    // a message over the limit. With the default lifetime of 30 s, 31 s is too old and 29 s is
    // not.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ChatMessage old = message("ann", "old");
    old.receivedAt = now.addSecs(-31);
    ChatMessage fresh = message("bob", "fresh");
    fresh.receivedAt = now.addSecs(-29);

    auto widget = std::make_shared<ChatWidgetScreenObject>();
    widget->setMessages({old, fresh});
    ChatWidgetStyle keep;
    keep.disappearEffect = false;
    widget->setStyle(keep);
    EXPECT_FALSE(widget->pruneExpiredMessages(now));
    EXPECT_EQ(widget->messages().size(), 2);

    widget->setStyle({});
    EXPECT_TRUE(widget->pruneExpiredMessages(now));
    EXPECT_EQ(widget->messages(), QList<ChatMessage>{fresh});
    // The result tells whether this call removed something, so a second call at the same time
    // returns false.
    EXPECT_FALSE(widget->pruneExpiredMessages(now));

    widget->setMessages({});
    EXPECT_FALSE(widget->pruneExpiredMessages(now));

    ChatWidgetStyle odd;
    // A NaN lifetime expires nothing, even a message 31 s old that the default would drop; minus
    // infinity below expires it.
    odd.messageLifetime = std::nan("");
    widget->setStyle(odd);
    widget->setMessages({old});
    EXPECT_FALSE(widget->pruneExpiredMessages(now));
    odd.messageLifetime = -std::numeric_limits<double>::infinity();
    widget->setStyle(odd);
    EXPECT_TRUE(widget->pruneExpiredMessages(now));
}

// Not an assertion of looks: a sheet of the styles side by side, saved with
// the other screenshots for a reviewer.
TEST(ChatWidgetRendererTest, PictureOfTheStylesForReview)
{
    const QList<ChatMessage> messages{
        message("streamfan", "first!", Platform::twitch),
        message("Bea Lopez", "Love the new overlay, what font is that?", Platform::youtube),
        message("kicker", "gg", Platform::kick),
        message("old_friend", "This one is a rather long message that has to wrap onto a second line inside its box",
                Platform::facebook),
        message("anon", "hello from a custom server", Platform::custom),
    };
    // The sheet has six cells: the two panels added after the loop take two, which leaves four for
    // the themes. With one theme more, the last panel would start at y = 840, just below the
    // sheet, and not be seen.
    std::vector<ChatWidgetStyle> panels;
    for (ChatWidgetTheme theme : allCases<ChatWidgetTheme>()) {
        ChatWidgetStyle style;
        style.theme = theme;
        panels.push_back(style);
    }
    ChatWidgetStyle right;
    right.alignment = ChatWidgetAlignment::right;
    right.font = ChatWidgetFont::serif;
    right.nicknameColorHex = QString("#FFD60A");
    panels.push_back(right);
    ChatWidgetStyle broken;
    broken.chatLineBreak = true;
    broken.font = ChatWidgetFont::monospaced;
    broken.windowOpacity = 0.5;
    broken.textColorHex = "#9BE7FF";
    panels.push_back(broken);

    const QSize cell(480, 420);
    // A QImage made this way starts with undefined pixels; the two fills in each cell cover it
    // before the widget is drawn.
    QImage sheet(cell.width() * 3, cell.height() * 2, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < panels.size(); ++i) {
        // Panels fill row by row: i = 4 gives column 1, row 1, so its corner is at (480, 420).
        const QRect target(QPoint(int(i % 3) * cell.width(), int(i / 3) * cell.height()), cell);
        // A light and a dark half behind each, as a stream picture might be.
        painter.fillRect(target, QColor(70, 110, 160));
        painter.fillRect(target.adjusted(0, target.height() / 2, 0, 0), QColor(225, 215, 190));
        const QImage chat = Self::renderImage(messages, panels[i], QSizeF(cell));
        ASSERT_FALSE(chat.isNull());
        painter.drawImage(target.topLeft(), chat);
    }
    // The painter has to finish with the image before it is saved.
    painter.end();
    // The macro must expand to a string literal, since QStringLiteral builds its data at compile
    // time.
    const QString folder = QStringLiteral(OLVO_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/chat-widget-styles.png")));
}

} // namespace
} // namespace olvo
