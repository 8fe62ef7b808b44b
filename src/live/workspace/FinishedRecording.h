#pragma once

#include <QDateTime>
#include <QUrl>

#include <optional>

namespace olvo {

// The recording of a stream that ended, as the finished-stream sheet offers
// it: the main file, its length, when the stream started, and the vertical
// file when the stream went out in both formats.
struct FinishedRecording {
    QUrl url;
    double duration = 0;
    QDateTime startedAt;
    std::optional<QUrl> verticalURL;
    bool operator==(const FinishedRecording&) const = default;
};

} // namespace olvo
