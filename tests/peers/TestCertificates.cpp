/*
 * Makes a short-lived authority and a server certificate signed by it, and sets up the process to
 * trust that authority. OpenSSL does the making and signing; the results pass to Qt as PEM text.
 * TestPki runs this once: it takes the files of an earlier start if KeptAuthority accepts them,
 * else makes and writes new ones, then sets the trust. UntrustedServerIdentity uses the same maker
 * but skips both files and trust, so clients have something to refuse.
 */
#include "TestCertificates.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QSaveFile>
#include <QSslConfiguration>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace qv::test {

namespace {

// Deleters that let unique_ptr release OpenSSL objects, also when Check throws halfway.
struct TKeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct TCertFree { void operator()(X509* p) const { X509_free(p); } };
struct TBioFree { void operator()(BIO* p) const { BIO_free(p); } };
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCert = std::unique_ptr<X509, TCertFree>;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

TKey NewKey()
{
    TKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

// Values such as "hash" and "keyid:always" are computed from the certificates in the context, so
// the subject's public key must be set before this is called, and the issuer must already carry
// its own key identifier.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// issuer null: a self-signed authority.
TCert NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey)
{
    TCert cert(X509_new());
    Check(cert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clears the top bit, so a first byte of 0xFF becomes 0x7F. DER integers are signed, and a set
    // top bit would need an extra zero byte in front.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starts an hour in the past, so a clock slightly behind does not find the certificate not yet
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quorvane tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // An authority signs itself. The subject name must be filled in by now, because for an
    // authority the issuer name is copied from it.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // CA:TRUE with keyCertSign lets the authority sign others; the server's certificate gets
    // CA:FALSE and may only serve TLS.
    if (!issuer) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's size, and 0 when it fails.
    Check(X509_sign(cert.get(), issuer ? issuerKey : key, EVP_sha256()) > 0, "signature");
    return cert;
}

QByteArray Pem(X509* cert)
{
    std::unique_ptr<BIO, TBioFree> bio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the bytes are copied into the QByteArray
    // before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

QByteArray Pem(EVP_PKEY* key)
{
    std::unique_ptr<BIO, TBioFree> bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted.
    Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

// The authority's private key is not part of this: it is gone once MakeAuthority returns, so no
// more certificates can be signed under the same authority.
struct TMadeAuthority
{
    QByteArray CaPem;
    TTlsIdentity Server;
};

TMadeAuthority MakeAuthority(const char* caName)
{
    TKey caKey = NewKey();
    TCert ca = NewCertificate(caKey.get(), caName, nullptr, nullptr);
    TKey serverKey = NewKey();
    TCert server = NewCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get());
    TMadeAuthority made;
    made.CaPem = Pem(ca.get());
    made.Server.Certificate = QSslCertificate(Pem(server.get()), QSsl::Pem);
    made.Server.Key = QSslKey(Pem(serverKey.get()), QSsl::Ec, QSsl::Pem);
    // Qt reports unreadable PEM only through null objects, so this is where a failed conversion
    // shows.
    Check(!made.Server.Certificate.isNull() && !made.Server.Key.isNull(), "Qt reading the PEM");
    return made;
}

void WriteFile(const QString& path, const QByteArray& data)
{
    // Whole or not at all: a program may read it while a killed peer left it.
    QSaveFile f(path);
    Check(f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit(), "writing the authority's file");
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A missing file gives empty data, which KeptAuthority then meets as a null certificate or key
    // and turns down.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The authority and server identity kept in dir by an earlier start, when they are
// whole, belong together and stay valid for another day; otherwise none.
std::optional<TMadeAuthority> KeptAuthority(const QString& dir)
{
    TMadeAuthority kept;
    kept.CaPem = ReadFile(QDir(dir).filePath("test-ca.pem"));
    const QSslCertificate ca(kept.CaPem, QSsl::Pem);
    kept.Server.Certificate = QSslCertificate(ReadFile(QDir(dir).filePath("server.pem")), QSsl::Pem);
    kept.Server.Key = QSslKey(ReadFile(QDir(dir).filePath("server-key.pem")), QSsl::Ec, QSsl::Pem);
    if (ca.isNull() || kept.Server.Certificate.isNull() || kept.Server.Key.isNull())
        return std::nullopt;
    // Certificates last 7 days, so a kept set is reused for about 6 and then replaced, leaving a
    // run started on it a day before expiry.
    const QDateTime tomorrow = QDateTime::currentDateTimeUtc().addDays(1);
    if (kept.Server.Certificate.expiryDate() < tomorrow || ca.expiryDate() < tomorrow)
        return std::nullopt;
    // Signed by that authority.
    const auto read = [](const QByteArray& pem) {
        std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
        return TCert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    };
    const TCert caCert = read(kept.CaPem);
    const TCert serverCert = read(kept.Server.Certificate.toPem());
    // Checks the signature alone: a server certificate left beside a different authority's file
    // fails here, and a new set is made.
    if (!caCert || !serverCert || X509_verify(serverCert.get(), X509_get0_pubkey(caCert.get())) != 1)
        return std::nullopt;
    return kept;
}

} // namespace

const TTestPki& TestPki()
{
    static TTestPki pki;
    static std::once_flag once;
    // Callers on other threads wait here until the setup is complete. If it throws, the next call
    // tries again.
    std::call_once(once, [] {
        const QString dir = QDir(TestHome().isEmpty() ? QDir::tempPath() : TestHome()).filePath("pki");
        QDir().mkpath(dir);
        // A home kept between starts keeps its authority, so a program that trusts it
        // outlives a restart of the peers.
        std::optional<TMadeAuthority> kept = TestHome().isEmpty() ? std::nullopt : KeptAuthority(dir);
        const TMadeAuthority made = kept ? *kept : MakeAuthority("Quorvane Test CA");
        pki.CaFile = QDir(dir).filePath("test-ca.pem");
        if (!kept) {
            const QString key = QDir(dir).filePath("server-key.pem");
            WriteFile(key, made.Server.Key.toPem());
            // The key is stored in the clear, so only its owner may read or write it.
            QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            WriteFile(QDir(dir).filePath("server.pem"), made.Server.Certificate.toPem());
            WriteFile(pki.CaFile, made.CaPem);
        }
        pki.Ca = QSslCertificate(made.CaPem, QSsl::Pem);
        pki.Server = made.Server;

        // Reaches OpenSSL's default lookup in this process and is inherited by programs started
        // afterwards, so call TestPki before starting them.
        qputenv("SSL_CERT_FILE", QFile::encodeName(pki.CaFile));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // setCaCertificates replaces the whole list, so the system's authorities are put in first
        // and ours is added. Only TLS configurations taken from the default after this hold it.
        QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
        cas.append(pki.Ca);
        config.setCaCertificates(cas);
        QSslConfiguration::setDefaultConfiguration(config);
    });
    return pki;
}

TTlsIdentity UntrustedServerIdentity()
{
    // Made on first use and then kept, so every call returns the same identity. Its authority is
    // never written to a file or added to the trusted ones.
    static const TMadeAuthority made = MakeAuthority("Untrusted Test CA");
    return made.Server;
}

} // namespace qv::test
