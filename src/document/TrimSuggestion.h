#pragma once

#include "document/Enumeration.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

namespace olvo {

// One proposed cut of the timeline. A fresh id for every suggestion created;
// re-basing after cuts keeps it.
struct TrimSuggestion {
    // Which detector proposed the cut. The raw values are the titles shown,
    // and the case order is the order in which the detectors contribute.
    enum class Kind { silence, filler, retake, ai };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::silence;
    double start = 0; // timeline seconds
    double end = 0;
    QString text;
    QString reason;
    bool isIncluded = true;

    friend bool operator==(const TrimSuggestion&, const TrimSuggestion&) = default;

    friend size_t qHash(const TrimSuggestion& s, size_t seed = 0)
    {
        return qHashMulti(seed, s.id, int(s.kind), s.start, s.end, s.text, s.reason, s.isIncluded);
    }
};

template <>
struct EnumCases<TrimSuggestion::Kind> {
    static constexpr std::array<std::pair<TrimSuggestion::Kind, std::string_view>, 4> cases{{
        {TrimSuggestion::Kind::silence, "Silences"},
        {TrimSuggestion::Kind::filler, "Filler words"},
        {TrimSuggestion::Kind::retake, "Repeated takes"},
        {TrimSuggestion::Kind::ai, "AI picks"},
    }};
};

} // namespace olvo
