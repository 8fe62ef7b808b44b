#include "live/docks/LiveDock.h"

#include "engine/Theme.h"
#include "live/docks/DockLook.h"
#include "ui/TextLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace olvo {

namespace {

// The widest detail the header always makes room for.
constexpr int keptDetailWidth = 120;

} // namespace

LiveDock::LiveDock(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_titleText(title)
{
    setObjectName(QStringLiteral("liveDock"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(28);
    m_header = new QHBoxLayout(header);
    m_header->setContentsMargins(10, 0, 10, 0);
    m_header->setSpacing(6);

    QFont titleFont = monospacedFont(9, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    m_title = makeTextLabel(title.toUpper(), titleFont, Theme::secondaryText(), header);
    // The title keeps its width; a long detail gives way.
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_header->addWidget(m_title);

    m_detail = makeDockLabel(QString(), monospacedFont(9), dockFaded(Theme::secondaryText(), 0.6), header);
    m_detail->hide();
    m_header->addWidget(m_detail);
    m_header->addStretch(1);
    m_column->addWidget(header);

    auto* hairline = new QWidget(this);
    hairline->setFixedHeight(1);
    hairline->setAutoFillBackground(true);
    QPalette linePalette = hairline->palette();
    linePalette.setColor(QPalette::Window, QColor(255, 255, 255, int(255 * 0.06)));
    hairline->setPalette(linePalette);
    m_column->addWidget(hairline);

    m_content = new QWidget(this);
    m_column->addWidget(m_content, 1);
}

void LiveDock::setDetail(const std::optional<QString>& detail)
{
    m_detailText = detail;
    const QString text = detail.value_or(QString());
    m_detail->setText(text);
    m_detail->setToolTip(text);
    // The header keeps room for the whole detail (a scene name) up to a
    // point, so the dock is not squeezed into cutting it; longer ones elide.
    m_detail->setMinimumWidth(std::min(m_detail->fontMetrics().horizontalAdvance(text) + 1, keptDetailWidth));
    m_detail->setVisible(detail.has_value());
}

void LiveDock::addAction(QWidget* button)
{
    m_header->addWidget(button);
}

void LiveDock::setContent(QWidget* content)
{
    // The layout hands back the old content's item, which is ours to delete.
    delete m_column->replaceWidget(m_content, content);
    delete m_content;
    m_content = content;
}

void LiveDock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::surface());
}

} // namespace olvo
