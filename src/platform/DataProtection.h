#pragma once
// Per-user protection of small values: only the same user on the same machine can
// read them back. A random 256-bit key per user is kept in a secret store and values
// are sealed with AES-256-GCM (AesGcm.h).
//
// The key is looked for in each store in turn; a new key goes to the first store that
// keeps it, so a desktop without a secret service falls back to the next store (the
// user-only key file). Values sealed under the key of any store still open, which
// keeps them readable when the secret service comes and goes between runs. A store
// that did not answer in time is asked again at the next use.

#include "SecretStore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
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
    // user's or machine's, or changed), or its key cannot be had now.
    virtual std::optional<QByteArray> Unprotect(QByteArrayView blob) = 0;
    // Whether blob has the form of a protected value, whoever protected it: one that
    // does not open was protected for another user or machine, or under a key that is
    // lost or not to be had now.
    virtual bool IsProtected(QByteArrayView blob) const = 0;
};
using IDataProtectionPtr = std::shared_ptr<IDataProtection>;

class TUserDataProtection final : public IDataProtection
{
public:
    TUserDataProtection(std::vector<std::shared_ptr<ISecretStore>> stores, QString keyName);

    QByteArray Protect(QByteArrayView plain) override;
    std::optional<QByteArray> Unprotect(QByteArrayView blob) override;
    bool IsProtected(QByteArrayView blob) const override;

    // The desktop's secret store first, then the key file in keyFolder.
    static IDataProtectionPtr CreateDefault(const QString& keyFolder);

private:
    enum class TStoreState : std::uint8_t { ssNotAsked, ssTimedOut, ssAnswered };
    struct TStore
    {
        TStoreState State = TStoreState::ssNotAsked;
        QByteArray Key; // empty when the store has none for us
    };
    struct TKeys
    {
        std::vector<QByteArray> Keys; // in store order
        std::vector<bool> Silent;     // per store: gave no usable answer this time
    };

    // Asks each store that has not answered yet (a store that timed out is asked
    // again at every use), without the lock held: a store may run an event loop, in
    // which anything, this object included, may be called.
    TKeys ReadKeys();

    const std::vector<std::shared_ptr<ISecretStore>> FStores;
    const QString FKeyName;
    std::mutex FLock; // guards what follows; never held while a store is asked
    std::vector<TStore> FState;
    // The key a first Protect makes, kept until a store keeps it: callers racing to
    // make one write the same key.
    QByteArray FNewKey;
};

} // namespace qv
