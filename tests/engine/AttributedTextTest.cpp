#include "engine/AttributedText.h"

#include "engine/FontTable.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace olvo {
namespace {

AttributedText twoLines()
{
    return {QStringLiteral("First\nSecond"), fontForName(QStringLiteral("Helvetica-Bold"), 30), QColor(Qt::white),
            Qt::AlignLeft};
}

// The first and last rows holding ink.
std::pair<int, int> inkRows(const QImage& image)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

TEST(AttributedTextTest, LinesStartAtTheRectanglesTopAndStayUprightAndInside)
{
    const AttributedText text = twoLines();
    const QSizeF size = suggestedTextSize(text, 400);
    ASSERT_GT(size.height(), 60); // two lines of a 30-pixel font

    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(3, 4);
    painter.setClipRect(QRect(0, 0, 280, 180));
    const QTransform before = painter.transform();
    const QRegion clipBefore = painter.clipRegion();
    drawAttributedText(text, QRectF(10, 20, 250, size.height()), painter);
    EXPECT_EQ(painter.transform(), before);
    EXPECT_EQ(painter.clipRegion(), clipBefore);
    painter.end();

    const auto [first, last] = inkRows(image);
    EXPECT_GE(first, 24);     // not above the rectangle
    EXPECT_LE(first, 24 + 12); // the first line's capitals near its top
    EXPECT_LE(last, 24 + int(size.height()));
    EXPECT_GT(last, 24 + int(size.height() / 2)); // the second line is drawn too
}

TEST(AttributedTextTest, LinesThatDoNotFitAreLeftOut)
{
    const AttributedText text = twoLines();
    const QSizeF size = suggestedTextSize(text, 400);
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawAttributedText(text, QRectF(0, 0, 250, size.height() * 0.75), painter);
    painter.end();
    EXPECT_LT(inkRows(image).second, int(size.height() / 2) + 2);
}

TEST(AttributedTextTest, AnEmptyTextTakesNoRoom)
{
    AttributedText text = twoLines();
    text.text.clear();
    EXPECT_EQ(suggestedTextSize(text, 400), QSizeF(0, 0));
}

} // namespace
} // namespace olvo
