/*
 * Checks the operations that change captions already placed in a project: giving them a look,
 * counting them, finding overlaps and repairing them. Captions share the overlay list with
 * ordinary titles, so the tests mix both and expect titles to be left alone. A repair works from
 * each caption's unformatted source, re-times or merges, and then writes the formatted text again.
 */
#include "analysis/CaptionEdits.h"
#include "analysis/CaptionStyle.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

// Source and shown text start out equal, so a test can tell which of them an operation changed.
TextOverlay caption(const QString& source, double start, double duration)
{
    TextOverlay text;
    text.text = source;
    text.captionSource = source;
    text.timelineRange = {start, duration};
    text.isCaption = true;
    return text;
}

TEST(CaptionStyleTest, StylesSetTheirLookAndAPlainPosition)
{
    struct Case {
        CaptionStyle style;
        const char* font;
        double size;
        std::optional<QString> background;
    };
    const Case cases[] = {
        {CaptionStyle::bold, "AvenirNext-Heavy", 30, std::nullopt},
        {CaptionStyle::boxed, "Helvetica-Bold", 26, QStringLiteral("#000000")},
        {CaptionStyle::subtle, "AvenirNext-Medium", 22, std::nullopt},
    };
    for (const Case& c : cases) {
        TextOverlay text = caption("Words", 1, 2);
        text.colorHex = QStringLiteral("#FF0000");
        text.backgroundHex = QStringLiteral("#123456");
        // A position keyframe that the style must remove: the result is a fixed point, not an
        // animation.
        text.transform.position.keyframes.append(Keyframe<Point>{QUuid::createUuid(), 0.5, Point{0.2, 0.2}});
        text.transform.scale = AnimatedNumber{2};
        text.lane = 3;
        // Copied before the style is applied, then changed by hand in the fields a style may
        // touch. Whatever else differs afterwards, such as lane or scale, fails the comparison.
        TextOverlay expected = text;
        applyCaptionStyle(c.style, text);
        expected.fontName = QString::fromLatin1(c.font);
        expected.fontSize = c.size;
        expected.colorHex = QStringLiteral("#FFFFFF");
        expected.backgroundHex = c.background;
        expected.transform.position = AnimatedPoint(Point{0, -0.3});
        EXPECT_EQ(text, expected) << rawValue(c.style).toStdString();
    }
    // Stored style names are matched with their case.
    EXPECT_EQ(fromRawValue<CaptionStyle>(std::string_view("Boxed")), CaptionStyle::boxed);
    EXPECT_FALSE(fromRawValue<CaptionStyle>(std::string_view("boxed")).has_value());
}

TEST(CaptionEditsTest, CountAndOverlap)
{
    Project project;
    EXPECT_EQ(captionCount(project), 0);
    EXPECT_FALSE(hasOverlappingCaptions(project));
    TextOverlay title = caption("title", 0, 10);
    // Runs from 0 to 10 under both captions, and would count as an overlap if titles were checked.
    title.isCaption = false;
    // Listed out of order: the check follows start order.
    project.textOverlays = {title, caption("b", 1, 1), caption("a", 0, 1.005)};
    // "a" ends at 1.005 and "b" starts at 1. An overlap of 0.005 s is tolerated, while the 0.02 s
    // set below is reported.
    EXPECT_EQ(captionCount(project), 2);
    EXPECT_FALSE(hasOverlappingCaptions(project));
    project.textOverlays[2].timelineRange.duration = 1.02;
    EXPECT_TRUE(hasOverlappingCaptions(project));
}

TEST(CaptionEditsTest, FixRetimesOverlapsKeepingIdentityAndLook)
{
    Project project;
    TextOverlay first = caption("Hello there", 0, 1);
    first.lane = 1;
    first.colorHex = QStringLiteral("#FF0000");
    TextOverlay second = caption("general Kenobi", 0.5, 1);
    second.fontName = QStringLiteral("AvenirNext-Medium");
    // Listed in reverse; the repaired captions come back in start order, each with its own id and
    // look.
    project.textOverlays = {second, first};

    fixOverlappingCaptions(project, {CaptionFormat::LetterCase::upper, false}, TranscriptLanguage::english, 5);
    ASSERT_EQ(project.textOverlays.size(), 2);
    const TextOverlay& a = project.textOverlays[0];
    const TextOverlay& b = project.textOverlays[1];
    EXPECT_EQ(a.id, first.id);
    EXPECT_EQ(a.lane, 1);
    EXPECT_EQ(a.colorHex, "#FF0000");
    // The first caption ran to 1 and is cut back to 0.5, where the second starts. The second keeps
    // its full length.
    EXPECT_DOUBLE_EQ(a.timelineRange.duration, 0.5);
    EXPECT_EQ(a.text, "HELLO THERE");
    // Upper case goes into the shown text; the source keeps the spoken form, so another format can
    // be applied later.
    EXPECT_EQ(a.captionSource, "Hello there");
    EXPECT_EQ(b.id, second.id);
    EXPECT_EQ(b.fontName, "AvenirNext-Medium");
    EXPECT_DOUBLE_EQ(b.timelineRange.start, 0.5);
    EXPECT_DOUBLE_EQ(b.timelineRange.duration, 1);
    EXPECT_FALSE(hasOverlappingCaptions(project));
}

// "Oh," can reach only to 2.1, where the next caption starts. That 0.1 s is too short to read, and
// the three words together fit the limit of 5, so the two become one.
TEST(CaptionEditsTest, FixMergesATooShortCaptionIntoTheNextOne)
{
    Project project;
    TextOverlay title = caption("title", 0, 5);
    title.isCaption = false;
    TextOverlay shortOne = caption("Oh,", 2, 0.05);
    // The repair has to fall back on the shown text when there is no source.
    shortOne.captionSource.reset(); // a caption stored without its source
    TextOverlay next = caption("hi there", 2.1, 1);
    next.colorHex = QStringLiteral("#00FF00");
    TextOverlay later = caption("bye", 5, 1);
    project.textOverlays = {later, shortOne, title, next};

    fixOverlappingCaptions(project, {CaptionFormat::LetterCase::asSpoken, true}, TranscriptLanguage::english, 5);
    ASSERT_EQ(project.textOverlays.size(), 3);
    EXPECT_EQ(project.textOverlays[0], title);
    const TextOverlay& merged = project.textOverlays[1];
    // The merged caption carries the id and colour of the second one, but starts where the first
    // did: 2 to 3.1, hence 1.1 s.
    EXPECT_EQ(merged.id, next.id);
    EXPECT_EQ(merged.colorHex, "#00FF00");
    EXPECT_EQ(merged.captionSource, "Oh, hi there");
    // The second format field, true here, takes the comma out of the shown text and leaves it in
    // the source.
    EXPECT_EQ(merged.text, "Oh hi there");
    EXPECT_DOUBLE_EQ(merged.timelineRange.start, 2);
    EXPECT_NEAR(merged.timelineRange.duration, 1.1, 1e-9);
    EXPECT_EQ(project.textOverlays[2].id, later.id);

    // With a limit the two do not fit, nothing merges.
    Project tight;
    // One word plus two make three, over the limit of 2.
    tight.textOverlays = {shortOne, next};
    fixOverlappingCaptions(tight, {}, TranscriptLanguage::english, 2);
    EXPECT_EQ(tight.textOverlays.size(), 2);
}

} // namespace
} // namespace olvo
