/*
 * Pins the filter presets as a fixed table and checks how a preset is looked up by id, including
 * what an id without a match gives.
 */
#include "document/FilterPreset.h"

#include <gtest/gtest.h>

#include <QSet>

namespace olvo {
namespace {

TEST(FilterPresetTest, TheFilterCatalogue)
{
    // The numbers are positional: in the last row the fifth one, 0.35, is the vignette that the
    // lookup test reads back for moody.
    const QList<FilterPreset> expected{
        {"none", "None", 0, 0, 0, 0, 0, 0},
        {"vivid", "Vivid", 0, 0.15, 0.35, 0, 0, 0},
        {"clean", "Clean", 0.05, 0.08, 0.05, 0, 0, 0},
        {"warm", "Warm", 0.03, 0, 0, 0.4, 0, 0},
        {"cool", "Cool", 0, 0, 0, -0.4, 0, 0},
        {"film", "Film", 0, 0.2, -0.15, 0, 0.3, 0.06},
        {"fade", "Fade", 0, -0.2, -0.1, 0, 0, 0.12},
        {"punch", "Punch", 0, 0.35, 0.25, 0, 0.2, 0},
        {"mono", "B&W", 0, 0.1, -1, 0, 0, 0},
        {"noir", "Noir", 0, 0.45, -1, 0, 0.5, 0},
        {"sunset", "Sunset", 0, 0, 0.2, 0.55, 0, 0.05},
        {"moody", "Moody", 0, 0.25, -0.2, -0.25, 0.35, 0},
    };
    EXPECT_EQ(filterPresets(), expected);
    EXPECT_EQ(QSet<FilterPreset>(filterPresets().begin(), filterPresets().end()).size(), 12);
}

TEST(FilterPresetTest, FilterLookupFallsBackToTheNeutralPreset)
{
    EXPECT_EQ(FilterPreset::preset(QStringLiteral("mono")).name, QStringLiteral("B&W"));
    EXPECT_EQ(FilterPreset::preset(QStringLiteral("moody")).vignette, 0.35);
    // Ids are compared exactly, so the display name Vivid misses the id vivid and, like a null
    // string or no id, gives the first preset.
    for (const std::optional<QString>& id : {std::optional<QString>(QStringLiteral("Vivid")),
                                             std::optional<QString>(QString()), std::optional<QString>()})
        EXPECT_EQ(FilterPreset::preset(id), filterPresets().front());
}

} // namespace
} // namespace olvo
