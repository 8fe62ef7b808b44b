/*
 * Holds the constant table of colour looks and finds one by id. The lookup walks the list in order
 * and hands out references into it, so callers share the same entries and nothing is copied.
 */
#include "document/FilterPreset.h"

namespace olvo {

const QList<FilterPreset>& filterPresets()
{
    // After id and name, the columns are brightness, contrast, saturation, temperature, vignette
    // and lift: film has contrast 0.2, saturation -0.15, vignette 0.3 and lift 0.06.
    static const QList<FilterPreset> presets{
        {QStringLiteral("none"), QStringLiteral("None"), 0, 0, 0, 0, 0, 0},
        {QStringLiteral("vivid"), QStringLiteral("Vivid"), 0, 0.15, 0.35, 0, 0, 0},
        {QStringLiteral("clean"), QStringLiteral("Clean"), 0.05, 0.08, 0.05, 0, 0, 0},
        {QStringLiteral("warm"), QStringLiteral("Warm"), 0.03, 0, 0, 0.4, 0, 0},
        {QStringLiteral("cool"), QStringLiteral("Cool"), 0, 0, 0, -0.4, 0, 0},
        {QStringLiteral("film"), QStringLiteral("Film"), 0, 0.2, -0.15, 0, 0.3, 0.06},
        {QStringLiteral("fade"), QStringLiteral("Fade"), 0, -0.2, -0.1, 0, 0, 0.12},
        {QStringLiteral("punch"), QStringLiteral("Punch"), 0, 0.35, 0.25, 0, 0.2, 0},
        {QStringLiteral("mono"), QStringLiteral("B&W"), 0, 0.1, -1, 0, 0, 0},
        {QStringLiteral("noir"), QStringLiteral("Noir"), 0, 0.45, -1, 0, 0.5, 0},
        {QStringLiteral("sunset"), QStringLiteral("Sunset"), 0, 0, 0.2, 0.55, 0, 0.05},
        {QStringLiteral("moody"), QStringLiteral("Moody"), 0, 0.25, -0.2, -0.25, 0.35, 0},
    };
    return presets;
}

const FilterPreset& FilterPreset::preset(const std::optional<QString>& id)
{
    const QList<FilterPreset>& presets = filterPresets();
    if (id) {
        for (const FilterPreset& preset : presets) {
            if (preset.id == *id)
                return preset;
        }
    }
    // The fallback is taken by position, so the neutral row has to stay first.
    return presets.front();
}

} // namespace olvo
