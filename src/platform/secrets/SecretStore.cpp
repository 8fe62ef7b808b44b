#include "platform/secrets/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <memory>

namespace olvo {

namespace {

QString describe(SecretStore::SecretError::Kind kind, const QString& detail)
{
    using Kind = SecretStore::SecretError::Kind;
    QString text;
    switch (kind) {
    case Kind::unavailable:
        text = QStringLiteral("No keyring (Secret Service) is available");
        break;
    case Kind::accessDenied:
        text = QStringLiteral("The keyring refused access");
        break;
    case Kind::timedOut:
        text = QStringLiteral("The keyring did not answer");
        break;
    case Kind::failed:
        text = QStringLiteral("The keyring reported an error");
        break;
    }
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text;
}

SecretStore::SecretError errorOf(const QKeychain::Job& job)
{
    using Kind = SecretStore::SecretError::Kind;
    Kind kind = Kind::failed;
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        kind = Kind::unavailable;
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        kind = Kind::accessDenied;
        break;
    default:
        break;
    }
    // The backend's text names the failure, never the data of the item.
    return SecretStore::SecretError(kind, job.errorString());
}

// Starts the job and waits for its end. A job that outlives the wait deletes
// itself once the keyring finally answers; the caller has moved on by then.
template <typename JobType>
std::unique_ptr<JobType, void (*)(JobType*)> runJob(JobType* rawJob, const SecretStore::Options& options)
{
    std::unique_ptr<JobType, void (*)(JobType*)> job(rawJob, [](JobType* j) { j->deleteLater(); });
    job->setAutoDelete(false);
    job->setInsecureFallback(false);

    QEventLoop loop;
    bool finished = false;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    job->start();
    timer.start(options.timeout);
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        JobType* abandoned = job.release();
        abandoned->setAutoDelete(true);
        throw SecretStore::SecretError(SecretStore::SecretError::Kind::timedOut, {});
    }
    return job;
}

} // namespace

SecretStore::SecretError::SecretError(Kind kind, const QString& detail)
    : std::runtime_error(describe(kind, detail).toStdString())
    , m_kind(kind)
{
}

std::optional<QString> SecretStore::read(const QString& service, const QString& account, const Options& options)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    const auto done = runJob(job, options);
    if (done->error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (done->error() != QKeychain::NoError)
        throw errorOf(*done);
    return done->textData();
}

void SecretStore::write(const QString& service, const QString& account, const QString& secret,
                        const Options& options)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setTextData(secret);
    const auto done = runJob(job, options);
    if (done->error() != QKeychain::NoError)
        throw errorOf(*done);
}

void SecretStore::remove(const QString& service, const QString& account, const Options& options)
{
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    const auto done = runJob(job, options);
    if (done->error() != QKeychain::NoError && done->error() != QKeychain::EntryNotFound)
        throw errorOf(*done);
}

} // namespace olvo
