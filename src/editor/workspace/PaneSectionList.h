#pragma once

#include "document/EditorTool.h"

#include <QList>
#include <QScrollArea>
#include <QString>

#include <optional>

class QVBoxLayout;

namespace olvo {

class EditorStore;
class ToolPanelSlot;

// A titled block of a side pane that shows one tool's panel.
struct PaneSection {
    QString title;
    EditorTool tool;

    friend bool operator==(const PaneSection&, const PaneSection&) = default;
};

// A vertically scrolling column of sections, each a small heading over its
// tool's panel on a raised rounded card.
class PaneSectionList : public QScrollArea {
    Q_OBJECT

public:
    struct Options {
        // A help text above the sections.
        std::optional<QString> leadingText;
        // Headings in upper case; otherwise as written.
        bool upperCaseTitles = true;
        // Padding above and below each panel, per section; 4 px when absent.
        QList<int> panelPadding;
    };

    PaneSectionList(EditorStore& store, const QList<PaneSection>& sections, const Options& options,
                    QWidget* parent = nullptr);

    const QList<PaneSection>& sections() const { return m_sections; }
    // The headings as shown.
    QStringList shownTitles() const;
    QList<ToolPanelSlot*> panelSlots() const { return m_slots; }

private:
    QList<PaneSection> m_sections;
    QList<ToolPanelSlot*> m_slots;
    QStringList m_titles;
};

} // namespace olvo
