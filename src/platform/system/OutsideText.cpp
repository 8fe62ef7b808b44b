/*
 * Cuts foreign text to its limit first and only then cleans it, one UTF-16 unit at a time, so the
 * loop's work is bounded by the limit.
 */
#include "platform/system/OutsideText.h"

#include <algorithm>

namespace olvo {

QString outsideText(QStringView text, qsizetype limit)
{
    const bool cut = text.size() > limit;
    if (cut) {
        // One place goes to the ellipsis: ten units at limit 4 leave three.
        qsizetype keep = std::max<qsizetype>(limit - 1, 0);
        if (keep > 0 && text[keep - 1].isHighSurrogate())
            --keep; // never half a character
        text = text.first(keep);
    }
    QString out;
    out.reserve(text.size() + 1);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029
            || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
        out.append(control ? QChar(u' ') : c);
    }
    if (cut)
        out.append(QChar(0x2026));
    return out;
}

} // namespace olvo
