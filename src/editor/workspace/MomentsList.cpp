/*
 * Shows a long list of moments through a small, changing set of cards. Session signals reach
 * refresh, which hands moments and recording to showMoments; that retires the cards whose moment
 * changed or went away, and arrange then makes, drops and places cards for the current scroll
 * position. Scrolling and resizing run arrange directly, so it works from the stored members
 * alone, and these must be set before it is called. m_cards holds just the cards in use: a retired
 * card leaves it at once, though its widget is deleted later.
 */
#include "editor/workspace/MomentsList.h"

#include "editor/workspace/EmptyHint.h"
#include "editor/workspace/MomentCard.h"
#include "editor/workspace/PaneChrome.h"
#include "streaming/moments/SessionMoments.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

namespace olvo {

namespace {

// The grid's room: as tall as all rows of cards, whichever of them exist;
// it tells the list when its size changes.
class MomentGrid : public QWidget {
public:
    // The callback must not be empty, since it is called without a check.
    MomentGrid(std::function<void()> resized, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_resized(std::move(resized))
    {
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::Resize)
            m_resized();
        return handled;
    }

private:
    std::function<void()> m_resized;
};

} // namespace

MomentsList::MomentsList(SessionMoments& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_scroll = makePaneScrollArea(this);
    // The grid gets its parent from setWidget below. A resize during construction already calls
    // arrange, which returns early because there are no moments yet.
    m_grid = new MomentGrid([this] { arrange(); });
    m_grid->setAutoFillBackground(false);
    m_scroll->setWidget(m_grid);
    m_layout->addWidget(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &MomentsList::arrange);
    connect(&m_session, &SessionMoments::momentsChanged, this, &MomentsList::refresh);
    connect(&m_session, &SessionMoments::recordingChanged, this, &MomentsList::refresh);
    refresh();
}

int MomentsList::columnCount(int width)
{
    // A row of n cards has only n - 1 gaps, hence the one spacing added to the width: 304 gives
    // 312 / 104 = 3 columns, 303 gives 2.
    return qMax(1, (width + kSpacing) / (kMinimumCardWidth + kSpacing));
}

QList<MomentCard*> MomentsList::cards() const
{
    QList<MomentCard*> cards;
    cards.reserve(m_cards.size());
    // The hash has no order of its own, so the moments are walked instead; value() gives null for
    // a moment without a card and inserts nothing.
    for (const Moment& moment : m_moments) {
        if (MomentCard* card = m_cards.value(moment.id))
            cards.append(card);
    }
    return cards;
}

void MomentsList::refresh()
{
    // The cards' frames come from the finished recording, at the moment's
    // time past the seconds the file ran before the stream went live.
    const std::optional<LiveController::Recording>& recording = m_session.recording();
    const double offset = recording ? recording->liveOffset : 0;
    // Existing cards get the offset here, because showMoments passes on only the recording; new
    // cards get it in makeCard.
    if (m_recordingOffset != offset) {
        m_recordingOffset = offset;
        for (MomentCard* card : std::as_const(m_cards))
            card->setRecordingOffset(offset);
    }
    showMoments(m_session.moments(), recording ? std::optional<QUrl>(recording->url) : std::nullopt, m_currentMoment);
}

void MomentsList::setCurrentMoment(const std::optional<QUuid>& id)
{
    if (m_currentMoment == id)
        return;
    m_currentMoment = id;
    // Without an id the test fails for each card, which clears the mark.
    for (MomentCard* card : std::as_const(m_cards))
        card->setCurrent(id && *id == card->moment().id);
}

void MomentsList::showMoments(const QList<Moment>& moments, const std::optional<QUrl>& recording,
                              const std::optional<QUuid>& currentMoment)
{
    m_moments = moments;
    m_recording = recording;
    m_currentMoment = currentMoment;

    // A card stays while its moment is shown unchanged.
    QHash<QUuid, const Moment*> shown;
    // The pointers lead into the caller's list and are used only within this call.
    shown.reserve(moments.size());
    for (const Moment& moment : moments)
        shown.insert(moment.id, &moment);
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        const Moment* moment = shown.value(it.key());
        // A card cannot take a new moment, so one whose moment changed under the same id is
        // retired too, and arrange makes its successor if it is near the view.
        if (moment && *moment == it.value()->moment()) {
            MomentCard* card = it.value();
            card->setRecording(recording);
            card->setCurrent(currentMoment && *currentMoment == moment->id);
            ++it;
        } else {
            retireCard(it.value());
            it = m_cards.erase(it);
        }
    }

    // The loop above has already retired the cards, as none of their ids was found.
    if (moments.isEmpty()) {
        m_scroll->hide();
        if (!m_emptyHint) {
            m_emptyHint = new EmptyHint(QStringLiteral("bolt.badge.clock"), QStringLiteral("No moments yet"),
                                        QStringLiteral("Press Ctrl+M while live to mark one.\nChat spikes mark themselves."),
                                        this);
            m_layout->addWidget(m_emptyHint);
        }
        return;
    }
    retireWidget(*m_layout, m_emptyHint);
    m_scroll->show();
    // Needed even when the grid keeps its size, since no resize would then bring in cards for new
    // moments.
    arrange();
}

MomentCard* MomentsList::makeCard(const Moment& moment)
{
    auto* card = new MomentCard(moment, m_recording, m_currentMoment && *m_currentMoment == moment.id, m_grid);
    card->setRecordingOffset(m_recordingOffset);
    connect(card, &MomentCard::openRequested, this, &MomentsList::openRequested);
    connect(card, &MomentCard::addToTimelineRequested, this, &MomentsList::addToTimelineRequested);
    // The session's momentsChanged brings the removal back through refresh, which retires this
    // card while its signal is still being delivered.
    connect(card, &MomentCard::removeRequested, this, [this](const Moment& removed) { m_session.removeMoment(removed.id); });
    return card;
}

void MomentsList::retireCard(MomentCard* card)
{
    // A card's own menu may be what removed its moment.
    card->hide();
    // Deletion waits for the event loop, so the card outlives the signal it may be sending.
    card->deleteLater();
}

void MomentsList::arrange()
{
    if (m_moments.isEmpty())
        return;
    // Rows of as many cards as fit, each at least the minimum width and all
    // of one width.
    const int inner = qMax(0, m_grid->width() - 2 * kPadding);
    // With a grid 340 wide, inner is 320, which gives 3 columns of (320 - 16) / 3 = 101 px, cards
    // 166 high and a pitch of 174. Ten moments then take 4 rows and 20 + 4 * 174 - 8 = 708 px.
    const int columns = columnCount(inner);
    const int cardWidth = qMax(1, (inner - kSpacing * (columns - 1)) / columns);
    const int cardHeight = MomentCard::heightAtWidth(cardWidth);
    const int pitch = cardHeight + kSpacing;
    const int rows = int((m_moments.size() + columns - 1) / columns);
    const int height = 2 * kPadding + rows * pitch - kSpacing;
    // A new minimum can resize the grid and so call arrange from within itself; the comparison
    // keeps that inner run from setting it again.
    if (m_grid->minimumHeight() != height)
        m_grid->setMinimumHeight(height);

    // The rows in view, and the margin either side.
    const int top = m_scroll->verticalScrollBar()->value();
    const int viewHeight = qMax(1, m_scroll->viewport()->height());
    // At a pitch of 174, scrolled to 1000 in a view 600 high, rows 5 to 9 are in view and rows 3
    // to 11 get cards. The bounds keep the margin from reaching past the first or last row.
    const int firstRow = qMax(0, (top - kPadding) / pitch - kMarginRows);
    const int lastRow = qMin(rows - 1, (top + viewHeight - kPadding) / pitch + kMarginRows);
    const qsizetype first = qsizetype(firstRow) * columns;
    // The last row may be only partly filled, so the end is held to the number of moments.
    const qsizetype end = qMin(m_moments.size(), qsizetype(lastRow + 1) * columns);

    QSet<QUuid> wanted;
    wanted.reserve(end - first);
    for (qsizetype i = first; i < end; ++i)
        wanted.insert(m_moments[i].id);
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (wanted.contains(it.key())) {
            ++it;
        } else {
            retireCard(it.value());
            it = m_cards.erase(it);
        }
    }
    for (qsizetype i = first; i < end; ++i) {
        const Moment& moment = m_moments[i];
        // The lookup inserts a null entry for a moment without a card, and the reference lets
        // makeCard's result fill it in place.
        MomentCard*& card = m_cards[moment.id];
        const bool made = !card;
        if (made)
            card = makeCard(moment);
        const int row = int(i / columns);
        const int column = int(i % columns);
        card->setGeometry(kPadding + column * (cardWidth + kSpacing), kPadding + row * pitch, cardWidth, cardHeight);
        // A child added to a visible parent stays hidden until shown. Showing it after it is
        // placed also starts its thumbnail load, through showEvent.
        if (made)
            card->show();
    }
}

} // namespace olvo
