/*
 * Builds one slider for each row of a fixed table and binds it to a clip property in the editing
 * store. The sliders read their own values: a refresh of the panel's content is just passed on to
 * them. The reset goes round the sliders and edits the selected clip in the store directly.
 */
#include "editor/panels/AdjustPanel.h"

#include "document/EditorStore.h"
#include "ui/PanelActionButton.h"

#include <QVBoxLayout>

namespace olvo {

AdjustPanel::AdjustPanel(EditorStore& store, QWidget* parent)
    : ToolPanelBase(store, {QStringLiteral("Select a clip to adjust"), QStringLiteral("slider.horizontal.3"), 176}, true,
                parent)
{
    QVBoxLayout* column = contentColumn();
    column->setContentsMargins(0, 8, 0, 8);
    for (const Row& row : rows()) {
        auto* slider = new ClipPropertySlider(store, row.property, row.title, row.minimum, row.maximum, neutral(row),
                                              {}, this);
        // The row's id doubles as the slider's object name.
        slider->setObjectName(row.id);
        column->addWidget(slider);
        m_sliders.append(slider);
    }
    m_reset = new PanelActionButton(QStringLiteral("Reset all"), QStringLiteral("arrow.counterclockwise"), false,
                                    [this] { resetAll(); }, this);
    column->addSpacing(4);
    column->addWidget(m_reset);
    refresh();
}

const QList<AdjustPanel::Row>& AdjustPanel::rows()
{
    // Built once on first use, so the returned reference stays valid.
    static const QList<Row> rows{
        {QStringLiteral("brightness"), QStringLiteral("Brightness"), ClipProperty::brightness, -0.5, 0.5},
        {QStringLiteral("contrast"), QStringLiteral("Contrast"), ClipProperty::contrast, -1, 1},
        {QStringLiteral("saturation"), QStringLiteral("Saturation"), ClipProperty::saturation, -1, 1},
        {QStringLiteral("temperature"), QStringLiteral("Temperature"), ClipProperty::temperature, -1, 1},
        {QStringLiteral("vignette"), QStringLiteral("Vignette"), ClipProperty::vignette, 0, 1},
        {QStringLiteral("fade"), QStringLiteral("Fade"), ClipProperty::fade, 0, 0.5},
        {QStringLiteral("sharpness"), QStringLiteral("Sharpen"), ClipProperty::sharpness, 0, 1},
        {QStringLiteral("opacity"), QStringLiteral("Opacity"), ClipProperty::opacity, 0, 1},
    };
    return rows;
}

double AdjustPanel::neutral(const Row& row)
{
    // Matched by id, not by property: if the opacity row's id changed, its neutral value would
    // become 0.
    return row.id == QLatin1String("opacity") ? 1 : 0;
}

void AdjustPanel::refreshContent()
{
    for (ClipPropertySlider* slider : std::as_const(m_sliders))
        slider->refreshFromStore();
}

void AdjustPanel::resetAll()
{
    // One edit covers both parts. Whole values are replaced, so keyframes on these properties go
    // too, instead of pulling the clip away from neutral again at other times.
    m_store.updateSelectedClip(true, [](VideoClip& clip) {
        clip.color = ColorAdjustments{};
        clip.transform.opacity = AnimatedNumber{1.0};
    });
}

} // namespace olvo
