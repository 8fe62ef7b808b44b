#pragma once

#include <QString>

#include <mutex>
#include <stdexcept>

namespace olvo {

// Why a temporary file could not be made.
class TemporaryFileError : public std::runtime_error {
public:
    enum class Kind {
        folderUnavailable, // the folder cannot be created or is no folder
        folderNotPrivate,  // the folder belongs to someone else or cannot be made private
        invalidName,       // a prefix or extension with a path separator or other stray character
        createFailed,      // no new file could be created in the folder
    };

    TemporaryFileError(Kind kind, const QString& detail = {});

    Kind kind() const { return m_kind; }
    static QString description(Kind kind);

private:
    Kind m_kind;
};

// The program's private folder for temporary media: a folder of this user's
// alone (mode 0700, owned by the user, never a symbolic link), in which each
// file is created exclusively under a name no other process can predict:
// "<prefix>-<UUID>.<extension>". Nothing is ever opened at a fixed path of a
// shared folder such as /tmp.
//
// The files stay until somebody deletes them: clips of a project refer to
// them until the project's save copies them into its own folder. The folder
// lies on disk (under the user's cache folder), not in memory, so that long
// recordings do not take RAM. Safe to use from any thread.
class TemporaryFiles {
public:
    // A folder of one's own; it is made (and checked) on first use.
    explicit TemporaryFiles(QString folder);

    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    // The program's folder: "olvo-studio/tmp" in the user's cache folder
    // ($XDG_CACHE_HOME, else ~/.cache).
    static TemporaryFiles& shared();
    static QString defaultFolder();

    // The folder, made private if it is not yet. Throws TemporaryFileError
    // (folderUnavailable, folderNotPrivate).
    QString folder() const;

    // Creates a new empty file "<prefix>-<UUID>.<extension>" (mode 0600)
    // exclusively and returns its absolute path. Prefix and extension are
    // plain words: letters, digits, '-', '_' and (extension only) '.'.
    // Throws TemporaryFileError.
    QString createFile(const QString& prefix, const QString& extension) const;

    // Whether a path names an entry directly inside the folder.
    bool contains(const QString& path) const;

private:
    void ensureFolder() const;

    QString m_folder;
    mutable std::mutex m_lock;
    mutable bool m_checked = false;
};

// How a complete file takes its final name.
enum class PublishMode {
    exclusive, // fails when a file of that name exists
    replace,   // takes the place of whatever has that name
};

// Gives the complete file at `partialPath` the name `finalName` (a plain
// file name) in its own folder and returns the new path; on failure the
// partial file is deleted and the result is empty. Files are written under a
// partial name and published so, so that no file of a final name is ever
// seen half written.
QString publishTemporaryFile(const QString& partialPath, const QString& finalName, PublishMode mode);

} // namespace olvo
