#pragma once

#include <QString>

namespace olvo {

// The longest file or media name shown in a sentence, a label or a list.
inline constexpr qsizetype shownNameLength = 240;

// `name` as shown to the user: unchanged up to `maxLength` characters, else
// its start and its end (where the extension is) around "…", `maxLength`
// characters in all. A character written as two UTF-16 units is never cut.
QString shownName(const QString& name, qsizetype maxLength = shownNameLength);

} // namespace olvo
