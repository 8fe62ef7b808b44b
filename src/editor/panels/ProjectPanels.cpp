/*
 * Builds three tool panels: one hosting the aspect-ratio tiles, one for project settings and one
 * with a single enhance button. Frame rate, resolution and enhancement reach the project through
 * the store's mutate with a small edit function, while snapping is set on the store itself. The
 * settings panel reads the store back in refreshContent, so its chips and switch show what is
 * stored rather than what was last clicked. Chips and values are paired by position in the fixed
 * lists.
 */
#include "editor/panels/ProjectPanels.h"

#include "document/EditorStore.h"
#include "editor/panels/RatioPanel.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelProjectEdits.h"
#include "editor/panels/PanelToggle.h"
#include "engine/Theme.h"
#include "ui/PanelPrompt.h"
#include "ui/StudioStyle.h"
#include "ui/TextLabels.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace olvo {

namespace {

// A heading over a chip row, aligned to the leading edge, 8 px apart.
QWidget* headedRow(const QString& heading, QWidget* row, QWidget* parent)
{
    auto* group = new QWidget(parent);
    QVBoxLayout* column = makePanelColumn(group, 8);
    QLabel* label = makeTextLabel(heading, studioFont(12, QFont::DemiBold), Theme::secondaryText(), group);
    label->setContentsMargins(16, 0, 16, 0);
    column->addWidget(label);
    // The group becomes the row's parent and so deletes it along with itself; the callers build
    // their rows without passing a parent.
    row->setParent(group);
    column->addWidget(row);
    return group;
}

} // namespace

// Needs no refreshContent of its own, because the ratio tiles follow the store's projectChanged
// signal themselves.
CanvasPanel::CanvasPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {}, true, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(16);
    m_ratios = new AspectRatioPanel(store, this);
    column->addWidget(m_ratios);
    refresh();
}

SettingsPanel::SettingsPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {}, true, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(16);

    QList<PanelChoice> rates;
    for (int rate : frameRates())
        rates.append({frameRateLabel(rate), {}});
    // Chips are appended in list order, so the index given to the callback is also the index in
    // frameRates(): chip 2 sets 30.
    m_frameRates = new PanelChipRow(rates, std::nullopt, [this](int index) { setFrameRate(frameRates()[index]); });
    column->addWidget(headedRow(QStringLiteral("Frame rate"), m_frameRates, this));

    QList<PanelChoice> edges;
    for (double edge : longEdges())
        edges.append({longEdgeLabel(edge), {}});
    m_resolutions = new PanelChipRow(edges, std::nullopt, [this](int index) { setLongEdge(longEdges()[index]); });
    column->addWidget(headedRow(QStringLiteral("Resolution"), m_resolutions, this));

    m_snapping = new PanelToggle(QString(), QStringLiteral("Magnetic snapping"), 13, this);
    connect(m_snapping, &QAbstractButton::toggled, this, [this](bool on) { m_store.setSnappingEnabled(on); });
    column->addWidget(m_snapping);
    // Snapping lives outside the project, so a change made elsewhere reaches the switch through
    // this separate signal.
    connect(&store, &EditorStore::snappingEnabledChanged, this, &SettingsPanel::refresh);
    refresh();
}

// One static list returned by reference, so that the begin() and end() fetched by separate calls
// in refreshContent belong to the same container.
const QList<int>& SettingsPanel::frameRates()
{
    static const QList<int> rates{24, 25, 30, 60};
    return rates;
}

const QList<double>& SettingsPanel::longEdges()
{
    static const QList<double> edges{720, 1080, 1440, 2160};
    return edges;
}

QString SettingsPanel::frameRateLabel(int framesPerSecond)
{
    return QString::number(framesPerSecond) + QStringLiteral(" fps");
}

QString SettingsPanel::longEdgeLabel(double longEdge)
{
    return QString::number(qint64(longEdge)) + u'p';
}

void SettingsPanel::setFrameRate(int framesPerSecond)
{
    m_store.mutate([framesPerSecond](Project& project) { project.frameRate = framesPerSecond; });
}

// The ratio is read inside the edit, from the very project being changed, so the new size fits the
// ratio it is stored with.
void SettingsPanel::setLongEdge(double longEdge)
{
    m_store.mutate([longEdge](Project& project) { project.renderSize = renderSize(project.aspectRatio, longEdge); });
}

void SettingsPanel::refreshContent()
{
    const Project& project = m_store.project();
    // A stored rate that is not offered, say 50, is not found and leaves every chip unselected.
    const auto rate = std::find(frameRates().begin(), frameRates().end(), project.frameRate);
    m_frameRates->setSelected(rate == frameRates().end() ? std::nullopt
                                                         : std::optional<int>(int(rate - frameRates().begin())));
    // The match is exact and on the longer side: a 1080 × 1080 frame selects index 1, while a 1080
    // × 1920 frame has 1920 as its longer side and selects none.
    const double longest = std::max(project.renderSize.width, project.renderSize.height);
    const auto edge = std::find(longEdges().begin(), longEdges().end(), longest);
    m_resolutions->setSelected(edge == longEdges().end() ? std::nullopt
                                                         : std::optional<int>(int(edge - longEdges().begin())));
    // setChecked emits toggled, whose handler writes to the store; blocking it keeps a mere
    // display update from becoming a new setting.
    const QSignalBlocker blocker(m_snapping);
    m_snapping->setChecked(m_store.snappingEnabled());
    m_snapping->update();
}

MagicPanel::MagicPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {}, true, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setSpacing(14);
    m_explanation = new PanelPrompt(
        QStringLiteral("Auto-enhance every clip: balanced contrast,\nlifted saturation, gentle vignette"),
        QStringLiteral("wand.and.stars"), this);
    column->addWidget(m_explanation);
    m_enhance = new PanelActionButton(QStringLiteral("Enhance all clips"), QStringLiteral("wand.and.stars"), false,
                                      [this] { enhance(); }, this);
    column->addWidget(m_enhance);
    refresh();
}

void MagicPanel::enhance()
{
    m_store.mutate(&enhanceAllClips);
}

} // namespace olvo
