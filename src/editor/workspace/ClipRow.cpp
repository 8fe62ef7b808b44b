#include "editor/workspace/ClipRow.h"

#include "editor/workspace/PaneChrome.h"
#include "engine/Theme.h"
#include "engine/ThumbnailCache.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>

namespace olvo {

namespace {

constexpr int kPadding = 5;
constexpr int kSpacing = 8;
constexpr QSize kThumbnailSize{34, 44};
constexpr double kThumbnailPoints = 88;

} // namespace

ClipRow::ClipRow(const VideoClip& clip, bool isSelected, QWidget* parent)
    : QAbstractButton(parent)
    , m_clip(clip)
    , m_selected(isSelected)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ClipRow::setClip(const VideoClip& clip)
{
    // The thumbnail stays: it is fetched once each time the row comes on screen.
    m_clip = clip;
    update();
}

void ClipRow::setSelectedRow(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QString ClipRow::startText() const
{
    return formatClock(m_clip.timelineRange.start);
}

QString ClipRow::durationText() const
{
    return QString::asprintf("%.1fs", m_clip.timelineRange.duration);
}

QSize ClipRow::sizeHint() const
{
    return {200, kThumbnailSize.height() + 2 * kPadding};
}

void ClipRow::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    delete m_watcher;
    m_watcher = new QFutureWatcher<QImage>(this);
    connect(m_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
        if (!m_watcher)
            return;
        m_thumbnail = m_watcher->future().isValid() && m_watcher->future().resultCount() > 0 ? m_watcher->result()
                                                                                              : QImage();
        update();
        emit thumbnailLoaded();
    });
    m_watcher->setFuture(ThumbnailCache::shared().thumbnail(m_clip.assetID, m_clip.sourceStart, kThumbnailPoints));
}

void ClipRow::hideEvent(QHideEvent* event)
{
    // Off screen the answer is no longer wanted.
    delete m_watcher;
    m_watcher = nullptr;
    QAbstractButton::hideEvent(event);
}

void ClipRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::raised());
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }

    const QRectF box(kPadding, (height() - kThumbnailSize.height()) / 2.0, kThumbnailSize.width(),
                     kThumbnailSize.height());
    QPainterPath clip;
    clip.addRoundedRect(box, 4, 4);
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(box, QColor::fromRgbF(0.14f, 0.14f, 0.14f));
    if (!m_thumbnail.isNull()) {
        // Aspect fill: the picture covers the box and the clip cuts the rest.
        const QSizeF scaled = QSizeF(m_thumbnail.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.drawImage(target, m_thumbnail);
    } else {
        const QPixmap film = symbolPixmap(QStringLiteral("film"), 13, Theme::secondaryText(), devicePixelRatioF());
        if (!film.isNull()) {
            const QSizeF size = film.deviceIndependentSize();
            painter.drawPixmap(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), film);
        }
    }
    painter.restore();

    const qreal textLeft = box.right() + kSpacing;
    const QFont startFont = paneMonospacedFont(11, QFont::Medium);
    const QFont durationFont = studioFont(10);
    const QFontMetricsF startMetrics(startFont);
    const QFontMetricsF durationMetrics(durationFont);
    const qreal blockHeight = startMetrics.height() + 2 + durationMetrics.height();
    const qreal top = (height() - blockHeight) / 2.0;

    painter.setFont(startFont);
    painter.setPen(Theme::white());
    painter.drawText(QRectF(textLeft, top, width() - textLeft - kPadding, startMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, startText());
    painter.setFont(durationFont);
    painter.setPen(Theme::secondaryText());
    painter.drawText(QRectF(textLeft, top + startMetrics.height() + 2, width() - textLeft - kPadding,
                            durationMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, durationText());
}

} // namespace olvo
