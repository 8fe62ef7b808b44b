/*
 * Links two compiled stages into a program and sets its uniforms by name. build() compiles the
 * stages from source and hands them to the constructor; they can go once it returns, as the
 * program keeps the linked code. Setters make the program current, then find the location through
 * a cache filled on first use. The calls into GL need the program's context to be current.
 */
#include "platform/gpu/GlProgram.h"

#include "platform/gpu/GlUtil.h"
#include "platform/gpu/GpuError.h"


namespace olvo {

namespace {

void deleteProgram(unsigned name)
{
    glDeleteProgram(name);
}

} // namespace

GlProgram::GlProgram(std::string name, const GlShader& vertex, const GlShader& fragment)
    : m_name(std::move(name))
{
    const GLuint program = glCreateProgram();
    if (program == 0)
        glutil::throwOnError("creating a program");
    // Owned from here on, so the program is deleted if a later step throws.
    m_program = GlName(program, &deleteProgram);
    glAttachShader(program, vertex.id());
    glAttachShader(program, fragment.id());
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    const QString log =
        linked == GL_TRUE ? QString() : glutil::infoLog(program, true, "(the linker gave no message)");
    // A shader deleted while still attached lives on as long as the program, so both are detached
    // whether or not the link worked.
    glDetachShader(program, vertex.id());
    glDetachShader(program, fragment.id());
    if (linked != GL_TRUE) {
        throw GpuError(GpuError::Kind::programLink,
                       QStringLiteral("program \"%1\" (vertex \"%2\", fragment \"%3\")\n%4")
                           .arg(QString::fromStdString(m_name), QString::fromStdString(vertex.name()),
                                QString::fromStdString(fragment.name()), log));
    }
}

GlProgram GlProgram::build(const std::string& name, std::string_view vertexSource, std::string_view fragmentSource)
{
    const GlShader vertex(GlShader::Stage::vertex, name, vertexSource);
    const GlShader fragment(GlShader::Stage::fragment, name, fragmentSource);
    return GlProgram(name, vertex, fragment);
}

void GlProgram::use() const
{
    glUseProgram(m_program.get());
}

// A location is fixed by linking, which happens once, so cached entries stay valid. A result of −1
// is cached too, so a missing name is asked for only once. The cache changes inside a const method
// without a lock, so calls must not run at the same time.
int GlProgram::uniformLocation(std::string_view name) const
{
    // A string_view need not end in a null, but GL expects one.
    std::string key(name);
    if (auto found = m_locations.find(key); found != m_locations.end())
        return found->second;
    const int location = glGetUniformLocation(m_program.get(), key.c_str());
    m_locations.emplace(std::move(key), location);
    return location;
}

// glUniform calls write to the current program, hence use() first; the program stays current
// afterwards. The overload must fit the type in the shader; this one also sets samplers, to a
// texture unit number.
void GlProgram::setUniform(std::string_view name, int value) const
{
    use();
    glUniform1i(uniformLocation(name), value);
}

void GlProgram::setUniform(std::string_view name, float value) const
{
    use();
    glUniform1f(uniformLocation(name), value);
}

void GlProgram::setUniform(std::string_view name, const std::array<float, 2>& value) const
{
    use();
    glUniform2fv(uniformLocation(name), 1, value.data());
}

void GlProgram::setUniform(std::string_view name, const std::array<float, 4>& value) const
{
    use();
    glUniform4fv(uniformLocation(name), 1, value.data());
}

void GlProgram::setUniform(std::string_view name, const std::array<int, 4>& value) const
{
    use();
    glUniform4iv(uniformLocation(name), 1, value.data());
}

void GlProgram::setUniform(std::string_view name, const std::array<float, 16>& value) const
{
    use();
    // GL_FALSE means no transposing, so elements 12 to 14 hold a translation.
    glUniformMatrix4fv(uniformLocation(name), 1, GL_FALSE, value.data());
}

bool GlProgram::bindUniformBlock(std::string_view blockName, unsigned binding) const
{
    const std::string key(blockName);
    const GLuint index = glGetUniformBlockIndex(m_program.get(), key.c_str());
    if (index == GL_INVALID_INDEX)
        return false;
    // The program stores the binding, so one call lasts for all later draws.
    glUniformBlockBinding(m_program.get(), index, binding);
    return true;
}

} // namespace olvo
