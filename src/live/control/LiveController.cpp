#include "live/control/LiveController.h"

namespace olvo {

LiveController::LiveController(QObject* parent)
    : QObject(parent)
{
}

void LiveController::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    emit messageChanged(m_message);
}

} // namespace olvo
