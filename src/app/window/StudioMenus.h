#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace olvo {

class StudioModel;

// The program's menus: File, Edit, View, Clip, Playback, Timeline, Session,
// Scene and Help. Every item calls one command of the model, its store or
// its player, some after switching the workspace. Plain keys at the end of a
// title are only text; the key monitor handles those keys.
class StudioMenus : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Opens the settings window; without one, "Settings…" does nothing.
        std::function<void()> openSettings;
        // Quits the program; without one, "Quit" does nothing.
        std::function<void()> quit;
    };

    StudioMenus(StudioModel& model, QMenuBar& menuBar, Options options, QObject* parent = nullptr);

    // The item with exactly this title, or null.
    QAction* action(const QString& title) const;
    QList<QMenu*> menus() const { return m_menus; }

    // The Save command: saves, and says so even when nothing was written.
    void save();
    // Selects the text of a focused text field, else every item of the project.
    void selectAll();
    void toggleKeyframe();
    void markMoment();
    // Shows the Live workspace and puts a Chat source in front of the
    // active scene's sources.
    void addChat();

private:
    QMenu* addMenu(QMenuBar& menuBar, const QString& title);
    QAction* addItem(QMenu* menu, const QString& title, const QString& shortcut, std::function<void()> action);
    void buildFileMenu(QMenuBar& menuBar);
    void buildEditMenu(QMenuBar& menuBar);
    void buildViewMenu(QMenuBar& menuBar);
    void buildClipMenu(QMenuBar& menuBar);
    void buildPlaybackMenu(QMenuBar& menuBar);
    void buildTimelineMenu(QMenuBar& menuBar);
    void buildSessionMenu(QMenuBar& menuBar);
    void buildSceneMenu(QMenuBar& menuBar);
    void buildHelpMenu(QMenuBar& menuBar);
    void updateHistoryItems();

    StudioModel& m_model;
    Options m_options;
    QList<QMenu*> m_menus;
    QHash<QString, QAction*> m_actions;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
};

} // namespace olvo
