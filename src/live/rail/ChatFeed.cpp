/*
 * Keeps a column of chat rows in step with a message list while reusing the widgets of messages
 * that are still there. setChatMessages drops the rows that left, makes or moves the others into
 * place, then swaps between the empty label and the scrolling list. When the last message is
 * another one, followNewest keeps the view at the bottom until the layout has caught up, sharing
 * m_following with the scroll bar handler made in the constructor.
 */
#include "live/rail/ChatFeed.h"

#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace olvo {

// The colour parts go in as 0 to 255 and the opacity as a fraction of 1, so half-transparent white
// ends in a value near 0.5.
QString railTextStyle(const QColor& colour)
{
    return QStringLiteral("color: rgba(%1, %2, %3, %4); background: transparent;")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF());
}

ChatFeed::ChatFeed(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_empty = new QLabel(emptyText(false), this);
    m_empty->setObjectName(QStringLiteral("chatFeedEmpty"));
    m_empty->setFont(studioFont(10));
    m_empty->setStyleSheet(railTextStyle(Theme::secondaryText()));
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(12, 0, 12, 0);
    m_empty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(m_empty);

    m_list = new QScrollArea(this);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(m_list);
    content->setObjectName(QStringLiteral("chatFeedRows"));
    content->setStyleSheet(QStringLiteral("#chatFeedRows { background: transparent; }"));
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(10, 0, 10, 0);
    m_rows->setSpacing(4);
    // This stretch stays the last item: rows are inserted before it, so a few messages sit at the
    // top instead of spreading over the height.
    m_rows->addStretch(1);
    m_list->setWidget(content);
    m_list->hide();
    column->addWidget(m_list, 1);
    // Takes the spare height only while the list is hidden, which holds the empty label at the
    // top; a visible list has stretch 1 and wins it all.
    column->addStretch(0);

    // New rows raise the maximum only once they are laid out, after followNewest has already
    // scrolled. While it is following, each change of range moves the view to the new end;
    // otherwise the reader's position is left alone.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_following)
            m_list->verticalScrollBar()->setValue(maximum);
    });
}

QString ChatFeed::emptyText(bool live)
{
    return live ? tr("Waiting for chat…") : tr("Chat appears here once you're live, for destinations with a chat channel set.");
}

void ChatFeed::setLive(bool live)
{
    m_empty->setText(emptyText(live));
}

QList<QWidget*> ChatFeed::rows() const
{
    QList<QWidget*> rows;
    // The trailing stretch is a layout item without a widget, so it is skipped here.
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* row = m_rows->itemAt(i)->widget())
            rows.append(row);
    return rows;
}

QWidget* ChatFeed::makeRow(const ChatMessage& message)
{
    auto* row = new QWidget(m_list->widget());
    row->setObjectName(QStringLiteral("chatRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    line->setAlignment(Qt::AlignTop);
    auto* author = new QLabel(message.author, row);
    author->setTextFormat(Qt::PlainText);
    author->setFont(studioFont(10, QFont::DemiBold));
    author->setStyleSheet(railTextStyle(Theme::blue()));
    author->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addWidget(author, 0, Qt::AlignTop);
    auto* text = new QLabel(message.text, row);
    text->setTextFormat(Qt::PlainText);
    text->setFont(studioFont(10));
    text->setStyleSheet(railTextStyle(withAlpha(Qt::white, 0.85)));
    text->setWordWrap(true);
    // Ignoring the label's own width lets long text wrap in the space left beside the author
    // instead of widening the row.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(text, 1, Qt::AlignTop);
    return row;
}

// Rows are matched by message id, so the text of a kept row is not rebuilt. Going from A, B, C to
// B, C, D deletes A's row, finds B and C already at 0 and 1, and inserts a new row for D at 2,
// before the stretch.
void ChatFeed::setChatMessages(const QList<ChatMessage>& messages)
{
    QHash<QUuid, QWidget*> kept;
    for (const ChatMessage& message : messages)
        if (QWidget* row = m_rowOf.value(message.id))
            kept.insert(message.id, row);
    // Departed rows go first, so that the layout indexes compared below count only rows that stay.
    for (auto it = m_rowOf.cbegin(); it != m_rowOf.cend(); ++it) {
        if (!kept.contains(it.key())) {
            m_rows->removeWidget(it.value());
            delete it.value();
        }
    }
    m_rowOf = kept;
    for (int i = 0; i < messages.size(); ++i) {
        QWidget* row = m_rowOf.value(messages[i].id);
        if (!row) {
            row = makeRow(messages[i]);
            m_rowOf.insert(messages[i].id, row);
        } else if (m_rows->indexOf(row) == i) {
            continue;
        } else {
            m_rows->removeWidget(row);
        }
        m_rows->insertWidget(i, row);
    }

    m_empty->setVisible(messages.isEmpty());
    m_list->setVisible(!messages.isEmpty());
    const std::optional<QUuid> last = messages.isEmpty() ? std::nullopt : std::optional<QUuid>(messages.last().id);
    // Only another last id scrolls the list; the same last message leaves a reader who scrolled up
    // where they are. An empty list clears the stored id, so the next message scrolls again.
    const bool moved = last && last != m_lastID;
    m_lastID = last;
    if (moved)
        followNewest();
}

void ChatFeed::followNewest()
{
    // The rows are laid out when the event loop next runs: keep to the
    // bottom until then.
    m_following = true;
    m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
    QTimer::singleShot(0, this, [this] {
        m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
        m_following = false;
    });
}

} // namespace olvo
