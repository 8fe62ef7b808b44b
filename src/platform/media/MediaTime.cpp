/*
 * Does the arithmetic, comparison and rounding of media times and ranges. A sum or difference
 * first settles non-numeric operands in specialSum, and goes on to numericSum only when both are
 * numbers. Products are formed in 128 bits and return through clampedTime, which turns an overflow
 * into an infinity instead of wrapping. A range stores a start and a duration, so its end is
 * computed with that same arithmetic on each use.
 */
#include "platform/media/MediaTime.h"
#include "platform/media/MediaRational.h"
#include "platform/media/MediaTimeRange.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace olvo {

using media_detail::Int128;

namespace {

// Held as Int128 so that clampedTime compares at full width, before anything is narrowed.
constexpr Int128 kInt64Max = std::numeric_limits<int64_t>::max();
constexpr Int128 kInt64Min = std::numeric_limits<int64_t>::min();

// Needs a den other than 0; the callers see to that. For -5/2, nearest and down give -3, up and
// towardZero give -2; for 5/2, nearest and up give 3, down and towardZero give 2.
Int128 divide(Int128 num, Int128 den, MediaTime::Rounding rounding)
{
    using media_detail::floorDiv;
    switch (rounding) {
    case MediaTime::Rounding::nearest:
        return media_detail::roundDiv(num, den);
    case MediaTime::Rounding::down:
        return floorDiv(num, den);
    case MediaTime::Rounding::up:
        return -floorDiv(-num, den);
    case MediaTime::Rounding::towardZero:
        if (den < 0) {
            num = -num;
            den = -den;
        }
        return num / den;
    }
    return 0;
}

// A numeric result, or the infinity of its sign when the value overflows.
MediaTime clampedTime(Int128 value, int32_t timescale)
{
    if (value > kInt64Max)
        return MediaTime::positiveInfinity();
    if (value < kInt64Min)
        return MediaTime::negativeInfinity();
    return MediaTime(int64_t(value), timescale);
}

// The place of each kind in the total order. Only rank 1, the numbers, needs a further comparison
// by value.
int rank(const MediaTime& t)
{
    if (t.isNegativeInfinity())
        return 0;
    if (t.isNumeric())
        return 1;
    if (t.isPositiveInfinity())
        return 2;
    if (t.isIndefinite())
        return 3;
    return 4;
}

// The non-numeric result of a + sign*b, or nothing when both are numeric.
bool specialSum(const MediaTime& a, const MediaTime& b, int sign, MediaTime& out)
{
    // Tested before indefinite, so invalid wins when the two meet.
    if (!a.isValid() || !b.isValid()) {
        out = MediaTime::invalid();
        return true;
    }
    if (a.isIndefinite() || b.isIndefinite()) {
        out = MediaTime::indefinite();
        return true;
    }
    const int ai = a.isPositiveInfinity() ? 1 : a.isNegativeInfinity() ? -1 : 0;
    int bi = b.isPositiveInfinity() ? 1 : b.isNegativeInfinity() ? -1 : 0;
    // Subtracting an infinity counts as adding the opposite one: +inf - +inf arrives below as 1
    // and -1, a conflict, and gives invalid.
    bi *= sign;
    if (ai == 0 && bi == 0)
        return false;
    if (ai != 0 && bi != 0 && ai != bi) {
        out = MediaTime::invalid();
        return true;
    }
    // At least one side is infinite here and two infinities agree, so either sign decides.
    out = (ai > 0 || bi > 0) ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    return true;
}

// Both operands must be numeric, which specialSum has established. 1/24 + 1/25 meets at the least
// common multiple 600: 25/600 + 24/600 = 49/600.
MediaTime numericSum(const MediaTime& a, const MediaTime& b, int sign)
{
    const int64_t ta = a.timescale();
    const int64_t tb = b.timescale();
    // Widened before the sign is applied, since the smallest int64_t has no 64-bit negative.
    const Int128 bv = Int128(b.value()) * sign;
    if (ta == tb)
        return clampedTime(Int128(a.value()) + bv, a.timescale());
    const int64_t common = std::lcm(ta, tb);
    if (common <= std::numeric_limits<int32_t>::max()) {
        const Int128 v = Int128(a.value()) * (common / ta) + bv * (common / tb);
        return clampedTime(v, int32_t(common));
    }
    // Too fine to be exact: round to the larger timescale.
    const int64_t scale = std::max(ta, tb);
    // Each product stays within 94 bits, their sum within 95 and the sum times scale within 126,
    // so even extreme operands fit in an Int128.
    const Int128 num = Int128(a.value()) * tb + bv * ta;
    const Int128 v = divide(num * scale, Int128(ta) * tb, MediaTime::Rounding::nearest);
    return clampedTime(v, int32_t(scale));
}

} // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t preferredTimescale)
{
    if (std::isnan(seconds) || preferredTimescale <= 0)
        return invalid();
    if (std::isinf(seconds))
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    // 0.5 s at 600 becomes tick 300.
    const long double v = std::round(static_cast<long double>(seconds) * preferredTimescale);
    // The limit lies a little below 2^63 (about 9.22e18), so the cast to int64_t below stays in
    // range.
    if (v >= 9.2e18L)
        return positiveInfinity();
    if (v <= -9.2e18L)
        return negativeInfinity();
    return MediaTime(int64_t(v), preferredTimescale);
}

double MediaTime::seconds() const
{
    switch (m_kind) {
    case Kind::numeric:
        return double(static_cast<long double>(m_value) / m_timescale);
    case Kind::positiveInfinity:
        return std::numeric_limits<double>::infinity();
    case Kind::negativeInfinity:
        return -std::numeric_limits<double>::infinity();
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

MediaTime MediaTime::convertScale(int32_t timescale, Rounding rounding) const
{
    if (timescale <= 0)
        return invalid();
    if (!isNumeric())
        return *this;
    if (timescale == m_timescale)
        return *this;
    // 1/24 at timescale 25 is 25/24 ticks: nearest and down give 1/25, up gives 2/25.
    return clampedTime(divide(Int128(m_value) * timescale, m_timescale, rounding), timescale);
}

MediaTime MediaTime::multipliedByRatio(int64_t num, int64_t den, Rounding rounding) const
{
    if (den == 0 || !isValid())
        return invalid();
    if (!isNumeric()) {
        if (isIndefinite())
            return *this;
        // Infinity times zero has no meaningful value.
        if (num == 0)
            return invalid();
        // The sign flips when the ratio is negative: -inf times 1/-2 is +inf.
        const bool positive = isPositiveInfinity() == ((num > 0) == (den > 0));
        return positive ? positiveInfinity() : negativeInfinity();
    }
    return clampedTime(divide(Int128(m_value) * num, den, rounding), m_timescale);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b)
{
    MediaTime special;
    if (specialSum(a, b, 1, special))
        return special;
    return numericSum(a, b, 1);
}

MediaTime operator-(const MediaTime& a, const MediaTime& b)
{
    MediaTime special;
    if (specialSum(a, b, -1, special))
        return special;
    return numericSum(a, b, -1);
}

MediaTime MediaTime::operator-() const
{
    if (isPositiveInfinity())
        return negativeInfinity();
    if (isNegativeInfinity())
        return positiveInfinity();
    if (!isNumeric())
        return *this;
    // Negating the smallest int64_t exceeds the 64-bit range, so it becomes positive infinity.
    return clampedTime(-Int128(m_value), m_timescale);
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b)
{
    const int ra = rank(a);
    const int rb = rank(b);
    // Two times of the same non-numeric kind are equal, even two invalid ones, unlike not-a-number
    // in floating point.
    if (ra != rb || ra != 1)
        return ra <=> rb;
    // Cross-multiplying avoids division; numeric timescales are positive, so the order is kept.
    // For 1/2 and 300/600 both products are 600.
    const Int128 lhs = Int128(a.value()) * b.timescale();
    const Int128 rhs = Int128(b.value()) * a.timescale();
    if (lhs < rhs)
        return std::strong_ordering::less;
    if (lhs > rhs)
        return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

QString MediaTime::toString() const
{
    switch (m_kind) {
    case Kind::numeric:
        return QStringLiteral("%1/%2").arg(m_value).arg(m_timescale);
    case Kind::indefinite:
        return QStringLiteral("indefinite");
    case Kind::positiveInfinity:
        return QStringLiteral("+infinity");
    case Kind::negativeInfinity:
        return QStringLiteral("-infinity");
    case Kind::invalid:
        break;
    }
    return QStringLiteral("invalid");
}

// MediaTimeRange

MediaTimeRange MediaTimeRange::fromStartEnd(const MediaTime& start, const MediaTime& end)
{
    // An end before the start gives a negative duration, which isValid() rejects.
    return {start, end - start};
}

MediaTimeRange MediaTimeRange::fromSeconds(double start, double duration, int32_t preferredTimescale)
{
    return {MediaTime::fromSeconds(start, preferredTimescale), MediaTime::fromSeconds(duration, preferredTimescale)};
}

bool MediaTimeRange::isValid() const
{
    return start.isNumeric() && duration.isNumeric() && duration.value() >= 0;
}

bool MediaTimeRange::isEmpty() const
{
    return isValid() && duration.value() == 0;
}

bool MediaTimeRange::containsTime(const MediaTime& time) const
{
    // With the end excluded, a time on the border of two adjoining ranges belongs to the later one
    // only.
    return isValid() && time.isNumeric() && start <= time && time < end();
}

bool MediaTimeRange::containsRange(const MediaTimeRange& other) const
{
    return isValid() && other.isValid() && start <= other.start && other.end() <= end();
}

MediaTimeRange MediaTimeRange::intersection(const MediaTimeRange& other) const
{
    if (!isValid() || !other.isValid())
        return {};
    const MediaTime s = MediaTime::maximum(start, other.start);
    const MediaTime e = MediaTime::minimum(end(), other.end());
    // Touching ranges end up here too: at one timescale, [0 + 10] and [10 + 5] give [10 + 0],
    // while [0 + 10] and [6 + 10] go on to give [6 + 4].
    if (e <= s)
        return {s, MediaTime(0, s.timescale())};
    return fromStartEnd(s, e);
}

QString MediaTimeRange::toString() const
{
    return QStringLiteral("[%1 + %2]").arg(start.toString(), duration.toString());
}

} // namespace olvo
