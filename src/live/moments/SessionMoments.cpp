#include "live/moments/SessionMoments.h"

namespace olvo {

SessionMoments::SessionMoments(LiveController& live, QObject* parent)
    : QObject(parent)
    , m_live(live)
{
}

} // namespace olvo
