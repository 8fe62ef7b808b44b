#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QTextStream>

#include <gtest/gtest.h>

namespace olvo {
namespace {

QStringList tableSymbols()
{
    QStringList names;
    QFile file(QStringLiteral(":/icons/symbols.tsv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            names << line.section(QLatin1Char('\t'), 0, 0);
    }
    return names;
}

// The share of pixels that carry some coverage, and whether every covered
// pixel has the tint's colour.
struct Coverage {
    int covered = 0;
    bool allTinted = true;
};

Coverage coverage(const QPixmap& pixmap, const QColor& tint)
{
    Coverage result;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200)
                continue;
            ++result.covered;
            if (std::abs(pixel.red() - tint.red()) > 2 || std::abs(pixel.green() - tint.green()) > 2
                || std::abs(pixel.blue() - tint.blue()) > 2)
                result.allTinted = false;
        }
    return result;
}

// Every line of the table names a file that is compiled in and draws a glyph
// in the requested colour, so a mistyped line shows up here rather than as a
// blank button.
TEST(SymbolIconsTest, EverySymbolOfTheTableDrawsAGlyphInItsTint)
{
    const QStringList names = tableSymbols();
    ASSERT_FALSE(names.isEmpty());
    const QColor tint(255, 128, 0);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(hasSymbol(name));
        const QPixmap pixmap = symbolPixmap(name, 32, tint);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(32, 32));
        const Coverage drawn = coverage(pixmap, tint);
        EXPECT_GT(drawn.covered, 8);
        EXPECT_TRUE(drawn.allTinted);
        EXPECT_FALSE(symbolIcon(name, tint).pixmap(24, 24).isNull());
    }
}

// The microphone level paints "mic.fill" over "mic" from the bottom up: the
// plain glyph must be an outline, or the level never shows.
TEST(SymbolIconsTest, TheFilledMicrophoneCoversTheInsideOfThePlainOne)
{
    const QColor tint(255, 128, 0);
    const QImage plain = symbolPixmap(QStringLiteral("mic"), 32, tint).toImage();
    const QImage filled = symbolPixmap(QStringLiteral("mic.fill"), 32, tint).toImage();
    // The middle of the capsule (x 8 of 16, y 5 of 16).
    EXPECT_LT(plain.pixelColor(16, 10).alpha(), 60);
    EXPECT_GT(filled.pixelColor(16, 10).alpha(), 200);
    EXPECT_GT(coverage(symbolPixmap(QStringLiteral("mic.fill"), 32, tint), tint).covered,
              coverage(symbolPixmap(QStringLiteral("mic"), 32, tint), tint).covered + 40);
}

TEST(SymbolIconsTest, UnknownNamesAndBadSizesGiveNothing)
{
    EXPECT_FALSE(hasSymbol(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(symbolIcon(QStringLiteral("no.such.symbol"), Qt::white).isNull());
    EXPECT_TRUE(symbolPixmap(QStringLiteral("no.such.symbol"), 16, Qt::white).isNull());
    EXPECT_TRUE(symbolPixmap(QStringLiteral("play.fill"), 0, Qt::white).isNull());
    EXPECT_TRUE(symbolPixmap(QStringLiteral("play.fill"), 16, Qt::white, 0.0).isNull());
}

TEST(SymbolIconsTest, HighDensityPixmapsKeepTheirLogicalSize)
{
    const QPixmap pixmap = symbolPixmap(QStringLiteral("play.fill"), 20, Qt::white, 2.0);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(40, 40));
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
}

TEST(StudioStyleTest, TheApplicationGetsTheDarkPaletteAndFont)
{
    applyStudioStyle(*qApp);
    const QPalette palette = QApplication::palette();
    EXPECT_LT(palette.color(QPalette::Window).lightness(), 60);
    EXPECT_GT(palette.color(QPalette::WindowText).lightness(), 200);
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(studioFont(0).pixelSize(), 1);
    EXPECT_EQ(studioMonospacedDigitFont(11, QFont::Bold).weight(), QFont::Bold);
}

} // namespace
} // namespace olvo
