#pragma once

#include <QHashFunctions>

namespace olvo {

// The edge of an item that a trim moves: its start or its end.
enum class TrimEdge { leading, trailing };

inline size_t qHash(TrimEdge edge, size_t seed = 0)
{
    return ::qHash(int(edge), seed);
}

} // namespace olvo
