#pragma once

#include "document/Enumeration.h"
#include "document/Selection.h"
#include "editor/workspace/PaneSectionList.h"

#include <QList>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace olvo {

class KeyframeToggle;
class PaneTabBar;
class SidePaneHeader;
class StudioModel;

// The right-hand pane of the editor: says what is selected on the timeline,
// offers a keyframe toggle for the selected item and shows the tool panels
// that edit it; a selected video clip gets its tools under five tabs. The
// pane keeps only the chosen tab and reads everything else from the store.
class PropertiesPane : public QWidget {
    Q_OBJECT

public:
    enum class Tab { video, audio, speed, animation, adjust };

    // What the content area shows.
    enum class Content { tabs, text, sticker, audio, project };

    PropertiesPane(StudioModel& model, Tab tab = Tab::video, QWidget* parent = nullptr);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);

    // The fixed section tables.
    static QList<PaneSection> sections(Tab tab);
    static QList<PaneSection> sections(Content content);
    // The header's word for a kind of selection.
    static QString headerTitle(Selection::Kind kind);
    static const QString& projectHelpText();

    Content content() const { return m_content; }
    SidePaneHeader* header() const { return m_header; }
    KeyframeToggle* keyframeToggle() const { return m_toggle; }
    // The tab strip while a video clip is selected; null otherwise.
    PaneTabBar* tabBar() const { return m_tabBar; }
    PaneSectionList* sectionList() const { return m_sectionList; }

private:
    void refresh();
    void refreshHeader();
    Content chooseContent() const;
    void rebuildContent();
    void rebuildSections();
    void toggleKeyframe();

    StudioModel& m_model;
    Tab m_tab;
    Content m_content = Content::project;
    bool m_built = false;

    SidePaneHeader* m_header = nullptr;
    KeyframeToggle* m_toggle = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_contentWidget = nullptr;
    PaneTabBar* m_tabBar = nullptr;
    QVBoxLayout* m_tabbedLayout = nullptr;
    PaneSectionList* m_sectionList = nullptr;
};

template <>
struct EnumCases<PropertiesPane::Tab> {
    static constexpr std::array<std::pair<PropertiesPane::Tab, std::string_view>, 5> cases{{
        {PropertiesPane::Tab::video, "Video"},
        {PropertiesPane::Tab::audio, "Audio"},
        {PropertiesPane::Tab::speed, "Speed"},
        {PropertiesPane::Tab::animation, "Animation"},
        {PropertiesPane::Tab::adjust, "Adjust"},
    }};
};

} // namespace olvo
