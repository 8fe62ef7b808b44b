#include "live/session/KitCalls.h"

namespace olvo {

QThreadPool& KitCalls::pool()
{
    // Several connections of one go-live add their streams at once.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("com.olvo.live.kit"));
        made->setMaxThreadCount(6);
        made->setExpiryTimeout(30'000);
        return made;
    }();
    return *pool;
}

} // namespace olvo
