#pragma once

#include <QString>

namespace olvo {

// The two workspaces of the window, in this order.
enum class Workspace { live, studio };

inline QString workspaceRawValue(Workspace workspace)
{
    return workspace == Workspace::live ? QStringLiteral("live") : QStringLiteral("studio");
}

} // namespace olvo
