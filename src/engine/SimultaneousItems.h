#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace olvo {

// Time ranges placed so far, and whether another fits without more than
// `limit` of them at any one time. Each check looks at the placed ranges
// that overlap the new one, so it stays cheap while the limit is small.
class SimultaneousItems {
public:
    explicit SimultaneousItems(int limit)
        : m_limit(limit)
    {
    }

    // Whether [start, end) can be placed; if so it is.
    bool place(double start, double end)
    {
        if (!(start < end))
            return true; // an empty range is never shown
        std::vector<std::pair<double, int>> edges;
        for (const auto& [s, e] : m_placed) {
            if (s < end && start < e) {
                edges.emplace_back(std::max(s, start), +1);
                edges.emplace_back(std::min(e, end), -1);
            }
        }
        // Ends come before starts at one time: back-to-back ranges never
        // show together.
        std::sort(edges.begin(), edges.end());
        int now = 0;
        int most = 0;
        for (const auto& [time, change] : edges) {
            now += change;
            most = std::max(most, now);
        }
        if (most + 1 > m_limit)
            return false;
        m_placed.emplace_back(start, end);
        return true;
    }

private:
    int m_limit;
    std::vector<std::pair<double, double>> m_placed;
};

} // namespace olvo
