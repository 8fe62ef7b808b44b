#pragma once

#include "streaming/control/BeautySettings.h"
#include "live/docks/LiveDock.h"
#include "streaming/scenes/LiveSource.h"
#include "streaming/scenes/ScreenCatalog.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;

namespace olvo {

class DockButton;
class DockList;
class DockMenuButton;
class DockRow;
class LiveController;
class SceneEngine;

// The sources of the active scene in layer order (the first row is drawn in
// front): each with its icon, name, status line, a visibility switch per
// format in use and a lock switch. Adding, copying, pasting, ordering,
// removing and transforming go through the scene engine; the properties,
// the window picker and the face-effect settings open through the
// workspace's callbacks.
class SourcesDock : public LiveDock {
    Q_OBJECT

public:
    // The face-effect strengths of the live picture, read and written
    // through the one who keeps them.
    struct BeautyBinding {
        std::function<BeautySettings()> read;
        std::function<void(const BeautySettings&)> write;
    };
    using DisplayLoader = std::function<QCoro::Task<std::vector<ScreenCatalog::Display>>()>;

    struct Options {
        std::function<void(const QUuid&)> onProperties;
        std::function<void()> onPickWindow;
        std::function<void()> onFaceEffects;
        BeautyBinding beauty;
        // ScreenCatalog::displays() when unset.
        DisplayLoader loadDisplays;
    };

    SourcesDock(SceneEngine& scenes, LiveController& live, Options options, QWidget* parent = nullptr);

    DockMenuButton* addMenuButton() const { return m_add; }
    // The six header buttons, left to right: Properties, Copy, Paste, Bring
    // forward, Send backward, Remove.
    QList<DockButton*> headerButtons() const { return m_buttons; }
    QList<DockRow*> rows() const;
    // The empty state, shown instead of the list while the scene has no
    // sources.
    QWidget* emptyState() const { return m_empty; }
    const std::vector<ScreenCatalog::Display>& displays() const { return m_displays; }

    // Reads the display catalogue; its answer replaces the list.
    void loadDisplays();
    // Shows the state of everything again (after a change of the face-effect
    // strengths made elsewhere).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:

    void buildAddMenu(QMenu& menu);
    void addFaceEffects();
    void addMainDisplay();
    DockRow* makeRow(const LiveSource& source);
    void buildRowMenu(QMenu& menu, const LiveSource& source);
    // Acts on the selected source, if any.
    void withSelection(const std::function<void(const QUuid&)>& action);
    QList<LiveFormat> formatsInUse() const;

    SceneEngine& m_scenes;
    LiveController& m_live;
    Options m_options;
    std::vector<ScreenCatalog::Display> m_displays;
    bool m_shownOnce = false;
    DockMenuButton* m_add = nullptr;
    QList<DockButton*> m_buttons;
    QWidget* m_body = nullptr;
    QWidget* m_empty = nullptr;
    DockList* m_list = nullptr;
};

} // namespace olvo
