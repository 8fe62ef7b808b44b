/*
 * Gives the GL wrappers their shared error checks, context queries and log reading. A checked
 * operation calls clearErrors(), issues its GL commands and then calls throwOnError(), which turns
 * a raised flag into a GpuError. The functions that call GL need a current context.
 */
#include "platform/gpu/GlUtil.h"

#include "platform/gpu/GpuError.h"

#include <EGL/egl.h>

#include <cstring>
#include <vector>

namespace olvo::glutil {

namespace {

const char* errorName(GLenum error)
{
    switch (error) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    default:
        return "unknown GL error";
    }
}

} // namespace

void throwOnError(const char* what)
{
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return;
    // GL may hold several flags at once; the first is reported and the rest are dropped, so they
    // don't surface in a later, unrelated check.
    clearErrors();
    const QString detail = QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(errorName(error)));
    throw GpuError(error == GL_OUT_OF_MEMORY ? GpuError::Kind::outOfMemory : GpuError::Kind::driver, detail);
}

void clearErrors()
{
    // A lost context keeps reporting; the bound keeps this from spinning.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

bool hasExtension(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        // Compares whole names, so an extension whose name merely begins with the wanted one
        // doesn't match.
        if (extension && std::strcmp(extension, name) == 0)
            return true;
    }
    return false;
}

int maxTextureSize()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

QString infoLog(GLuint object, bool isProgram, const char* silent)
{
    GLint length = 0;
    (isProgram ? glGetProgramiv : glGetShaderiv)(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the closing NUL, so 1 means an empty log, and 0 means there is
    // none.
    if (length <= 1)
        return QString::fromUtf8(silent);
    std::vector<char> log(std::size_t(length), '\0');
    (isProgram ? glGetProgramInfoLog : glGetShaderInfoLog)(object, length, nullptr, log.data());
    // Reads up to the first NUL, which keeps the terminator out of the text.
    return QString::fromUtf8(log.data()).trimmed();
}

void* currentContext()
{
    return eglGetCurrentContext();
}

void deleteBuffer(unsigned name)
{
    glDeleteBuffers(1, &name);
}

} // namespace olvo::glutil
