#pragma once

#include <QString>

#include <compare>
#include <cstdint>

namespace olvo {

// A point or length on a media timeline: value / timescale seconds, exact.
// Besides finite numbers a time can be invalid (the default), indefinite
// (not known yet) or plus or minus infinity. Arithmetic and comparison are
// exact rational operations; two times of different timescales that name the
// same instant compare equal (1/2 == 300/600).
//
// Everything the editor's composition builder makes uses the timescale 600,
// which holds 24, 25, 30, 50 and 60 frames per second exactly.
class MediaTime {
public:
    enum class Rounding {
        nearest, // halves away from zero
        down,    // towards negative infinity
        up,      // towards positive infinity
        towardZero,
    };

    static constexpr int32_t defaultTimescale = 600;

    constexpr MediaTime() = default;
    // A finite time; a timescale of 0 or less gives an invalid time.
    constexpr MediaTime(int64_t value, int32_t timescale)
        : m_value(value)
        , m_timescale(timescale)
        , m_kind(timescale > 0 ? Kind::numeric : Kind::invalid)
    {
    }

    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static constexpr MediaTime invalid() { return MediaTime(); }
    static constexpr MediaTime indefinite() { return MediaTime(Kind::indefinite); }
    static constexpr MediaTime positiveInfinity() { return MediaTime(Kind::positiveInfinity); }
    static constexpr MediaTime negativeInfinity() { return MediaTime(Kind::negativeInfinity); }

    // Seconds rounded to the nearest tick of the timescale. Not-a-number gives
    // an invalid time, infinities give the infinite times; a value too large
    // for the timescale gives an infinite time of its sign.
    static MediaTime fromSeconds(double seconds, int32_t preferredTimescale = defaultTimescale);

    constexpr bool isValid() const { return m_kind != Kind::invalid; }
    constexpr bool isNumeric() const { return m_kind == Kind::numeric; }
    constexpr bool isIndefinite() const { return m_kind == Kind::indefinite; }
    constexpr bool isPositiveInfinity() const { return m_kind == Kind::positiveInfinity; }
    constexpr bool isNegativeInfinity() const { return m_kind == Kind::negativeInfinity; }

    // Meaningful only for numeric times (0 otherwise).
    constexpr int64_t value() const { return isNumeric() ? m_value : 0; }
    constexpr int32_t timescale() const { return isNumeric() ? m_timescale : 0; }

    // Not-a-number for invalid and indefinite times, +-infinity for those.
    double seconds() const;

    // The same instant at another timescale, rounded as asked. Non-numeric
    // times are returned unchanged; a timescale of 0 or less gives invalid.
    MediaTime convertScale(int32_t timescale, Rounding rounding = Rounding::nearest) const;

    // This time times num/den, kept at this timescale and rounded as asked.
    // A den of 0 gives an invalid time.
    MediaTime multipliedByRatio(int64_t num, int64_t den, Rounding rounding = Rounding::nearest) const;

    // Sum and difference are exact when the result fits at the least common
    // multiple of both timescales; otherwise the result is rounded to the
    // larger timescale. Invalid in, invalid out; indefinite wins over numbers
    // and infinities; +inf + -inf is invalid; an overflowing result is the
    // infinity of its sign.
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    MediaTime operator-() const;
    MediaTime& operator+=(const MediaTime& other) { return *this = *this + other; }
    MediaTime& operator-=(const MediaTime& other) { return *this = *this - other; }

    // Total order: -inf < numbers < +inf < indefinite < invalid.
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }

    static MediaTime minimum(const MediaTime& a, const MediaTime& b) { return b < a ? b : a; }
    static MediaTime maximum(const MediaTime& a, const MediaTime& b) { return a < b ? b : a; }

    // For diagnostics: "value/timescale" or a word for the special times.
    QString toString() const;

private:
    enum class Kind : uint8_t { invalid, numeric, indefinite, positiveInfinity, negativeInfinity };
    constexpr explicit MediaTime(Kind kind)
        : m_kind(kind)
    {
    }

    int64_t m_value = 0;
    int32_t m_timescale = 0;
    Kind m_kind = Kind::invalid;
};

} // namespace olvo
