#pragma once

#include "platform/gpu/GlName.h"
#include "platform/gpu/GlShader.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace olvo {

// A linked shader program with its uniforms looked up by name. The setters
// make the program current first. A name the program does not use (unknown,
// or dropped by the compiler as unused) is ignored, as GL does; hasUniform()
// tells them apart.
class GlProgram {
public:
    // Links the two stages. Throws GpuError (programLink) with the linker's
    // log, naming the program and both stages.
    GlProgram(std::string name, const GlShader& vertex, const GlShader& fragment);

    // Compiles both stages from source and links them; the stages are named
    // after the program. Throws as GlShader and as above.
    static GlProgram build(const std::string& name, std::string_view vertexSource, std::string_view fragmentSource);

    const std::string& name() const { return m_name; }
    unsigned id() const { return m_program.get(); }

    void use() const;

    // The uniform's location, or −1 when the program has none of that name.
    int uniformLocation(std::string_view name) const;
    bool hasUniform(std::string_view name) const { return uniformLocation(name) >= 0; }

    void setUniform(std::string_view name, int value) const;
    void setUniform(std::string_view name, float value) const;
    void setUniform(std::string_view name, const std::array<float, 2>& value) const;
    void setUniform(std::string_view name, const std::array<float, 4>& value) const;
    void setUniform(std::string_view name, const std::array<int, 4>& value) const;
    // A 4 × 4 matrix in column-major order.
    void setUniform(std::string_view name, const std::array<float, 16>& value) const;

    // Ties the uniform block `blockName` to uniform buffer binding `binding`
    // (see GlUniformBuffer). Returns false when the program has no such block.
    bool bindUniformBlock(std::string_view blockName, unsigned binding) const;

private:
    std::string m_name;
    GlName m_program;
    mutable std::unordered_map<std::string, int> m_locations;
};

} // namespace olvo
