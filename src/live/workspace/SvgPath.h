#pragma once

// The SVG path drawing moved to the docks library, which the workspace links.
#include "live/docks/SvgPath.h"
