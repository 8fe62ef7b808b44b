#include "app/window/StatusBanner.h"

#include "engine/Theme.h"
#include "studio/StudioModel.h"
#include "ui/StudioStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace olvo {

namespace {

const QMargins capsulePadding(16, 10, 16, 10);
constexpr int sideGap = 24; // between a wrapped capsule and the window's sides
constexpr int textFlags = Qt::AlignCenter | Qt::TextWordWrap;

QFont bannerFont()
{
    return studioFont(12, QFont::Medium);
}

} // namespace

StatusBanner::StatusBanner(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_leave.setStartValue(0.0);
    m_leave.setEndValue(1.0);
    m_leave.setDuration(450);
    m_leave.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_leave, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_leaveProgress = value.toReal();
        reposition();
        update();
    });
    connect(&m_leave, &QVariantAnimation::finished, this, [this] {
        m_isLeaving = false;
        m_text.clear();
        hide();
    });
    connect(&m_model, &StudioModel::bannerChanged, this, &StatusBanner::onBannerChanged);
    hide();
    onBannerChanged();
}

void StatusBanner::onBannerChanged()
{
    const std::optional<QString>& banner = m_model.banner();
    if (banner) {
        // A new sentence appears at once, in place.
        m_leave.stop();
        m_isLeaving = false;
        m_leaveProgress = 0;
        m_text = *banner;
        reposition();
        show();
        raise();
        update();
    } else if (isVisible() && !m_isLeaving) {
        m_isLeaving = true;
        m_leave.start();
    } else if (!isVisible()) {
        m_text.clear();
    }
}

QRect StatusBanner::textBounds() const
{
    // A sentence wider than the window wraps onto further lines.
    const int hostWidth = parentWidget() ? parentWidget()->width() : 800;
    const int maxWidth = std::max(120, hostWidth - 2 * sideGap - capsulePadding.left() - capsulePadding.right());
    return QFontMetrics(bannerFont()).boundingRect(QRect(0, 0, maxWidth, 10000), textFlags, m_text);
}

QSize StatusBanner::capsuleSize() const
{
    const QRect text = textBounds();
    return {text.width() + capsulePadding.left() + capsulePadding.right(),
            text.height() + capsulePadding.top() + capsulePadding.bottom()};
}

QRect StatusBanner::capsuleGeometry() const
{
    return geometry().marginsRemoved(QMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin));
}

void StatusBanner::reposition()
{
    const QWidget* host = parentWidget();
    if (!host)
        return;
    const QSize capsule = capsuleSize();
    // Leaving, the capsule moves down past the bottom edge.
    const qreal travel = (bottomGap + capsule.height()) * m_leaveProgress;
    const int x = (host->width() - capsule.width()) / 2;
    const int y = host->height() - bottomGap - capsule.height() + int(travel);
    setGeometry(QRect(QPoint(x, y), capsule).marginsAdded(QMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin)));
}

void StatusBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1.0 - m_leaveProgress);

    const QRectF capsule = QRectF(rect()).marginsRemoved(QMarginsF(shadowMargin, shadowMargin, shadowMargin, shadowMargin));
    // A capsule: ends as round as the shape is high, up to a single line's.
    const qreal radius = std::min(capsule.height(), QFontMetrics(bannerFont()).height() + 20.0) / 2;

    // A soft shadow, black at 50 % at its core, 4 points below the capsule.
    painter.setPen(Qt::NoPen);
    const int rings = 12;
    for (int ring = rings; ring >= 1; --ring) {
        const qreal spread = ring;
        const QRectF shadow = capsule.translated(0, 4).adjusted(-spread, -spread, spread, spread);
        QPainterPath path;
        path.addRoundedRect(shadow, radius + spread, radius + spread);
        painter.fillPath(path, QColor(0, 0, 0, int(255 * 0.5 / rings)));
    }

    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    painter.fillPath(shape, Theme::raised());
    // A hairline of white at 10 % inside the edge.
    QPainterPath border;
    const QRectF inner = capsule.adjusted(0.5, 0.5, -0.5, -0.5);
    border.addRoundedRect(inner, radius - 0.5, radius - 0.5);
    painter.setPen(QPen(QColor(255, 255, 255, 26), 1));
    painter.drawPath(border);

    painter.setFont(bannerFont());
    painter.setPen(Theme::white());
    painter.drawText(capsule.marginsRemoved(QMarginsF(capsulePadding)), textFlags, m_text);
}

} // namespace olvo
