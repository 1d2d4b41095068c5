#include "DataProtection.h"

#include "AesGcm.h"
#include "Exception.h"

#include <QStringList>

namespace qv {

namespace {

// Binds a sealed value to its use, so a blob cannot be passed off as another kind.
constexpr QByteArrayView Purpose = "qv.user-data-protection";

} // namespace

TUserDataProtection::TUserDataProtection(std::vector<std::shared_ptr<ISecretStore>> stores, QString keyName)
    : FStores(std::move(stores)), FKeyName(std::move(keyName))
{
}

IDataProtectionPtr TUserDataProtection::CreateDefault(const QString& keyFolder)
{
    return std::make_shared<TUserDataProtection>(
        std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TKeychainSecretStore>(QStringLiteral("Quorvane")),
                                                   std::make_shared<TFileSecretStore>(keyFolder)},
        QStringLiteral("DataProtection.key"));
}

const std::vector<QByteArray>& TUserDataProtection::Keys()
{
    if (!FKeysRead) {
        for (const auto& store : FStores) {
            QByteArray key;
            if (store->Read(FKeyName, key) == TSecretRead::srFound && key.size() == AesGcm::KeySize)
                FKeys.push_back(key);
        }
        FKeysRead = true;
    }
    return FKeys;
}

QByteArray TUserDataProtection::Protect(QByteArrayView plain)
{
    std::lock_guard lock(FLock);
    if (Keys().empty()) {
        const QByteArray key = AesGcm::RandomKey();
        QStringList failures;
        for (const auto& store : FStores) {
            try {
                store->Write(FKeyName, key);
                FKeys.push_back(key);
                break;
            } catch (const Exception& e) {
                failures << e.Message();
            }
        }
        if (FKeys.empty())
            throw Exception(QStringLiteral("No place to keep the data protection key: ") + failures.join(QStringLiteral("; ")));
    }
    return AesGcm::Seal(FKeys.front(), plain, Purpose);
}

std::optional<QByteArray> TUserDataProtection::Unprotect(QByteArrayView blob)
{
    std::lock_guard lock(FLock);
    for (const QByteArray& key : Keys()) {
        if (auto plain = AesGcm::Open(key, blob, Purpose))
            return plain;
    }
    return std::nullopt;
}

} // namespace qv
