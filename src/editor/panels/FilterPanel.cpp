/*
 * Shows the filter of the selected clip as a chosen tile with an intensity slider, and writes a
 * new choice back through the store. The filter lives in the clip, not in the panel:
 * refreshContent reads its id again through currentPresetID, and choose replaces it. Tiles and
 * filterPresets share one order, so an index stands for a preset in both directions.
 */
#include "editor/panels/FilterPanel.h"

#include "document/EditorStore.h"
#include "document/FilterPreset.h"
#include "editor/panels/PanelChoiceRow.h"

#include <QVBoxLayout>

namespace olvo {

namespace {

const QString& noneID()
{
    static const QString id = QStringLiteral("none");
    return id;
}

} // namespace

FilterPanel::FilterPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store,
                {QStringLiteral("Select a clip to apply a filter"), QStringLiteral("camera.filters"), std::nullopt},
                false, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(16);
    QList<PanelChoice> choices;
    for (const FilterPreset& preset : filterPresets())
        choices.append({preset.name, QStringLiteral("camera.filters")});
    m_tiles = new PanelTileRow(choices, 0, [this](int index) { choose(index); }, this);
    column->addWidget(m_tiles);
    m_intensity = new ClipPropertySlider(store, ClipProperty::filterIntensity, QStringLiteral("Intensity"), 0, 1, 1,
                                         {}, this);
    column->addWidget(m_intensity);
    refresh();
}

QString FilterPanel::currentPresetID() const
{
    const std::optional<VideoClip> clip = m_store.selectedClip();
    return clip && clip->filter ? clip->filter->presetID : noneID();
}

void FilterPanel::refreshContent()
{
    const QString id = currentPresetID();
    // An id of no preset shows the None tile (the first).
    int selected = 0;
    const QList<FilterPreset>& presets = filterPresets();
    for (qsizetype i = 0; i < presets.size(); ++i) {
        if (presets[i].id == id) {
            selected = int(i);
            break;
        }
    }
    m_tiles->setSelected(selected);
    // Visibility follows the id, not the tile, so a clip whose id matches no preset shows the None
    // tile and still has its slider.
    m_intensity->setVisible(id != noneID());
    m_intensity->refreshFromStore();
}

void FilterPanel::choose(int index)
{
    const FilterPreset& preset = filterPresets()[index];
    m_store.updateSelectedClip(true, [&preset](VideoClip& clip) {
        if (preset.id == noneID())
            clip.filter.reset();
        else
            clip.filter = Filter{preset.id, AnimatedNumber{1.0}};
    });
}

} // namespace olvo
