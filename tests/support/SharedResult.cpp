#include "support/SharedResult.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <sys/stat.h>

#include <cstdio>

namespace olvo::test {

namespace {

// A process that waits for another to compute a result gives up (and
// computes it itself) after this long: within the tests' own time limit.
constexpr int kLongestWaitMs = 240'000;

QString resultsFolder()
{
#ifdef OLVO_SHARED_RESULTS_DIR
    return QStringLiteral(OLVO_SHARED_RESULTS_DIR);
#else
    return QDir::tempPath() + QStringLiteral("/olvo-test-results");
#endif
}

// This build of the test executable: its path, size and time of linking.
QByteArray executableIdentity()
{
    const QByteArray path = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return path; // no time to tell builds apart: never a stale match across them
    return path + '\n' + QByteArray::number(qint64(st.st_size)) + '\n' + QByteArray::number(qint64(st.st_mtim.tv_sec))
        + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

} // namespace

SharedResult::SharedResult(const QString& name, const QByteArray& inputs)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(executableIdentity());
    hash.addData(QByteArrayView("\n\n"));
    hash.addData(name.toUtf8());
    hash.addData(QByteArrayView("\n\n"));
    hash.addData(inputs);
    const QString folder = resultsFolder();
    QDir().mkpath(folder);
    m_path = folder + QLatin1Char('/') + name + QLatin1Char('-') + QString::fromLatin1(hash.result().toHex());
}

std::optional<QByteArray> SharedResult::get(const Compute& compute) const
{
    if (std::optional<QByteArray> stored = read())
        return stored;
    // One process computes while the others that ask wait for its result.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(0); // stale only when its process is gone
    const bool locked = lock.tryLock(kLongestWaitMs);
    if (locked) {
        if (std::optional<QByteArray> stored = read())
            return stored;
    }
    return this->compute(compute);
}

std::optional<QByteArray> SharedResult::compute(const Compute& compute) const
{
    std::optional<QByteArray> result = compute();
    if (result)
        store(*result);
    return result;
}

std::optional<QByteArray> SharedResult::read() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void SharedResult::store(const QByteArray& result) const
{
    // Written under a private name and renamed, so that no process reads a
    // half-written result.
    const QString partial = m_path + QStringLiteral(".partial-%1").arg(QCoreApplication::applicationPid());
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(result) != result.size() || !file.flush()) {
        ADD_FAILURE() << "cannot write " << partial.toStdString();
        return;
    }
    file.close();
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(m_path).constData()) != 0)
        ADD_FAILURE() << "cannot rename " << partial.toStdString();
}

} // namespace olvo::test
