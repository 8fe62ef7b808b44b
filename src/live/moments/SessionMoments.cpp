/*
 * Looks up and removes moments by id in the session's list; each removal is announced, so views
 * can redraw.
 */
#include "live/moments/SessionMoments.h"

namespace olvo {

SessionMoments::SessionMoments(LiveController& live, QObject* parent)
    : QObject(parent)
    , m_live(live)
{
}

std::optional<Moment> SessionMoments::moment(const QUuid& id) const
{
    for (const Moment& moment : m_moments) {
        if (moment.id == id)
            return moment;
    }
    // An unknown id gives nothing, not a default moment.
    return std::nullopt;
}

void SessionMoments::removeMoment(const QUuid& id)
{
    m_moments.removeIf([&id](const Moment& moment) { return moment.id == id; });
    emit momentsChanged();
}

} // namespace olvo
