#pragma once

// The EGL display a context is made on; used only inside this folder.

#include "platform/gpu/GpuContext.h"

#include <EGL/egl.h>

#include <memory>

namespace olvo {

// An initialised EGL display. EGL keeps one display per platform and device
// for the whole process, and eglTerminate would pull it from under every other
// context made on it, so the displays are counted here: the last holder
// terminates it.
class EglDisplay {
public:
    // The display of `platform` (automatic: Mesa's surfaceless platform, or
    // else the first device of the device platform that initialises).
    // Throws GpuError (unavailable) with the reason when there is none.
    static std::shared_ptr<const EglDisplay> acquire(GpuContext::Platform platform);

    EGLDisplay handle() const { return m_handle; }
    GpuContext::Platform platform() const { return m_platform; }
    bool hasExtension(const char* name) const;

private:
    EglDisplay(EGLDisplay handle, GpuContext::Platform platform);

    static void release(EglDisplay* display);

    EGLDisplay m_handle;
    GpuContext::Platform m_platform;
};

// The name of an EGL error code, such as "EGL_BAD_ALLOC".
const char* eglErrorName(EGLint error);

} // namespace olvo
