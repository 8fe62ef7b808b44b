/*
 * Hands any parent to QObject, which then deletes the store with it.
 */
#include "live/control/DestinationStore.h"

namespace olvo {

DestinationStore::DestinationStore(QObject* parent)
    : QObject(parent)
{
}

} // namespace olvo
