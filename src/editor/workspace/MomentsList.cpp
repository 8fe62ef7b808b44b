#include "editor/workspace/MomentsList.h"

#include "editor/workspace/EmptyHint.h"
#include "editor/workspace/MomentCard.h"
#include "editor/workspace/PaneChrome.h"
#include "streaming/moments/SessionMoments.h"

#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace olvo {

namespace {

// The cards in rows of as many as fit, each at least the minimum width and
// all of one width.
class MomentGrid : public QWidget {
public:
    explicit MomentGrid(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }

    void setCards(const QList<MomentCard*>& cards)
    {
        m_cards = cards;
        arrange();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        arrange();
    }

private:
    void arrange()
    {
        const int padding = MomentsList::kPadding;
        const int spacing = MomentsList::kSpacing;
        const int inner = qMax(0, width() - 2 * padding);
        const int columns = MomentsList::columnCount(inner);
        const int cardWidth = qMax(1, (inner - spacing * (columns - 1)) / columns);
        const int cardHeight = m_cards.isEmpty() ? 0 : m_cards.first()->heightForWidth(cardWidth);
        int y = padding;
        for (qsizetype i = 0; i < m_cards.size(); ++i) {
            const int column = int(i % columns);
            if (i > 0 && column == 0)
                y += cardHeight + spacing;
            m_cards[i]->setGeometry(padding + column * (cardWidth + spacing), y, cardWidth, cardHeight);
        }
        const int height = m_cards.isEmpty() ? 2 * padding : y + cardHeight + padding;
        if (minimumHeight() != height)
            setMinimumHeight(height);
    }

    QList<MomentCard*> m_cards;
};

} // namespace

MomentsList::MomentsList(SessionMoments& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&m_session, &SessionMoments::momentsChanged, this, &MomentsList::refresh);
    connect(&m_session, &SessionMoments::recordingChanged, this, &MomentsList::refresh);
    refresh();
}

int MomentsList::columnCount(int width)
{
    return qMax(1, (width + kSpacing) / (kMinimumCardWidth + kSpacing));
}

void MomentsList::refresh()
{
    // The cards' frames come from the finished recording, at the moment's
    // time past the seconds the file ran before the stream went live.
    const std::optional<LiveController::Recording>& recording = m_session.recording();
    showMoments(m_session.moments(), recording ? std::optional<QUrl>(recording->url) : std::nullopt, m_currentMoment);
    for (MomentCard* card : m_cards)
        card->setRecordingOffset(recording ? recording->liveOffset : 0);
}

void MomentsList::setCurrentMoment(const std::optional<QUuid>& id)
{
    if (m_currentMoment == id)
        return;
    m_currentMoment = id;
    refresh();
}

void MomentsList::clear()
{
    // A card's own menu may be what removed its moment.
    retireWidget(*m_layout, m_scroll);
    retireWidget(*m_layout, m_emptyHint);
    m_cards.clear();
}

void MomentsList::showMoments(const QList<Moment>& moments, const std::optional<QUrl>& recording,
                              const std::optional<QUuid>& currentMoment)
{
    clear();
    if (moments.isEmpty()) {
        m_emptyHint = new EmptyHint(QStringLiteral("bolt.badge.clock"), QStringLiteral("No moments yet"),
                                    QStringLiteral("Press Ctrl+M while live to mark one.\nChat spikes mark themselves."),
                                    this);
        m_layout->addWidget(m_emptyHint);
        return;
    }

    m_scroll = makePaneScrollArea(this);
    auto* grid = new MomentGrid;
    grid->setAutoFillBackground(false);
    for (const Moment& moment : moments) {
        auto* card = new MomentCard(moment, recording, currentMoment && *currentMoment == moment.id, grid);
        connect(card, &MomentCard::openRequested, this, &MomentsList::openRequested);
        connect(card, &MomentCard::addToTimelineRequested, this, &MomentsList::addToTimelineRequested);
        connect(card, &MomentCard::removeRequested, this,
                [this](const Moment& removed) { m_session.removeMoment(removed.id); });
        m_cards.append(card);
    }
    grid->setCards(m_cards);
    m_scroll->setWidget(grid);
    m_layout->addWidget(m_scroll);
}

} // namespace olvo
