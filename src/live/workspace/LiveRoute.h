#pragma once

#include "live/workspace/FinishedRecording.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace olvo {

// The one sheet the Live workspace shows, if any. Two routes with the same
// identity are the same sheet: replacing one destinations route by another
// while the sheet is up does not present it again.
struct LiveRoute {
    enum class Kind { destinations, source, finished, overlays, beauty, windowPicker };

    Kind kind = Kind::destinations;
    std::optional<QUuid> destination; // destinations: the one to edit, none for the list
    QUuid source;                     // source
    FinishedRecording recording;      // finished

    static LiveRoute destinations(std::optional<QUuid> editing = std::nullopt)
    {
        return {Kind::destinations, editing, {}, {}};
    }
    static LiveRoute sourceProperties(const QUuid& id) { return {Kind::source, {}, id, {}}; }
    static LiveRoute finished(const FinishedRecording& recording) { return {Kind::finished, {}, {}, recording}; }
    static LiveRoute of(Kind kind) { return {kind, {}, {}, {}}; }

    QString identity() const
    {
        switch (kind) {
        case Kind::destinations: return QStringLiteral("destinations");
        case Kind::source: return QStringLiteral("source-") + source.toString(QUuid::WithoutBraces).toUpper();
        case Kind::finished: return QStringLiteral("finished-") + recording.url.toString(QUrl::FullyEncoded);
        case Kind::overlays: return QStringLiteral("overlays");
        case Kind::beauty: return QStringLiteral("beauty");
        case Kind::windowPicker: return QStringLiteral("windowPicker");
        }
        return {};
    }
};

} // namespace olvo
