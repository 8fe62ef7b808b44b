#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// A failure of the GPU layer: no usable OpenGL ES 3.0 device, a shader that
// does not build, a framebuffer the driver refuses, an image that cannot be
// uploaded or read back.
class GpuError : public std::runtime_error {
public:
    enum class Kind {
        unavailable,           // no EGL display or no OpenGL ES 3.0 context
        shaderCompile,         // a shader stage does not compile
        programLink,           // a program does not link
        incompleteFramebuffer, // a render target the driver cannot draw into
        invalidImage,          // bad size, stride or pixel pointer
        outOfMemory,           // the driver could not allocate a texture or buffer
        driver,                // any other OpenGL error
        stopped,               // work handed to a render thread that is shutting down
    };

    GpuError(Kind kind, const QString& detail);

    Kind kind() const { return m_kind; }
    // The reason alone, without the sentence that names the kind.
    const QString& detail() const { return m_detail; }

    // The sentence shown to the user when no GPU context can be made.
    static QString unavailableMessage();

    // Throws an error of the kind unavailable with the given reason.
    [[noreturn]] static void throwUnavailable(const QString& detail);

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace olvo
