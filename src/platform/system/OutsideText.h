#pragma once

#include <QString>
#include <QStringView>

namespace olvo {

// `text` that came from outside (a server, the desktop, another program),
// fit for a message, a log line or the screen: control characters (ESC, CR,
// LF, ...), line and paragraph separators and bidirectional overrides each
// become a space, and a text longer than `limit` characters is cut, "…"
// marking the cut (never in the middle of a character).
QString outsideText(QStringView text, qsizetype limit);

} // namespace olvo
