#pragma once
// Bid files written for the tests: the previous-day file in its three dated layouts,
// plain or row-compressed, with or without the X/Y index (real byte offsets, each
// block compressed alone), and the next-day offer file's sections.

#include "DateTimeCore.h"
#include "Exception.h"
#include "ZuCSVFileWriter.h"
#include "ZuTypes.h"
#include "ZuNemMarket.h"
#include "ZuYestbidProcessor.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace qv::test {

using TRows = QList<QStringList>;

// The day before five-minute settlement (1 October 2021): half hours to midnight, then
// five-minute periods.
inline const TIntDate Eve = TIntDate(EncodeDate(2021, 9, 30));

// The bytes the writer makes of Rows, row-compressed when Compressed (one compressor
// for all of them, so the rows form one block).
inline QByteArray CsvBytes(const TRows& Rows, bool Compressed)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TCSVFileWriter writer(buffer, true);
    writer.SetCompressed(Compressed);
    for (const QStringList& row : Rows)
        writer.WriteRow(row);
    writer.Close();
    return bytes;
}

enum class TYestLayout { Old, Long, Compact };

struct TDayOfferRow
{
    TDayOfferRow(QString duid, QString offer, QString reason, std::array<double, 10> prices = {}, QString direction = {},
                 QString bidType = QStringLiteral("ENERGY"))
        : DUID(std::move(duid)), OfferDate(std::move(offer)), Reason(std::move(reason)), Prices(prices),
          Direction(std::move(direction)), BidType(std::move(bidType))
    {
    }
    QString DUID;
    QString OfferDate; // "yyyy/mm/dd hh:nn:ss"
    QString Reason;
    std::array<double, 10> Prices{};
    QString Direction; // "", "GEN", "LOAD", "BIDIRECTIONAL"
    QString BidType = QStringLiteral("ENERGY");
};

struct TPeriodRow
{
    TPeriodRow(QString duid, QString offer, QString ending, double maxAvail, std::array<double, 10> bands,
               double fixedLoad = 0, double pasa = 0, QString direction = {}, QString bidType = QStringLiteral("ENERGY"))
        : DUID(std::move(duid)), OfferDate(std::move(offer)), TradingPeriod(std::move(ending)), MaxAvail(maxAvail),
          Bands(bands), FixedLoad(fixedLoad), PASA(pasa), Direction(std::move(direction)), BidType(std::move(bidType))
    {
    }
    QString DUID;
    QString OfferDate;
    QString TradingPeriod; // the period's end, "yyyy/mm/dd hh:nn:ss"
    double MaxAvail = 0;
    std::array<double, 10> Bands{};
    double FixedLoad = 0;
    double PASA = 0;
    QString Direction;
    QString BidType = QStringLiteral("ENERGY");
};

inline QString Num(double v) { return QString::number(v, 'g', 15); }

// The message LoadFromCSV raised, empty when the file was read.
inline QString LoadFailure(TBidStackFile& Reader)
{
    try {
        Reader.LoadFromCSV();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// A previous-day bid file. Index: the X/Y index leads, each bid type's day offers and
// each unit's period rows in a block of their own.
class TYestbidFixture
{
public:
    explicit TYestbidFixture(TYestLayout Layout) : FLayout(Layout) {}

    void Day(const TDayOfferRow& Row) { FDays.append(Row); }
    void Period(const TPeriodRow& Row) { FPeriods.append(Row); }

    QString Report() const { return FLayout == TYestLayout::Compact ? "Y" : "YESTBID"; }
    QString DaySection() const
    {
        return FLayout == TYestLayout::Old ? "DAILY" : FLayout == TYestLayout::Long ? "BIDDAYOFFER" : "D";
    }
    QString PeriodSection() const
    {
        return FLayout == TYestLayout::Old ? "PERIOD" : FLayout == TYestLayout::Long ? "BIDPEROFFER" : "P";
    }
    QString OfferColumn() const { return FLayout == TYestLayout::Old ? "OFFERDATE" : "BIDOFFERDATE"; }

    QStringList DayHeader() const
    {
        QStringList h{"I", Report(), DaySection(), "1", "DUID", "BIDTYPE", OfferColumn(), "DIRECTION", "REBIDEXPLANATION"};
        for (int i = 1; i <= 10; ++i)
            h << QStringLiteral("PRICEBAND%1").arg(i);
        return h;
    }
    QStringList PeriodHeader() const
    {
        QStringList h{"I", Report(), PeriodSection(), "1", "DUID", "BIDTYPE", OfferColumn(), "DIRECTION",
                      "TRADINGPERIOD", "MAXAVAIL", "FIXEDLOAD"};
        if (FLayout != TYestLayout::Old)
            h << "PASAAVAILABILITY";
        for (int i = 1; i <= 10; ++i)
            h << QStringLiteral("BANDAVAIL%1").arg(i);
        return h;
    }
    QStringList DayLine(const TDayOfferRow& r) const
    {
        QStringList l{"D", Report(), DaySection(), "1", r.DUID, r.BidType, r.OfferDate, r.Direction, r.Reason};
        for (double p : r.Prices)
            l << Num(p);
        return l;
    }
    QStringList PeriodLine(const TPeriodRow& r) const
    {
        QStringList l{"D",         Report(),       PeriodSection(), "1", r.DUID, r.BidType, r.OfferDate, r.Direction,
                      r.TradingPeriod, Num(r.MaxAvail), Num(r.FixedLoad)};
        if (FLayout != TYestLayout::Old)
            l << Num(r.PASA);
        for (double b : r.Bands)
            l << Num(b);
        return l;
    }

    // The whole file without index.
    QByteArray Plain(bool Compressed) const
    {
        TRows rows;
        if (!Compressed) // the "C" rows only frame a plain file
            rows << QStringList{"C", "NEMP.WORLD", "YESTBID", "AEMO", "PUBLIC"};
        rows << DayHeader();
        for (const auto& r : FDays)
            rows << DayLine(r);
        rows << PeriodHeader();
        for (const auto& r : FPeriods)
            rows << PeriodLine(r);
        if (!Compressed)
            rows << QStringList{"C", "END OF REPORT", QString::number(rows.size() + 1)};
        return CsvBytes(rows, Compressed);
    }

    // The file with its index first; Tweak may change the index rows before they are
    // written (POSITION is cell 5 of an X row and cell 6 of a Y row, SIZE the next).
    QByteArray Indexed(bool Compressed, const std::function<void(TRows& X, TRows& Y)>& Tweak = {}) const
    {
        QStringList types;
        for (const auto& r : FDays)
            if (!types.contains(r.BidType))
                types << r.BidType;
        QList<QPair<QString, QString>> units; // (type, DUID), file order
        for (const auto& r : FPeriods)
            if (!units.contains(qMakePair(r.BidType, r.DUID)))
                units << qMakePair(r.BidType, r.DUID);
        QList<QByteArray> blocks;
        for (const QString& t : types) {
            TRows rows{DayHeader()};
            for (const auto& r : FDays)
                if (r.BidType == t)
                    rows << DayLine(r);
            blocks << CsvBytes(rows, Compressed);
        }
        for (const auto& [t, duid] : units) {
            TRows rows{PeriodHeader()};
            for (const auto& r : FPeriods)
                if (r.BidType == t && r.DUID == duid)
                    rows << PeriodLine(r);
            blocks << CsvBytes(rows, Compressed);
        }
        QByteArray index;
        qint64 start = 0;
        // The offsets depend on the index's own length: settle them in a few rounds.
        for (int round = 0; round < 4; ++round) {
            TRows x{{"I", Report(), "X", "1", "BIDTYPE", "POSITION", "SIZE"}};
            TRows y{{"I", Report(), "Y", "1", "BIDTYPE", "DUID", "POSITION", "SIZE"}};
            qint64 pos = start;
            int b = 0;
            for (const QString& t : types) {
                x << QStringList{"D", Report(), "X", "1", t, QString::number(pos), QString::number(blocks[b].size())};
                pos += blocks[b++].size();
            }
            for (const auto& [t, duid] : units) {
                y << QStringList{"D", Report(), "Y", "1", t, duid, QString::number(pos), QString::number(blocks[b].size())};
                pos += blocks[b++].size();
            }
            if (Tweak)
                Tweak(x, y);
            index = CsvBytes(x + y, Compressed);
            if (index.size() == start)
                break;
            start = index.size();
        }
        QByteArray file = index;
        for (const QByteArray& block : blocks)
            file += block;
        return file;
    }

private:
    TYestLayout FLayout;
    QList<TDayOfferRow> FDays;
    QList<TPeriodRow> FPeriods;
};

// A next-day offer file made of whole sections.
class TNextDayFixture
{
public:
    void Section(const QStringList& Header, const TRows& Rows)
    {
        FRows << Header;
        for (const QStringList& r : Rows)
            FRows << r;
    }
    QByteArray Bytes() const
    {
        TRows rows{{"C", "NEMP.WORLD", "NEXT_DAY_OFFER_ENERGY", "AEMO", "PUBLIC"}};
        rows += FRows;
        rows << QStringList{"C", "END OF REPORT", QString::number(rows.size() + 1)};
        return CsvBytes(rows, false);
    }

private:
    TRows FRows;
};

} // namespace qv::test
