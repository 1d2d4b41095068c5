// The start-up's trust of the certificate file that SSL_CERT_FILE names: its
// certificates join the system's authorities in the default TLS configuration, and a
// missing, unreadable or empty file changes nothing.
#include "LogCapture.h"
#include "Logger.h"
#include "ProgramEntry.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// Checks how the certificates of the file named by SSL_CERT_FILE are merged into Qt's default TLS
// configuration. A test writes a file, points the variable at it and calls
// TrustCertificateFileOfEnvironment, whose result is the number of certificates newly added.
// Variable and configuration belong to the whole process, so SetUp saves them before a test
// changes either.
class TlsStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        (void)TestPki();
        FVariable = qgetenv("SSL_CERT_FILE");
        // Saved after TestPki() has run, so anything that call adds to the default configuration
        // belongs to the saved state.
        FConfig = QSslConfiguration::defaultConfiguration();
        QDir().mkpath(Dir());
    }
    void TearDown() override
    {
        qputenv("SSL_CERT_FILE", FVariable);
        // Without this the extra authority would stay trusted in the tests that run later in the
        // same process.
        QSslConfiguration::setDefaultConfiguration(FConfig);
    }
    static QString Dir() { return TestHome() + QStringLiteral("/tls-startup"); }
    static QString Write(const char* name, const QByteArray& data)
    {
        const QString path = Dir() + u'/' + QLatin1String(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A short write would leave a cut certificate, and the test would then fail for the wrong
        // reason.
        EXPECT_EQ(f.write(data), data.size());
        return path;
    }

    QByteArray FVariable;
    QSslConfiguration FConfig;
};

TEST_F(TlsStartupTest, TheFilesCertificatesAreTrustedBesideTheSystemsOnce)
{
    const QSslCertificate extra = UntrustedServerIdentity().Certificate;
    // Checked beforehand, since finding the certificate afterwards would otherwise prove nothing.
    ASSERT_FALSE(QSslConfiguration::defaultConfiguration().caCertificates().contains(extra));
    qputenv("SSL_CERT_FILE", QFile::encodeName(Write("extra.pem", extra.toPem() + TestPki().Ca.toPem())));
    TLogCapture log;
    const ILoggerPtr logger = Logger::GetLogger(QStringLiteral("Quorvane"));
    // The file holds two certificates, but the test authority is in the configuration already, so
    // just the extra one counts.
    EXPECT_EQ(TrustCertificateFileOfEnvironment(logger), 1) << "the test authority was trusted already";
    const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
    EXPECT_TRUE(trusted.contains(extra));
    EXPECT_TRUE(trusted.contains(TestPki().Ca));
    for (const QSslCertificate& system : QSslConfiguration::systemCaCertificates())
        EXPECT_TRUE(trusted.contains(system)) << system.subjectDisplayName().toStdString();
    // Only the authorities may change; the verification mode must come through the merge as it
    // was.
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().peerVerifyMode(), FConfig.peerVerifyMode());
    // A second call finds both certificates present, adds none and leaves the list at the same
    // length.
    EXPECT_EQ(TrustCertificateFileOfEnvironment(logger), 0) << "nothing twice";
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates().size(), trusted.size());
}

TEST_F(TlsStartupTest, NoUsableFileChangesNothing)
{
    // An empty value stands for a variable that is not set; the other three name a path that is
    // absent, is a folder, or holds text without a certificate.
    const std::pair<const char*, QByteArray> cases[] = {
        {"unset", {}},
        {"missing", QFile::encodeName(Dir() + QStringLiteral("/none.pem"))},
        {"a folder", QFile::encodeName(Dir())},
        {"no certificate", QFile::encodeName(Write("empty.pem", "not a certificate\n"))},
    };
    const ILoggerPtr logger = Logger::GetLogger(QStringLiteral("Quorvane"));
    for (const auto& [what, value] : cases) {
        if (value.isEmpty())
            qunsetenv("SSL_CERT_FILE");
        else
            qputenv("SSL_CERT_FILE", value);
        // Taken anew for each case, so a change made by one case is not blamed on the next.
        const QList<QSslCertificate> before = QSslConfiguration::defaultConfiguration().caCertificates();
        EXPECT_EQ(TrustCertificateFileOfEnvironment(logger), 0) << what;
        EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates(), before) << what;
    }
}

} // namespace
} // namespace qv::test
