#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// Failure to read or write a project document or one of its records, or an
// edit refused because of what it would leave in the project.
class DocumentError : public std::runtime_error {
public:
    enum class Kind {
        notJSON,          // the bytes are not JSON text
        notAnObject,      // a record's value is not a JSON object
        badMember,        // a required or strictly read member is missing or malformed
        nonFiniteNumber,  // a number to write is NaN or infinite
        tooLarge,         // the document is larger than the program opens; fails the whole document
        textTooLong,      // an edit would give a text more than TextOverlay::maxLength characters
        stopped,          // the reader was asked to stop before the document was read
    };

    // For tooLarge and textTooLong the detail is the whole sentence.
    DocumentError(Kind kind, const QString& detail);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace olvo
