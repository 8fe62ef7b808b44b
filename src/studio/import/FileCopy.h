#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <stdexcept>

namespace olvo {

// Copies a user's file into a folder of the program's own under a new name,
// never overwriting a file that is already there. Blocking: not for the GUI
// thread.
class FileCopy {
public:
    class CopyError : public std::runtime_error {
    public:
        enum class Kind {
            notLocalFile,   // a URL that names no file on this computer
            notRegularFile, // a folder, device, pipe or socket
            failed,         // missing, unreadable, or the copy could not be written
        };

        // `detail`: the file system's own words ("No such file or directory").
        CopyError(Kind kind, const QString& detail);
        Kind kind() const { return m_kind; }
        const QString& detail() const { return m_detail; }

    private:
        Kind m_kind;
        QString m_detail;
    };

    // Copies the local regular file `url` names into `folder` under the name
    // `makeName` gives (asked again, a few times, while the name is taken);
    // the copy is readable and writable by this user only. Returns its path.
    // Leaves nothing behind on failure. Throws CopyError.
    static QString copy(const QUrl& url, const QString& folder, const std::function<QString()>& makeName);
};

} // namespace olvo
