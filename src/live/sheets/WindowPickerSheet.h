#pragma once

#include "streaming/scenes/ScreenCatalog.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QStackedLayout;
class QVBoxLayout;
class QPushButton;

namespace olvo {

class SceneEngine;

// Lists the windows that can be captured; choosing one adds a window source
// for it to the active scene and closes the sheet. The list is read once
// each time the sheet is shown (a spinner until then) and not refreshed
// while it stays open.
//
// Where the desktop picks windows itself (a Wayland session), the sheet
// shows one row instead, with a sentence saying so: it adds a window source
// whose capture opens the desktop's picker.
class WindowPickerSheet : public QDialog {
    Q_OBJECT

public:
    // Reads the capturable windows; ScreenCatalog::windows() by default.
    using Loader = std::function<QCoro::Task<std::vector<ScreenCatalog::Window>>()>;
    // Whether the desktop picks windows itself;
    // ScreenCatalog::windowsPickedByDesktop() by default, never with a loader
    // of the caller's alone.
    using DesktopCheck = std::function<QCoro::Task<bool>()>;

    explicit WindowPickerSheet(SceneEngine& scenes, QWidget* parent = nullptr);
    WindowPickerSheet(SceneEngine& scenes, Loader loader, QWidget* parent = nullptr);
    WindowPickerSheet(SceneEngine& scenes, Loader loader, DesktopCheck desktopPicks, QWidget* parent = nullptr);

    // Absent while loading.
    const std::optional<std::vector<ScreenCatalog::Window>>& windows() const { return m_windows; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The row buttons, in list order (empty unless loaded with windows).
    QList<QPushButton*> rows() const;
    // The one row that hands the choice to the desktop's picker; shown
    // instead of the list where the desktop picks.
    QPushButton* desktopPickerRow() const { return m_desktopRow; }
    bool showsDesktopPicker() const;

signals:
    // After the windows of a showing arrived.
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setWindows(std::optional<std::vector<ScreenCatalog::Window>> windows);
    QPushButton* makeRow(const ScreenCatalog::Window& window);
    QPushButton* makeRow(const QString& first, const QString& second, QWidget* parent,
                         std::function<ScreenCatalog::Window()> choose);
    void showDesktopPicker();

    SceneEngine& m_scenes;
    Loader m_loader;
    DesktopCheck m_desktopPicks;
    std::optional<std::vector<ScreenCatalog::Window>> m_windows;
    quint64 m_showing = 0;
    QStackedLayout* m_states = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_list = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_desktopRow = nullptr;
    QWidget* m_desktopPage = nullptr;
};

} // namespace olvo
