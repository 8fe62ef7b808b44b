/*
 * Builds the rows that list suggested cuts and paints the clickable words of the script. A
 * SuggestionGroupView lays out the suggestions of one kind in its constructor and hands clicks to
 * the callbacks it was given; it changes no suggestion itself, so showing a new state takes a new
 * view. Its rows are RowButtons filled with labels that let the mouse through, so a click on a
 * text or symbol counts as a click on the row. A WordChip instead paints itself from its Look,
 * which can change in place, and uses a timer to tell a click from a double-click.
 */
#include "editor/panels/AutoTrimRows.h"

#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace olvo {

namespace {

// Shared by sizeHint() and paintEvent(), so that a chip is measured in the font it is drawn in.
QFont chipFont()
{
    return studioFont(12);
}

} // namespace

RowButton::RowButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // A click on a row leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    // A row narrower than its texts wraps those that wrap, instead of
    // holding the pane at its own width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(6);
}

// The pixmap is made for the parent's pixel ratio at the time of the call, or for 1.0 without a
// parent. The label's fixed size is in logical pixels.
QLabel* makeSymbolLabel(const QString& symbol, const QColor& tint, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(symbol, size, tint, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The switch has no default, so a compiler that checks enum switches can point out a new kind; a
// value outside the cases gets an empty name.
QString SuggestionGroupView::kindSymbol(TrimSuggestion::Kind kind)
{
    switch (kind) {
    case TrimSuggestion::Kind::silence: return QStringLiteral("waveform.path");
    case TrimSuggestion::Kind::filler: return QStringLiteral("text.badge.minus");
    case TrimSuggestion::Kind::retake: return QStringLiteral("arrow.counterclockwise");
    case TrimSuggestion::Kind::ai: return QStringLiteral("sparkles");
    }
    return {};
}

QString SuggestionGroupView::title(TrimSuggestion::Kind kind, qsizetype count)
{
    return rawValue(kind) + QStringLiteral(" \u00B7 ") + QString::number(count);
}

SuggestionGroupView::SuggestionGroupView(TrimSuggestion::Kind kind, const QList<TrimSuggestion>& suggestions,
                                         const Actions& actions, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 10, 0);
    column->setSpacing(4);

    // One suggestion left out is enough to untick the header. For an empty list all_of gives true,
    // so the header would be ticked.
    m_allIncluded = std::all_of(suggestions.begin(), suggestions.end(),
                                [](const TrimSuggestion& s) { return s.isIncluded; });
    // Adds up every suggestion, included or not, without merging overlaps: 1.0 to 2.5 and 4.0 to
    // 4.8 give 1.5 + 0.8, shown as "2.3s".
    double total = 0;
    for (const TrimSuggestion& s : suggestions)
        total += s.end - s.start;

    m_header = new RowButton(this);
    m_headerCheckSymbol = m_allIncluded ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square");
    m_headerCheck = makeSymbolLabel(m_headerCheckSymbol, m_allIncluded ? Theme::accent() : Theme::secondaryText(), 14,
                                    m_header);
    m_header->row()->addWidget(m_headerCheck);
    m_header->row()->addWidget(makeSymbolLabel(kindSymbol(kind), Theme::secondaryText(), 13, m_header));
    QLabel* title = makeTextLabel(SuggestionGroupView::title(kind, suggestions.size()), studioFont(12, QFont::DemiBold),
                                  Theme::white(), m_header);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The title takes the room the total leaves, and wraps only when the
    // row has less than it needs.
    title->setWordWrap(true);
    m_header->row()->addWidget(title, 1);
    m_total = makeTextLabel(QString::asprintf("%.1fs", total), monospacedFont(11), Theme::secondaryText(), m_header);
    m_total->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_header->row()->addWidget(m_total);
    const bool allIncluded = m_allIncluded;
    // The callback receives the state from before the click, as it was when this view was built.
    // It is copied into the lambda, so the Actions object need not outlive the constructor.
    connect(m_header, &QAbstractButton::clicked, this, [toggle = actions.toggleGroup, kind, allIncluded] {
        if (toggle)
            toggle(kind, allIncluded);
    });
    column->addWidget(m_header);

    for (const TrimSuggestion& suggestion : suggestions) {
        auto* row = new QWidget(this);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(6, 0, 0, 0);
        rowLayout->setSpacing(6);

        auto* check = new RowButton(row);
        const QString symbol = suggestion.isIncluded ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        check->row()->addWidget(
            makeSymbolLabel(symbol, suggestion.isIncluded ? Theme::accent() : Theme::secondaryText(), 14, check),
            0, Qt::AlignTop);
        // The suggestion is captured by copy, since the loop variable only refers into the
        // caller's list, which may be gone by the time of the click.
        connect(check, &QAbstractButton::clicked, this, [toggle = actions.toggleSuggestion, suggestion] {
            if (toggle)
                toggle(suggestion);
        });
        rowLayout->addWidget(check, 0, Qt::AlignTop);

        auto* text = new RowButton(row);
        QLabel* time = makeTextLabel(formatClock(suggestion.start), monospacedFont(10), Theme::secondaryText(), text);
        time->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->row()->addWidget(time, 0, Qt::AlignTop);
        auto* words = new QVBoxLayout;
        words->setSpacing(1);
        words->setContentsMargins(0, 0, 0, 0);
        QLabel* shown = makeTextLabel(suggestion.text, studioFont(11),
                                      suggestion.isIncluded ? Theme::white() : Theme::secondaryText(), text);
        shown->setWordWrap(true);
        // Caps the words at two lines plus 2 pixels; longer text is cut off. The reason below has
        // no such cap.
        shown->setMaximumHeight(2 * QFontMetrics(studioFont(11)).lineSpacing() + 2);
        shown->setAttribute(Qt::WA_TransparentForMouseEvents);
        QLabel* reason = makeTextLabel(suggestion.reason, studioFont(9), Theme::secondaryText(), text);
        reason->setWordWrap(true);
        reason->setAttribute(Qt::WA_TransparentForMouseEvents);
        words->addWidget(shown);
        words->addWidget(reason);
        text->row()->addLayout(words, 1);
        connect(text, &QAbstractButton::clicked, this, [preview = actions.preview, suggestion] {
            if (preview)
                preview(suggestion);
        });
        rowLayout->addWidget(text, 1);

        // The three lists grow together, so one index means the same suggestion in each, in the
        // order of the list passed in.
        m_checks << check;
        m_texts << text;
        m_checkSymbols << symbol;
        column->addWidget(row);
    }
}

WordChip::WordChip(const QString& text, Look look, std::function<void()> onClick,
                   std::function<void()> onDoubleClick, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_look(look)
    , m_onClick(std::move(onClick))
    , m_onDoubleClick(std::move(onDoubleClick))
    , m_clickTimer(new QTimer(this))
{
    setCursor(Qt::PointingHandCursor);
    m_clickTimer->setSingleShot(true);
    m_clickTimer->setInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // The click action runs only once the double-click interval has passed without a second click,
    // so it comes that much after the release.
    connect(m_clickTimer, &QTimer::timeout, this, [this] {
        if (m_onClick)
            m_onClick();
    });
}

// A repaint is enough here, because the size hint depends on the text alone and not on the look.
void WordChip::setLook(Look look)
{
    if (look == m_look)
        return;
    m_look = look;
    update();
}

// Struck wins over current: a struck word under the playhead keeps the accent colour on the white
// fill.
QColor WordChip::textColour() const
{
    if (m_look.struck)
        return Theme::accent();
    return m_look.current ? QColor(Qt::black) : Theme::white();
}

// Current wins over covered, so a word that is both is filled white, not yellow. Striking does not
// affect the fill.
QColor WordChip::fillColour() const
{
    if (m_look.current)
        return Theme::white();
    if (m_look.covered)
        return withAlpha(Theme::yellow(), 0.25);
    return Qt::transparent;
}

// The text is drawn centred, so the extra space is 3 pixels on each side and 1 above and below: a
// word 40 pixels wide asks for 46.
QSize WordChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont());
    return {metrics.horizontalAdvance(m_text) + 6, metrics.height() + 2};
}

void WordChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColour());
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
    QFont font = chipFont();
    font.setStrikeOut(m_look.struck);
    painter.setFont(font);
    painter.setPen(textColour());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

// Qt sends a double-click as press, release, double-click, release. The first release starts the
// timer, the double-click stops it and sets m_endsDoubleClick, and the second release clears that
// flag and returns.
void WordChip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The release that ends a double-click strikes nothing.
    if (std::exchange(m_endsDoubleClick, false))
        return;
    // A press that is dragged off the chip before the release does nothing, and a release while a
    // click is already pending does not restart the wait.
    if (rect().contains(event->position().toPoint()) && !m_clickTimer->isActive())
        m_clickTimer->start();
}

void WordChip::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Drops the click still pending from the first release, so that a double-click does not run
    // both actions.
    m_clickTimer->stop();
    m_endsDoubleClick = true;
    if (m_onDoubleClick)
        m_onDoubleClick();
}

} // namespace olvo
