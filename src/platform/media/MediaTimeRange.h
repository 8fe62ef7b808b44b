#pragma once

#include "platform/media/MediaTime.h"

namespace olvo {

// A span of a media timeline: [start, start + duration).
struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    constexpr MediaTimeRange() = default;
    constexpr MediaTimeRange(MediaTime s, MediaTime d)
        : start(s)
        , duration(d)
    {
    }

    static MediaTimeRange fromStartEnd(const MediaTime& start, const MediaTime& end);
    // Both made from seconds at the same timescale (600 unless told).
    static MediaTimeRange fromSeconds(double start, double duration,
        int32_t preferredTimescale = MediaTime::defaultTimescale);

    MediaTime end() const { return start + duration; }
    // Start and duration numeric, duration not negative.
    bool isValid() const;
    // Valid and zero long.
    bool isEmpty() const;
    // start <= time < end.
    bool containsTime(const MediaTime& time) const;
    // other lies inside this range (an empty range at this range's end counts as inside).
    bool containsRange(const MediaTimeRange& other) const;
    // The common part; an empty range at the later start when the two do not
    // overlap; invalid when either is invalid.
    MediaTimeRange intersection(const MediaTimeRange& other) const;

    friend bool operator==(const MediaTimeRange& a, const MediaTimeRange& b)
    {
        return a.start == b.start && a.duration == b.duration;
    }

    QString toString() const;
};

} // namespace olvo
