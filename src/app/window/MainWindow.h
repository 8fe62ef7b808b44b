#pragma once

#include <QMainWindow>

#include <functional>

namespace olvo {

class EditorKeyMonitor;
class RootWorkspaceView;
class StudioMenus;
class StudioModel;

// The program's one main window, "Olvo Studio": the root workspace view with
// the menus and the editor's key monitor, all working on the one model,
// which the window does not own.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 1440;
    static constexpr int defaultHeight = 900;
    static constexpr int minimumWidth = 1120;
    static constexpr int minimumHeight = 720;

    // What the user chose when the project could not be saved at closing.
    enum class UnsavedChoice { keepOpen, closeWithoutSaving };

    struct Options {
        // Opens the settings window from the menu.
        std::function<void()> openSettings;
        // Asked when closing the window (which quits the program) and the
        // open project cannot be saved: the project's name and the error in
        // words. Null: a dialog asks.
        std::function<UnsavedChoice(const QString& projectName, const QString& error)> askAboutUnsavedChanges;
    };

    explicit MainWindow(StudioModel& model, QWidget* parent = nullptr);
    MainWindow(StudioModel& model, Options options, QWidget* parent = nullptr);
    ~MainWindow() override;

    RootWorkspaceView* rootView() const { return m_root; }
    StudioMenus* menus() const { return m_menus; }
    EditorKeyMonitor* keyMonitor() const { return m_keyMonitor; }

protected:
    // Saves the open project first; when that fails the user is asked
    // whether to keep the window open (and the edits with it) instead.
    void closeEvent(QCloseEvent* event) override;

private:
    static UnsavedChoice askInDialog(QWidget* parent, const QString& projectName, const QString& error);

    StudioModel& m_model;
    std::function<UnsavedChoice(const QString&, const QString&)> m_askAboutUnsavedChanges;
    RootWorkspaceView* m_root;
    StudioMenus* m_menus;
    EditorKeyMonitor* m_keyMonitor;
};

} // namespace olvo
