#pragma once

#include "platform/gpu/GlName.h"

#include <string>
#include <string_view>

namespace olvo {

// One compiled stage of a shader program, from GLSL ES 3.00 source (the source
// starts with "#version 300 es").
class GlShader {
public:
    enum class Stage {
        vertex,
        fragment,
    };

    // Compiles `source`. Throws GpuError (shaderCompile) whose text names the
    // stage and `name`, holds the compiler's log, and quotes each source line
    // the log points at.
    GlShader(Stage stage, std::string name, std::string_view source);

    Stage stage() const { return m_stage; }
    const std::string& name() const { return m_name; }
    unsigned id() const { return m_shader.get(); }

private:
    Stage m_stage;
    std::string m_name;
    GlName m_shader;
};

} // namespace olvo
