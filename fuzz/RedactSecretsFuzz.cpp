// Redaction of the texts that reach messages (URLs, the network layer's error texts):
// in the result every password, token, jsonwebtoken and key parameter holds "***", and
// an alphanumeric secret given with the text no longer occurs. The input is the secret,
// a NUL byte, then the text.
#include "ZuSimpleHTTP.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype nul = input.indexOf('\0');
    const QString secret = nul < 0 ? QString() : QString::fromUtf8(input.left(nul));
    const QString text = QString::fromUtf8(nul < 0 ? input : input.mid(nul + 1));

    const QString out = RedactSecrets(text, secret);
    static const QRegularExpression parameter(QStringLiteral("[?&;](?:password|token|jsonwebtoken|key)="),
                                              QRegularExpression::CaseInsensitiveOption);
    for (auto it = parameter.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (QStringView(out).mid(m.capturedEnd(), 3) != QLatin1String("***"))
            std::abort();
    }
    static const QRegularExpression alphanumeric(QStringLiteral("^[A-Za-z0-9]+$"));
    if (!secret.isEmpty() && alphanumeric.match(secret).hasMatch() && out.contains(secret))
        std::abort();
    return 0;
}
