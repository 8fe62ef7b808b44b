/*
 * Creates uniquely named files in one private folder and gives finished files their final names.
 * createFile() checks the parts of the name, then goes through ensureFolder(), which makes and
 * verifies the folder and remembers success under a mutex; folder() takes the same path. Failures
 * there surface as TemporaryFileError, whereas publishTemporaryFile() needs no object and reports
 * failure by an empty string.
 */
#include "platform/system/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo {

namespace {

constexpr int kMaxCreateAttempts = 16;

std::string composeMessage(TemporaryFileError::Kind kind, const QString& detail)
{
    QString text = TemporaryFileError::description(kind);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text.toStdString();
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Accepts 1 to 64 ASCII characters. As '/' is refused, a word cannot lead out of the folder. With
// allowDot "tar.gz" passes, but ".gz" and "gz." do not.
bool isPlainWord(const QString& word, bool allowDot)
{
    if (word.isEmpty() || word.size() > 64)
        return false;
    for (const QChar c : word) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'-' || c == u'_' || (allowDot && c == u'.');
        if (!ok)
            return false;
    }
    return !(allowDot && (word.startsWith(u'.') || word.endsWith(u'.')));
}

} // namespace

TemporaryFileError::TemporaryFileError(Kind kind, const QString& detail)
    : std::runtime_error(composeMessage(kind, detail))
    , m_kind(kind)
{
}

QString TemporaryFileError::description(Kind kind)
{
    switch (kind) {
    case Kind::folderUnavailable:
        return QStringLiteral("The temporary folder cannot be created");
    case Kind::folderNotPrivate:
        return QStringLiteral("The temporary folder is not private to this user");
    case Kind::invalidName:
        return QStringLiteral("The temporary file name is not valid");
    case Kind::createFailed:
        return QStringLiteral("The temporary file cannot be created");
    }
    return QStringLiteral("Temporary file error");
}

// Made absolute and clean once, so that contains() can compare plain strings and a later change of
// the working directory does not move the folder.
TemporaryFiles::TemporaryFiles(QString folder)
    : m_folder(QDir::cleanPath(QDir(folder).absolutePath()))
{
}

TemporaryFiles& TemporaryFiles::shared()
{
    static TemporaryFiles files(defaultFolder());
    return files;
}

QString TemporaryFiles::defaultFolder()
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/olvo-studio/tmp");
}

QString TemporaryFiles::folder() const
{
    ensureFolder();
    return m_folder;
}

void TemporaryFiles::ensureFolder() const
{
    // Held for the whole check, so threads arriving during the first one wait for its outcome. A
    // throw leaves m_checked false, and the next call tries again.
    std::lock_guard lock(m_lock);
    if (m_checked)
        return;
    // The parents are made like any folder of the user's; the last one is
    // made private here and checked, whoever made it.
    const QString parent = QFileInfo(m_folder).path();
    if (!QDir().mkpath(parent))
        throw TemporaryFileError(TemporaryFileError::Kind::folderUnavailable, parent);
    const QByteArray path = QFile::encodeName(m_folder);
    // The mode is given at creation, so the folder is at no moment open to others. EEXIST is no
    // failure here: an existing entry is judged below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw TemporaryFileError(TemporaryFileError::Kind::folderUnavailable, m_folder + QStringLiteral(": ") + errnoText(errno));

    // Checked through a descriptor of the folder itself, so that what is
    // checked and what is changed is the same entry.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        // With these flags a symbolic link or a plain file at this path fails with ELOOP or
        // ENOTDIR: the name is taken by something that is not a real folder.
        throw TemporaryFileError(error == ELOOP || error == ENOTDIR ? TemporaryFileError::Kind::folderNotPrivate
                                                                    : TemporaryFileError::Kind::folderUnavailable,
            m_folder + QStringLiteral(": ") + errnoText(error));
    }
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    const bool owned = statted && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    // Ownership comes first, so the mode is changed only on a folder of this user's. One found at
    // 0755 is narrowed to 0700.
    const bool madePrivate = owned && ((info.st_mode & 0777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    if (!madePrivate)
        throw TemporaryFileError(TemporaryFileError::Kind::folderNotPrivate, m_folder);
    m_checked = true;
}

QString TemporaryFiles::createFile(const QString& prefix, const QString& extension) const
{
    if (!isPlainWord(prefix, false) || !isPlainWord(extension, true))
        throw TemporaryFileError(TemporaryFileError::Kind::invalidName, prefix + QStringLiteral("-*.") + extension);
    ensureFolder();
    int lastError = 0;
    for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
        const QString name = prefix + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + extension;
        const QString path = m_folder + u'/' + name;
        // O_EXCL makes the call fail on any existing entry, even a dangling link, so a returned
        // path names a file made by this very call.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        lastError = errno;
        // Only a name clash is worth another UUID; a full disk or a missing permission would fail
        // the same way again.
        if (lastError != EEXIST)
            break;
    }
    throw TemporaryFileError(TemporaryFileError::Kind::createFailed, m_folder + QStringLiteral(": ") + errnoText(lastError));
}

// Compares the path's text and does not ask whether the entry exists. For a folder "/a/tmp",
// "/a/tmp/x" is inside and "/a/tmp/sub/x" is not; "/a/tmp/" has the right parent but no file name,
// hence the second test.
bool TemporaryFiles::contains(const QString& path) const
{
    const QFileInfo info(path);
    return QDir::cleanPath(info.absolutePath()) == m_folder && !info.fileName().isEmpty();
}

QString publishTemporaryFile(const QString& partialPath, const QString& finalName, PublishMode mode)
{
    const QByteArray from = QFile::encodeName(partialPath);
    // Without a slash the target stays in the partial file's folder, and so on one file system,
    // which link() and rename() need. A refused name costs the partial file too, as other failures
    // do.
    if (finalName.isEmpty() || finalName.contains(QLatin1Char('/')) || finalName.startsWith(QLatin1Char('.'))) {
        ::unlink(from.constData());
        return {};
    }
    const QString target = QFileInfo(partialPath).dir().filePath(finalName);
    const QByteArray to = QFile::encodeName(target);
    bool done = false;
    if (mode == PublishMode::exclusive) {
        // A hard link fails on an existing name, so nothing is overwritten.
        done = ::link(from.constData(), to.constData()) == 0;
        ::unlink(from.constData());
    } else {
        // rename() replaces an existing target in one step. After success the partial name is
        // gone, so only a failure leaves something to delete.
        done = std::rename(from.constData(), to.constData()) == 0;
        if (!done)
            ::unlink(from.constData());
    }
    return done ? target : QString();
}

} // namespace olvo
