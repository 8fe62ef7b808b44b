#pragma once

#include "platform/media/MediaAsset.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

namespace olvo {

// The process-wide table that turns a clip's asset ID back into a media
// asset and remembers each asset's duration once somebody has measured it.
// An asset ID is the URL's absolute string, percent-escapes as the URL
// renders them ("file:///home/u/a%20b.mp4"); two URLs that render
// differently are two assets even when they name one file. Both tables only
// grow. Every call takes one lock and never holds it while a file is read,
// so the GUI thread and composition builds on workers may call at once.
class AssetLibrary {
public:
    AssetLibrary() = default;
    AssetLibrary(const AssetLibrary&) = delete;
    AssetLibrary& operator=(const AssetLibrary&) = delete;

    // The one instance of the process, made on first use.
    static AssetLibrary& shared();

    // The asset ID a URL has.
    static QString assetID(const QUrl& url);

    // Whether an asset ID names a file of this computer: the string of a
    // file URL without a host (or "localhost") whose path is absolute and
    // holds no NUL. Media under any other ID (another scheme, a relative or
    // empty path, another host, no URL at all) can never be read and reads
    // as a missing file does.
    static bool namesLocalFile(const QString& assetID);

    // Returns the URL's asset ID; the first registration makes the asset
    // (with precise timing), later ones keep it. Reads nothing from the file
    // and never fails. (Named so because `register` is a C++ keyword.)
    QString registerAsset(const QUrl& url);

    // The asset registered under the ID, or null. Assets are shared: callers
    // load properties from them and change nothing.
    std::shared_ptr<const MediaAsset> asset(const QString& assetID) const;

    // Stores a duration in seconds when it is finite and above zero,
    // replacing an earlier one; any other value is ignored. The ID need not
    // be registered.
    void setDuration(double seconds, const QString& assetID);
    std::optional<double> duration(const QString& assetID) const;

    // The length a clip of the media can show, in seconds, as callers measure
    // it for setDuration: from the start of the media's timeline to the end
    // of its first video track or its first audio track, whichever ends later
    // (the tracks a clip plays; further tracks do not count). Nothing when the
    // media cannot be read or has neither. Probes the file, so callers on the
    // GUI thread run it on a worker.
    static std::optional<double> measureDuration(const MediaAsset& asset);

    // What reading an asset's file found.
    struct Probe {
        std::optional<double> seconds; // the length a clip of it can show, when it could be read
        QString failure;               // otherwise why not, in the media layer's words
    };
    // Reads the media the ID names (registering it first when needed) and
    // stores the length a clip of it can show (measureDuration). Blocks while
    // the file is read: callers on the GUI thread run it on a worker. Never
    // throws.
    Probe probe(const QString& assetID);

private:
    mutable std::mutex m_lock;
    QHash<QString, std::shared_ptr<const MediaAsset>> m_assets;
    QHash<QString, double> m_durations;
};

} // namespace olvo
