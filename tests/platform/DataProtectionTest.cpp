#include "AesGcm.h"
#include "DataProtection.h"
#include "Exception.h"
#include "FileTestSupport.h"
#include "SecretStore.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>


using namespace qv;
using qv::test::ReadBytes;
using qv::test::ModeOf;
using qv::test::WriteBytes;

namespace {

// A store that cannot be reached, as the desktop's is on a machine without one.
class TUnavailableStore final : public ISecretStore
{
public:
    int Reads = 0;
    TSecretRead Read(const QString&, QByteArray&) override
    {
        ++Reads;
        return TSecretRead::srUnavailable;
    }
    void Write(const QString&, const QByteArray&) override { throw Exception(QStringLiteral("no secret service")); }
};

std::shared_ptr<TUserDataProtection> ProtectionOver(std::vector<std::shared_ptr<ISecretStore>> stores)
{
    return std::make_shared<TUserDataProtection>(std::move(stores), QStringLiteral("DataProtection.key"));
}

} // namespace

TEST(AesGcm, SealedBytesOpenOnlyWithTheSameKeyAndPurpose)
{
    const QByteArray key = AesGcm::RandomKey();
    ASSERT_EQ(key.size(), AesGcm::KeySize);
    EXPECT_NE(key, AesGcm::RandomKey());

    for (const QByteArray& plain : {QByteArray(), QByteArray("x"), QByteArray("a1b2c3d4e5f60718293a4b5c6d7e8f90")}) {
        const QByteArray blob = AesGcm::Seal(key, plain, "purpose");
        EXPECT_EQ(AesGcm::Open(key, blob, "purpose"), plain);
        EXPECT_FALSE(AesGcm::Open(key, blob, "other"));
        EXPECT_FALSE(AesGcm::Open(AesGcm::RandomKey(), blob, "purpose"));
        // Every byte counts: format, nonce, cipher text and tag.
        for (qsizetype i = 0; i < blob.size(); ++i) {
            QByteArray changed = blob;
            changed[i] = static_cast<char>(changed[i] ^ 0x01);
            EXPECT_FALSE(AesGcm::Open(key, changed, "purpose")) << "byte " << i;
        }
        EXPECT_FALSE(AesGcm::Open(key, blob.left(blob.size() - 1), "purpose"));
    }
    // A fresh nonce each time: the same value never seals to the same bytes.
    EXPECT_NE(AesGcm::Seal(key, "same"), AesGcm::Seal(key, "same"));
    EXPECT_FALSE(AesGcm::Open(key, "plain text that was never sealed"));
    EXPECT_THROW(AesGcm::Seal(key.left(16), "x"), EArgumentException);
}

class FileSecretStoreTest : public qv::test::TempFolderTest
{
};

TEST_F(FileSecretStoreTest, KeepsTheSecretInAFileReadableByTheUserAlone)
{
    const QString folder = Path("new/app");
    TFileSecretStore store(folder);
    QByteArray secret;
    EXPECT_EQ(store.Read("DataProtection.key", secret), TSecretRead::srNotFound);

    const QByteArray key = AesGcm::RandomKey();
    store.Write("DataProtection.key", key);
    const QString file = store.FileName("DataProtection.key");
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ReadBytes(file).trimmed(), key.toBase64());

    ASSERT_EQ(TFileSecretStore(folder).Read("DataProtection.key", secret), TSecretRead::srFound);
    EXPECT_EQ(secret, key);

    // A file widened by hand is narrowed again at the next write.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    store.Write("DataProtection.key", key);
    EXPECT_EQ(ModeOf(file), 0600u);
}

TEST_F(FileSecretStoreTest, AFileThatHoldsNoSecretCountsAsNone)
{
    TFileSecretStore store(Folder());
    QByteArray secret;
    for (const QByteArray& content : {QByteArray(""), QByteArray("not base64 at all!"), QByteArray("\n")}) {
        WriteBytes(store.FileName("k"), content);
        EXPECT_EQ(store.Read("k", secret), TSecretRead::srNotFound) << content.constData();
    }
}

TEST(UserDataProtection, ProtectedValuesOpenAgainAcrossInstancesOverTheSameStore)
{
    auto store = std::make_shared<TMemorySecretStore>();
    const QByteArray blob = ProtectionOver({store})->Protect("digest-of-the-key");
    EXPECT_FALSE(blob.contains("digest"));
    EXPECT_EQ(ProtectionOver({store})->Unprotect(blob), QByteArray("digest-of-the-key"));

    // Another user's store has another key.
    EXPECT_FALSE(ProtectionOver({std::make_shared<TMemorySecretStore>()})->Unprotect(blob));
    // A plain value is no protected one.
    EXPECT_FALSE(ProtectionOver({store})->Unprotect("digest-of-the-key"));
}

TEST(UserDataProtection, WithoutASecretServiceTheKeyGoesToTheNextStore)
{
    auto keychain = std::make_shared<TUnavailableStore>();
    auto file = std::make_shared<TMemorySecretStore>();
    auto protection = ProtectionOver({keychain, file});
    const QByteArray blob = protection->Protect("v");
    QByteArray key;
    EXPECT_EQ(file->Read("DataProtection.key", key), TSecretRead::srFound);
    EXPECT_EQ(key.size(), AesGcm::KeySize);
    EXPECT_EQ(protection->Unprotect(blob), QByteArray("v"));
    // The stores are asked once, not at every value.
    protection->Protect("w");
    protection->Unprotect(blob);
    EXPECT_EQ(keychain->Reads, 1);
}

TEST(UserDataProtection, ValuesSealedUnderEitherStoresKeyStillOpen)
{
    // A run without the secret service sealed under the file's key; a later run with
    // the service, which has a key of its own, must still read that value.
    auto file = std::make_shared<TMemorySecretStore>();
    const QByteArray oldBlob = ProtectionOver({std::make_shared<TUnavailableStore>(), file})->Protect("old");

    auto keychain = std::make_shared<TMemorySecretStore>();
    keychain->Write("DataProtection.key", AesGcm::RandomKey());
    auto protection = ProtectionOver({keychain, file});
    EXPECT_EQ(protection->Unprotect(oldBlob), QByteArray("old"));
    EXPECT_EQ(ProtectionOver({keychain})->Unprotect(protection->Protect("new")), QByteArray("new"));
}

TEST(UserDataProtection, NoStoreThatKeepsAKeyRaisesInsteadOfStoringInTheClear)
{
    auto protection = ProtectionOver({std::make_shared<TUnavailableStore>()});
    EXPECT_THROW(protection->Protect("v"), Exception);
    EXPECT_FALSE(protection->Unprotect("v"));
}

namespace {

// The desktop's store with a key, silent (timed out) for the first reads.
class TSlowStore final : public ISecretStore
{
public:
    explicit TSlowStore(QByteArray key, int silentReads) : FKey(std::move(key)), FSilent(silentReads) {}
    std::atomic<int> Reads = 0;
    std::function<void()> DuringRead; // run inside the first read, as a nested event loop would
    TSecretRead Read(const QString&, QByteArray& secret) override
    {
        if (++Reads == 1 && DuringRead)
            DuringRead();
        if (Reads <= FSilent)
            return TSecretRead::srTimedOut;
        secret = FKey;
        return TSecretRead::srFound;
    }
    void Write(const QString&, const QByteArray&) override { throw Exception(QStringLiteral("no answer")); }

private:
    QByteArray FKey;
    int FSilent;
};

} // namespace

TEST(UserDataProtection, AStoreThatTimedOutIsAskedAgainAtTheNextUse)
{
    const QByteArray key = AesGcm::RandomKey();
    auto sealing = std::make_shared<TMemorySecretStore>();
    sealing->Write("DataProtection.key", key);
    const QByteArray blob = ProtectionOver({sealing})->Protect("sign-in key");

    auto keychain = std::make_shared<TSlowStore>(key, 1);
    auto protection = ProtectionOver({keychain});
    EXPECT_FALSE(protection->Unprotect(blob));
    EXPECT_TRUE(protection->IsProtected(blob)) << "sealed, only its key is not to be had now";
    EXPECT_EQ(protection->Unprotect(blob), QByteArray("sign-in key"));
    protection->Unprotect(blob);
    EXPECT_EQ(keychain->Reads, 2) << "a store that answered is not asked again";
    EXPECT_FALSE(protection->IsProtected("sign-in key"));
}

// While a store's job runs, other callers (another thread, or the same one from the
// job's event loop) are not held up by a lock of the protection.
TEST(UserDataProtection, NoLockIsHeldWhileAStoreIsAsked)
{
    const QByteArray key = AesGcm::RandomKey();
    auto file = std::make_shared<TMemorySecretStore>();
    file->Write("DataProtection.key", key);
    const QByteArray blob = ProtectionOver({file})->Protect("v");

    auto keychain = std::make_shared<TSlowStore>(AesGcm::RandomKey(), 0);
    auto protection = ProtectionOver({keychain, file});
    // The other caller holds what it uses, so that it may outlive the test when it is
    // blocked.
    auto otherOpened = std::make_shared<std::atomic<bool>>(false);
    keychain->DuringRead = [weak = std::weak_ptr<TUserDataProtection>(protection), blob, otherOpened] {
        std::thread other([protection = weak.lock(), blob, otherOpened] {
            *otherOpened = protection->Unprotect(blob) == QByteArray("v");
        });
        for (int i = 0; i < 200 && !*otherOpened; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (*otherOpened)
            other.join();
        else
            other.detach();
    };
    EXPECT_EQ(protection->Unprotect(blob), QByteArray("v"));
    EXPECT_TRUE(*otherOpened) << "the other caller waited for the store's job";
}

TEST_F(FileSecretStoreTest, WithoutADesktopSecretServiceTheDefaultFallsBackToTheKeyFile)
{
    // No session bus: the desktop's store reports itself unavailable and the key goes
    // to the user-only file. The bus is never reached, so no real keyring is touched.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-test-bus");
    TKeychainSecretStore keychain(QStringLiteral("Quorvane-test"), 2000);
    QByteArray secret;
    EXPECT_EQ(keychain.Read("k", secret), TSecretRead::srUnavailable);
    EXPECT_FALSE(keychain.LastError().isEmpty());
    EXPECT_THROW(keychain.Write("k", "v"), Exception);

    auto protection = TUserDataProtection::CreateDefault(Folder());
    const QByteArray blob = protection->Protect("value");
    EXPECT_EQ(ModeOf(Path("DataProtection.key")), 0600u);
    EXPECT_EQ(TUserDataProtection::CreateDefault(Folder())->Unprotect(blob), QByteArray("value"));
}
