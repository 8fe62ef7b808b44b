#pragma once

#include "document/ClipProperty.h"
#include "editor/panels/PanelSlider.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace olvo {

class EditorStore;
class PanelBody;
class PanelPrompt;

// The slider handler every live slider of the tool panels passes as its
// editing-changed handler: the start of a drag takes the drag's one undo
// checkpoint; the end takes it back when the drag left the project as it was,
// so a drag that ends where it started leaves no undo step.
std::function<void(bool)> checkpointOnEditStart(EditorStore& store);

// A column without margins with the given spacing, the layout of `widget`.
QVBoxLayout* makePanelColumn(QWidget* widget, int spacing);

// A length in seconds as "%.1fs" (0.6 reads 0.6s).
QString secondsFormat(double seconds);

// Adds the keyframe of one number of the selected clip at the playhead, with
// its value there, or removes the one the playhead is on: one undo step.
void toggleSelectedClipKeyframe(EditorStore& store, ClipProperty property);

// A panel slider over one number of the selected clip at the playhead: it
// shows the value there, writes each drag step as a live edit (a keyframe at
// the playhead once the property is animated, else the base value), takes
// one checkpoint per drag and keys the property with its diamond.
class ClipPropertySlider : public PanelSlider {
    Q_OBJECT

public:
    ClipPropertySlider(EditorStore& store, ClipProperty property, const QString& title, double minimum,
                       double maximum, double neutral, Format format = {}, QWidget* parent = nullptr);

    ClipProperty property() const { return m_property; }
    // Shows the store's value and keyframe state.
    void refreshFromStore();

private:
    EditorStore& m_store;
    ClipProperty m_property;
};

// A tool panel over the editing store: a body that shows a prompt while the
// panel has nothing to edit and its content otherwise, refreshed whenever the
// store's selection, project or playhead change. The panel keeps only the
// store and its own view state.
class ToolPanelBase : public QWidget {
    Q_OBJECT

public:
    struct Prompt {
        QString message;
        QString systemImage;
        // The prompt's fixed height, when it has one.
        std::optional<int> height;
    };

    PanelBody* body() const { return m_body; }
    PanelPrompt* prompt() const { return m_prompt; }
    // Whether the content (not the prompt) is shown.
    bool showsContent() const { return m_showsContent; }

protected:
    ToolPanelBase(EditorStore& store, const Prompt& prompt, bool scrolls, QWidget* parent);

    // The column the content goes in, with its spacing and margins.
    QVBoxLayout* contentColumn() const { return m_column; }
    // Whether there is something to edit: by default, a selected clip.
    virtual bool hasSubject() const;
    // Shows the store's state in the content; called while it is shown.
    virtual void refreshContent() {}
    // Runs `hasSubject` and `refreshContent`; derived panels call it once
    // their content is built.
    void refresh();

    EditorStore& m_store;

private:
    PanelBody* m_body = nullptr;
    PanelPrompt* m_prompt = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    bool m_showsContent = false;
};

} // namespace olvo
