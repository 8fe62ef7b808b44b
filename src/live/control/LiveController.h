#pragma once

#include "live/control/LiveSettings.h"

#include <QObject>
#include <QString>

#include <optional>

namespace olvo {

// The live streaming controller. For now it carries the user-facing
// sentence about the live session that the studio model shows in its
// banner and then clears here, the streaming settings and the phase of the
// session.
class LiveController : public QObject {
    Q_OBJECT

public:
    enum class Phase { idle, connecting, live, stopping };

    // Loads the stored streaming settings.
    explicit LiveController(QObject* parent = nullptr);

    const LiveSettings& settings() const { return m_settings; }
    // Every assignment saves the whole record; observers hear of a change.
    void setSettings(const LiveSettings& settings);

    Phase phase() const { return m_phase; }
    // Moved by the session as it connects, goes live and stops.
    void setPhase(Phase phase);

    const std::optional<QString>& message() const { return m_message; }
    // Announces every assignment, also of an equal value, so that the same
    // sentence can be reported twice in a row.
    void setMessage(std::optional<QString> message);

signals:
    void messageChanged(const std::optional<QString>& message);
    void settingsChanged(const olvo::LiveSettings& settings);
    void phaseChanged(olvo::LiveController::Phase phase);

private:
    std::optional<QString> m_message;
    LiveSettings m_settings;
    Phase m_phase = Phase::idle;
};

} // namespace olvo
