#pragma once
// The certificates of the local HTTPS peers, made at test time with libcrypto.
//
// TestPki() makes a certificate authority and a server certificate for 127.0.0.1 and
// localhost in the test's private home (or takes those an earlier start kept there,
// while they stay valid for another day), then trusts the authority the standard way:
// SSL_CERT_FILE names its file, and, since Qt's OpenSSL backend reads the system's
// certificate folders itself, the default TLS configuration holds it beside the system
// authorities. Certificate checks stay on everywhere.

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace qv::test {

struct TTlsIdentity
{
    QSslCertificate Certificate;
    QSslKey Key;
};

struct TTestPki
{
    QString CaFile;
    QSslCertificate Ca;
    TTlsIdentity Server;
};

// Made and trusted once per test run; safe to call from any thread.
const TTestPki& TestPki();

// A server certificate for 127.0.0.1 signed by an authority nobody trusts.
TTlsIdentity UntrustedServerIdentity();

} // namespace qv::test
