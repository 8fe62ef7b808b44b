#include "editor/workspace/LibraryPane.h"

#include "editor/workspace/DraftsList.h"
#include "editor/workspace/MediaList.h"
#include "editor/workspace/MomentsList.h"
#include "editor/workspace/PaneChrome.h"
#include "editor/workspace/PaneTabBar.h"
#include "editor/workspace/SidePaneHeader.h"
#include "editor/workspace/ToolPanelSlot.h"
#include "engine/Theme.h"
#include "streaming/moments/SessionMoments.h"
#include "studio/StudioModel.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace olvo {

namespace {

std::function<LibraryPane::AITrimAvailability()>& aiTrimAvailability()
{
    static std::function<LibraryPane::AITrimAvailability()> availability;
    return availability;
}

} // namespace

void LibraryPane::setAITrimAvailability(std::function<AITrimAvailability()> availability)
{
    aiTrimAvailability() = std::move(availability);
}

LibraryPane::LibraryPane(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    fillBackground(*this, Theme::surface());
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_header = new SidePaneHeader(QStringLiteral("LIBRARY"), this);
    m_layout->addWidget(m_header);
    m_layout->addWidget(new PaneDivider(this));
    m_tabBar = new PaneTabBar(this);
    m_layout->addWidget(m_tabBar);
    m_layout->addWidget(new PaneDivider(this));
    connect(m_tabBar, &PaneTabBar::selectionChanged, this, [this](const QString& id) {
        if (const std::optional<Tab> tab = fromRawValue<Tab>(id))
            setTab(*tab);
    });
    connect(&m_model.session(), &SessionMoments::momentsChanged, this, &LibraryPane::refreshTabs);

    refreshTabs();
    m_tabBar->setSelection(rawValue(m_tab));
    rebuildContent();
}

std::optional<EditorTool> LibraryPane::tool(Tab tab)
{
    switch (tab) {
    case Tab::aiTrim: return EditorTool::autoTrim;
    case Tab::audio: return EditorTool::sound;
    case Tab::text: return EditorTool::text;
    case Tab::effects: return EditorTool::effects;
    case Tab::captions: return EditorTool::captions;
    case Tab::media:
    case Tab::moments:
    case Tab::drafts: break;
    }
    return std::nullopt;
}

void LibraryPane::setTab(Tab tab)
{
    if (m_tab == tab)
        return;
    m_tab = tab;
    m_tabBar->setSelection(rawValue(tab));
    rebuildContent();
}

void LibraryPane::refreshTabs()
{
    AITrimAvailability aiTrim;
    if (const auto& availability = aiTrimAvailability())
        aiTrim = availability();
    const bool hasMoments = !m_model.session().moments().isEmpty();

    QList<PaneTab> tabs;
    for (Tab tab : allCases<Tab>()) {
        PaneTab item{rawValue(tab), rawValue(tab), false, true, std::nullopt};
        if (tab == Tab::moments)
            item.badge = hasMoments;
        if (tab == Tab::aiTrim) {
            item.enabled = aiTrim.enabled;
            if (!aiTrim.enabled)
                item.help = aiTrim.help;
        }
        tabs.append(item);
    }
    m_tabBar->setTabs(tabs);
    m_tabBar->setSelection(rawValue(m_tab));
}

void LibraryPane::rebuildContent()
{
    refreshTabs();
    retireWidget(*m_layout, m_content);
    switch (m_tab) {
    case Tab::media: m_content = new MediaList(m_model, this); break;
    case Tab::moments: {
        auto* moments = new MomentsList(m_model.session(), this);
        connect(moments, &MomentsList::openRequested, this, &LibraryPane::openMomentRequested);
        connect(moments, &MomentsList::addToTimelineRequested, this, &LibraryPane::addMomentToEditRequested);
        const auto showCurrent = [this, moments] {
            const auto& current = m_model.currentMoment();
            moments->setCurrentMoment(current ? std::optional<QUuid>(current->id) : std::nullopt);
        };
        showCurrent();
        connect(&m_model, &StudioModel::currentMomentChanged, moments, showCurrent);
        m_content = moments;
        break;
    }
    case Tab::drafts: m_content = new DraftsList(m_model, this); break;
    default: {
        QScrollArea* scroll = makePaneScrollArea(this);
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(new ToolPanelSlot(m_model.store(), *tool(m_tab), holder));
        layout->addStretch(1);
        scroll->setWidget(holder);
        // The pane's ground shows through (setWidget turns filling on).
        holder->setAutoFillBackground(false);
        m_content = scroll;
        break;
    }
    }
    m_layout->addWidget(m_content, 1);
}

} // namespace olvo
