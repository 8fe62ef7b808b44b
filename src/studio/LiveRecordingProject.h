#pragma once

#include "document/Project.h"
#include "streaming/control/LiveFormat.h"
#include "streaming/moments/Moment.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcorotask.h>

#include <optional>

namespace olvo {

// A moment resolved against a recording file: the asset, where the clip
// starts in it, how long it is, and which stream format the media has.
struct MomentClip {
    QString assetID;
    double sourceStart = 0;
    double duration = 0;
    LiveFormat format = LiveFormat::vertical;
    bool operator==(const MomentClip&) const = default;
};

// The part of a finished recording a moment covers: `time` − leadIn up to
// `time` + leadOut, but never starting later than one second before the end
// of a recording `recordingSeconds` long. A length of 0.2 s or less is
// outside the recorded range (nothing).
struct MomentRange {
    double start = 0;
    double duration = 0;
};
std::optional<MomentRange> momentRange(const Moment& moment, double recordingSeconds);

// The one-clip draft of a moment: "Moment 00:01:35", 9:16 or 16:9 by the
// clip's format, created now.
Project makeMomentProject(const Moment& moment, const MomentClip& clip);

// A moment as the live screens name it: the locale's abbreviated date (the
// month's short name, no weekday: "Dec 17, 2026") and its short time.
QString abbreviatedDateTime(const QDateTime& time);

// The name of the draft made from a stream recording started at `startedAt`:
// "Live · " and the start time as abbreviatedDateTime() gives it.
QString liveProjectName(const QDateTime& startedAt);

// Turns one stream recording into a one-clip draft project and saves it in
// the project store; the stored copy (media inside the project's folder) is
// returned. Nothing when the file has no readable, positive duration, or the
// project cannot be saved (then a line "Olvo: couldn't save the live VOD — …"
// goes to the standard output). Never throws; reports nothing to the user.
// The project takes `id` when one is given (a file already moved into that
// project's folder is then not copied), else a new one.
QCoro::Task<std::optional<Project>> makeLiveVODProject(QUrl url, QDateTime startedAt, QUuid id = {});

} // namespace olvo
