#pragma once

#include <map>
#include <optional>
#include <string>

namespace olvo {

// The compositor's GLSL ES 3.00 sources by file name, as they ship in
// resources/shaders and are compiled into the program as a Qt resource. A
// shader function is looked up by name: "clipVertex" is the vertex stage in
// clipVertex.vert; "clipFragment", "clipFragmentNoFetch", "transitionFragment"
// and "targetCopy" are fragment stages in <name>.frag. A line
// `#include "file"` stands for that file of the library.
class ShaderLibrary {
public:
    static constexpr const char* clipVertex = "clipVertex";
    static constexpr const char* clipFragment = "clipFragment";
    static constexpr const char* clipFragmentNoFetch = "clipFragmentNoFetch";
    static constexpr const char* transitionFragment = "transitionFragment";
    static constexpr const char* targetCopy = "targetCopy";

    // An empty library: it has no function.
    ShaderLibrary() = default;
    // A library of these files (name → text).
    explicit ShaderLibrary(std::map<std::string, std::string> files);

    // The library built into the program; empty when the resource is missing.
    static ShaderLibrary builtIn();

    bool isEmpty() const { return m_files.empty(); }

    // The complete source of a function, its includes put in place, or none
    // when the library has no such function. An include the library lacks
    // becomes an #error line, so that compiling says which file is missing.
    // `defines` (preprocessor lines) go right after the #version line.
    std::optional<std::string> function(const std::string& name, const std::string& defines = {}) const;

private:
    std::string expand(const std::string& text, int depth) const;

    std::map<std::string, std::string> m_files;
};

} // namespace olvo
