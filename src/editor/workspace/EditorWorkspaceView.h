#pragma once

#include "streaming/moments/Moment.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QSplitter;

namespace olvo {

class PropertiesPane;
class LibraryPane;
class PlayerPane;
class StudioModel;
class TimelinePane;

// The editor screen: the library, the player and the inspector side by side
// in a top row, the timeline across the full width below, every boundary a
// divider the user drags. It only arranges the panes, each of which observes
// the studio model by itself; it keeps no state and stores no divider
// positions (each launch starts from the panes' ideal sizes).
class EditorWorkspaceView : public QWidget {
    Q_OBJECT

public:
    // Minimum, ideal and maximum sizes of the panes, in pixels (0: none).
    struct PaneSize {
        int minimum;
        int ideal;
        int maximum;
    };
    static constexpr PaneSize libraryWidth{210, 280, 420};
    static constexpr PaneSize playerWidth{320, 560, 0};
    static constexpr PaneSize inspectorWidth{240, 300, 440};
    static constexpr PaneSize topRowHeight{320, 520, 0};
    static constexpr PaneSize timelineHeight{190, 260, 0};
    static constexpr int dividerWidth = 3;

    EditorWorkspaceView(StudioModel& model, QWidget* parent = nullptr);

    QSplitter* rows() const { return m_rows; }
    QSplitter* topRow() const { return m_topRow; }
    LibraryPane* library() const { return m_library; }
    PlayerPane* player() const { return m_player; }
    PropertiesPane* inspector() const { return m_inspector; }
    TimelinePane* timeline() const { return m_timeline; }

signals:
    // The moment actions of the panes, for whoever carries them out: a card
    // of the library opens its moment or adds it to the edit; moments are
    // dropped on the timeline (in the dropped order).
    void openMomentRequested(const olvo::Moment& moment);
    void addMomentToEditRequested(const olvo::Moment& moment);
    void momentsDropped(const QList<QUuid>& ids);

private:
    QSplitter* m_rows = nullptr;
    QSplitter* m_topRow = nullptr;
    LibraryPane* m_library = nullptr;
    PlayerPane* m_player = nullptr;
    PropertiesPane* m_inspector = nullptr;
    TimelinePane* m_timeline = nullptr;
};

} // namespace olvo
