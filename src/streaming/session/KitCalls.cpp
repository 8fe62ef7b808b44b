#include "streaming/session/KitCalls.h"

#include <QCoreApplication>
#include <QPointer>

namespace olvo {

QThreadPool& KitCalls::pool()
{
    // Owned by the application object, which waits for its workers when it
    // goes, before the program's static objects are torn down.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setObjectName(QStringLiteral("com.olvo.live.kit"));
        // Several connections of one go-live add their streams at once.
        pool->setMaxThreadCount(6);
        pool->setExpiryTimeout(30'000);
    }
    return *pool;
}

} // namespace olvo
