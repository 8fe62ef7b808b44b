#include "document/ShownName.h"

#include <algorithm>

namespace olvo {

QString shownName(const QString& name, qsizetype maxLength)
{
    if (name.size() <= maxLength)
        return name;
    const QChar ellipsis(0x2026);
    const qsizetype kept = std::max<qsizetype>(maxLength - 1, 2);
    qsizetype head = (kept + 1) / 2;
    qsizetype tail = kept - head;
    // A surrogate pair stays whole: the head ends before it, the tail
    // starts after it.
    if (head > 0 && name.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && name.at(name.size() - tail).isLowSurrogate())
        --tail;
    return name.left(head) + ellipsis + name.right(tail);
}

} // namespace olvo
