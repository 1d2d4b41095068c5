// The account server's replies as the client reads them: the input is the sign-in
// reply, a NUL byte, then the user-data reply, and also serves as the reply of the
// account-status request. Each either raises one of the project's exceptions or reads;
// a sign-in that reads holds the digest it sent, and a status is one of the four.
#include "FuzzCheck.h"
#include "ZuQuorvaneAuth.h"

#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

namespace {

class TScriptedAuthServer final : public TQuorvaneAuthServer
{
public:
    TScriptedAuthServer(QString login, QString userData) : FLogin(std::move(login)), FUserData(std::move(userData)) {}

protected:
    QString Request(const QString& Path, const QStringList&) override
    {
        return Path.endsWith(QLatin1String("userdata.htm")) ? FUserData : FLogin;
    }

private:
    QString FLogin;
    QString FUserData;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype nul = input.indexOf('\0');
    TScriptedAuthServer server(QString::fromUtf8(nul < 0 ? input : input.left(nul)),
                               nul < 0 ? QString() : QString::fromUtf8(input.mid(nul + 1)));
    const QString digest = TQuorvaneAuthServer::MD5(QStringLiteral("key"));
    try {
        TAuth auth;
        TDateTime last = 0;
        server.LoginToServer(QStringLiteral("a@b.test"), digest, {}, {}, auth, last, {},
                             TQuorvaneClientApplication::ncaQuorvaneDesktop, QStringLiteral("1"));
        Check(auth.MD5Key == digest && auth.Email == QLatin1String("a@b.test"), "a sign-in that reads is complete");
    } catch (const Exception&) {
    }
    try {
        const TAccountStatus status = server.GetUserAccountStatus(QStringLiteral("a@b.test"));
        Check(status <= TAccountStatus::asEnabled, "a status is one of the four");
    } catch (const Exception&) {
    }
    return 0;
}
