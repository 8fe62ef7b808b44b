/*
 * Holds the settings, phase and message and emits each signal after the new value is stored, so a
 * slot that reads the getter sees that value.
 */
#include "live/control/LiveController.h"

namespace olvo {

LiveController::LiveController(QObject* parent)
    : QObject(parent)
    , m_settings(LiveSettings::load())
{
}

void LiveController::setSettings(const LiveSettings& settings)
{
    // Written before the comparison, so an equal record is saved again but not announced.
    settings.save();
    if (m_settings == settings)
        return;
    m_settings = settings;
    emit settingsChanged(m_settings);
}

void LiveController::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged(phase);
}

void LiveController::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    emit messageChanged(m_message);
}

} // namespace olvo
