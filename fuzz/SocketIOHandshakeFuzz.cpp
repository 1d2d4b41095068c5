// The live feed's handshake answer from the server: any bytes give a session id or a
// reason, never both. A session id is the answer's first field, holds only letters,
// digits, "-" and "_" and so stays one segment of the web socket's path; a reason
// quotes at most 100 characters of the answer.
#include "FuzzCheck.h"
#include "SocketIOClient.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error = QStringLiteral("unset");
    const QString sid = HandshakeSessionId(answer, error);
    if (sid.isEmpty()) {
        Check(error.startsWith(QStringLiteral("Handshake failed: unexpected ")), "a refused answer gives its reason");
        const qsizetype quote = error.indexOf(u'"');
        Check(quote > 0 && error.size() - quote - 2 <= 100, "a reason quotes at most 100 characters");
        return 0;
    }
    Check(error.isEmpty(), "an accepted answer gives no reason");
    Check(QString::fromUtf8(answer).trimmed().startsWith(sid + u':'), "the session id is the answer's first field");
    for (const QChar c : sid)
        Check(c.isLetterOrNumber() || c == u'-' || c == u'_', "the session id holds only letters, digits, - and _");
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(QStringLiteral("feed.example"));
    url.setPath(QStringLiteral("/socket.io/1/websocket/") + sid);
    Check(url.isValid() && url.path() == QStringLiteral("/socket.io/1/websocket/") + sid,
          "the session id stays one segment of the path");
    return 0;
}
