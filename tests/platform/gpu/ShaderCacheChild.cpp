// Run by ShaderDiskCacheTest in a process of its own: puts a small tmpfs of
// its own (in a private mount namespace) where Mesa keeps its shader cache,
// fills it at the moment the test asks for, and compiles and draws programs
// that Mesa has never cached. Exits 0 when it lived through it, 77 when this
// machine lets it mount nothing; Mesa's fault on a full disk kills it with
// SIGBUS.
//
//   ShaderCacheChild <full-at-start|fills-later> <empty folder to mount on>
#include "platform/gpu/GlProgram.h"
#include "platform/gpu/GlQuad.h"
#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GpuContext.h"
#include "platform/gpu/ShaderDiskCache.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCannotMount = 77;

bool writeFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// A mount namespace of this process alone: as root directly, otherwise as
// root of a user namespace of its own where the kernel allows one.
bool isolateMounts()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        writeFile("/proc/self/setgroups", "deny");
        if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    // Nothing mounted here reaches the other tests' view of the system.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Writes into a file until the file system has no byte left.
void fill(const std::string& folder)
{
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("filler");
        std::exit(3);
    }
    const std::vector<char> block(64 * 1024, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    for (char byte = 'x'; ::write(fd, &byte, 1) == 1;) {
    }
    ::close(fd);
}

// Programs whose sources no earlier run has seen, each linked and drawn, so
// that Mesa stores new entries in its cache and its index.
void compileAndDraw(const char* salt, int count)
{
    olvo::GlRenderTarget target(8, 8);
    target.bind();
    olvo::GlQuad quad;
    for (int i = 0; i < count; ++i) {
        const std::string fragment = std::string("#version 300 es\nprecision mediump float;\nout vec4 colour;\n// ") + salt
            + "\nvoid main() { colour = vec4(" + std::to_string(i) + ".0 / 256.0, 0.5, 0.25, 1.0); }\n";
        const olvo::GlProgram program = olvo::GlProgram::build("cached" + std::to_string(i), olvo::GlQuad::uprightVertexSource, fragment);
        program.use();
        quad.draw();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    const std::string folder = argv[2];
    if (!isolateMounts())
        return kCannotMount;
    const char* size = mode == "full-at-start" ? "size=1m" : "size=24m";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size) != 0)
        return kCannotMount;
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    for (const char* variable : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE",
             "MESA_GLSL_CACHE_DISABLE", "MESA_DISK_CACHE_SINGLE_FILE", "MESA_DISK_CACHE_DATABASE"})
        ::unsetenv(variable);

    if (mode == "full-at-start")
        fill(folder);
    // Unique per run: the tmpfs is new, but say so for the cache all the same.
    const std::string salt = std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr));
    const std::unique_ptr<olvo::GpuContext> context = olvo::GpuContext::create();
    compileAndDraw((salt + "a").c_str(), 12);
    if (mode == "fills-later") {
        fill(folder);
        compileAndDraw((salt + "b").c_str(), 40);
    }
    context->finish();

    const olvo::ShaderDiskCache::State& state = olvo::ShaderDiskCache::prepare();
    std::printf("cache %s\n", state.enabled ? "on" : "off");
    struct stat index {};
    if (::stat((folder + "/mesa_shader_cache/index").c_str(), &index) != 0)
        std::printf("no index\n");
    else
        std::printf("index %s\n", static_cast<long long>(index.st_blocks) * 512 >= index.st_size ? "whole" : "sparse");
    return 0;
}
