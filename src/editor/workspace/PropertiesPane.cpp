#include "editor/workspace/PropertiesPane.h"

#include "editor/workspace/KeyframeToggle.h"
#include "editor/workspace/PaneChrome.h"
#include "editor/workspace/PaneTabBar.h"
#include "editor/workspace/SidePaneHeader.h"
#include "engine/Theme.h"
#include "studio/StudioModel.h"

#include <QVBoxLayout>

namespace olvo {

PropertiesPane::PropertiesPane(StudioModel& model, Tab tab, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tab(tab)
{
    fillBackground(*this, Theme::surface());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new SidePaneHeader(QString(), this);
    m_toggle = new KeyframeToggle;
    m_header->setAccessory(m_toggle);
    connect(m_toggle, &QAbstractButton::clicked, this, &PropertiesPane::toggleKeyframe);
    layout->addWidget(m_header);
    layout->addWidget(new PaneDivider(this));

    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    layout->addLayout(m_contentLayout, 1);

    EditorStore& store = m_model.store();
    connect(&store, &EditorStore::selectionChanged, this, &PropertiesPane::refresh);
    connect(&store, &EditorStore::projectChanged, this, &PropertiesPane::refresh);
    connect(&store, &EditorStore::playheadChanged, this, &PropertiesPane::refreshHeader);
    refresh();
}

QList<PaneSection> PropertiesPane::sections(Tab tab)
{
    switch (tab) {
    case Tab::video:
        return {{QStringLiteral("Transform & crop"), EditorTool::crop},
                {QStringLiteral("Transition in"), EditorTool::transitions},
                {QStringLiteral("Blend"), EditorTool::blend},
                {QStringLiteral("Mask"), EditorTool::mask}};
    case Tab::audio:
        return {{QStringLiteral("Volume"), EditorTool::volume}, {QStringLiteral("Voice"), EditorTool::voiceEffects}};
    case Tab::speed: return {{QStringLiteral("Speed"), EditorTool::speed}};
    case Tab::animation:
        return {{QStringLiteral("Keyframes"), EditorTool::keyframes}, {QStringLiteral("In & out"), EditorTool::animation}};
    case Tab::adjust:
        return {{QStringLiteral("Adjust"), EditorTool::adjust}, {QStringLiteral("Filters"), EditorTool::filters}};
    }
    return {};
}

QList<PaneSection> PropertiesPane::sections(Content content)
{
    switch (content) {
    case Content::tabs: return {};
    case Content::text:
        return {{QStringLiteral("Text"), EditorTool::text}, {QStringLiteral("Keyframes"), EditorTool::keyframes}};
    case Content::sticker:
        return {{QStringLiteral("Sticker"), EditorTool::stickers}, {QStringLiteral("Keyframes"), EditorTool::keyframes}};
    case Content::audio:
        return {{QStringLiteral("Volume"), EditorTool::volume}, {QStringLiteral("Voice"), EditorTool::voiceEffects}};
    case Content::project:
        return {{QStringLiteral("RATIO"), EditorTool::aspectRatio}, {QStringLiteral("PROJECT"), EditorTool::settings}};
    }
    return {};
}

QString PropertiesPane::headerTitle(Selection::Kind kind)
{
    switch (kind) {
    case Selection::Kind::videoClip: return QStringLiteral("CLIP");
    case Selection::Kind::overlay: return QStringLiteral("OVERLAY");
    case Selection::Kind::audio: return QStringLiteral("AUDIO");
    case Selection::Kind::text: return QStringLiteral("TEXT");
    case Selection::Kind::sticker: return QStringLiteral("STICKER");
    case Selection::Kind::none: break;
    }
    return QStringLiteral("PROJECT");
}

const QString& PropertiesPane::projectHelpText()
{
    static const QString text = QStringLiteral(
        "Select something on the timeline to edit it. Add text, sound and effects from the library on the left.");
    return text;
}

void PropertiesPane::setTab(Tab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    if (m_tabBar)
        m_tabBar->setSelection(rawValue(tab));
    if (m_content == Content::tabs)
        rebuildSections();
}

void PropertiesPane::refresh()
{
    refreshHeader();
    const Content content = chooseContent();
    if (m_built && content == m_content)
        return;
    m_content = content;
    m_built = true;
    rebuildContent();
}

void PropertiesPane::refreshHeader()
{
    const EditorStore& store = m_model.store();
    m_header->setTitle(headerTitle(store.selection().kind()));
    if (const std::optional<double> start = store.selectedItemStart())
        m_header->setDetail(formatClock(*start));
    else
        m_header->setDetail(std::nullopt);
    const bool hasTransform = store.hasSelectedTransform();
    m_toggle->setVisible(hasTransform);
    if (hasTransform)
        m_toggle->setOnKeyframe(store.playheadIsOnKeyframe());
}

PropertiesPane::Content PropertiesPane::chooseContent() const
{
    const EditorStore& store = m_model.store();
    if (store.selectedClip())
        return Content::tabs;
    if (store.selectedText())
        return Content::text;
    if (store.selection().kind() == Selection::Kind::sticker)
        return Content::sticker;
    if (store.selectedAudio())
        return Content::audio;
    return Content::project;
}

void PropertiesPane::rebuildContent()
{
    retireWidget(*m_contentLayout, m_contentWidget);
    m_tabBar = nullptr;
    m_tabbedLayout = nullptr;
    m_sectionList = nullptr;

    m_contentWidget = new QWidget(this);
    auto* layout = new QVBoxLayout(m_contentWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_contentLayout->addWidget(m_contentWidget);

    if (m_content == Content::tabs) {
        m_tabBar = new PaneTabBar(m_contentWidget);
        QList<PaneTab> tabs;
        for (Tab tab : allCases<Tab>())
            tabs.append(PaneTab{rawValue(tab), rawValue(tab), false, true, std::nullopt});
        m_tabBar->setTabs(tabs);
        m_tabBar->setSelection(rawValue(m_tab));
        connect(m_tabBar, &PaneTabBar::selectionChanged, this, [this](const QString& id) {
            if (const std::optional<Tab> tab = fromRawValue<Tab>(id))
                setTab(*tab);
        });
        layout->addWidget(m_tabBar);
        layout->addWidget(new PaneDivider(m_contentWidget));
        m_tabbedLayout = layout;
        rebuildSections();
        return;
    }

    PaneSectionList::Options options;
    if (m_content == Content::project) {
        options.leadingText = projectHelpText();
        options.upperCaseTitles = false;
        options.panelPadding = {8, 4};
    }
    m_sectionList = new PaneSectionList(m_model.store(), sections(m_content), options, m_contentWidget);
    layout->addWidget(m_sectionList, 1);
}

void PropertiesPane::rebuildSections()
{
    if (!m_tabbedLayout)
        return;
    retireWidget(*m_tabbedLayout, m_sectionList);
    m_sectionList = new PaneSectionList(m_model.store(), sections(m_tab), {}, m_contentWidget);
    m_tabbedLayout->addWidget(m_sectionList, 1);
}

void PropertiesPane::toggleKeyframe()
{
    EditorStore& store = m_model.store();
    const std::optional<double> start = store.selectedItemStart();
    if (!start)
        return;
    store.toggleItemKeyframes(store.playheadIsOnKeyframe(), store.playhead() - *start);
}

} // namespace olvo
