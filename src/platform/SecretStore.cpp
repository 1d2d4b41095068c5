/*
 * Keeps named secrets in memory, in Base64 files or in the desktop keychain, behind one Read and
 * Write interface. The keychain store turns the library's asynchronous jobs into blocking calls: a
 * holder owns the job, RunJob spins a local event loop until the job ends or time runs out, and
 * the outcome is then read from the job. Two kinds of failure are kept apart: a reported error
 * blocks further calls on that store object, while a time-out only records its text.
 */
#include "SecretStore.h"

#include "AtomicFile.h"
#include "Exception.h"
#include "Paths.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace qv {

// ---------------------------------------------------------------------- TMemorySecretStore

TSecretRead TMemorySecretStore::Read(const QString& name, QByteArray& secret)
{
    std::lock_guard lock(FLock);
    const auto it = FSecrets.find(name);
    if (it == FSecrets.end())
        return TSecretRead::srNotFound;
    secret = it->second;
    return TSecretRead::srFound;
}

void TMemorySecretStore::Write(const QString& name, const QByteArray& secret)
{
    std::lock_guard lock(FLock);
    FSecrets[name] = secret;
}

// ------------------------------------------------------------------------ TFileSecretStore

TFileSecretStore::TFileSecretStore(QString folder) : FFolder(std::move(folder)) {}

QString TFileSecretStore::FileName(const QString& name) const { return TPath::Combine(FFolder, name); }

TSecretRead TFileSecretStore::Read(const QString& name, QByteArray& secret)
{
    QFile file(FileName(name));
    if (!file.exists())
        return TSecretRead::srNotFound;
    if (!file.open(QIODevice::ReadOnly))
        return TSecretRead::srUnavailable;
    const auto decoded = QByteArray::fromBase64Encoding(file.readAll().trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // A file that is empty or not valid Base64 counts as not found, not as unavailable, and secret
    // is left untouched.
    if (!decoded || decoded.decoded.isEmpty())
        return TSecretRead::srNotFound;
    secret = *decoded;
    return TSecretRead::srFound;
}

void TFileSecretStore::Write(const QString& name, const QByteArray& secret)
{
    // The line feed added here is what the trimming in Read takes off before the strict decoding,
    // which would otherwise reject it.
    SaveFileAtomically(FileName(name), secret.toBase64() + '\n', TFileAccess::faUserOnly);
}

// -------------------------------------------------------------------- TKeychainSecretStore

namespace {

// Runs the job to its end or the time-out; false on time-out. A job that timed out
// deletes itself whenever it finishes.
bool RunJob(QKeychain::Job& job, int timeoutMs)
{
    QEventLoop loop;
    bool finished = false;
    const auto connection = QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // With the loop as its context the timer's call is dropped once the loop is gone, so a job
    // that ends early leaves no late quit behind.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job.start();
    // A job may finish inside start. Its quit would then come before exec and have no effect, and
    // the loop would run on until the time-out, so the flag is tested first. User input is held
    // back while waiting, but other events are still delivered to the program.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The handler refers to locals of this function, and a job that timed out outlives them.
    QObject::disconnect(connection);
    return finished;
}

template <class TJob>
struct TJobHolder
{
    // Automatic deletion is off so that the job's error and data can still be read after it has
    // finished.
    explicit TJobHolder(const QString& service) : Job(new TJob(service)) { Job->setAutoDelete(false); }
    ~TJobHolder()
    {
        if (TimedOut)
            Job->setAutoDelete(true); // still running: it goes when it ends
        else
            delete Job;
    }
    TJobHolder(const TJobHolder&) = delete;
    TJobHolder& operator=(const TJobHolder&) = delete;

    TJob* Job;
    bool TimedOut = false;
};

} // namespace

TKeychainSecretStore::TKeychainSecretStore(QString service, int timeoutMs)
    : FService(std::move(service)), FTimeoutMs(timeoutMs)
{
}

bool TKeychainSecretStore::Unavailable() const
{
    std::lock_guard lock(FLock);
    return FUnavailable;
}

// Nothing in this class clears the flag again, so it holds for the life of the object.
void TKeychainSecretStore::SetUnavailable(const QString& reason)
{
    std::lock_guard lock(FLock);
    FUnavailable = true;
    FLastError = reason;
}

void TKeychainSecretStore::SetTimedOut()
{
    std::lock_guard lock(FLock);
    FLastError = QStringLiteral("The secret store did not answer within %1 ms").arg(FTimeoutMs);
}

QString TKeychainSecretStore::LastError() const
{
    std::lock_guard lock(FLock);
    return FLastError;
}

TSecretRead TKeychainSecretStore::Read(const QString& name, QByteArray& secret)
{
    if (Unavailable())
        return TSecretRead::srUnavailable;
    TJobHolder<QKeychain::ReadPasswordJob> holder(FService);
    holder.Job->setKey(name);
    if (!RunJob(*holder.Job, FTimeoutMs)) {
        // Must be set before the return, since the holder's destructor would otherwise delete a
        // job that is still running.
        holder.TimedOut = true;
        SetTimedOut();
        return TSecretRead::srTimedOut;
    }
    switch (holder.Job->error()) {
    case QKeychain::NoError:
        secret = holder.Job->binaryData();
        return TSecretRead::srFound;
    case QKeychain::EntryNotFound:
        return TSecretRead::srNotFound;
    // Any error but a missing entry ends the use of this store: later reads return srUnavailable
    // and later writes raise, both without starting a job.
    default:
        SetUnavailable(holder.Job->errorString());
        return TSecretRead::srUnavailable;
    }
}

void TKeychainSecretStore::Write(const QString& name, const QByteArray& secret)
{
    if (Unavailable())
        throw Exception(QStringLiteral("The secret store is not available: ") + LastError());
    TJobHolder<QKeychain::WritePasswordJob> holder(FService);
    holder.Job->setKey(name);
    holder.Job->setBinaryData(secret);
    if (!RunJob(*holder.Job, FTimeoutMs)) {
        holder.TimedOut = true;
        SetTimedOut();
        throw Exception(QStringLiteral("The secret store is not available: ") + LastError());
    }
    if (holder.Job->error() != QKeychain::NoError) {
        SetUnavailable(holder.Job->errorString());
        throw Exception(QStringLiteral("The secret store did not keep the secret: ") + LastError());
    }
}

} // namespace qv
