#pragma once

#include "streaming/moments/Moment.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace olvo {

// The text a moment card carries while it is dragged: "olvo-moment:" and the
// moment's id as 36 upper-case hexadecimal digits in groups of 8-4-4-4-12.
// It names a moment of this process's session and carries nothing else.
class MomentDragPayload {
public:
    static constexpr const char* prefix = "olvo-moment:";
    static constexpr int length = 48; // the prefix and the id

    static QString make(const Moment& moment);
    static QString make(const QUuid& id);

    // The moment id a dropped text names: the prefix followed by exactly a
    // UUID in its 36-character form (hexadecimal digits of either case), and
    // nothing before or after. Nothing for any other text.
    static std::optional<QUuid> read(const QString& text);
    // The ids of the texts that name one, in the texts' order.
    static QList<QUuid> readAll(const QStringList& texts);
};

} // namespace olvo
