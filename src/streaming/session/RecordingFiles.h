#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace olvo {

// Where the local recordings of streams are written: a private folder of
// the program on disk (never a memory-backed /tmp, since a stream can last
// hours), checked for free space before each recording. The two files of one
// stream share one id: "live-<UUID>.mp4" and "live-<UUID>-vertical.mp4".
class RecordingFiles {
public:
    // What reserve() throws when the disk is too full; what() is the sentence.
    class SpaceError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Names {
        QString main;
        QString vertical;
    };

    // 2 GiB: about an hour of the highest quality.
    static constexpr qint64 defaultMinimumFreeBytes = qint64(2) << 30;

    explicit RecordingFiles(QString folder = defaultFolder(), qint64 minimumFreeBytes = defaultMinimumFreeBytes);

    // "olvo-studio/Recordings" in the user's data folder ($XDG_DATA_HOME,
    // else ~/.local/share).
    static QString defaultFolder();
    const QString& folder() const { return m_folder; }

    // Makes the folder private if needed, checks the free space and returns
    // two new names in it (nothing is created). Throws TemporaryFileError
    // (the folder) or SpaceError.
    Names reserve() const;

    // The file's length in seconds, none when it cannot be read.
    static std::optional<double> durationOf(const QString& path);
    // Deletes the file; a failure is ignored.
    static void remove(const QString& path);

    // How long a recording nobody kept stays in the folder after the user
    // was first shown it.
    static constexpr int keepDays = 7;

    // The files of one earlier stream still in the folder.
    struct Leftover {
        QString main;
        std::optional<QString> vertical;
        QDateTime writtenAt; // when the main file was last written
    };
    // The recordings of earlier streams in the folder, newest first, leaving
    // out the files in `busy` (those being written or offered now). A stream
    // first shown to the user more than keepDays before `now` is deleted
    // instead (one never shown stays, however old); so is a vertical file
    // without its main one that was last written more than keepDays ago.
    QList<Leftover> leftovers(const QSet<QString>& busy, const QDateTime& now) const;

    // When the user was first shown the recording whose main file is at
    // `path` (none: never), and noting it; a time noted already stays.
    // Kept in the folder's "shown.json", by file name; a missing or
    // unreadable store means nothing was shown.
    std::optional<QDateTime> firstShown(const QString& path) const;
    void noteShown(const QString& path, const QDateTime& when) const;

    // Moves the file at `path` into `folder` under its own name (a number
    // added when that is taken): renamed when both lie on one disk, else
    // copied, with `progress` told the share done (0 to 1) as it goes, and
    // the original deleted once the copy is whole. The new path; none when it
    // cannot be moved (the original stays then).
    static std::optional<QString> moveInto(const QString& path, const QString& folder,
                                           const std::function<void(double)>& progress = {});

private:
    QMap<QString, QDateTime> readShown() const;
    void writeShown(const QMap<QString, QDateTime>& shown) const;

    QString m_folder;
    qint64 m_minimumFreeBytes;
};

} // namespace olvo
