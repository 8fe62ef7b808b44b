#pragma once

namespace olvo {

// A point of the document (x, y). Compared exactly: no tolerance, and a NaN
// component is never equal.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A size of the document (width, height), compared exactly.
struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The per-component linear interpolation a + (b − a) × f of every animated
// value kind; f is not clamped.
inline double interpolate(double a, double b, double f)
{
    return a + (b - a) * f;
}

inline Point interpolate(const Point& a, const Point& b, double f)
{
    return {interpolate(a.x, b.x, f), interpolate(a.y, b.y, f)};
}

inline Size interpolate(const Size& a, const Size& b, double f)
{
    return {interpolate(a.width, b.width, f), interpolate(a.height, b.height, f)};
}

} // namespace olvo
