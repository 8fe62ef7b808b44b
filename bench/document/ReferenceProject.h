#pragma once

#include "document/Project.h"

namespace olvo::bench {

// A generated project of `items` timed items spread over the five lists
// (clips, overlays, texts, stickers, audio), with keyframes on many of them.
Project makeReferenceProject(int items);

} // namespace olvo::bench
