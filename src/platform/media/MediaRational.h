#pragma once

// Exact rational arithmetic on 128-bit integers for the media layer's time
// mapping. Internal to platform/media: the public types are MediaTime and
// MediaTimeRange.

#include "platform/media/MediaTime.h"

#include <cstdint>

namespace olvo::media_detail {

using Int128 = __int128;

inline Int128 gcd128(Int128 a, Int128 b)
{
    if (a < 0)
        a = -a;
    if (b < 0)
        b = -b;
    while (b != 0) {
        const Int128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Division rounding towards negative infinity (C++ truncates towards zero).
inline Int128 floorDiv(Int128 num, Int128 den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    Int128 q = num / den;
    if ((num % den != 0) && (num < 0))
        --q;
    return q;
}

// Division rounding to the nearest integer, halves away from zero.
inline Int128 roundDiv(Int128 num, Int128 den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    if (num >= 0)
        return (2 * num + den) / (2 * den);
    return -((-2 * num + den) / (2 * den));
}

// A fraction num/den with den > 0, kept reduced so that chains of operations
// stay far from overflow for any media time of realistic size.
struct Fraction {
    Int128 num = 0;
    Int128 den = 1;

    static Fraction make(Int128 n, Int128 d)
    {
        if (d < 0) {
            n = -n;
            d = -d;
        }
        const Int128 g = gcd128(n, d);
        if (g > 1) {
            n /= g;
            d /= g;
        }
        return {n, d};
    }

    friend Fraction operator+(const Fraction& a, const Fraction& b)
    {
        return make(a.num * b.den + b.num * a.den, a.den * b.den);
    }
    friend Fraction operator-(const Fraction& a, const Fraction& b)
    {
        return make(a.num * b.den - b.num * a.den, a.den * b.den);
    }
    friend Fraction operator*(const Fraction& a, const Fraction& b)
    {
        const Fraction x = make(a.num, b.den);
        const Fraction y = make(b.num, a.den);
        return make(x.num * y.num, x.den * y.den);
    }
    friend Fraction operator/(const Fraction& a, const Fraction& b)
    {
        return a * make(b.den, b.num);
    }
    friend bool operator<(const Fraction& a, const Fraction& b) { return a.num * b.den < b.num * a.den; }
    friend bool operator<=(const Fraction& a, const Fraction& b) { return a.num * b.den <= b.num * a.den; }
    friend bool operator==(const Fraction& a, const Fraction& b) { return a.num == b.num && a.den == b.den; }

    // The value in units of 1/scale, rounded down.
    int64_t floorIn(int64_t scale) const { return int64_t(floorDiv(num * scale, den)); }
    // The value in units of num/den of a time base, rounded down.
    int64_t floorInBase(int64_t baseNum, int64_t baseDen) const
    {
        return int64_t(floorDiv(num * baseDen, den * baseNum));
    }
    double toDouble() const { return double(num) / double(den); }
};

// A media time as an exact fraction of seconds.
inline Fraction fractionOf(const MediaTime& t)
{
    return Fraction::make(t.value(), t.timescale());
}

} // namespace olvo::media_detail
