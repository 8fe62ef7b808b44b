/*
 * Keeps two tables under one mutex, assets and durations, both keyed by the asset ID string. The
 * lock guards only table access: probe() looks up or registers the asset, measures it with no lock
 * held, then stores the result through setDuration. The mutex is not recursive, so a method that
 * holds it must not call another one that takes it.
 */
#include "engine/AssetLibrary.h"

#include "platform/media/MediaError.h"

#include <cmath>
#include <exception>

namespace olvo {

namespace {

// The length a clip of the media can show (see measureDuration), or nothing
// when it is not finite and above zero. Throws MediaError.
std::optional<double> clipSeconds(const MediaAsset& asset)
{
    // Takes the later end of the two first tracks: video ending at 10.0 s and audio at 10.4 s give
    // 10.4. With neither track the end stays unset, counts as 0 below and yields nothing.
    std::optional<MediaTime> end;
    for (MediaType type : {MediaType::video, MediaType::audio}) {
        const std::vector<MediaTrack> tracks = asset.tracks(type);
        if (!tracks.empty())
            end = end ? MediaTime::maximum(*end, tracks.front().timeRange.end()) : tracks.front().timeRange.end();
    }
    const double seconds = end ? end->seconds() : 0;
    if (!std::isfinite(seconds) || !(seconds > 0))
        return std::nullopt;
    return seconds;
}

} // namespace

AssetLibrary& AssetLibrary::shared()
{
    static AssetLibrary library;
    return library;
}

QString AssetLibrary::assetID(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

bool AssetLibrary::namesLocalFile(const QString& assetID)
{
    // Lets MediaAsset judge the URL, so the rule for local paths stays in one place; its
    // MediaError means no.
    try {
        return !MediaAsset(QUrl(assetID)).localPath().isEmpty();
    } catch (const MediaError&) {
        return false;
    }
}

QString AssetLibrary::registerAsset(const QUrl& url)
{
    const QString id = assetID(url);
    // Lookup and insertion share one lock, so two threads registering the same URL end up with one
    // asset.
    std::lock_guard lock(m_lock);
    if (!m_assets.contains(id))
        m_assets.insert(id, std::make_shared<const MediaAsset>(url, MediaAsset::Options{.preferPreciseDurationAndTiming = true}));
    return id;
}

std::shared_ptr<const MediaAsset> AssetLibrary::asset(const QString& assetID) const
{
    std::lock_guard lock(m_lock);
    return m_assets.value(assetID);
}

void AssetLibrary::setDuration(double seconds, const QString& assetID)
{
    if (!std::isfinite(seconds) || !(seconds > 0))
        return;
    std::lock_guard lock(m_lock);
    m_durations.insert(assetID, seconds);
}

AssetLibrary::Probe AssetLibrary::probe(const QString& assetID)
{
    Probe result;
    if (!namesLocalFile(assetID)) {
        result.failure = MediaError::description(MediaError::Kind::cannotOpen);
        return result;
    }
    std::shared_ptr<const MediaAsset> media = asset(assetID);
    // Looks the asset up under the ID registerAsset returns, since QUrl may render the string
    // differently from the one passed in. The duration is still stored under the caller's own
    // string, where duration() will be asked for it.
    if (!media)
        media = asset(registerAsset(QUrl(assetID)));
    try {
        result.seconds = clipSeconds(*media);
        if (result.seconds)
            setDuration(*result.seconds, assetID);
        else
            result.failure = MediaError::description(MediaError::Kind::cannotOpen);
    } catch (const MediaError& error) {
        // The kind's sentence; the detail names a path (said to the user by
        // the file's own name instead) or FFmpeg's words, except for frames
        // too large, whose detail is the size in words.
        result.failure = error.kind() == MediaError::Kind::frameTooLarge ? QString::fromUtf8(error.what())
                                                                          : MediaError::description(error.kind());
    } catch (const std::exception& error) {
        result.failure = QString::fromUtf8(error.what());
    }
    return result;
}

std::optional<double> AssetLibrary::duration(const QString& assetID) const
{
    std::lock_guard lock(m_lock);
    auto it = m_durations.constFind(assetID);
    if (it == m_durations.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<double> AssetLibrary::measureDuration(const MediaAsset& asset)
{
    try {
        return clipSeconds(asset);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace olvo
