/*
 * Seals and opens small byte strings with OpenSSL's AES-256-GCM. Seal lays out one buffer and has
 * the cipher write straight into it; Open finds the same parts by the same offsets, so the two
 * must change together. Both feed the cipher in a fixed order: algorithm, nonce length, key and
 * nonce, associated data, content, and last the tag. Seal throws when the cipher fails, while Open
 * returns nothing.
 */
#include "AesGcm.h"

#include "Exception.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace qv::AesGcm {

namespace {

constexpr char FormatV1 = '\x01';
constexpr int NonceSize = 12;
constexpr int TagSize = 16;

// Frees the context on every way out, exceptions included.
struct TCipherFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipher = std::unique_ptr<EVP_CIPHER_CTX, TCipherFree>;

const unsigned char* Bytes(QByteArrayView v) { return reinterpret_cast<const unsigned char*>(v.data()); }
unsigned char* Bytes(QByteArray& v) { return reinterpret_cast<unsigned char*>(v.data()); }

void CheckKey(QByteArrayView key)
{
    if (key.size() != KeySize)
        throw EArgumentException(QStringLiteral("AES-256-GCM needs a key of %1 bytes, not %2").arg(KeySize).arg(key.size()));
}

} // namespace

QByteArray RandomKey()
{
    QByteArray key(KeySize, '\0');
    // RAND_bytes reports success only as 1; its failures can be 0 or negative.
    if (RAND_bytes(Bytes(key), KeySize) != 1)
        throw Exception(QStringLiteral("The system's random source failed"));
    return key;
}

QByteArray Seal(QByteArrayView key, QByteArrayView plain, QByteArrayView associatedData)
{
    CheckKey(key);
    // GCM cipher text is as long as the plain text, so 5 plain bytes make 1 + 12 + 5 + 16 = 34,
    // with the tag at offset 18.
    QByteArray blob(1 + NonceSize + plain.size() + TagSize, '\0');
    blob[0] = FormatV1;
    unsigned char* nonce = Bytes(blob) + 1;
    unsigned char* cipherText = nonce + NonceSize;
    // Each blob needs a fresh nonce, because GCM loses its protection when one repeats under the
    // same key.
    if (RAND_bytes(nonce, NonceSize) != 1)
        throw Exception(QStringLiteral("The system's random source failed"));

    TCipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1
              && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), nonce) == 1;
    // A null output marks these bytes as authenticated only, and they must go in before any
    // content.
    if (ok && !associatedData.isEmpty())
        ok = EVP_EncryptUpdate(ctx.get(), nullptr, &len, Bytes(associatedData), static_cast<int>(associatedData.size())) == 1;
    if (ok && !plain.isEmpty())
        ok = EVP_EncryptUpdate(ctx.get(), cipherText, &len, Bytes(plain), static_cast<int>(plain.size())) == 1;
    // The tag exists only once the final call has run; that call adds no bytes in GCM.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipherText + plain.size(), &len) == 1
         && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, cipherText + plain.size()) == 1;
    if (!ok)
        throw Exception(QStringLiteral("AES-256-GCM encryption failed"));
    return blob;
}

// The size is tested first, so an empty blob is never indexed.
bool IsSealed(QByteArrayView blob) { return blob.size() >= 1 + NonceSize + TagSize && blob[0] == FormatV1; }

std::optional<QByteArray> Open(QByteArrayView key, QByteArrayView blob, QByteArrayView associatedData)
{
    CheckKey(key);
    if (!IsSealed(blob))
        return std::nullopt;
    const unsigned char* nonce = Bytes(blob) + 1;
    const unsigned char* cipherText = nonce + NonceSize;
    // Cannot be negative, as IsSealed demands at least 29 bytes; exactly 29 means an empty plain
    // text, whose tag is still checked.
    const int cipherSize = static_cast<int>(blob.size()) - 1 - NonceSize - TagSize;
    // Copied because the control call takes a pointer to non-const data.
    QByteArray tag(reinterpret_cast<const char*>(cipherText + cipherSize), TagSize);
    QByteArray plain(cipherSize, '\0');

    TCipher ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
              && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1
              && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), nonce) == 1;
    if (ok && !associatedData.isEmpty())
        ok = EVP_DecryptUpdate(ctx.get(), nullptr, &len, Bytes(associatedData), static_cast<int>(associatedData.size())) == 1;
    if (ok && cipherSize > 0)
        ok = EVP_DecryptUpdate(ctx.get(), Bytes(plain), &len, cipherText, cipherSize) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1;
    // The tag is checked here: a wrong key or a changed byte ends in failure.
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), Bytes(plain) + cipherSize, &len) == 1;
    // Until the final call succeeds, plain may hold unverified bytes, so it is dropped here.
    if (!ok)
        return std::nullopt;
    return plain;
}

} // namespace qv::AesGcm
