#include "editor/player/TransportBar.h"

#include "engine/Theme.h"
#include "studio/StudioModel.h"
#include "ui/StudioStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace olvo {

namespace {

constexpr int kSpacing = 14;
constexpr int kSidePadding = 14;
constexpr int kVerticalPadding = 8;
constexpr double kPlayCornerRadius = 6;
constexpr int kTimeLeadingSpace = 6;

QColor hairline()
{
    QColor color(Qt::white);
    color.setAlphaF(0.07);
    return color;
}

} // namespace

// ---- TransportButton ------------------------------------------------------------

TransportButton::TransportButton(PlayerGlyph glyph, Style style, QWidget* parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
    , m_style(style)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(sizeHint());
}

void TransportButton::setGlyph(PlayerGlyph glyph)
{
    if (glyph == m_glyph)
        return;
    m_glyph = glyph;
    update();
}

QSize TransportButton::sizeHint() const
{
    return m_style == Style::play ? QSize(34, 28) : QSize(24, 24);
}

void TransportButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (m_style == Style::play) {
        QPainterPath background;
        background.addRoundedRect(box, kPlayCornerRadius, kPlayCornerRadius);
        painter.fillPath(background, isDown() ? Theme::raised().lighter(130) : Theme::raised());
        drawPlayerGlyph(painter, m_glyph, box, 15, Qt::white);
    } else {
        const QColor color = isDown() ? Theme::white() : Theme::secondaryText();
        drawPlayerGlyph(painter, m_glyph, box, 12, color);
    }
}

// ---- TransportBar ---------------------------------------------------------------

TransportBar::TransportBar(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    using Style = TransportButton::Style;
    m_back = new TransportButton(PlayerGlyph::goBackward, Style::small, this);
    m_back->setToolTip(QStringLiteral("Shuttle back (J)"));
    m_previous = new TransportButton(PlayerGlyph::backwardFrame, Style::small, this);
    m_previous->setToolTip(QStringLiteral("Previous frame (\u2190)"));
    m_play = new TransportButton(PlayerGlyph::play, Style::play, this);
    m_next = new TransportButton(PlayerGlyph::forwardFrame, Style::small, this);
    m_next->setToolTip(QStringLiteral("Next frame (\u2192)"));
    m_forward = new TransportButton(PlayerGlyph::goForward, Style::small, this);
    m_forward->setToolTip(QStringLiteral("Shuttle forward (L)"));

    m_time = new QLabel(this);
    m_time->setFont(studioMonospacedDigitFont(11, QFont::Medium));
    QPalette palette = m_time->palette();
    palette.setColor(QPalette::WindowText, Theme::secondaryText());
    m_time->setPalette(palette);
    m_time->setContentsMargins(kTimeLeadingSpace, 0, 0, 0);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSidePadding, kVerticalPadding, kSidePadding, kVerticalPadding);
    row->setSpacing(kSpacing);
    row->addStretch(1);
    for (QWidget* item : {static_cast<QWidget*>(m_back), static_cast<QWidget*>(m_previous),
                          static_cast<QWidget*>(m_play), static_cast<QWidget*>(m_next),
                          static_cast<QWidget*>(m_forward), static_cast<QWidget*>(m_time)})
        row->addWidget(item, 0, Qt::AlignVCenter);
    row->addStretch(1);

    connect(m_back, &QAbstractButton::clicked, this, [this] { jump(-1); });
    connect(m_previous, &QAbstractButton::clicked, this, [this] { step(-1); });
    connect(m_play, &QAbstractButton::clicked, this, [this] { m_model.playback().togglePlay(); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { step(1); });
    connect(m_forward, &QAbstractButton::clicked, this, [this] { jump(1); });

    connect(&m_model.playback(), &PreviewPlayer::isPlayingChanged, this, &TransportBar::updatePlayButton);
    EditorStore& store = m_model.store();
    connect(&store, &EditorStore::playheadChanged, this, &TransportBar::updateTime);
    connect(&store, &EditorStore::projectChanged, this, &TransportBar::updateTime);
    updatePlayButton();
    updateTime();
}

double TransportBar::steppedTime(double playhead, double delta, double duration)
{
    const double target = std::min(playhead + delta, duration);
    // NaN fails the comparison: it becomes 0 as well.
    if (!(target >= 0))
        return 0;
    return target;
}

void TransportBar::jump(int direction)
{
    moveBy(direction * jumpSeconds);
}

void TransportBar::step(int direction)
{
    // A frame rate of 0 makes the step infinite; the clamp turns it into a
    // move to the end or to the start.
    moveBy(direction / double(m_model.store().project().frameRate));
}

void TransportBar::moveBy(double delta)
{
    EditorStore& store = m_model.store();
    const double time = steppedTime(store.playhead(), delta, store.project().duration());
    store.setPlayhead(time);
    m_model.playback().seek(time);
}

void TransportBar::updatePlayButton()
{
    const bool playing = m_model.playback().isPlaying();
    m_play->setGlyph(playing ? PlayerGlyph::pause : PlayerGlyph::play);
    m_play->setToolTip(playing ? QStringLiteral("Pause (Space)") : QStringLiteral("Play (Space)"));
}

void TransportBar::updateTime()
{
    const EditorStore& store = m_model.store();
    m_time->setText(formatClock(store.playhead()) + QStringLiteral(" / ") + formatClock(store.project().duration()));
}

void TransportBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::surface());
    painter.fillRect(QRect(0, 0, width(), 1), hairline());
}

} // namespace olvo
