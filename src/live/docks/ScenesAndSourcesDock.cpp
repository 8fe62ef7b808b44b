/*
 * Stacks the Scenes and Sources docks in a vertical splitter whose panes cannot be dragged shut,
 * and keeps the column between a minimum and a maximum width.
 */
#include "live/docks/ScenesAndSourcesDock.h"

#include "live/docks/ScenesDock.h"

#include <algorithm>

namespace olvo {

ScenesAndSourcesDock::ScenesAndSourcesDock(SceneEngine& scenes, LiveController& live, SourcesDock::Options options,
                                           QWidget* parent)
    : QSplitter(Qt::Vertical, parent)
{
    setObjectName(QStringLiteral("scenesAndSourcesDock"));
    setChildrenCollapsible(false);
    setHandleWidth(1);
    m_scenes = new ScenesDock(scenes, this);
    m_scenes->setMinimumHeight(70);
    m_sources = new SourcesDock(scenes, live, std::move(options), this);
    m_sources->setMinimumHeight(90);
    addWidget(m_scenes);
    addWidget(m_sources);
    setSizes({110, 160});
    // Index 1 is the second widget added, so swapping the addWidget calls would hand the extra
    // height to Scenes.
    setStretchFactor(1, 1);
    setMaximumWidth(420);
}

QSize ScenesAndSourcesDock::minimumSizeHint() const
{
    QSize hint = QSplitter::minimumSizeHint();
    // Raises the splitter's own hint, never lowers it: 180 becomes 220, 250 stays.
    hint.setWidth(std::max(hint.width(), 220));
    return hint;
}

} // namespace olvo
