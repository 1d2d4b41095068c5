/*
 * Seals small values under a key found in, or newly written to, a list of secret stores. Protect
 * and Unprotect both start with ReadKeys, which asks the stores that have not answered yet and
 * returns a copy of the keys known so far. Protect seals with the first key and makes one only
 * when there is none, while Unprotect tries them in turn. Callers share FState and FNewKey under
 * FLock, which is released around store calls.
 */
#include "DataProtection.h"

#include "AesGcm.h"
#include "Exception.h"

#include <QStringList>

namespace qv {

namespace {

// Binds a sealed value to its use, so a blob cannot be passed off as another kind.
constexpr QByteArrayView Purpose = "qv.user-data-protection";

} // namespace

// FState is sized from FStores, not from the moved-out parameter, so index i means the same store
// in both.
TUserDataProtection::TUserDataProtection(std::vector<std::shared_ptr<ISecretStore>> stores, QString keyName)
    : FStores(std::move(stores)), FKeyName(std::move(keyName)), FState(FStores.size())
{
}

IDataProtectionPtr TUserDataProtection::CreateDefault(const QString& keyFolder)
{
    return std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TKeychainSecretStore>(QStringLiteral("Quorvane")),
                                                   std::make_shared<TFileSecretStore>(keyFolder)},
        QStringLiteral("DataProtection.key"));
}

TUserDataProtection::TKeys TUserDataProtection::ReadKeys()
{
    std::vector<std::size_t> toAsk;
    {
        std::lock_guard lock(FLock);
        for (std::size_t i = 0; i < FState.size(); ++i)
            if (FState[i].State != TStoreState::ssAnswered)
                toAsk.push_back(i);
    }
    std::vector<std::pair<TSecretRead, QByteArray>> answers(toAsk.size());
    for (std::size_t n = 0; n < toAsk.size(); ++n)
        answers[n].first = FStores[toAsk[n]]->Read(FKeyName, answers[n].second);

    TKeys result;
    result.Silent.assign(FStores.size(), false);
    std::lock_guard lock(FLock);
    for (std::size_t n = 0; n < toAsk.size(); ++n) {
        TStore& store = FState[toAsk[n]];
        const auto& [read, key] = answers[n];
        if (read == TSecretRead::srTimedOut || read == TSecretRead::srUnavailable)
            result.Silent[toAsk[n]] = true;
        // A timeout leaves the store open to be asked again, and must not undo an ssAnswered that
        // another caller set meanwhile.
        if (read == TSecretRead::srTimedOut) {
            if (store.State == TStoreState::ssNotAsked)
                store.State = TStoreState::ssTimedOut;
            continue;
        }
        // An unavailable store also counts as answered and is not read again. It is Silent for
        // this call only, so a later Protect that still has no key does try to write to it.
        store.State = TStoreState::ssAnswered;
        // A key another caller had this store keep meanwhile stays.
        if (read == TSecretRead::srFound && key.size() == AesGcm::KeySize && store.Key.isEmpty())
            store.Key = key;
    }
    for (const TStore& store : FState)
        if (!store.Key.isEmpty())
            result.Keys.push_back(store.Key);
    return result;
}

QByteArray TUserDataProtection::Protect(QByteArrayView plain)
{
    const TKeys known = ReadKeys();
    if (!known.Keys.empty())
        return AesGcm::Seal(known.Keys.front(), plain, Purpose);

    QByteArray key;
    {
        std::lock_guard lock(FLock);
        if (FNewKey.isEmpty())
            FNewKey = AesGcm::RandomKey();
        key = FNewKey;
    }
    QStringList failures;
    for (std::size_t i = 0; i < FStores.size(); ++i) {
        // A store that could not be reached just now would only fail again.
        if (known.Silent[i]) {
            failures << QStringLiteral("store %1 did not answer").arg(i + 1);
            continue;
        }
        try {
            FStores[i]->Write(FKeyName, key);
        } catch (const Exception& e) {
            failures << e.Message();
            continue;
        }
        // Recording the key here lets the next ReadKeys return it without asking this store.
        std::lock_guard lock(FLock);
        FState[i].State = TStoreState::ssAnswered;
        FState[i].Key = key;
        return AesGcm::Seal(key, plain, Purpose);
    }
    throw Exception(QStringLiteral("No place to keep the data protection key: ") + failures.join(QStringLiteral("; ")));
}

std::optional<QByteArray> TUserDataProtection::Unprotect(QByteArrayView blob)
{
    // Open yields nothing under a wrong key, so a blob sealed under a later store's key is still
    // found.
    for (const QByteArray& key : ReadKeys().Keys) {
        if (auto plain = AesGcm::Open(key, blob, Purpose))
            return plain;
    }
    return std::nullopt;
}

bool TUserDataProtection::IsProtected(QByteArrayView blob) const { return AesGcm::IsSealed(blob); }

} // namespace qv
