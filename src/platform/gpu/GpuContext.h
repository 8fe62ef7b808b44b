#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace olvo {

class EglDisplay;

// An OpenGL ES 3.0 context without any surface, made on an EGL display of its
// own (Mesa's surfaceless platform, or a device of the device platform), for
// drawing into framebuffer objects off screen. A context is current on the
// thread that made it and must be used and destroyed on that thread only;
// GpuRenderThread keeps one on a thread of its own.
class GpuContext {
public:
    enum class Platform {
        automatic,   // surfaceless, falling back to the device platform
        surfaceless, // EGL_PLATFORM_SURFACELESS_MESA only
        device,      // EGL_PLATFORM_DEVICE_EXT only
    };

    struct Options {
        Platform platform = Platform::automatic;
    };

    // What the context turned out to be, for diagnostics and tests.
    struct Info {
        Platform platform = Platform::automatic; // the one in use, never automatic
        QString vendor;
        QString renderer;                        // e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
        QString version;                         // e.g. "OpenGL ES 3.2 Mesa 22.3.6"
        QString shadingLanguageVersion;
        int maxTextureSize = 0;
    };

    // Makes a context and makes it current on the calling thread. Throws
    // GpuError (unavailable, with the reason as its detail) when there is no
    // EGL display, no OpenGL ES 3.0 or no surfaceless contexts.
    static std::unique_ptr<GpuContext> create();
    static std::unique_ptr<GpuContext> create(const Options& options);

    ~GpuContext();
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;

    const Info& info() const { return m_info; }
    bool hasExtension(const std::string& name) const;
    // Whether this context is current on the calling thread.
    bool isCurrent() const;
    // Waits until every command given so far has completed.
    void finish();

private:
    GpuContext() = default;

    std::shared_ptr<const EglDisplay> m_display;
    void* m_context = nullptr; // EGLContext
    Info m_info;
    std::vector<std::string> m_extensions;
};

// The platform's name as diagnostics print it: "surfaceless", "device" or
// "automatic".
QString platformName(GpuContext::Platform platform);

} // namespace olvo
