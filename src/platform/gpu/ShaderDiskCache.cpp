#include "platform/gpu/ShaderDiskCache.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace olvo {

namespace {

// Mesa's reading of a yes-or-no variable.
bool isSetTrue(const char* name)
{
    const QByteArray value = qgetenv(name).trimmed().toLower();
    return value == "1" || value == "true" || value == "yes" || value == "y";
}

// Mesa's default cache is many files beside the mapped index; the
// single-file and database kinds (chosen by these variables) map nothing.
bool usesMappedIndex()
{
    return !isSetTrue("MESA_DISK_CACHE_SINGLE_FILE") && !isSetTrue("MESA_DISK_CACHE_DATABASE");
}

QString homeOfUser()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

// Where Mesa puts the cache: under MESA_SHADER_CACHE_DIR (or its former
// name), else XDG_CACHE_HOME, else the user's ~/.cache from the password
// database (not $HOME).
QString cacheFolder()
{
    const QString name = isSetTrue("MESA_DISK_CACHE_SINGLE_FILE") ? QStringLiteral("mesa_shader_cache_sf")
        : isSetTrue("MESA_DISK_CACHE_DATABASE")                   ? QStringLiteral("mesa_shader_cache_db")
                                                                  : QStringLiteral("mesa_shader_cache");
    for (const char* variable : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "XDG_CACHE_HOME"}) {
        const QByteArray base = qgetenv(variable);
        if (!base.isEmpty())
            return QFile::decodeName(base) + u'/' + name;
    }
    const QString home = homeOfUser();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.cache/") + name;
}

// The space an unprivileged writer has left on the file system that holds
// `folder` (or would hold it: the nearest folder above that exists).
std::optional<long long> freeBytes(const QString& folder)
{
    QString probe = QDir::cleanPath(folder);
    for (;;) {
        struct statvfs fs {};
        if (::statvfs(QFile::encodeName(probe).constData(), &fs) == 0)
            return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
        if (errno != ENOENT && errno != ENOTDIR)
            return std::nullopt;
        const qsizetype slash = probe.lastIndexOf(u'/');
        if (slash <= 0)
            return std::nullopt;
        probe.truncate(slash);
    }
}

// Gives every block of the index its disk space; the reason when that fails.
// A missing index is fine: Mesa makes it with the first display.
std::optional<QString> allocateIndex(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/index"));
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt; // none yet, or none Mesa could use either
    std::optional<QString> failure;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
        && static_cast<long long>(st.st_blocks) * 512 < static_cast<long long>(st.st_size)) {
        const int rc = ::posix_fallocate(fd, 0, st.st_size);
        if (rc != 0)
            failure = QString::fromLocal8Bit(std::strerror(rc));
    }
    ::close(fd);
    return failure;
}

void writeDiagnostic(const QString& line)
{
    std::printf("Olvo: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

ShaderDiskCache::State& state()
{
    static ShaderDiskCache::State decided;
    return decided;
}

std::once_flag& decision()
{
    static std::once_flag once;
    return once;
}

void decide()
{
    ShaderDiskCache::State& s = state();
    if (isSetTrue("MESA_SHADER_CACHE_DISABLE") || isSetTrue("MESA_GLSL_CACHE_DISABLE")) {
        s.enabled = false;
        s.reason = QStringLiteral("turned off in the environment");
        return;
    }
    s.folder = cacheFolder();
    if (s.folder.isEmpty())
        return;
    std::optional<QString> reason;
    const std::optional<long long> free = freeBytes(s.folder);
    if (free && *free < ShaderDiskCache::minimumFreeBytes)
        reason = QStringLiteral("%1 MB free").arg(*free / (1024 * 1024));
    else if (usesMappedIndex())
        reason = allocateIndex(s.folder);
    if (!reason)
        return;
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    s.enabled = false;
    s.reason = *reason;
    writeDiagnostic(QStringLiteral("the GL shader cache in %1 is off for this run: %2").arg(s.folder, s.reason));
}

} // namespace

const ShaderDiskCache::State& ShaderDiskCache::prepare()
{
    std::call_once(decision(), decide);
    return state();
}

void ShaderDiskCache::settle()
{
    const State& s = prepare();
    if (!s.enabled || s.folder.isEmpty() || !usesMappedIndex())
        return;
    if (const std::optional<QString> failure = allocateIndex(s.folder))
        writeDiagnostic(QStringLiteral("the GL shader cache's index in %1 has no room on its disk: %2").arg(s.folder, *failure));
}

} // namespace olvo
