#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// Failure of project storage or of the sync folder. The text is a sentence a
// user can read after "Couldn't use that folder — " or in a diagnostic line.
class StorageError : public std::runtime_error {
public:
    enum class Kind {
        readFailed,            // a file could not be opened or read
        writeFailed,           // a file could not be written or put in place
        notARegularFile,       // the path names a folder, a device, a pipe or nothing
        folderUnavailable,     // a folder that is needed could not be created
        folderNotUsable,       // a chosen sync folder is missing or is no folder
        folderInsideProjects,  // a chosen sync folder lies inside the projects folder or a project
    };

    StorageError(Kind kind, const QString& description);

    Kind kind() const { return m_kind; }
    QString description() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
};

} // namespace olvo
