#pragma once

namespace olvo {

// A box on the canvas of a live format, in fractions of the canvas: (0, 0) is
// its top-left corner, (1, 1) its bottom-right one, y downwards. Compared
// number by number, without tolerance.
struct LiveBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const LiveBox&) const = default;

    static constexpr LiveBox fullCanvas() { return {0, 0, 1, 1}; }

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
};

} // namespace olvo
