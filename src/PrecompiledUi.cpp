// The precompiled header of the screens' libraries is made from this file.
#include "PrecompiledUi.h"
