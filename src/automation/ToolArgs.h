#pragma once

#include "automation/McpTool.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace olvo {

// Lenient readers of a tool call's arguments. A value of another kind than
// the one a reader wants counts as absent; only the two required readers
// fail. Numbers are read the same whatever the user's locale, and a number
// that is not finite (a text such as "nan" or "1e999") counts as absent.
class ToolArgs {
public:
    explicit ToolArgs(const Args& args)
        : m_raw(args.raw())
    {
    }
    explicit ToolArgs(const McpJson::Json& raw)
        : m_raw(raw)
    {
    }

    bool has(const char* key) const;

    // A JSON number, or a JSON string whose whole text is a number in the C
    // library's notation (no leading white space).
    std::optional<double> number(const char* key) const;
    // number(), truncated toward zero; absent when it does not fit a signed
    // 64-bit integer.
    std::optional<qint64> wholeNumber(const char* key) const;
    // A JSON string unchanged, or a JSON number as its shortest decimal text
    // (2 gives "2", 1.5 gives "1.5").
    std::optional<QString> string(const char* key) const;
    std::optional<bool> boolean(const char* key) const;
    // One reader per element when the value is an array of objects only;
    // empty otherwise.
    QList<ToolArgs> objects(const char* key) const;
    // The strings of an array (other elements are skipped); none when the
    // value is not an array.
    std::optional<QStringList> strings(const char* key) const;

    // The number, or ToolError "<key> is required (seconds).".
    double requiredSeconds(const char* key) const;
    // The non-empty text, or ToolError "<key> is required.".
    QString requiredString(const char* key) const;

    // A whole text in the C library's number notation, or none. Exposed for
    // the tools that read numbers out of texts themselves.
    static std::optional<double> parseNumber(const QString& text);
    // The UUID a text names in either letter case, or none.
    static std::optional<QUuid> parseUuid(const QString& text);

private:
    const McpJson::Json* member(const char* key) const;

    McpJson::Json m_raw;
};

} // namespace olvo
