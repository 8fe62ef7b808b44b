#include "live/rail/AudienceRail.h"

#include "engine/Theme.h"
#include "live/rail/ChatFeed.h"
#include "ui/StudioStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace olvo {

namespace {

const QString dash = QStringLiteral("\u2014");

} // namespace

PaneHeader::PaneHeader(const QString& title, QWidget* parent)
    : QLabel(title.toUpper(), parent)
{
    setFont(studioMonospacedDigitFont(9, QFont::Bold));
    setStyleSheet(railTextStyle(withAlpha(Theme::secondaryText(), 0.75)));
    setContentsMargins(12, 12, 12, 6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

Stat::Stat(const QString& label, const QColor& tint, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(7, 7, 7, 7);
    column->setSpacing(1);
    m_value = new QLabel(dash, this);
    m_value->setFont(studioMonospacedDigitFont(13, QFont::Bold));
    m_value->setStyleSheet(railTextStyle(tint));
    column->addWidget(m_value);
    auto* caption = new QLabel(label, this);
    caption->setFont(studioFont(9));
    caption->setStyleSheet(railTextStyle(Theme::secondaryText()));
    column->addWidget(caption);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Stat::setValue(const QString& value)
{
    m_value->setText(value);
}

QString Stat::value() const
{
    return m_value->text();
}

void Stat::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(face, Theme::raised());
}

AudienceRail::AudienceRail(LiveController& live, QWidget* parent)
    : QWidget(parent)
    , m_live(live)
{
    setObjectName(QStringLiteral("audienceRail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PaneHeader(tr("Stream health"), this));
    auto* stats = new QHBoxLayout;
    stats->setContentsMargins(8, 0, 8, 0);
    stats->setSpacing(6);
    m_elapsed = new Stat(tr("elapsed"), Theme::white(), this);
    m_kbps = new Stat(tr("kbps"), Theme::green(), this);
    stats->addWidget(m_elapsed, 1);
    stats->addWidget(m_kbps, 1);
    column->addLayout(stats);
    column->addWidget(new PaneHeader(tr("Chat"), this));
    m_feed = new ChatFeed(this);
    column->addWidget(m_feed, 1);

    connect(&live, &LiveController::phaseChanged, this, &AudienceRail::followController);
    connect(&live, &LiveController::elapsedChanged, this, &AudienceRail::followController);
    connect(&live, &LiveController::kbpsChanged, this, &AudienceRail::followController);
    followController();
}

void AudienceRail::followController()
{
    setHealth(m_live.phase(), m_live.elapsed(), m_live.kbps());
}

QString AudienceRail::elapsedText(LiveController::Phase phase, double elapsed)
{
    return phase == LiveController::Phase::live ? formatClock(elapsed) : dash;
}

QString AudienceRail::kbpsText(LiveController::Phase phase, int kbps)
{
    return phase == LiveController::Phase::live ? QString::number(kbps) : dash;
}

void AudienceRail::setHealth(LiveController::Phase phase, double elapsed, int kbps)
{
    m_elapsed->setValue(elapsedText(phase, elapsed));
    m_kbps->setValue(kbpsText(phase, kbps));
    m_feed->setLive(phase == LiveController::Phase::live);
}

void AudienceRail::setChatMessages(const QList<ChatMessage>& messages)
{
    m_feed->setChatMessages(messages);
}

void AudienceRail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::surface());
}

} // namespace olvo
