#include "editor/workspace/DraftRow.h"

#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QtMath>

namespace olvo {

namespace {

constexpr int kDraftPadding = 6;

QFont nameFont()
{
    return studioFont(11, QFont::Medium);
}

QFont summaryFont()
{
    return studioFont(10);
}

} // namespace

DraftRow::DraftRow(const Project& project, bool isOpen, QWidget* parent)
    : QAbstractButton(parent)
    , m_project(project)
    , m_isOpen(isOpen)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(project.name);
    connect(this, &QAbstractButton::clicked, this, [this] { emit openRequested(m_project); });
}

void DraftRow::setOpenProject(bool isOpen)
{
    if (m_isOpen == isOpen)
        return;
    m_isOpen = isOpen;
    update();
}

QString DraftRow::summary(const Project& project)
{
    const qsizetype count = project.videoClips.size();
    return QString::asprintf("%lld", static_cast<long long>(count)) + QStringLiteral(" clip")
        + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" · ") + formatClock(project.duration());
}

QMenu* DraftRow::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const Project project = m_project;
    connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this,
            [this, project] { emit openRequested(project); });
    connect(menu->addAction(QStringLiteral("Rename…")), &QAction::triggered, this,
            [this, project] { emit renameRequested(project); });
    connect(menu->addAction(QStringLiteral("Export…")), &QAction::triggered, this,
            [this, project] { emit exportRequested(project); });
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("destructive"));
    connect(remove, &QAction::triggered, this, [this, project] { emit deleteRequested(project); });
    return menu;
}

void DraftRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QSize DraftRow::sizeHint() const
{
    const qreal height = QFontMetricsF(nameFont()).height() + 2 + QFontMetricsF(summaryFont()).height() + 2 * kDraftPadding;
    return {200, qCeil(height)};
}

void DraftRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_isOpen) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::raised());
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    const QFont name = nameFont();
    const QFont summaryText = summaryFont();
    const QFontMetricsF nameMetrics(name);
    const QFontMetricsF summaryMetrics(summaryText);
    const qreal width = this->width() - 2 * kDraftPadding;

    painter.setFont(name);
    painter.setPen(Theme::white());
    painter.drawText(QRectF(kDraftPadding, kDraftPadding, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_project.name, Qt::ElideRight, width));
    painter.setFont(summaryText);
    painter.setPen(Theme::secondaryText());
    painter.drawText(QRectF(kDraftPadding, kDraftPadding + nameMetrics.height() + 2, width, summaryMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, summary(m_project));
}

} // namespace olvo
