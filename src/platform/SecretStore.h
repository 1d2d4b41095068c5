#pragma once
// Small secrets of the current user, kept by name: the desktop's secret store
// (Secret Service or KWallet, through qtkeychain), a file readable by the user alone
// for machines without one, and an in-memory store for tests.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <mutex>

namespace qv {

enum class TSecretRead : std::uint8_t { srFound, srNotFound, srUnavailable, srTimedOut };

class ISecretStore
{
public:
    virtual ~ISecretStore() = default;
    // srUnavailable when the store cannot be asked at all (no secret service, no
    // access); srTimedOut when it gave no answer in time, which may change at the next
    // call.
    virtual TSecretRead Read(const QString& name, QByteArray& secret) = 0;
    // Raises Exception (EInOutError for files) when the secret could not be kept.
    virtual void Write(const QString& name, const QByteArray& secret) = 0;
};

class TMemorySecretStore final : public ISecretStore
{
public:
    TSecretRead Read(const QString& name, QByteArray& secret) override;
    void Write(const QString& name, const QByteArray& secret) override;

private:
    std::mutex FLock;
    std::map<QString, QByteArray> FSecrets;
};

// One file per name in a folder: "<folder>/<name>", the secret as Base64 text, the
// file 0600 and folders it creates 0700.
class TFileSecretStore final : public ISecretStore
{
public:
    explicit TFileSecretStore(QString folder);
    QString FileName(const QString& name) const;

    TSecretRead Read(const QString& name, QByteArray& secret) override;
    void Write(const QString& name, const QByteArray& secret) override;

private:
    QString FFolder;
};

// The desktop's secret store under a service name. Its jobs run in a local event loop
// that gives up after the time-out, so a secret service that never answers cannot
// freeze the caller. A store that reported itself unreachable is not asked again in
// this run; one that only gave no answer in time is asked again at the next call.
class TKeychainSecretStore final : public ISecretStore
{
public:
    explicit TKeychainSecretStore(QString service, int timeoutMs = 5000);

    TSecretRead Read(const QString& name, QByteArray& secret) override;
    void Write(const QString& name, const QByteArray& secret) override;
    // Why the store was last found unavailable or silent; empty while it never was.
    QString LastError() const;

private:
    bool Unavailable() const;
    void SetUnavailable(const QString& reason);
    // Only noted: the next call asks again.
    void SetTimedOut();

    QString FService;
    int FTimeoutMs;
    mutable std::mutex FLock;
    bool FUnavailable = false;
    QString FLastError;
};

} // namespace qv
