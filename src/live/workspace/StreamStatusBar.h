#pragma once

#include "live/workspace/LiveRoute.h"

#include <QWidget>

#include <qcorotask.h>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;

namespace olvo {

class DestinationStore;
class LiveController;
class SessionMoments;

// The control bar along the bottom of the Live workspace: marking a moment,
// the session's moment count, the output format, the destinations that go
// live, and the one Go Live / End stream button. Going live first checks
// every enabled destination's stored key and server URL and opens the
// destination sheet on the first one that fails. It keeps no state.
class StreamStatusBar : public QWidget {
    Q_OBJECT

public:
    enum class FormatMode { vertical, horizontal, both };

    StreamStatusBar(LiveController& live, SessionMoments& session, DestinationStore& destinations,
                    std::function<void(LiveRoute)> openRoute, QWidget* parent = nullptr);

    QPushButton* markButton() const { return m_mark; }
    QLabel* momentCount() const { return m_count; }
    QAbstractButton* formatButton(FormatMode mode) const;
    QWidget* outputsSummary() const { return m_outputs; }
    QPushButton* goLiveButton() const { return m_goLive; }

    FormatMode formatMode() const;
    void setFormatMode(FormatMode mode);

    // The Go Live / End stream press: ends a live stream, or checks the
    // destinations and goes live (or opens the destination sheet).
    QCoro::Task<> goLiveOrEnd();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateMark();
    void updateCount();
    void updateFormat();
    void updateOutputs();
    void updateGoLive();

    LiveController& m_live;
    SessionMoments& m_session;
    DestinationStore& m_destinations;
    std::function<void(LiveRoute)> m_openRoute;
    QPushButton* m_mark = nullptr;
    QLabel* m_count = nullptr;
    QButtonGroup* m_format = nullptr;
    QWidget* m_outputs = nullptr;
    QPushButton* m_goLive = nullptr;
};

} // namespace olvo
