#pragma once
// Per-user protection of small values: only the same user on the same machine can
// read them back. A random 256-bit key per user is kept in a secret store and values
// are sealed with AES-256-GCM (AesGcm.h).
//
// The key is looked for in each store in turn; a new key goes to the first store that
// keeps it, so a desktop without a secret service falls back to the next store (the
// user-only key file). Values sealed under the key of any store still open, which
// keeps them readable when the secret service comes and goes between runs.

#include "SecretStore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

class IDataProtection
{
public:
    virtual ~IDataProtection() = default;
    // Raises Exception when no store can keep a key.
    virtual QByteArray Protect(QByteArrayView plain) = 0;
    // Nothing when blob was not protected for this user (a plain value, another
    // user's or machine's, or changed).
    virtual std::optional<QByteArray> Unprotect(QByteArrayView blob) = 0;
};
using IDataProtectionPtr = std::shared_ptr<IDataProtection>;

class TUserDataProtection final : public IDataProtection
{
public:
    TUserDataProtection(std::vector<std::shared_ptr<ISecretStore>> stores, QString keyName);

    QByteArray Protect(QByteArrayView plain) override;
    std::optional<QByteArray> Unprotect(QByteArrayView blob) override;

    // The desktop's secret store first, then the key file in keyFolder.
    static IDataProtectionPtr CreateDefault(const QString& keyFolder);

private:
    // The keys found in the stores, in store order; read once.
    const std::vector<QByteArray>& Keys();

    const std::vector<std::shared_ptr<ISecretStore>> FStores;
    const QString FKeyName;
    std::mutex FLock;
    bool FKeysRead = false;
    std::vector<QByteArray> FKeys;
};

} // namespace qv
