// The SVG path data reader that draws the platform logos.
#include "live/docks/SvgPath.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

// The path's elements as (type, x, y), rounded to 1e-6.
std::vector<std::tuple<int, double, double>> elements(const QPainterPath& path)
{
    std::vector<std::tuple<int, double, double>> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        out.emplace_back(int(e.type), std::round(e.x * 1e6) / 1e6, std::round(e.y * 1e6) / 1e6);
    }
    return out;
}

constexpr int Move = QPainterPath::MoveToElement;
constexpr int Line = QPainterPath::LineToElement;

TEST(SvgPathTest, ReadsNumbersAsSvgWritesThem)
{
    struct Case {
        const char* data;
        std::vector<double> numbers;
    };
    const Case cases[] = {
        {"1-2", {1, -2}},   {"0.5.5", {0.5, 0.5}}, {".5.5", {0.5, 0.5}}, {"  ,1e2,+3", {100, 3}},
        {"1e", {}},         {"-.", {}},            {"e5", {}},           {"2E-1x", {0.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const QByteArray data(c.data);
        qsizetype cursor = 0;
        std::vector<double> read;
        while (const auto n = readSVGNumber(data, cursor))
            read.push_back(*n);
        EXPECT_EQ(read, c.numbers);
    }
}

TEST(SvgPathTest, ParsesCommandsAndStopsAtWhatItCannotRead)
{
    using E = std::vector<std::tuple<int, double, double>>;
    struct Case {
        const char* data;
        E expected;
    };
    const Case cases[] = {
        {"", {}},
        {" , \t", {}},
        {"1 2", {}},
        {"M 1 2 3 4", {{Move, 1, 2}, {Line, 3, 4}}},
        {"m1 1 2 2", {{Move, 1, 1}, {Line, 3, 3}}},
        {"M1-2", {{Move, 1, -2}}},
        {"M0 0H5V6h-1v-1", {{Move, 0, 0}, {Line, 5, 0}, {Line, 5, 6}, {Line, 4, 6}, {Line, 4, 5}}},
        {"M0 0L1 1Z 5 5", {{Move, 0, 0}, {Line, 1, 1}, {Line, 0, 0}}},
        {"M0 0L1 1X2 2", {{Move, 0, 0}, {Line, 1, 1}}},
        {"M0 0L1", {{Move, 0, 0}}},
        {"M0 0a0 1 0 0 1 4 4", {{Move, 0, 0}, {Line, 4, 4}}},
        // Ending at its start: a straight line of no length (which a Qt
        // path does not keep), and no curve.
        {"M2 2A3 3 0 0 1 2 2", {{Move, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(elements(parseSVGPath(c.data)), c.expected);
    }
}

TEST(SvgPathTest, ArcsAndReflectedControls)
{
    // Flags without separators: the arc ends at (1, 1).
    const QPainterPath arc = parseSVGPath("M0 0a1 1 0 011 1");
    EXPECT_EQ(arc.currentPosition(), QPointF(1, 1));
    EXPECT_GT(arc.elementCount(), 2);

    // Radii too small for the end points grow to a half ellipse: from (0,0)
    // to (10,0) the curve passes 5 below or above the chord.
    const QRectF half = parseSVGPath("M0 0A1 1 0 0 1 10 0").boundingRect();
    EXPECT_NEAR(half.height(), 5, 0.05);
    EXPECT_NEAR(half.width(), 10, 1e-6);

    // S after a line uses the current point as first control.
    const QPainterPath s = parseSVGPath("M0 0L1 0S3 3 4 0");
    ASSERT_EQ(s.elementCount(), 5);
    EXPECT_EQ(QPointF(s.elementAt(2)), QPointF(1, 0));
    // S after C reflects the second control.
    const QPainterPath cs = parseSVGPath("M0 0C0 1 1 1 2 0S4 -1 4 0");
    EXPECT_EQ(QPointF(cs.elementAt(4)), QPointF(3, -1));
    // T after a non-quadratic uses the current point as control: a straight
    // quadratic (Qt stores it as a cubic with both controls on the chord).
    const QPainterPath t = parseSVGPath("M0 0L2 0T4 0");
    EXPECT_NEAR(t.boundingRect().height(), 0, 1e-9);
}

TEST(SvgPathTest, ShapeFitsTheViewBoxCentred)
{
    const QPainterPath p = svgShapePath("M0 0L24 24", 24, QRectF(0, 0, 100, 50));
    EXPECT_EQ(QPointF(p.elementAt(0)), QPointF(25, 0));
    EXPECT_EQ(QPointF(p.elementAt(1)), QPointF(75, 50));
    // Cached: the same text gives the same path.
    EXPECT_EQ(cachedSVGPath("M0 0L24 24"), parseSVGPath("M0 0L24 24"));
}

} // namespace
} // namespace olvo
