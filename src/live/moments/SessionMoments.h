#pragma once

#include "live/moments/Moment.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

namespace olvo {

class LiveController;

// The moments of the live session, bound to the live controller it refers
// to without owning it. The list of moments comes with the live session.
class SessionMoments : public QObject {
    Q_OBJECT

public:
    explicit SessionMoments(LiveController& live, QObject* parent = nullptr);

    LiveController& live() const { return m_live; }

    // The session's moments in ascending order of time.
    const QList<Moment>& moments() const { return m_moments; }
    // The first moment with this id, in list order.
    std::optional<Moment> moment(const QUuid& id) const;
    // Removes every moment with this id; the others keep their order. The
    // list is written (and announced) once even when no moment has the id.
    void removeMoment(const QUuid& id);

signals:
    void momentsChanged();

private:
    LiveController& m_live;
    QList<Moment> m_moments;
};

} // namespace olvo
