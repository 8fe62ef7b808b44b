#pragma once

namespace olvo {

// The edge of an item that a trim moves: its start or its end. Usable as a
// hash key (qHash and std::hash both take scoped enumerations).
enum class TrimEdge { leading, trailing };

} // namespace olvo
