#include "editor/workspace/EditorWorkspaceView.h"

#include "editor/player/PlayerPane.h"
#include "editor/timeline/TimelinePane.h"
#include "editor/workspace/PropertiesPane.h"
#include "editor/workspace/LibraryPane.h"
#include "editor/workspace/PaneChrome.h"
#include "engine/Theme.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace olvo {

namespace {

constexpr int kNoMaximum = QWIDGETSIZE_MAX;

void constrainWidth(QWidget& pane, EditorWorkspaceView::PaneSize size)
{
    pane.setMinimumWidth(size.minimum);
    pane.setMaximumWidth(size.maximum > 0 ? size.maximum : kNoMaximum);
}

void constrainHeight(QWidget& pane, EditorWorkspaceView::PaneSize size)
{
    pane.setMinimumHeight(size.minimum);
    pane.setMaximumHeight(size.maximum > 0 ? size.maximum : kNoMaximum);
}

QSplitter* makeSplitter(Qt::Orientation orientation, QWidget* parent)
{
    auto* splitter = new QSplitter(orientation, parent);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(EditorWorkspaceView::dividerWidth);
    splitter->setOpaqueResize(true);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: %1; }").arg(Theme::black().name()));
    return splitter;
}

} // namespace

EditorWorkspaceView::EditorWorkspaceView(StudioModel& model, QWidget* parent)
    : QWidget(parent)
{
    fillBackground(*this, Theme::black());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_rows = makeSplitter(Qt::Vertical, this);
    m_topRow = makeSplitter(Qt::Horizontal, m_rows);
    m_library = new LibraryPane(model, m_topRow);
    m_player = new PlayerPane(model, m_topRow);
    m_inspector = new PropertiesPane(model, PropertiesPane::Tab::video, m_topRow);
    m_timeline = new TimelinePane(model, m_rows);

    constrainWidth(*m_library, libraryWidth);
    constrainWidth(*m_player, playerWidth);
    constrainWidth(*m_inspector, inspectorWidth);
    constrainHeight(*m_topRow, topRowHeight);
    constrainHeight(*m_timeline, timelineHeight);

    m_topRow->addWidget(m_library);
    m_topRow->addWidget(m_player);
    m_topRow->addWidget(m_inspector);
    m_rows->addWidget(m_topRow);
    m_rows->addWidget(m_timeline);

    // Room beyond the ideal sizes goes to the player and to the top row.
    m_topRow->setStretchFactor(0, 0);
    m_topRow->setStretchFactor(1, 1);
    m_topRow->setStretchFactor(2, 0);
    m_rows->setStretchFactor(0, 1);
    m_rows->setStretchFactor(1, 0);
    m_topRow->setSizes({libraryWidth.ideal, playerWidth.ideal, inspectorWidth.ideal});
    m_rows->setSizes({topRowHeight.ideal, timelineHeight.ideal});

    layout->addWidget(m_rows);

    connect(m_library, &LibraryPane::openMomentRequested, this, &EditorWorkspaceView::openMomentRequested);
    connect(m_library, &LibraryPane::addMomentToEditRequested, this, &EditorWorkspaceView::addMomentToEditRequested);
    connect(m_timeline, &TimelinePane::momentsDropped, this, &EditorWorkspaceView::momentsDropped);
}

} // namespace olvo
