#include "AccountServerPeer.h"

#include <QUrl>

namespace qv::test {

namespace {

QStringList DecodedParams(const QString& query)
{
    QStringList params;
    for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? item : item.left(eq);
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        params << name + QLatin1Char('=') + QUrl::fromPercentEncoding(value.toLatin1());
    }
    return params;
}

} // namespace

void TAccountServerPeer::Script(const QString& page, QByteArray reply, std::map<QString, QString> expected)
{
    FPeer.Route(QStringLiteral("/be/") + page, [reply, expected](const TPeerRequest& request) {
        const QStringList params = DecodedParams(request.Query);
        for (const auto& [name, value] : expected) {
            QString sent = QLatin1String(kAbsent);
            for (const QString& p : params)
                if (p.startsWith(name + QLatin1Char('='))) {
                    sent = p.mid(name.size() + 1);
                    break;
                }
            if (sent != value)
                return TPeerReply::Ok("{\"err\":\"unexpected " + name.toUtf8() + "\"}");
        }
        return TPeerReply::Ok(reply);
    });
}

QString TAccountServerPeer::Query(const QString& page) const
{
    QString query;
    for (const TPeerRequest& request : FPeer.Requests())
        if (request.Path == QStringLiteral("/be/") + page)
            query = request.Query;
    return query;
}

QStringList TAccountServerPeer::Params(const QString& page) const { return DecodedParams(Query(page)); }

} // namespace qv::test
