// The precompiled header of the test executables is made from this file.
#include "support/Precompiled.h"
