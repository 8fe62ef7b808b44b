#include "document/EditorTool.h"
