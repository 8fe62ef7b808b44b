#pragma once

#include "live/docks/SourcesDock.h"

#include <QSplitter>

namespace olvo {

class ScenesDock;

// The scenes-and-sources column of the Live workspace: the Scenes dock
// above the Sources dock, the divider between them dragged by the user
// (the Scenes pane keeps at least 70 points, the Sources pane 90).
class ScenesAndSourcesDock : public QSplitter {
    Q_OBJECT

public:
    ScenesAndSourcesDock(SceneEngine& scenes, LiveController& live, SourcesDock::Options options,
                         QWidget* parent = nullptr);

    // At least 220 points wide, and never narrower than the docks' headers
    // (title, scene name and buttons) need.
    QSize minimumSizeHint() const override;

    ScenesDock* scenesDock() const { return m_scenes; }
    SourcesDock* sourcesDock() const { return m_sources; }

private:
    ScenesDock* m_scenes = nullptr;
    SourcesDock* m_sources = nullptr;
};

} // namespace olvo
