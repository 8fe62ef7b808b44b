#pragma once

#include <QObject>

namespace olvo {

class LiveController;

// The moments of the live session, bound to the live controller it refers
// to without owning it. The list of moments comes with the live session.
class SessionMoments : public QObject {
    Q_OBJECT

public:
    explicit SessionMoments(LiveController& live, QObject* parent = nullptr);

    LiveController& live() const { return m_live; }

private:
    LiveController& m_live;
};

} // namespace olvo
