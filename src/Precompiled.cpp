// The precompiled header of the libraries is made from this file.
#include "Precompiled.h"
