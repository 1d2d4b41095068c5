/*
 * Turns forward-price requests into text, pseudo dates and product codes. The request type and its
 * parameters make up the subject's text, which identifies a series, so a change to a label or to
 * the order of the parts changes that identity. Pseudo dates place quarter and year products on
 * one axis, and a table caption is split into expiry and year before it takes the same path.
 * Product codes are put together letter by letter from small tables; one missing letter gives an
 * empty code, not an error.
 */
#include "ForwardPricesData.h"

#include "Exception.h"
#include "Format.h"
#include "ZuStrUtils.h"

#include <optional>

namespace qv {

namespace {

bool SameText(QStringView a, QStringView b)
{
    return ZuStrUtils::CompareTextSign(a, b) == 0;
}

// Changes a to z alone and leaves other letters as they are, so the result does not depend on the
// locale.
QString AsciiUpper(QStringView text)
{
    QString result = text.toString();
    for (QChar& c : result)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    return result;
}

// The letter of the first name that text matches, ignoring ASCII case.
struct TLetter
{
    const char16_t* Name;
    char16_t Letter;
};
template <std::size_t N>
std::optional<char16_t> LetterOf(QStringView text, const TLetter (&table)[N])
{
    for (const TLetter& row : table)
        if (SameText(text, QStringView(row.Name)))
            return row.Letter;
    return std::nullopt;
}

// Indexed by the ordinal of TForwardPricesType in both directions, so the order must follow the
// enumeration.
constexpr const char16_t* TypeTexts[] = {u"PricesByDate", u"PricesByProduct", u"PricesIRSpreads"};

} // namespace

namespace ForwardPricesData {

QString ForwardPricesTypeToString(TForwardPricesType value)
{
    const auto i = static_cast<std::size_t>(value);
    if (i >= std::size(TypeTexts))
        throw Exception(QStringLiteral("Unhandled forward prices type: %1").arg(i));
    return QString::fromUtf16(TypeTexts[i]);
}

TForwardPricesType ForwardPricesTypeFromString(QStringView text)
{
    for (std::size_t i = 0; i < std::size(TypeTexts); ++i)
        if (SameText(text, QStringView(TypeTexts[i])))
            return static_cast<TForwardPricesType>(i);
    throw Exception(QStringLiteral("Invalid forward prices type %1").arg(text));
}

} // namespace ForwardPricesData

QString TForwardPricesSeriesSubject::GetNodeName() const
{
    if (ForwardPricesType == TForwardPricesType::fptIRSpreads)
        return ForwardPricesParams.Region1 + u'-' + ForwardPricesParams.Region2;
    return ForwardPricesParams.Region1;
}

QString TForwardPricesSeriesSubject::ParamsToString() const
{
    QString result = QStringLiteral("source=") + ForwardPricesParams.Source + QStringLiteral("&producttype=")
                     + ForwardPricesParams.ProductType + QStringLiteral("&expiry=") + ForwardPricesParams.Expiry;
    if (ForwardPricesType == TForwardPricesType::fptByProduct)
        result += QStringLiteral("&expiryyear=") + QString::number(ForwardPricesParams.ExpiryYear);
    return result;
}

QString TForwardPricesSeriesSubject::ToString() const
{
    return ForwardPricesData::ForwardPricesTypeToString(ForwardPricesType) + QStringLiteral(", ") + ParamsToString();
}

void TForwardPricesTimeValue::Assign(const TTimeValue& Source)
{
    TTimeValue::Assign(Source);
    // A source of another kind leaves the three texts as they were.
    if (const auto* other = dynamic_cast<const TForwardPricesTimeValue*>(&Source)) {
        FProductCode = other->FProductCode;
        FExpiry = other->FExpiry;
        FCaption = other->FCaption;
    }
}

TDateTime TForwardPrices::ExpiryToPseudoDate(QStringView Expiry, std::uint16_t ExpiryYear, bool TableSorting)
{
    // January stays in place for an expiry that matches none of the names below.
    int month = 1;
    // A quarter's first month is quarter * 3 - 2, so Q3 gives 7 and Q4 gives 10.
    for (int quarter = 1; quarter <= 4; ++quarter)
        if (SameText(Expiry, QString(u'Q' + QString::number(quarter))))
            month = quarter * 3 - 2;
    // Table sorting puts the year products in months 11 and 12, past Q4's month 10, so they come
    // after their quarters.
    if (SameText(Expiry, u"Cal Yr"))
        month = TableSorting ? 11 : 1;
    else if (SameText(Expiry, u"Fin Yr"))
        month = TableSorting ? 12 : 7;
    return EncodeDate(ExpiryYear, month, 1);
}

TDateTime TForwardPrices::ExpiryCaptionToPseudoDate(QStringView Caption)
{
    const qsizetype n = Caption.size();
    // Too short for " yyyy": no year to read, the same error as a year that is not one.
    if (n < 5)
        return ExpiryToPseudoDate(QStringView(), 0, true);
    // For "Cal Yr 2024" n is 11: the year is read from position 7 and the expiry is the first 6
    // characters, which leaves out the blank.
    const int year = StrToIntDef(Caption.mid(n - 4, 4), 0);
    return ExpiryToPseudoDate(Caption.left(n - 5), static_cast<std::uint16_t>(year), true);
}

QString TForwardPrices::GenerateProductCode(QStringView Source, QStringView ProductType, QStringView Expiry,
                                            std::uint16_t ExpiryYear, QStringView Region)
{
    if (!SameText(Source, u"FEX"))
        return {};
    return ProductCodePart(ProductType, Expiry, ExpiryYear, Region);
}

QString TForwardPrices::ProductCodePart(QStringView ProductType, QStringView Expiry, std::uint16_t ExpiryYear,
                                        QStringView Region)
{
    static constexpr TLetter regions[] = {{u"NSW", u'N'}, {u"QLD", u'Q'}, {u"VIC", u'V'}, {u"SA", u'S'}};
    static constexpr TLetter quarters[] = {{u"Q1", u'H'}, {u"Q2", u'M'}, {u"Q3", u'U'}, {u"Q4", u'Z'}};
    static constexpr TLetter quarterProducts[] = {
        {u"Base", u'B'}, {u"Peak", u'P'}, {u"$300 CAP", u'G'}, {u"$300 CAP 5MS", u'F'}};
    static constexpr TLetter years[] = {{u"Cal Yr", u'Z'}, {u"Fin Yr", u'M'}};
    static constexpr TLetter yearProducts[] = {
        {u"Base", u'H'}, {u"Peak", u'D'}, {u"$300 CAP", u'R'}, {u"$300 CAP 5MS", u'Q'}};

    const std::optional<char16_t> region = LetterOf(Region, regions);
    std::optional<char16_t> period;
    std::optional<char16_t> product;
    // startsWith and contains are case-sensitive, so they test an upper-case copy.
    const QString upper = AsciiUpper(Expiry);
    if (upper.startsWith(u'Q')) {
        period = LetterOf(Expiry, quarters);
        product = LetterOf(ProductType, quarterProducts);
    }
    if (upper.contains(QStringLiteral("YR"))) {
        // A year product's letters replace a quarter's.
        if (const auto p = LetterOf(Expiry, years))
            period = p;
        if (const auto p = LetterOf(ProductType, yearProducts))
            product = p;
    }
    // Peak, QLD, Cal Yr and 2025 give D, Q and Z, so "DQZ2025". An unlisted product, region or
    // expiry leaves its letter unset and ends here.
    if (!product || !region || !period || ExpiryYear == 0)
        return {};
    return QString(QChar(*product)) + QChar(*region) + QChar(*period) + QString::number(ExpiryYear);
}

} // namespace qv
