#pragma once
// The gas bulletin board data sets under "/api/gasbb/v1": one request for all
// fourteen variables, choosing path, query and reader by the series' variable. Each
// reply record becomes the data set's datum; a reply is one collection.

#include "RESTDaily.h"

namespace qv {

class TRESTGasBB final : public TRESTDaily
{
public:
    using TRESTDaily::TRESTDaily;

    THost GetHost() override { return THost::hAPI; }
    // Exception "Unhandled GasBB variable: <name>" for a variable of no data set.
    QString GetPath() override;
    QString GetQueryString() override;
    QString GetVar() override { return QStringLiteral("gasbb"); }
    // ENotSupportedSubVariableType but for the actual flows and storage.
    void GetSelectColumns(QStringList& Columns) override;
    QList<ITimeSeriesDatumPtr> ParseResponse() override;
    IEnumerablePtr<IHistoricalDataCollectionPtr> SplitFromParse() override { return SplitAsOneCollection(); }

    // "yyyy-mm-ddThh:nn:ss" by position, the separators not looked at; EConvertError
    // for a shorter text, a non-digit or an impossible value.
    static TDateTime GasBBDateTime(QStringView text);
};

} // namespace qv
