#include "engine/AssetLibrary.h"

#include <cmath>

namespace olvo {

AssetLibrary& AssetLibrary::shared()
{
    static AssetLibrary library;
    return library;
}

QString AssetLibrary::assetID(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

QString AssetLibrary::registerAsset(const QUrl& url)
{
    const QString id = assetID(url);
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

std::optional<double> AssetLibrary::duration(const QString& assetID) const
{
    std::lock_guard lock(m_lock);
    auto it = m_durations.constFind(assetID);
    if (it == m_durations.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace olvo
