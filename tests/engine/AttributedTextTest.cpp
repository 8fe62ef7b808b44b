#include "engine/AttributedText.h"

#include "engine/FontTable.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <random>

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


// The text drawn by one QTextLayout of the whole text, each line placed below
// the one before: what the layout of a text must look like, however it is
// made.
QImage drawnInOneLayout(const AttributedText& text, QSize size)
{
    QString body = text.text;
    body.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(body, text.font);
    QTextOption option(text.alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(size.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(text.color);
    for (int i = 0; i < layout.lineCount(); ++i)
        layout.lineAt(i).draw(&painter, QPointF(0, 0));
    return image;
}

QString randomWords(int length, int longestWord, std::mt19937& random)
{
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    std::uniform_int_distribution<int> wordLength(1, longestWord);
    std::uniform_int_distribution<int> letter(0, int(letters.size()) - 1);
    QString words;
    while (words.size() < length) {
        for (int n = wordLength(random); n > 0; --n)
            words += letters[letter(random)];
        words += random() % 7 == 0 ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    words.truncate(length);
    return words;
}

// Long texts are laid out in pieces; the lines must be exactly those of one
// layout of the whole text, wherever a piece ends. (The texts stay below
// 4,096 characters, where one layout would split the text into runs of its
// own and measure a cluster across the split differently.)
TEST(AttributedTextTest, LongTextsBreakIntoTheLinesOfOneLayout)
{
    std::mt19937 random(19);
    const QString arabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ");
    struct Case {
        const char* name;
        QString text;
        int width;
        Qt::Alignment alignment;
    };
    const Case cases[] = {
        {"words", randomWords(4000, 12, random), 300, Qt::AlignHCenter},
        {"words longer than a line", randomWords(4000, 90, random), 260, Qt::AlignLeft},
        {"one run without a break", QString(4000, QLatin1Char('m')), 310, Qt::AlignRight},
        {"short lines", QStringLiteral("ab\n").repeated(1300), 300, Qt::AlignHCenter},
        {"emoji", QStringLiteral("\U0001F600\U0001F44D\U0001F3FD x ").repeated(400), 280, Qt::AlignLeft},
        {"right to left", arabic.repeated(250), 300, Qt::AlignLeft},
        {"mixed directions", (QStringLiteral("word ") + arabic).repeated(200), 290, Qt::AlignHCenter},
        {"spaces", QStringLiteral("a") + QString(3000, QLatin1Char(' ')) + QStringLiteral("b c"), 300, Qt::AlignLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttributedText text{c.text, fontForName(QStringLiteral("Helvetica-Bold"), 18), QColor(Qt::white),
                                  c.alignment};
        const QSizeF size = suggestedTextSize(text, c.width);
        const QImage expected = drawnInOneLayout(text, QSize(c.width, int(std::ceil(size.height())) + 40));
        const auto [first, last] = inkRows(expected);
        ASSERT_GE(first, 0);
        EXPECT_LE(last, int(std::ceil(size.height()))) << "the reported height holds every line";

        QImage drawn(expected.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        drawAttributedText(text, QRectF(0, 0, c.width, drawn.height()), painter);
        painter.end();
        EXPECT_TRUE(drawn == expected);
    }
}

} // namespace
} // namespace olvo
