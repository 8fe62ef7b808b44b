// The platform tiles: brand tints, active and dimmed looks, logos drawn.
#include "live/docks/PlatformIcon.h"
#include "support/Screenshot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace olvo {
namespace {

using P = StreamDestination::Platform;

QImage tile(P platform, bool active, int size = 64)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintPlatformIcon(painter, QRectF(0, 0, size, size), platform, active);
    return image;
}

TEST(PlatformIconTest, InactiveTilesAreDimmed)
{
    for (P platform : {P::twitch, P::youtube, P::facebook, P::kick}) {
        SCOPED_TRACE(int(platform));
        EXPECT_FALSE(platformLogoPath(platform).isEmpty());
        const QImage active = tile(platform, true), inactive = tile(platform, false);
        // A corner of the fill, clear of the glyph and the edge: 18 % and 8 %.
        EXPECT_NEAR(qAlpha(active.pixel(20, 8)), 0.18 * 255, 2);
        EXPECT_NEAR(qAlpha(inactive.pixel(20, 8)), 0.08 * 255, 2);
        // The logo's ink covers the middle of the tile: more of it at full tint.
        int activeInk = 0, inactiveInk = 0;
        for (int y = 18; y < 46; ++y)
            for (int x = 18; x < 46; ++x) {
                activeInk += qAlpha(active.pixel(x, y));
                inactiveInk += qAlpha(inactive.pixel(x, y));
            }
        EXPECT_GT(activeInk, inactiveInk * 1.3);
    }
    EXPECT_EQ(platformTint(P::twitch), QColor(0x91, 0x46, 0xFF));
    EXPECT_TRUE(platformLogoPath(P::custom).isEmpty());

    QImage sheet(5 * 72, 2 * 72, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x1c, 0x1c, 0x1e));
    QPainter painter(&sheet);
    int column = 0;
    for (P platform : {P::twitch, P::youtube, P::facebook, P::kick, P::custom}) {
        paintPlatformIcon(painter, QRectF(column * 72 + 4, 4, 64, 64), platform, true);
        paintPlatformIcon(painter, QRectF(column * 72 + 4, 76, 64, 64), platform, false);
        ++column;
    }
    painter.end();
    sheet.save(QStringLiteral(OLVO_SCREENSHOT_DIR) + "/live-platform-icons.png");
}

} // namespace
} // namespace olvo
