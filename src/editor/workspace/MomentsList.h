#pragma once

#include "streaming/moments/Moment.h"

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
class MomentsList : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumCardWidth = 96;
    static constexpr int kSpacing = 8;
    static constexpr int kPadding = 10;

    explicit MomentsList(SessionMoments& session, QWidget* parent = nullptr);

    // Lays out cards for `moments` (in their order) with the session's
    // recording and the moment whose project is open.
    void showMoments(const QList<Moment>& moments, const std::optional<QUrl>& recording,
                     const std::optional<QUuid>& currentMoment);

    // The moment whose project is open in the editor; its card is marked.
    void setCurrentMoment(const std::optional<QUuid>& id);

    QList<MomentCard*> cards() const { return m_cards; }
    EmptyHint* emptyHint() const { return m_emptyHint; }
    // How many cards stand side by side at a width of the grid.
    static int columnCount(int width);

signals:
    void openRequested(const olvo::Moment& moment);
    void addToTimelineRequested(const olvo::Moment& moment);

private:
    std::optional<QUuid> m_currentMoment;
    void refresh();
    void clear();

    SessionMoments& m_session;
    QVBoxLayout* m_layout = nullptr;
    QScrollArea* m_scroll = nullptr;
    EmptyHint* m_emptyHint = nullptr;
    QList<MomentCard*> m_cards;
};

} // namespace olvo
