#pragma once

// The icon tiles moved to the docks library, which the workspace links.
#include "live/docks/PlatformIcon.h"
