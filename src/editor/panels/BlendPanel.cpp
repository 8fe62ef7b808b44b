/*
 * Fills a tool panel with a row of blend-mode tiles and an opacity slider for the selected clip.
 * The tiles and their click handler go by position in allCases<BlendMode>(), while refreshContent
 * turns the clip's mode back into a position through its enum value, so the enum's values must run
 * from 0 in that same order.
 */
#include "editor/panels/BlendPanel.h"

#include "document/EditorStore.h"
#include "editor/panels/PanelChoiceRow.h"

#include <QVBoxLayout>

namespace olvo {

BlendPanel::BlendPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {QStringLiteral("Select a clip to blend"), QStringLiteral("drop.triangle"), std::nullopt},
                false, parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(16);
    QList<PanelChoice> choices;
    for (BlendMode mode : allCases<BlendMode>())
        choices.append({label(mode), systemImage(mode)});
    m_tiles = new PanelTileRow(choices, std::nullopt, [this](int index) {
        const BlendMode mode = allCases<BlendMode>()[std::size_t(index)];
        m_store.updateSelectedClip(true, [mode](VideoClip& clip) { clip.blendMode = mode; });
    }, this);
    column->addWidget(m_tiles);
    m_opacity = new ClipPropertySlider(store, ClipProperty::opacity, QStringLiteral("Opacity"), 0, 1, 1, {}, this);
    column->addWidget(m_opacity);
    // refreshContent uses m_tiles and m_opacity without a null check, so both must exist by now.
    refresh();
}

QString BlendPanel::label(BlendMode mode)
{
    // A raw value "abc" would read "Abc"; the check keeps name[0] off an empty string.
    QString name = rawValue(mode);
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QString BlendPanel::systemImage(BlendMode mode)
{
    switch (mode) {
    case BlendMode::normal: return QStringLiteral("square");
    case BlendMode::screen: return QStringLiteral("sun.max");
    case BlendMode::multiply: return QStringLiteral("moon");
    case BlendMode::overlay: return QStringLiteral("square.on.square");
    case BlendMode::add: return QStringLiteral("plus.circle");
    case BlendMode::difference: return QStringLiteral("circle.righthalf.filled");
    }
    // Reached only by a value outside the cases above. With no default label, a compiler can warn
    // when a new mode has no symbol.
    return {};
}

void BlendPanel::refreshContent()
{
    const std::optional<VideoClip> clip = m_store.selectedClip();
    // A mode's tile is at its case's position.
    m_tiles->setSelected(clip ? std::optional<int>(static_cast<int>(clip->blendMode)) : std::nullopt);
    m_opacity->refreshFromStore();
}

} // namespace olvo
