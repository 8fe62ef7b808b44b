#pragma once

#include "document/EditorTool.h"
#include "document/Enumeration.h"
#include "streaming/moments/Moment.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace olvo {

class PaneTabBar;
class SidePaneHeader;
class StudioModel;

// The left-hand pane of the editor: under a "LIBRARY" header, eight tabs
// for the open project's media, the live session's moments, the stored
// drafts and five tool panels. The pane keeps only its chosen tab; each
// tab's content is made afresh whenever the tab is chosen.
class LibraryPane : public QWidget {
    Q_OBJECT

public:
    enum class Tab { aiTrim, media, moments, audio, text, effects, captions, drafts };

    // Whether the AI trim tab can be chosen, and its tooltip when not.
    struct AITrimAvailability {
        bool enabled = true;
        std::optional<QString> help;
    };
    // Where the pane learns whether the language-model review can run;
    // without one the tab is always enabled.
    static void setAITrimAvailability(std::function<AITrimAvailability()> availability);

    explicit LibraryPane(StudioModel& model, QWidget* parent = nullptr);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    // The tool panel a tab shows, if it shows one.
    static std::optional<EditorTool> tool(Tab tab);

    SidePaneHeader* header() const { return m_header; }
    PaneTabBar* tabBar() const { return m_tabBar; }
    // The current tab's content.
    QWidget* content() const { return m_content; }

signals:
    // A moment card asked to open its moment as a project, or to add it to
    // the open edit.
    void openMomentRequested(const olvo::Moment& moment);
    void addMomentToEditRequested(const olvo::Moment& moment);

private:
    void refreshTabs();
    void rebuildContent();

    StudioModel& m_model;
    Tab m_tab = Tab::media;
    SidePaneHeader* m_header = nullptr;
    PaneTabBar* m_tabBar = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
};

template <>
struct EnumCases<LibraryPane::Tab> {
    static constexpr std::array<std::pair<LibraryPane::Tab, std::string_view>, 8> cases{{
        {LibraryPane::Tab::aiTrim, "AI Trim"},
        {LibraryPane::Tab::media, "Media"},
        {LibraryPane::Tab::moments, "Moments"},
        {LibraryPane::Tab::audio, "Audio"},
        {LibraryPane::Tab::text, "Text"},
        {LibraryPane::Tab::effects, "Effects"},
        {LibraryPane::Tab::captions, "Captions"},
        {LibraryPane::Tab::drafts, "Drafts"},
    }};
};

} // namespace olvo
