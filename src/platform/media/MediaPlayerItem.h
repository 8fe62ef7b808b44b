#pragma once

#include "platform/media/AudioMix.h"
#include "platform/media/MediaComposition.h"
#include "platform/media/VideoComposition.h"

#include <QObject>
#include <QString>

#include <memory>

namespace olvo {

// What a player item plays: a composition with its video composition (every
// frame goes through its compositor) and its audio mix. Immutable; shared by
// the player's threads.
struct PlayerContent {
    std::shared_ptr<const MediaComposition> composition;
    std::shared_ptr<const VideoComposition> videoComposition;
    AudioMix audioMix;

    MediaTime duration() const;
    bool hasAudio() const;
};

// One playable composition for a MediaPlayer. It lives on the GUI thread;
// the player that shows it reports its status: ready once its first frame
// has been rendered, failed when a frame cannot be read or rendered (the
// player then shows nothing more of it).
class MediaPlayerItem : public QObject {
    Q_OBJECT

public:
    enum class Status { unknown, readyToPlay, failed };
    Q_ENUM(Status)

    explicit MediaPlayerItem(PlayerContent content, QObject* parent = nullptr);
    ~MediaPlayerItem() override;

    const std::shared_ptr<const PlayerContent>& content() const { return m_content; }
    // The composition's duration.
    MediaTime duration() const { return m_duration; }

    Status status() const { return m_status; }
    // Why the item failed; empty otherwise.
    const QString& error() const { return m_error; }

signals:
    // Emitted only on a real change.
    void statusChanged(MediaPlayerItem::Status status);

private:
    friend class MediaPlayer;
    void setStatus(Status status, const QString& error = {});

    std::shared_ptr<const PlayerContent> m_content;
    MediaTime m_duration;
    Status m_status = Status::unknown;
    QString m_error;
};

} // namespace olvo
