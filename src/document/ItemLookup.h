#pragma once

#include <QList>
#include <QUuid>

namespace olvo {

// Items of the document are found by their id, never by position: the
// position of the first item with the id, or −1.
template <typename Item>
qsizetype indexOfItem(const QList<Item>& items, const QUuid& id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == id)
            return i;
    }
    return -1;
}

// The first item with the id, or null.
template <typename Item>
const Item* findItem(const QList<Item>& items, const QUuid& id)
{
    const qsizetype index = indexOfItem(items, id);
    return index < 0 ? nullptr : &items[index];
}

} // namespace olvo
