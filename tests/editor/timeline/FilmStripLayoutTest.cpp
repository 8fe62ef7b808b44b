#include "editor/timeline/FilmStripLayout.h"

#include "document/DocumentBuilders.h"

#include <gtest/gtest.h>

#include <cmath>

namespace olvo {
namespace {

TEST(FilmStripLayoutTest, TilesCoverTheVisiblePartAndShowTheTimeUnderTheirCentre)
{
    VideoClip clip = test::makeClip("asset", 0, 10, 1);
    const QRectF rect(34, 58, 600, 52); // 10 s at zoom 60; tiles 39 wide
    const QList<FilmStripTile> tiles = filmStripTiles(clip, rect, QRectF(0, 0, 200, 300), 60);
    ASSERT_EQ(tiles.size(), 5); // x 34 … 200: tiles 0 to 4
    EXPECT_EQ(tiles[0].rect, QRectF(34, 58, 39, 52));
    EXPECT_DOUBLE_EQ(tiles[0].sourceTime, 19.5 / 60 + 1);
    EXPECT_EQ(tiles[0].key->bucket, 2);
    EXPECT_EQ(tiles[4].key->bucket, int64_t((4 * 39 + 19.5) / 60 * 2 + 2));

    // Scrolled: the first tile is the one under the visible left edge.
    const QList<FilmStripTile> later = filmStripTiles(clip, rect, QRectF(300, 0, 100, 300), 60);
    EXPECT_DOUBLE_EQ(later.first().rect.left(), 34 + 6 * 39);

    // A reversed clip starts with the end of its media.
    clip.isReversed = true;
    clip.speed = 2;
    const QList<FilmStripTile> reversed = filmStripTiles(clip, rect, QRectF(0, 0, 100, 300), 60);
    EXPECT_DOUBLE_EQ(reversed[0].sourceTime, (10 - 19.5 / 60) * 2 + 1);
}

TEST(FilmStripLayoutTest, UnusableNumbersGiveNoTilesOrNoKey)
{
    VideoClip clip = test::makeClip("asset", 0, 10);
    EXPECT_TRUE(filmStripTiles(clip, QRectF(34, 58, 600, 0), QRectF(0, 0, 800, 300), 60).isEmpty());
    EXPECT_TRUE(filmStripTiles(clip, QRectF(34, 58, 600, 52), QRectF(700, 0, 100, 300), 60).isEmpty());
    // Zoom 0: every tile's time is the clip's end, still a usable key.
    EXPECT_FALSE(filmStripTiles(clip, QRectF(34, 58, 600, 52), QRectF(0, 0, 100, 300), 0).isEmpty());
    clip.sourceStart = 1e300;
    const QList<FilmStripTile> far = filmStripTiles(clip, QRectF(34, 58, 600, 52), QRectF(0, 0, 100, 300), 60);
    ASSERT_FALSE(far.isEmpty());
    EXPECT_FALSE(far[0].key); // no bucket counts that far
    clip.sourceStart = std::nan("");
    EXPECT_FALSE(filmStripTiles(clip, QRectF(34, 58, 600, 52), QRectF(0, 0, 100, 300), 60)[0].key);
}

TEST(FilmStripLayoutTest, AspectFillCutsTheLongerSide)
{
    const QRectF tile(10, 20, 39, 52);
    // A wide picture keeps the tile's height and is cut at the sides.
    EXPECT_EQ(aspectFillRect(QSizeF(128, 72), tile), QRectF(10 + 19.5 - 128.0 / 72 * 26, 20, 128.0 / 72 * 52, 52));
    // A tall picture keeps the width and is cut at top and bottom.
    const QRectF tall = aspectFillRect(QSizeF(72, 256), tile);
    EXPECT_DOUBLE_EQ(tall.width(), 39);
    EXPECT_DOUBLE_EQ(tall.center().y(), tile.center().y());
    EXPECT_FALSE(aspectFillRect(QSizeF(0, 0), tile).isNull());
}

} // namespace
} // namespace olvo
