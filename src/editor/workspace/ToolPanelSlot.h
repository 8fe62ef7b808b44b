#pragma once

#include "document/EditorTool.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace olvo {

class EditorStore;

// Where the inspector and the library show the panel of one tool. The
// panels are made by the tool router, which installs itself here with
// `setFactory`; a tool whose panel the router does not make yet shows the
// prompt its panel shows without a selection (or nothing, for a panel that
// has none).
class ToolPanelSlot : public QWidget {
    Q_OBJECT

public:
    // Makes the panel of `tool` over `store`, or null when it has none yet.
    using Factory = std::function<QWidget*(EditorStore& store, EditorTool tool, QWidget* parent)>;

    // The prompt a panel shows while there is nothing for it to edit.
    struct Prompt {
        QString message; // may hold a line break
        QString symbol;
    };

    ToolPanelSlot(EditorStore& store, EditorTool tool, QWidget* parent = nullptr);

    // Installs (or, with an empty function, removes) the process-wide
    // factory; slots made afterwards use it.
    static void setFactory(Factory factory);
    static std::optional<Prompt> promptFor(EditorTool tool);

    EditorTool tool() const { return m_tool; }
    // The panel the factory made; null while the prompt stands in for it.
    QWidget* panel() const { return m_panel; }
    // The prompt shown in place of the panel, if any.
    const std::optional<Prompt>& shownPrompt() const { return m_prompt; }

private:
    QWidget* makePrompt(const Prompt& prompt);

    EditorTool m_tool;
    QWidget* m_panel = nullptr;
    std::optional<Prompt> m_prompt;
};

} // namespace olvo
