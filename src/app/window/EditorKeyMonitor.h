#pragma once

#include <QObject>

class QKeyEvent;

namespace olvo {

class Shuttle;
class StudioModel;

// The editor's single-key shortcuts (Space, J K L, Q W I O, N, Shift-Z, the
// arrows, Home, End, Delete, Esc): an application-wide filter of key presses
// that acts on the model before any widget sees the key. It stays out of the
// way while a modal window or a dialog is up, while a text field has the
// focus, while Ctrl, Alt or Meta is held and while the Live workspace is
// shown; such keys, and keys it does not know, go on unchanged.
class EditorKeyMonitor : public QObject {
    Q_OBJECT

public:
    // Installs itself on the application; removed when destroyed.
    explicit EditorKeyMonitor(StudioModel& model, QObject* parent = nullptr);
    EditorKeyMonitor(StudioModel& model, Shuttle& shuttle, QObject* parent = nullptr);
    ~EditorKeyMonitor() override;

    // Acts on one key press; answers whether it was handled (then the key
    // goes no further).
    bool handleEditorKey(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool guardsAllow(const QKeyEvent& event) const;
    bool handleCharacter(const QString& character, bool shift);
    bool handleKey(int key, bool shift);
    void shuttle(int direction);
    void stepPlayhead(double seconds);

    StudioModel& m_model;
    Shuttle& m_shuttle;
};

} // namespace olvo
