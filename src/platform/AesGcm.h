#pragma once
// AES-256-GCM sealing of small secrets. A sealed blob is self-contained: a format
// byte, the 12-byte random nonce, the cipher text and the 16-byte tag. Opening checks
// the tag, so a blob sealed with another key or changed in any byte does not open.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace qv::AesGcm {

inline constexpr int KeySize = 32;

// KeySize bytes from the system's random source; raises Exception when it fails.
QByteArray RandomKey();

// Raises EArgumentException for a key that is not KeySize bytes, Exception when the
// cipher fails. associatedData is bound to the blob without being stored in it.
QByteArray Seal(QByteArrayView key, QByteArrayView plain, QByteArrayView associatedData = {});

// Whether blob has the form of a sealed blob (format byte, room for nonce and tag),
// whatever key sealed it.
bool IsSealed(QByteArrayView blob);

// The plain bytes, or nothing when blob was not sealed with key and associatedData
// (or is no blob at all).
std::optional<QByteArray> Open(QByteArrayView key, QByteArrayView blob, QByteArrayView associatedData = {});

} // namespace qv::AesGcm
