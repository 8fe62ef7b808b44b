/*
 * Shares initialised EGL displays between contexts through a process-wide registry, keyed by
 * platform and guarded by one mutex. acquire() adds a holder to a registered display or opens a
 * new one, and the shared_ptr it returns has release() as its deleter, which takes the holder off
 * again and terminates the display with the last one. The opening helpers pass failures on as
 * text, so that one platform can fail and the next be tried; open() turns them into an exception
 * when nothing is left to try.
 */
#include "platform/gpu/EglDisplay.h"

#include "platform/gpu/GpuError.h"
#include "platform/gpu/ShaderDiskCache.h"
#include "platform/gpu/SoftwareRenderer.h"

#include <EGL/eglext.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace olvo {

namespace {

// An entry stays in the map after its display is terminated. The handle is usable only while
// holders is above 0, so lookups test the count and not just whether the entry exists.
struct Registered {
    EGLDisplay handle = EGL_NO_DISPLAY;
    int holders = 0;
};

// A function-local static is made on first use, and the language makes that first use thread-safe.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Initialised displays by platform, with how many contexts hold each.
std::map<GpuContext::Platform, Registered>& registry()
{
    static std::map<GpuContext::Platform, Registered> displays;
    return displays;
}

// Compares whole names between spaces. A plain substring search would find "EGL_EXT_platform"
// inside "EGL_EXT_platform_base". A null list, which eglQueryString returns on failure, holds
// nothing.
bool listHas(const char* list, std::string_view name)
{
    if (!list)
        return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        if (rest.substr(0, space) == name)
            return true;
        // The last name has no space after it and was compared just above. Going on would add 1 to
        // npos, which wraps to 0, and the loop would never end.
        if (space == std::string_view::npos)
            break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

// Client extensions belong to EGL itself and are asked for without a display, so this works before
// one is opened.
bool clientHas(const char* name)
{
    return listHas(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), name);
}

// eglInitialize, reporting failure as text instead of throwing.
bool initialise(EGLDisplay display, QString* failure)
{
    EGLint major = 0;
    EGLint minor = 0;
    // Without a display eglInitialize is skipped, and the error named below is whatever the
    // display lookup left. That can be EGL_SUCCESS, since finding no matching display is not an
    // EGL error.
    if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor) == EGL_TRUE)
        return true;
    *failure = QStringLiteral("eglInitialize failed: %1").arg(QLatin1String(eglErrorName(eglGetError())));
    return false;
}

EGLDisplay openSurfaceless(PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay, QString* failure)
{
    if (!clientHas("EGL_MESA_platform_surfaceless")) {
        *failure = QStringLiteral("EGL offers no surfaceless platform");
        return EGL_NO_DISPLAY;
    }
    // The surfaceless platform accepts no native display other than the default one.
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    return initialise(display, failure) ? display : EGL_NO_DISPLAY;
}

EGLDisplay openDevice(PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay, QString* failure)
{
    // The extension names are checked first because eglGetProcAddress may return a pointer even
    // for a function that is not supported.
    if (!clientHas("EGL_EXT_device_enumeration") || !clientHas("EGL_EXT_platform_device")) {
        *failure = QStringLiteral("EGL offers no device platform");
        return EGL_NO_DISPLAY;
    }
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    EGLint count = 0;
    // With no array to fill, this call only reports how many devices there are.
    if (!queryDevices || !queryDevices(0, nullptr, &count) || count <= 0) {
        *failure = QStringLiteral("EGL lists no devices");
        return EGL_NO_DISPLAY;
    }
    std::vector<EGLDeviceEXT> devices(std::size_t(count), nullptr);
    queryDevices(count, devices.data(), &count);
    // The first device that initialises wins. Each failure overwrites the text, so if all of them
    // fail, the last one's reason is reported.
    for (EGLint i = 0; i < count; ++i) {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[std::size_t(i)], nullptr);
        if (initialise(display, failure))
            return display;
    }
    return EGL_NO_DISPLAY;
}

// `platform` is both input and output: on return it names the platform that was really opened,
// never automatic. acquire() uses it as the registry key, so an automatic request and a later
// explicit one can share a display.
EGLDisplay open(GpuContext::Platform& platform)
{
    if (!clientHas("EGL_EXT_platform_base"))
        GpuError::throwUnavailable(QStringLiteral("EGL lacks EGL_EXT_platform_base"));
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        GpuError::throwUnavailable(QStringLiteral("EGL lacks eglGetPlatformDisplayEXT"));

    QString surfacelessFailure;
    QString deviceFailure;
    if (platform != GpuContext::Platform::device) {
        EGLDisplay display = openSurfaceless(getPlatformDisplay, &surfacelessFailure);
        if (display != EGL_NO_DISPLAY) {
            platform = GpuContext::Platform::surfaceless;
            return display;
        }
        // An explicit request for surfaceless ends here; only the automatic choice goes on to the
        // devices.
        if (platform == GpuContext::Platform::surfaceless)
            GpuError::throwUnavailable(surfacelessFailure);
    }
    EGLDisplay display = openDevice(getPlatformDisplay, &deviceFailure);
    if (display != EGL_NO_DISPLAY) {
        platform = GpuContext::Platform::device;
        return display;
    }
    // This text is empty only when surfaceless was not tried, that is, when the device platform
    // was asked for. Otherwise both reasons are reported.
    if (surfacelessFailure.isEmpty())
        GpuError::throwUnavailable(deviceFailure);
    GpuError::throwUnavailable(QStringLiteral("surfaceless: %1; device: %2").arg(surfacelessFailure, deviceFailure));
}

#if defined(__SANITIZE_ADDRESS__)
// Mesa's driver keeps heap blocks in its own static data and does not free
// them when eglTerminate unloads it: once its pages are gone the leak checker
// counts them lost and can no longer name the library they came from. The
// sanitizer build keeps a loaded driver in memory, so that the leaks it
// reports are ours.
void keepDriversLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            if (path.find("/dri/") != std::string_view::npos || path.find("libgallium") != std::string_view::npos)
                static_cast<std::vector<std::string>*>(found)->emplace_back(path);
            return 0;
        },
        &drivers);
    // RTLD_NOLOAD opens only what is already in memory, and RTLD_NODELETE pins it there, so the
    // returned handles need not be kept.
    for (const std::string& path : drivers)
        dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
#else
void keepDriversLoaded() {}
#endif

} // namespace

EglDisplay::EglDisplay(EGLDisplay handle, GpuContext::Platform platform)
    : m_handle(handle)
    , m_platform(platform)
{
}

std::shared_ptr<const EglDisplay> EglDisplay::acquire(GpuContext::Platform platform)
{
    // Held through the opening as well, so two threads cannot both find no display and initialise
    // it twice.
    std::lock_guard lock(registryMutex());
    auto& displays = registry();
    // The automatic choice reuses whichever display an earlier context got.
    if (platform == GpuContext::Platform::automatic) {
        for (auto& [kind, entry] : displays) {
            // Entries without holders are displays already terminated, so they are passed over.
            if (entry.holders > 0) {
                ++entry.holders;
                return std::shared_ptr<const EglDisplay>(new EglDisplay(entry.handle, kind), &EglDisplay::release);
            }
        }
    } else if (auto found = displays.find(platform); found != displays.end() && found->second.holders > 0) {
        // Each EglDisplay object stands for one holder: the count goes up here and comes down when
        // release() deletes the object.
        ++found->second.holders;
        return std::shared_ptr<const EglDisplay>(new EglDisplay(found->second.handle, platform), &EglDisplay::release);
    }
    // Mesa reads its shader cache settings when a display is initialised.
    ShaderDiskCache::prepare();
    GpuContext::Platform opened = platform;
    prepareSoftwareRenderer(); // before Mesa reads it, as the display initialises
    EGLDisplay handle = open(opened);
    keepDriversLoaded();
    // This makes an empty entry the first time, or takes up again one whose display was terminated
    // earlier.
    Registered& entry = displays[opened];
    if (entry.holders > 0 && entry.handle != handle) {
        // Cannot happen with EGL's one display per platform and device; keep
        // the count honest all the same.
        eglTerminate(handle);
        handle = entry.handle;
    }
    entry.handle = handle;
    ++entry.holders;
    return std::shared_ptr<const EglDisplay>(new EglDisplay(handle, opened), &EglDisplay::release);
}

void EglDisplay::release(EglDisplay* display)
{
    {
        std::lock_guard lock(registryMutex());
        Registered& entry = registry()[display->m_platform];
        // The count and the termination share one lock, so acquire() cannot hand out a display
        // that is just being terminated. The next request after this opens it anew.
        if (--entry.holders == 0) {
            eglTerminate(entry.handle);
            entry.handle = EGL_NO_DISPLAY;
        }
    }
    delete display;
}

// Asks for the extensions of this display, which are a separate list from the client extensions.
bool EglDisplay::hasExtension(const char* name) const
{
    return listHas(eglQueryString(m_handle, EGL_EXTENSIONS), name);
}

const char* eglErrorName(EGLint error)
{
    switch (error) {
    case EGL_SUCCESS:
        return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED:
        return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
        return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
        return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
        return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
        return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
        return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY:
        return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
        return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER:
        return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE:
        return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST:
        return "EGL_CONTEXT_LOST";
    default:
        return "unknown EGL error";
    }
}

} // namespace olvo
