#pragma once

#include <nlohmann/json.hpp>

#include <QString>

namespace olvo {

// The entry that lets a desktop assistant start this program's stdio bridge,
// and its merge into the assistant's configuration file.
class DesktopAssistantConfig {
public:
    // {"command": <this executable>, "args": ["--mcp-stdio"]}
    static nlohmann::json serverEntry();
    // {"mcpServers": {"olvo-studio": <entry>}}, pretty-printed, keys sorted.
    static QString snippet();
    // The assistant's configuration folder under the user's XDG config folder.
    static QString defaultFolder();

    // Puts the entry into the file's "mcpServers" under "olvo-studio",
    // keeping every other member, and writes the file atomically. A missing
    // or empty file starts from an empty object; a file that cannot be read
    // or parsed, or holds no object, is left as it was. Returns the text for
    // the user.
    static QString merge(const QString& path);
};

} // namespace olvo
