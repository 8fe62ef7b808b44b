#include "platform/secrets/SecretStore.h"

#include <qt6keychain/keychain.h>

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <exception>
#include <functional>
#include <limits>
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

// How many items stored under the name the Secret Service keeps locked, or
// no value when it gave no answer (another keyring answers QtKeychain, such
// as KWallet). QtKeychain's removal clears only the items the service shows
// unlocked, and reports the removal done when it found none: an item in a
// locked collection stays stored. Its attributes are QtKeychain's: the
// service as "server", the account as "user".
std::optional<qsizetype> lockedItems(const QString& service, const QString& account, int timeoutMs)
{
    using Attributes = QMap<QString, QString>;
    [[maybe_unused]] static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    call << QVariant::fromValue(Attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).size();
}

// The keyring thread: started on first use and kept until the application
// object goes (QtKeychain's job queue is process-wide and stays bound to the
// thread that first used it), with one object living there to run requests.
// It is stopped before the process exits: a request still in flight would
// otherwise run the keyring's libraries on that thread while the exiting
// process unloads them. Requests made after the stop fail at once.
class KeyringThread {
public:
    KeyringThread()
    {
        m_thread->setObjectName(QStringLiteral("olvo.keyring"));
        m_context->moveToThread(m_thread);
        m_thread->start();
        // Stopped with the application object, or at the latest with the
        // process's statics.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { KeyringThread::shared().stop(); });
    }
    ~KeyringThread() { stop(); }

    static KeyringThread& shared()
    {
        static KeyringThread keyring;
        return keyring;
    }

    // Null once stopped.
    QObject* context() const { return m_stopped.loadAcquire() ? nullptr : m_context; }

    void stop()
    {
        if (m_stopped.fetchAndStoreOrdered(1))
            return;
        m_thread->quit();
        // A keyring that hangs in a call must not hold the exit forever. The
        // context stays: a request racing the stop may still post to it.
        m_thread->wait(QDeadlineTimer(5000));
    }

private:
    // Both stay for the process's life: a thread still stuck in the keyring
    // must not be destroyed under it.
    QThread* m_thread = new QThread;
    QObject* m_context = new QObject;
    QAtomicInt m_stopped;
};

// One request: the job is made, started and watched on the keyring thread;
// the promise is settled once, by the job's end or by the time-out, whichever
// comes first. A job that outlives its time-out deletes itself when the
// keyring finally answers.
template <typename T>
QFuture<T> submit(std::function<QKeychain::Job*()> makeJob,
                  std::function<void(const QKeychain::Job&, QPromise<T>&)> settle,
                  const SecretStore::Options& options)
{
    struct Request {
        QPromise<T> promise;
        bool settled = false;
    };
    auto request = std::make_shared<Request>();
    request->promise.start();
    QFuture<T> future = request->promise.future();
    const int timeout = int(std::min<qint64>(options.timeout.count(), std::numeric_limits<int>::max()));

    QObject* context = KeyringThread::shared().context();
    if (!context) {
        request->promise.setException(std::make_exception_ptr(
            SecretStore::SecretError(SecretStore::SecretError::Kind::unavailable, {})));
        request->promise.finish();
        return future;
    }
    QMetaObject::invokeMethod(context, [request, makeJob = std::move(makeJob), settle = std::move(settle),
                                                  timeout] {
        QKeychain::Job* job = makeJob();
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        auto* timer = new QTimer(job);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, job, [request] {
            if (std::exchange(request->settled, true))
                return;
            request->promise.setException(std::make_exception_ptr(
                SecretStore::SecretError(SecretStore::SecretError::Kind::timedOut, {})));
            request->promise.finish();
        });
        QObject::connect(job, &QKeychain::Job::finished, job, [request, settle, timer](QKeychain::Job* done) {
            timer->stop();
            if (std::exchange(request->settled, true))
                return;
            try {
                settle(*done, request->promise);
            } catch (...) {
                request->promise.setException(std::current_exception());
            }
            request->promise.finish();
        });
        timer->start(timeout);
        job->start();
    });
    return future;
}

// Waits for a request's end and throws its error. The main thread turns a
// local event loop meanwhile (its timers, sockets and painting go on); any
// other thread simply sleeps until the keyring thread settles the request.
// A request the keyring thread settled before the wait began throws its
// error all the same: a failure is never taken for success because it came
// quickly.
template <typename T>
void waitFor(QFuture<T> future)
{
    if (QCoreApplication* app = QCoreApplication::instance();
        !future.isFinished() && app && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    future.waitForFinished();
}

} // namespace

SecretStore::SecretError::SecretError(Kind kind, const QString& detail)
    : std::runtime_error(describe(kind, detail).toStdString())
    , m_kind(kind)
{
}

QFuture<std::optional<QString>> SecretStore::readLater(const QString& service, const QString& account,
                                                       const Options& options)
{
    return submit<std::optional<QString>>(
        [service, account] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        [](const QKeychain::Job& job, QPromise<std::optional<QString>>& promise) {
            if (job.error() == QKeychain::EntryNotFound) {
                promise.addResult(std::optional<QString>());
                return;
            }
            if (job.error() != QKeychain::NoError)
                throw errorOf(job);
            promise.addResult(std::optional<QString>(static_cast<const QKeychain::ReadPasswordJob&>(job).textData()));
        },
        options);
}

QFuture<void> SecretStore::writeLater(const QString& service, const QString& account, const QString& secret,
                                      const Options& options)
{
    return submit<void>(
        [service, account, secret] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setTextData(secret);
            return job;
        },
        [](const QKeychain::Job& job, QPromise<void>&) {
            if (job.error() != QKeychain::NoError)
                throw errorOf(job);
        },
        options);
}

QFuture<void> SecretStore::removeLater(const QString& service, const QString& account, const Options& options)
{
    const int timeout = int(std::min<qint64>(options.timeout.count(), std::numeric_limits<int>::max()));
    return submit<void>(
        [service, account] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        },
        [service, account, timeout](const QKeychain::Job& job, QPromise<void>&) {
            if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
                throw errorOf(job);
            // The removal is done only when nothing is left behind a lock.
            if (lockedItems(service, account, timeout).value_or(0) > 0)
                throw SecretError(SecretError::Kind::accessDenied,
                                  QStringLiteral("it is locked, and the secret is still stored"));
        },
        options);
}

std::optional<QString> SecretStore::read(const QString& service, const QString& account, const Options& options)
{
    QFuture<std::optional<QString>> future = readLater(service, account, options);
    waitFor(future);
    return future.result();
}

void SecretStore::write(const QString& service, const QString& account, const QString& secret,
                        const Options& options)
{
    QFuture<void> future = writeLater(service, account, secret, options);
    waitFor(future);
}

void SecretStore::remove(const QString& service, const QString& account, const Options& options)
{
    QFuture<void> future = removeLater(service, account, options);
    waitFor(future);
}

} // namespace olvo
