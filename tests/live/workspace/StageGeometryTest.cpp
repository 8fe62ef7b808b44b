// The sizes of the live stage's previews.
#include "live/workspace/StageGeometry.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(StageGeometry, TheSinglePreviewFitsTheAreaLessItsMargins)
{
    struct Case {
        const char* what;
        double width, height;
        LiveFormat format;
        double w, h;
    };
    const Case cases[] = {
        // Wide area: as high as H − 20.
        {"wide", 2028, 520, LiveFormat::horizontal, 500 * 16.0 / 9.0, 500},
        {"wide vertical", 1000, 420, LiveFormat::vertical, 400 * 9.0 / 16.0, 400},
        // High area: as wide as W − 28.
        {"high", 348, 2000, LiveFormat::horizontal, 320, 180},
        {"high vertical", 118, 2000, LiveFormat::vertical, 90, 160},
        // Too small for the margins: each side taken as 1 first.
        {"tiny", 20, 10, LiveFormat::horizontal, 1, 0.5625},
        {"tiny vertical", 28, 20, LiveFormat::vertical, 0.5625, 1},
        {"negative", -5, -5, LiveFormat::horizontal, 1, 0.5625},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QSizeF size = stage::singlePreviewSize(c.width, c.height, c.format);
        EXPECT_NEAR(size.width(), c.w, 1e-9);
        EXPECT_NEAR(size.height(), c.h, 1e-9);
    }
}

TEST(StageGeometry, BothPreviewsShareOneHeightAndFitSideBySide)
{
    struct Case {
        const char* what;
        double width, height, h;
    };
    const double sum = 16.0 / 9.0 + 9.0 / 16.0; // 2.3402777…
    const Case cases[] = {
        {"width bound", 1000, 900, 950 / sum},
        {"height bound", 3000, 442, 400},
        {"tiny", 10, 10, 1 / sum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double h = stage::dualPreviewHeight(c.width, c.height);
        EXPECT_NEAR(h, c.h, 1e-9);
        EXPECT_GE(h, std::min(1 / sum, 1.0) - 1e-12);
        // The two previews and the gap between them stay inside W − 28
        // whenever the area has room for the margins.
        if (c.width > 50)
            EXPECT_LE(h * 16 / 9 + stage::dualSpacing + h * 9 / 16, c.width - 28 + 1e-9);
        if (c.height > 42)
            EXPECT_LE(stage::labelHeight + stage::labelSpacing + h, c.height - 20 + 1e-9);
    }
}

} // namespace
} // namespace olvo
