#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// Failure to read or write a project document or one of its records.
class DocumentError : public std::runtime_error {
public:
    enum class Kind {
        notJSON,          // the bytes are not JSON text
        notAnObject,      // a record's value is not a JSON object
        badMember,        // a required or strictly read member is missing or malformed
        nonFiniteNumber,  // a number to write is NaN or infinite
    };

    DocumentError(Kind kind, const QString& detail);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace olvo
