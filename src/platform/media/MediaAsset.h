#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/MediaTrack.h"

#include <QUrl>

#include <mutex>
#include <optional>
#include <vector>

namespace olvo {

// A media file named by a URL. Making one touches nothing on disk; the first
// call that needs the file's properties probes it (blocking, safe from any
// thread; callers on the GUI thread run it on a worker). A successful probe
// is kept for the asset's life; a failed one is not, so a later call tries
// again. Only regular local files are opened (see MediaError).
class MediaAsset {
public:
    // The largest width or height of video frames the program works with:
    // beyond every phone and camera video (8K is 7680×4320), and no more
    // than the GL maximum texture size of the renderers it runs on. A file
    // whose video frames are larger is refused (MediaError frameTooLarge)
    // before any of them is decoded.
    static constexpr int maxFrameSide = 8192;

    struct Options {
        // Durations and track ranges exact: when the container does not state
        // them (or only estimates them from the bit rate), every packet is
        // read to measure them.
        bool preferPreciseDurationAndTiming = true;
    };

    explicit MediaAsset(const QUrl& url);
    MediaAsset(const QUrl& url, Options options);

    MediaAsset(const MediaAsset&) = delete;
    MediaAsset& operator=(const MediaAsset&) = delete;

    const QUrl& url() const { return m_url; }
    const Options& options() const { return m_options; }

    // The local path the URL names; throws MediaError(notLocalFile) otherwise.
    QString localPath() const;

    // Probes the file if it has not been probed yet. Throws MediaError.
    void load() const;
    bool isLoaded() const;

    // The end of the latest track (0 without tracks). Throws MediaError.
    MediaTime duration() const;
    // Where the asset's timeline starts on the file's own clock (its time
    // stamps, in seconds): at the start of its earliest track, where an audio
    // track starts with its first decoded sample. Throws MediaError.
    MediaTime timelineOrigin() const;
    // Video and audio tracks in file order (cover pictures and other streams
    // are not tracks). Throws MediaError.
    std::vector<MediaTrack> tracks() const;
    std::vector<MediaTrack> tracks(MediaType type) const;
    // Throws MediaError(noSuchTrack) for an ID the asset does not have.
    MediaTrack track(int32_t trackID) const;

private:
    struct Info {
        MediaTime origin;
        MediaTime duration;
        std::vector<MediaTrack> tracks;
    };
    const Info& info() const;

    QUrl m_url;
    Options m_options;
    mutable std::mutex m_mutex;
    mutable std::optional<Info> m_info;
};

} // namespace olvo
