#pragma once

#include "streaming/moments/Moment.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace olvo {

class EmptyHint;
class MomentCard;
class SessionMoments;

// The library's Moments tab: the live session's moments as a grid of cards
// (at least 96 px wide, 8 px apart, as many side by side as fit), or the
// empty hint while the session has none. "Remove" takes a moment out of the
// session at once; opening a moment and adding it to the edit are announced
// for the studio to carry out.
//
// A session may hold thousands of moments: cards exist only for the rows in
// view and marginRows either side of it (so only they fetch a picture), and
// are made and dropped as the grid scrolls. A change of the list keeps the
// cards whose moment is unchanged and the place the grid is scrolled to.
class MomentsList : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumCardWidth = 96;
    static constexpr int kSpacing = 8;
    static constexpr int kPadding = 10;
    // Rows of cards kept beyond each edge of the view.
    static constexpr int kMarginRows = 2;

    explicit MomentsList(SessionMoments& session, QWidget* parent = nullptr);

    // Shows `moments` (in their order) with the session's recording and the
    // moment whose project is open.
    void showMoments(const QList<Moment>& moments, const std::optional<QUrl>& recording,
                     const std::optional<QUuid>& currentMoment);

    // The moment whose project is open in the editor; its card is marked.
    void setCurrentMoment(const std::optional<QUuid>& id);

    // The cards that exist (those near the view), in the moments' order.
    QList<MomentCard*> cards() const;
    EmptyHint* emptyHint() const { return m_emptyHint; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // How many cards stand side by side at a width of the grid.
    static int columnCount(int width);

signals:
    void openRequested(const olvo::Moment& moment);
    void addToTimelineRequested(const olvo::Moment& moment);

private:
    void refresh();
    // Makes the cards of the rows near the view, drops the others, and
    // places them.
    void arrange();
    MomentCard* makeCard(const Moment& moment);
    void retireCard(MomentCard* card);

    SessionMoments& m_session;
    QList<Moment> m_moments;
    std::optional<QUrl> m_recording;
    double m_recordingOffset = 0;
    std::optional<QUuid> m_currentMoment;

    QVBoxLayout* m_layout = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_grid = nullptr;
    EmptyHint* m_emptyHint = nullptr;
    QHash<QUuid, MomentCard*> m_cards; // by the id of their moment
};

} // namespace olvo
