/*
 * Paints a moment as a card and turns mouse input on it into signals or a drag. The frame is
 * fetched only for a card on show: showEvent starts loadThumbnail, as do setRecording and
 * setRecordingOffset when the card is visible, and the watcher stores the image and repaints once
 * the cache's future has finished. Painting works from the stored state alone and starts no fetch.
 * A left press notes its position, and a move far enough from it replaces the click with a drag
 * that carries the moment as text.
 */
#include "editor/workspace/MomentCard.h"

#include "editor/workspace/PaneChrome.h"
#include "engine/AssetLibrary.h"
#include "engine/Theme.h"
#include "engine/ThumbnailCache.h"
#include "studio/import/MomentDragPayload.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFutureWatcher>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace olvo {

namespace {

constexpr double kPictureAspect = 9.0 / 13.0; // width to height
constexpr double kMomentThumbnailPoints = 160;
// 4 px above, 12 px for dot and label, 4 px below; paintEvent takes the same 8 px off again to get
// the label's height.
constexpr int kOriginRowHeight = 4 + 12 + 4;

QFont originFont()
{
    return studioFont(9);
}

} // namespace

MomentCard::MomentCard(const Moment& moment, const std::optional<QUrl>& recording, bool isCurrent, QWidget* parent)
    : QAbstractButton(parent)
    , m_moment(moment)
    , m_recording(recording)
    , m_isCurrent(isCurrent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setToolTip(moment.timeLabel());
    connect(this, &QAbstractButton::clicked, this, [this] { emit openRequested(m_moment); });
}

QString MomentCard::waitingText()
{
    return QStringLiteral("preview after\nthe stream");
}

QColor MomentCard::originColor(Moment::Origin origin)
{
    switch (origin) {
    case Moment::Origin::marked: return Theme::yellow();
    case Moment::Origin::chatSpike: return Theme::blue();
    case Moment::Origin::event: return Theme::accent();
    }
    // Reached only by a value outside the cases above, which gets the colour of a marked moment.
    return Theme::yellow();
}

void MomentCard::setRecording(const std::optional<QUrl>& recording)
{
    if (m_recording == recording)
        return;
    m_recording = recording;
    // A hidden card fetches nothing now; showEvent loads with the recording stored here.
    if (isVisible())
        loadThumbnail();
    // The load repaints only when it ends, but the waiting text depends on whether there is a
    // recording and must follow at once.
    update();
}

void MomentCard::setRecordingOffset(double offset)
{
    if (m_recordingOffset == offset)
        return;
    // Only the choice of frame depends on the offset, so no repaint is asked for here; the
    // finished load does that.
    m_recordingOffset = offset;
    if (isVisible())
        loadThumbnail();
}

void MomentCard::setCurrent(bool isCurrent)
{
    if (m_isCurrent == isCurrent)
        return;
    m_isCurrent = isCurrent;
    update();
}

int MomentCard::heightAtWidth(int width)
{
    // At a width of 96 the picture is 96 * 13 / 9 = 138.67, rounded to 139, and with the 20 px
    // origin row the card is 159 high.
    return qRound(width / kPictureAspect) + kOriginRowHeight;
}

QSize MomentCard::sizeHint() const
{
    return {96, heightForWidth(96)};
}

void MomentCard::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    loadThumbnail();
}

void MomentCard::loadThumbnail()
{
    // Dropping the old watcher also drops its finished signal, so a late frame for an earlier
    // recording or offset cannot replace the newer one.
    delete m_watcher;
    m_watcher = nullptr;
    // Without a recording the picture keeps what it has.
    if (!m_recording)
        return;
    const QString assetID = AssetLibrary::shared().registerAsset(*m_recording);
    m_watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture, so that a future which has already finished is still reported.
    connect(m_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
        const QFuture<QImage> future = m_watcher->future();
        // result() may only be asked for when there is one. Without it the picture becomes null
        // and the card shows the bare gradient.
        m_thumbnail = future.resultCount() > 0 ? future.result() : QImage();
        update();
        emit thumbnailLoaded();
    });
    // A moment at 30 s with an offset of 5 s takes the frame at 35 s of the file.
    m_watcher->setFuture(ThumbnailCache::shared().thumbnail(assetID, m_moment.time + m_recordingOffset, kMomentThumbnailPoints));
}

void MomentCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF card(rect());
    QPainterPath shape;
    shape.addRoundedRect(card, 6, 6);
    painter.save();
    // Holds until the last restore, so background, picture and badge all end at the rounded
    // corners.
    painter.setClipPath(shape);
    painter.fillRect(card, Theme::raised());

    // The picture area: a gradient base, the picture or the waiting text.
    const qreal pictureHeight = card.width() / kPictureAspect;
    const QRectF picture(0, 0, card.width(), pictureHeight);
    QLinearGradient gradient(picture.topLeft(), picture.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.16f, 0.16f, 0.16f));
    gradient.setColorAt(1, QColor::fromRgbF(0.07f, 0.07f, 0.07f));
    painter.fillRect(picture, gradient);
    // With a recording but no picture, as during a load, neither branch runs and the gradient
    // stands alone.
    if (!m_thumbnail.isNull()) {
        painter.save();
        // Intersecting keeps the card's rounded clip; replacing it would give the picture square
        // corners.
        painter.setClipRect(picture, Qt::IntersectClip);
        // Fills the area and lets the excess be cut off evenly: a 160 x 90 frame in a 90 x 130
        // area grows to about 231 x 130 and loses some 70 px on each side.
        const QSizeF scaled = QSizeF(m_thumbnail.size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(picture.center().x() - scaled.width() / 2, picture.center().y() - scaled.height() / 2,
                                 scaled.width(), scaled.height()),
                          m_thumbnail);
        painter.restore();
    } else if (!m_recording) {
        painter.setFont(studioFont(8));
        painter.setPen(withOpacity(Theme::secondaryText(), 0.7));
        painter.drawText(picture, Qt::AlignCenter, waitingText());
    }

    // The time badge, 5 px in from the picture's bottom-left corner.
    const QFont badgeFont = paneMonospacedFont(9, QFont::DemiBold);
    const QFontMetricsF badgeMetrics(badgeFont);
    const QString label = m_moment.timeLabel();
    // Leaves 4 px beside the text on either side and 2 px above and below.
    const QSizeF badgeSize(badgeMetrics.horizontalAdvance(label) + 8, badgeMetrics.height() + 4);
    const QRectF badge(5, picture.bottom() - 5 - badgeSize.height(), badgeSize.width(), badgeSize.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.65f));
    painter.drawRoundedRect(badge, 3, 3);
    painter.setFont(badgeFont);
    painter.setPen(Theme::white());
    painter.drawText(badge, Qt::AlignCenter, label);

    // The origin row: the dot and the label.
    const QRectF row(5, picture.bottom() + 4, card.width() - 10, kOriginRowHeight - 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(originColor(m_moment.origin));
    // The dot is 5 px wide and the label starts 9 px in, which leaves 4 px between them.
    painter.drawEllipse(QRectF(row.left(), row.center().y() - 2.5, 5, 5));
    painter.setFont(originFont());
    painter.setPen(Theme::secondaryText());
    painter.drawText(QRectF(row.left() + 9, row.top(), row.width() - 9, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     Moment::label(m_moment.origin));
    painter.restore();

    if (m_isCurrent) {
        // 1.5 px along the inside of the rounded edge.
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the path moves in by half the width, 0.75, and the
        // corner radius drops from 6 to 5.25 to follow the card's edge.
        painter.setPen(QPen(Theme::accent(), 1.5));
        painter.drawRoundedRect(card.adjusted(0.75, 0.75, -0.75, -0.75), 5.25, 5.25);
    }
}

QMenu* MomentCard::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const Moment moment = m_moment;
    // The card is the context of these connections, so an action triggered after the card is gone
    // emits nothing.
    connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this, [this, moment] {
        emit openRequested(moment);
    });
    connect(menu->addAction(QStringLiteral("Add to Timeline")), &QAction::triggered, this, [this, moment] {
        emit addToTimelineRequested(moment);
    });
    connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this, [this, moment] {
        emit removeRequested(moment);
    });
    return menu;
}

void MomentCard::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    // popup returns while the menu is still open, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MomentCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressPosition = event->position().toPoint();
    // The base class sets the down state that mouseMoveEvent tests before it starts a drag.
    QAbstractButton::mousePressEvent(event);
}

void MomentCard::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both directions: with a threshold of 10, a move of 6 px across
    // and 4 px down starts the drag.
    if ((event->buttons() & Qt::LeftButton) && isDown()
        && (event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // A drag, not a click.
        setDown(false);
        // The button is up by now, so the release that ends the drag does not count as a click and
        // open the moment.
        startDrag();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void MomentCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of the pair has opened the moment already; the second
    // one must not open it again.
    setDown(false);
    // The base class is left out because it would treat the double click as another press, and the
    // release would then click again.
    event->accept();
}

void MomentCard::startDrag()
{
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setText(MomentDragPayload::make(m_moment));
    drag->setMimeData(data);
    const QPixmap image = dragImage();
    drag->setPixmap(image);
    // The hot spot is in device-independent pixels; the pixmap's raw size would put it off centre
    // at a ratio of 2.
    drag->setHotSpot(QPoint(int(image.deviceIndependentSize().width() / 2), int(image.deviceIndependentSize().height() / 2)));
    drag->exec(Qt::CopyAction);
}

QPixmap MomentCard::dragImage() const
{
    const QFont font = paneMonospacedFont(9, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QString label = m_moment.timeLabel();
    const int iconSize = 11;
    // A label 40 wide and 13 high gives 6 + 40 + 4 + 11 + 6 = 67 by 6 + 13 + 6 = 25.
    const QSizeF size(6 + metrics.horizontalAdvance(label) + 4 + iconSize + 6, 6 + qMax(metrics.height(), qreal(iconSize)) + 6);
    const qreal ratio = devicePixelRatioF();
    // Allocated in physical pixels for a sharp image; once the ratio is set, the painter works in
    // the logical sizes above.
    QPixmap pixmap((size * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::raised());
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size), 5, 5);
    painter.setFont(font);
    painter.setPen(Theme::white());
    const QRectF text(6, 6, metrics.horizontalAdvance(label) + 1, size.height() - 12);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label);
    const QPixmap film = symbolPixmap(QStringLiteral("film"), iconSize, Theme::white(), ratio);
    if (!film.isNull())
        painter.drawPixmap(QPointF(text.right() + 4, (size.height() - iconSize) / 2), film);
    return pixmap;
}

} // namespace olvo
