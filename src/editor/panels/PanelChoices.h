#pragma once

#include "document/AnimationPreset.h"
#include "document/Enumeration.h"
#include "editor/panels/PanelChoiceRow.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <functional>

namespace olvo {

// The choices of a chip or tile row over every case of an enumeration, in
// case order, labelled by `label` (no symbols).
template <typename E>
QList<PanelChoice> choicesOf(const std::function<QString(E)>& label)
{
    QList<PanelChoice> choices;
    for (const E value : allCases<E>())
        choices.append({label(value), {}});
    return choices;
}

// The tiles of animation presets: each one's name and symbol.
inline QList<PanelChoice> choicesOf(const QList<AnimationPreset>& presets)
{
    QList<PanelChoice> choices;
    for (const AnimationPreset& preset : presets)
        choices.append({preset.name, preset.systemImage});
    return choices;
}

// The position of a case in the enumeration's case order.
template <typename E>
int indexOf(E value)
{
    const auto all = allCases<E>();
    return int(std::find(all.begin(), all.end(), value) - all.begin());
}

} // namespace olvo
