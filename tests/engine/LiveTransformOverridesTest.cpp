/*
 * Checks a table that holds position, scale and rotation overrides under an item's id, each getter
 * taking the default it returns when that value is not set. The first three tests fill or query a
 * table of their own, so nothing carries over between them; the last only compares the address
 * that two calls of shared() return.
 */
#include "engine/LiveTransformOverrides.h"

#include <gtest/gtest.h>

#include <thread>

namespace olvo {
namespace {

TEST(LiveTransformOverridesTest, ItemsWithoutAnEntryReadBackTheirDefaults)
{
    LiveTransformOverrides overrides;
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(overrides.position(id, Point{0.1, -0.2}), (Point{0.1, -0.2}));
    EXPECT_EQ(overrides.scale(id, 1.5), 1.5);
    EXPECT_EQ(overrides.rotation(id, 0.3), 0.3);
}

TEST(LiveTransformOverridesTest, AnEntryOverridesOnlyTheValuesSetAndKeepsTheLast)
{
    LiveTransformOverrides overrides;
    const QUuid id = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    overrides.setScale(2, id);
    EXPECT_EQ(overrides.scale(id, 1), 2);
    // Only the scale is set so far, so position and rotation still come back as the defaults
    // passed in.
    EXPECT_EQ(overrides.position(id, Point{0.25, 0}), (Point{0.25, 0}));
    EXPECT_EQ(overrides.rotation(id, 0.5), 0.5);
    EXPECT_EQ(overrides.scale(other, 1), 1);

    overrides.setScale(3, id);
    overrides.setPosition({0.1, 0.2}, id);
    overrides.setRotation(-1, id);
    EXPECT_EQ(overrides.scale(id, 1), 3);
    EXPECT_EQ(overrides.position(id, Point{}), (Point{0.1, 0.2}));
    EXPECT_EQ(overrides.rotation(id, 0), -1);

    overrides.removeAll();
    EXPECT_EQ(overrides.scale(id, 1), 1);
    EXPECT_EQ(overrides.position(id, Point{0.4, 0.4}), (Point{0.4, 0.4}));
    EXPECT_EQ(overrides.rotation(id, 0), 0);
}

TEST(LiveTransformOverridesTest, WritersAndReadersMayRunAtOnce)
{
    LiveTransformOverrides overrides;
    const QUuid id = QUuid::createUuid();
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            overrides.setPosition({double(i), double(i)}, id);
            if (i % 1000 == 0)
                overrides.removeAll();
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // The writer stores equal coordinates and the default is (-1, -1), so a read just after
        // removeAll passes too; only a mix of two writes gives x and y that differ.
        const Point p = overrides.position(id, Point{-1, -1});
        ASSERT_EQ(p.x, p.y); // never half written
    }
    writer.join();
}

TEST(LiveTransformOverridesTest, SharedIsOneTable)
{
    EXPECT_EQ(&LiveTransformOverrides::shared(), &LiveTransformOverrides::shared());
}

} // namespace
} // namespace olvo
