#pragma once

#include "document/Enumeration.h"

#include <QString>

#include <array>
#include <string_view>
#include <utility>

namespace olvo {

// The pages of the settings window, in the order of its sidebar. The raw
// value is also the page's title and what is stored under settingsPageKey.
enum class SettingsPage { plugins, streaming, sync };

template <>
struct EnumCases<SettingsPage> {
    static constexpr std::array<std::pair<SettingsPage, std::string_view>, 3> cases{{
        {SettingsPage::plugins, "Plugins"},
        {SettingsPage::streaming, "Streaming"},
        {SettingsPage::sync, "Sync"},
    }};
};

inline constexpr char settingsPageKey[] = "olvo.settings.page";

// The page's symbol name.
QString settingsPageSymbol(SettingsPage page);

// The stored page; Plugins when nothing or an unknown text is stored.
SettingsPage storedSettingsPage();
// Writes the page's raw value at once.
void storeSettingsPage(SettingsPage page);

} // namespace olvo
