/*
 * Brings up an OpenGL ES 3 context that has no surface and records what the driver offers.
 * create() acquires a display, checks that it can work without a surface, then makes the context
 * and makes it current before any GL query, since those need a current context. Each step that
 * fails throws, and the destructor undoes as much as had been done.
 */
#include "platform/gpu/GpuContext.h"

#include "platform/gpu/EglDisplay.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/ShaderDiskCache.h"

#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>

namespace olvo {

namespace {

QString eglFailure(const char* call)
{
    // eglGetError() reports on the thread's latest EGL call and resets it, so this must run before
    // any other EGL call.
    return QStringLiteral("%1 failed: %2").arg(QLatin1String(call), QLatin1String(eglErrorName(eglGetError())));
}

QString glString(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString() returns null on failure, which becomes an empty string.
    return text ? QString::fromUtf8(text) : QString();
}

// A config for an OpenGL ES 3 context, or EGL_NO_CONFIG_KHR where the display
// makes contexts without one.
EGLConfig chooseConfig(const EglDisplay& display)
{
    if (display.hasExtension("EGL_KHR_no_config_context") || display.hasExtension("EGL_MESA_configless_context"))
        return EGL_NO_CONFIG_KHR;
    // A surface type of 0 asks for no kind of surface. Left out, it would default to window
    // support and could rule out configs that are good enough here.
    const EGLint attributes[] = {
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
        EGL_SURFACE_TYPE, 0,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig() also succeeds when nothing matches, so the count has to be checked as
    // well.
    if (!eglChooseConfig(display.handle(), attributes, &config, 1, &count) || count < 1)
        GpuError::throwUnavailable(QStringLiteral("the EGL display has no OpenGL ES 3 configuration"));
    return config;
}

} // namespace

std::unique_ptr<GpuContext> GpuContext::create()
{
    return create(Options());
}

std::unique_ptr<GpuContext> GpuContext::create(const Options& options)
{
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<GpuContext> context(new GpuContext);
    context->m_display = EglDisplay::acquire(options.platform);
    const EglDisplay& display = *context->m_display;
    EGLint major = 0;
    EGLint minor = 0;
    eglInitialize(display.handle(), &major, &minor); // already initialised: reports the version only
    // EGL 1.5 passes without the extension, while 1.4 needs it.
    if (!display.hasExtension("EGL_KHR_surfaceless_context") && (major < 1 || (major == 1 && minor < 5)))
        GpuError::throwUnavailable(QStringLiteral("the EGL display cannot make a context current without a surface"));
    // The bound API is per-thread state that decides which kind of context eglCreateContext()
    // makes.
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        GpuError::throwUnavailable(eglFailure("eglBindAPI"));

    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, 3,
        EGL_CONTEXT_MINOR_VERSION, 0,
        EGL_NONE,
    };
    EGLContext handle = eglCreateContext(display.handle(), chooseConfig(display), EGL_NO_CONTEXT, attributes);
    if (handle == EGL_NO_CONTEXT)
        GpuError::throwUnavailable(eglFailure("eglCreateContext (OpenGL ES 3.0)"));
    context->m_context = handle; // from here on the destructor cleans up
    if (!eglMakeCurrent(display.handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, handle))
        GpuError::throwUnavailable(eglFailure("eglMakeCurrent"));
    // Mesa has opened its shader cache by now.
    ShaderDiskCache::settle();

    // Stays 0 if the driver doesn't know this query, which then counts as too old.
    GLint glMajor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &glMajor);
    if (glMajor < 3)
        GpuError::throwUnavailable(QStringLiteral("the driver offers %1 only").arg(glString(GL_VERSION)));

    Info& info = context->m_info;
    info.platform = display.platform();
    info.vendor = glString(GL_VENDOR);
    info.renderer = glString(GL_RENDERER);
    info.version = glString(GL_VERSION);
    info.shadingLanguageVersion = glString(GL_SHADING_LANGUAGE_VERSION);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info.maxTextureSize);

    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        // Copies the names, so that hasExtension() can search them without a GL call.
        if (const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))))
            context->m_extensions.emplace_back(name);
    }
    return context;
}

GpuContext::~GpuContext()
{
    // Null when create() threw before the context existed; the display is then released as a
    // member.
    if (!m_context)
        return;
    const EGLDisplay display = m_display->handle();
    // EGL puts off destroying a context while it is current, so it is released first. Another
    // context that is current on this thread is left alone.
    if (eglGetCurrentContext() == m_context)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, static_cast<EGLContext>(m_context));
    eglReleaseThread();
}

bool GpuContext::hasExtension(const std::string& name) const
{
    return std::find(m_extensions.begin(), m_extensions.end(), name) != m_extensions.end();
}

bool GpuContext::isCurrent() const
{
    // Without the null test, an object with no context would seem current whenever the thread has
    // none.
    return m_context && eglGetCurrentContext() == m_context;
}

void GpuContext::finish()
{
    // Acts on the thread's current context, so this one has to be current for the wait to cover
    // its commands.
    glFinish();
}

QString platformName(GpuContext::Platform platform)
{
    switch (platform) {
    case GpuContext::Platform::automatic:
        return QStringLiteral("automatic");
    case GpuContext::Platform::surfaceless:
        return QStringLiteral("surfaceless");
    case GpuContext::Platform::device:
        return QStringLiteral("device");
    }
    return {};
}

} // namespace olvo
