#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace olvo {

// A built-in colour look that a clip's filter names by `id`. How the six
// values combine with the filter's intensity and the clip's own adjustments
// is the renderer's business; 0 is neutral for each. The catalogue is
// constant and may be read from any thread.
struct FilterPreset {
    QString id;
    QString name;
    double brightness = 0;
    double contrast = 0;
    double saturation = 0;
    double temperature = 0;
    double vignette = 0;
    double lift = 0;

    // The preset with the id (exact, case-sensitive); the neutral preset
    // ("none") when no id is given or none matches.
    static const FilterPreset& preset(const std::optional<QString>& id);

    friend bool operator==(const FilterPreset&, const FilterPreset&) = default;

    friend size_t qHash(const FilterPreset& p, size_t seed = 0)
    {
        return qHashMulti(seed, p.id, p.name, p.brightness, p.contrast, p.saturation, p.temperature, p.vignette,
                          p.lift);
    }
};

// The twelve presets in the order the filter controls list them; the first
// is the neutral one.
const QList<FilterPreset>& filterPresets();

} // namespace olvo
