#pragma once

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace olvo {

class AssetLibrary;
class EditorStore;
class TemporaryFiles;

// Where an import puts its files and registers its assets.
struct MediaImportOptions {
    // Where copies and still clips go; TemporaryFiles::shared() when null.
    const TemporaryFiles* files = nullptr;
    // Where assets are registered; AssetLibrary::shared() when null.
    AssetLibrary* library = nullptr;
};

// Turns media files that the user chose or dropped into clips at the end of
// the main track of the open project.
//
// The project never refers to the user's file: each import copies it into
// the program's private temporary folder as "import-<8 hex digits>-<name>",
// and the clip refers to the copy (the project store adopts it into the
// project folder when it next saves). A timed media file (video or audio)
// becomes a clip of its full length and the playhead moves to the new clip;
// a still image becomes a 3 s video made by the still-clip encoder and the
// playhead stays. Copying, probing, reading pictures and encoding run on
// worker threads; the store is touched on the GUI thread only.
class MediaImport {
public:
    // Why one file was not imported. The message is the sentence the studio
    // shows in its banner.
    class ImportError : public std::runtime_error {
    public:
        enum class Kind {
            notLocalFile,      // a URL that names no file on this computer
            notRegularFile,    // a folder, device, pipe or socket
            copyFailed,        // missing, unreadable, or the copy could not be written
            unsupported,       // neither timed media nor a picture
            tooLarge,          // a video whose frames are larger than supported
            stillFailed,       // the picture could not be made into a clip
        };

        // `fileName`: the file as the user knows it; `detail`: the system's
        // own words, when there are any.
        ImportError(Kind kind, const QString& fileName, const QString& detail = {});

        Kind kind() const { return m_kind; }
        const QString& fileName() const { return m_fileName; }
        const QString& detail() const { return m_detail; }
        // "Couldn't import “clip.mov” — " followed by the reason.
        QString message() const;
        static QString description(Kind kind);

    private:
        Kind m_kind;
        QString m_fileName;
        QString m_detail;
    };

    using Options = MediaImportOptions;

    // What importing one file did: the new clip's asset ID, or why there is
    // none (neither when the store went away meanwhile).
    struct FileOutcome {
        std::optional<QString> assetID;
        std::optional<ImportError> failure;
    };

    // What importing one file without adding a clip did: the asset that
    // stands for it and its length in seconds (for a picture, its 3 s still
    // clip), or why there is none.
    struct AssetOutcome {
        std::optional<QString> assetID;
        double duration = 0;
        bool isStill = false;
        bool hasVideo = false; // a picture to show (a still clip has one)
        std::optional<ImportError> failure;
    };

    // What importing a list did.
    struct ListOutcome {
        QStringList assetIDs;               // of the clips added, in order
        std::optional<QString> failureMessage; // the banner for the files that failed
    };

    static constexpr double stillDuration = 3;
    static constexpr int stillFrameRate = 30;

    // "import-" + the first 8 characters of `uuid`'s upper-case form + "-" +
    // `fileName`; a name too long for the file system is shortened before
    // its extension.
    static QString copyName(const QString& fileName, const QUuid& uuid);

    // Copies the local regular file `url` names into `files`' folder under a
    // new copyName, created exclusively; returns the copy's path. Blocking:
    // not for the GUI thread. Throws ImportError (notLocalFile,
    // notRegularFile, copyFailed).
    static QString copyForImport(const QUrl& url, const TemporaryFiles& files);

    // The name a URL shows in messages: its file name, else the URL without
    // user information; a long one elided in the middle (shownName).
    static QString displayName(const QUrl& url);
    // The name of the file the user imported, for a copy made by the import
    // ("import-1A2B3C4D-holiday.mp4" gives "holiday.mp4"); other names as
    // they are.
    static QString importedName(const QString& fileName);

    // Copies, registers and measures one file (a picture becomes a still
    // clip) the way an import does, without touching any project: for the
    // panels that put the media somewhere else than the end of the main
    // track. Never throws: a failure is the outcome's.
    static QCoro::Task<AssetOutcome> importAsset(QUrl url, Options options = {});

    // Imports one file on the GUI thread: at most one new clip, appended to
    // `store` as one undoable edit. Never throws: a failure is the outcome's.
    static QCoro::Task<FileOutcome> importMedia(QUrl url, QPointer<EditorStore> store, Options options = {});

    // Imports each file in turn, in the list's order; a file that fails is
    // skipped and the next one imported.
    static QCoro::Task<ListOutcome> importMedia(QList<QUrl> urls, QPointer<EditorStore> store, Options options = {});

    // The one banner sentence for the files of a list that failed: the
    // failure's own message for one file, else a count and the names.
    static std::optional<QString> failureMessage(const QList<ImportError>& failures);

private:
    struct Copied;
    static QFuture<Copied> copyOnWorker(const QUrl& url, const TemporaryFiles* files);
};

} // namespace olvo
