/*
 * Builds the render thread the actor runs on and prints the diagnostic for a posted job that
 * threw.
 */
#include "platform/livekit/ScreenActor.h"

#include <cstdio>

namespace olvo {

ScreenActor::ScreenActor(const QString& label)
    : m_thread(label)
{
}

ScreenActor::~ScreenActor() = default;

void ScreenActor::reportFailure(const QString& label, const char* what)
{
    std::printf("Olvo: a job on %s failed — %s\n", label.toUtf8().constData(), what);
    std::fflush(stdout);
}

} // namespace olvo
