/*
 * Reads comma-separated constraint lines into constraints and sets that refer to each other by ID,
 * and writes a constraint or a set description back as a line. Load splits a line at the commas
 * and tells by the field count what it holds; term lists and set IDs are then split again at the
 * bars inside their fields. Conversions go through TConstraintLine, which turns a bad value into
 * EDataFailure with file and line. The ToString methods write fields in the positions Load reads,
 * so the two sides must change together.
 */
#include "GenConCompiler.h"

#include "AusDates.h"
#include "Format.h"
#include "StringList.h"
#include "TextFile.h"
#include "ZuExceptions.h"

#include <cmath>

namespace qv {

namespace {

// Eight leading fields (0 to 7) and five pairs of term IDs and factors (8 to 17): 8 + 5 * 2 = 18.
constexpr int ConstraintFieldCount = 18;
constexpr int SetFieldCount = 2;
constexpr QChar ListSeparator = u'|';

// Items joined by delimiter; an item that holds the delimiter or a double quote is
// quoted, so that the text splits back into the same items.
QString DelimitedLine(const QStringList& items, QChar delimiter)
{
    TStringList list(items);
    list.SetStrictDelimiter(true);
    list.SetDelimiter(delimiter);
    return list.DelimitedText();
}

QStringList SplitDelimited(QStringView text, QChar delimiter)
{
    TStringList list;
    list.SetStrictDelimiter(true);
    list.SetDelimiter(delimiter);
    list.SetDelimitedText(text);
    return list.Lines();
}

// Every piece before a "|" counts, even an empty one; the piece after the last one
// only when it is not empty.
QStringList SplitSetIDs(QStringView text)
{
    // "A||B|" gives "A", an empty ID and "B"; the closing bar adds nothing. Quotes have no special
    // meaning here, unlike in SplitDelimited.
    QStringList ids;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == ListSeparator) {
            ids.append(text.sliced(start, i - start).toString());
            start = i + 1;
        }
    }
    if (start < text.size())
        ids.append(text.sliced(start).toString());
    return ids;
}

QString TermIDs(const TConstraintTermList& terms)
{
    QStringList ids;
    for (const TConstraintTerm& term : terms)
        ids.append(term.ID());
    // Quoted for the bar here and for the comma again in ToString; reading undoes the two layers
    // in the opposite order.
    return DelimitedLine(ids, ListSeparator);
}

QString TermFactors(const TConstraintTermList& terms)
{
    QStringList factors;
    for (const TConstraintTerm& term : terms)
        factors.append(FloatToStr(term.Factor()));
    return factors.join(ListSeparator);
}

// The fields of one constraint line, with where it came from for the messages.
class TConstraintLine
{
public:
    TConstraintLine(const QStringList& fields, int lineNumber, const QString& fileName)
        : FFields(fields), FLineNumber(lineNumber), FFileName(fileName)
    {
    }

    // The index is not checked: Load builds this object only after it has found exactly
    // ConstraintFieldCount fields.
    const QString& operator[](int index) const { return FFields[index]; }

    std::int32_t DayNumber(int index) const
    {
        try {
            // Drops any time of day: 45000.75 becomes day 45000.
            return static_cast<std::int32_t>(std::trunc(AusDates::StrToAusDate(FFields[index])));
        } catch (const EConvertError& e) {
            Fail(e.Message());
        }
    }

    // The terms of the ID field and the factor field that follows it.
    TConstraintTermList Terms(int idIndex) const
    {
        // Pairs the two lists by position. Two IDs with three factors give two terms, the surplus
        // factor being ignored unread; three IDs with two factors fail, since the third would have
        // none.
        const QStringList ids = SplitDelimited(FFields[idIndex], ListSeparator);
        const QStringList factors = SplitDelimited(FFields[idIndex + 1], ListSeparator);
        if (factors.size() < ids.size()) {
            Fail(Format(u"%d term IDs \"%s\" but %d factors \"%s\"",
                        {static_cast<int>(ids.size()), FFields[idIndex], static_cast<int>(factors.size()),
                         FFields[idIndex + 1]}));
        }
        TConstraintTermList terms;
        terms.reserve(static_cast<std::size_t>(ids.size()));
        for (qsizetype i = 0; i < ids.size(); ++i) {
            double factor = 0;
            if (!TryStrToFloat(factors[i], factor))
                Fail(Format(u"'%s' is not a valid floating point value", {factors[i]}));
            terms.emplace_back(ids[i], factor);
        }
        return terms;
    }

    [[noreturn]] void Fail(const QString& reason) const
    {
        throw EDataFailure(
            Format(u"Invalid generic constraint at line %d of %s: %s", {FLineNumber, FFileName, reason}));
    }

private:
    // Held by reference, as is the file name, so the object must not outlive either; Load makes a
    // new one for each constraint line.
    const QStringList& FFields;
    int FLineNumber;
    const QString& FFileName;
};

} // namespace

// ---------------------------------------------------------------------------------------
// TGenericConstraint

void TGenericConstraint::AddSetID(const QString& setID)
{
    if (!FSetIDs.contains(setID))
        FSetIDs.append(setID);
}

const TConstraintTerm* TGenericConstraint::FindTerm(QStringView id, const TConstraintTermList& list)
{
    // The result points into the caller's list and is valid only until that list changes or goes
    // away.
    for (const TConstraintTerm& term : list) {
        if (QStringView(term.ID()).compare(id, Qt::CaseInsensitive) == 0)
            return &term;
    }
    return nullptr;
}

bool TGenericConstraint::HasTermLike(QStringView partialID) const
{
    // An empty partialID is contained in every ID, so the answer is then whether the constraint
    // has any term at all.
    for (const TConstraintTermList* list : {&FDUIDTerms, &FRegionTerms, &FConnectorTerms, &FDSTerms, &FPDTerms}) {
        for (const TConstraintTerm& term : *list) {
            if (term.ID().contains(partialID, Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

QString TGenericConstraint::GetSetIDs() const { return FSetIDs.join(ListSeparator); }

QString TGenericConstraint::ToString() const
{
    // A last set ID that is empty needs a bar after it to be read back.
    QString setIDs = GetSetIDs();
    // The IDs "A" and "" join to "A|", which SplitSetIDs would read as "A" alone; with the added
    // bar, "A||" gives both back.
    if (!FSetIDs.isEmpty() && FSetIDs.last().isEmpty())
        setIDs.append(ListSeparator);

    QStringList fields = {FID,    setIDs, FDescription, FImpact, FLimit, FReason,
                          FormatDateTime(u"dd/mm/yyyy", FEffectiveDate, AusDates::AusFormatSettings()),
                          FEquality};
    // The order of the lists fixes the field positions: DUID terms land in fields 8 and 9, PD
    // terms in 16 and 17, where Load looks for them.
    for (const TConstraintTermList* list : {&FDUIDTerms, &FRegionTerms, &FConnectorTerms, &FDSTerms, &FPDTerms}) {
        fields.append(TermIDs(*list));
        fields.append(TermFactors(*list));
    }
    return DelimitedLine(fields, u',');
}

// ---------------------------------------------------------------------------------------
// TSetDetails

void TSetDetails::SetDescription(const QString& value)
{
    if (!value.contains(u',')) {
        FDescription = value;
        return;
    }
    // Inner quotes are replaced before the outer ones are added, or those would be changed too:
    // say "x", y is stored as "say 'x', y". Pass plain text, not a stored description, which would
    // be enclosed a second time.
    QString text = value;
    text.replace(u'"', u'\'');
    FDescription = u'"' + text + u'"';
}

QString TSetDetails::ToString() const
{
    // A description with a comma is enclosed already and holds no double quote.
    const QString description =
        FDescription.contains(u',') ? FDescription : DelimitedLine({FDescription}, u',');
    // Joined by hand because DelimitedLine would quote an enclosed description once more.
    return DelimitedLine({FID}, u',') + u',' + description;
}

// ---------------------------------------------------------------------------------------
// TGenConReader

std::shared_ptr<TGenConReader> TGenConReader::FromFile(const QString& fileName)
{
    auto reader = std::make_shared<TGenConReader>();
    reader->Load(fileName);
    return reader;
}

void TGenConReader::Load(const QString& fileName)
{
    TTextFormat format;
    const QStringList lines = TextFile::ReadLines(fileName, format);

    // Read aside; the database changes only once the whole file has been read.
    TConstraintDictionary list;
    TSetDictionary sets;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList fields = SplitDelimited(lines[i], u',');
        const int lineNumber = static_cast<int>(i) + 1;
        if (fields.size() == SetFieldCount) {
            if (TSetDetails* set = sets.Find(fields[0])) {
                // A later description of the same set replaces the earlier one.
                set->SetDescription(fields[1]);
            } else {
                GetLog()->Warn(u"Set description at line %d of %s skipped: no constraint before it names set \"%s\"",
                               {lineNumber, fileName, fields[0]});
            }
            continue;
        }
        // Blank lines and other field counts are passed over without a log entry.
        if (fields.size() != ConstraintFieldCount)
            continue;

        const TConstraintLine r(fields, lineNumber, fileName);
        const QString& id = r[0];
        // Checked before anything is stored, so the Add at the end of the loop cannot meet a taken
        // key and drop the constraint.
        if (list.ContainsKey(id))
            r.Fail(Format(u"constraint ID \"%s\" occurs a second time", {id}));
        auto constraint = std::make_unique<TGenericConstraint>(id);
        constraint->SetDescription(r[2]);
        constraint->SetImpact(r[3]);
        constraint->SetLimit(r[4]);
        constraint->SetReason(r[5]);
        constraint->SetEffectiveDate(r.DayNumber(6));
        constraint->SetEquality(r[7]);
        constraint->DUIDTerms() = r.Terms(8);
        constraint->RegionTerms() = r.Terms(10);
        constraint->ConnectorTerms() = r.Terms(12);
        constraint->DSTerms() = r.Terms(14);
        constraint->PDTerms() = r.Terms(16);

        // Links both ways: the constraint gets the set ID and the set gets the constraint ID. For
        // "A|A" the constraint keeps "A" once, while set A lists the constraint twice.
        for (const QString& setID : SplitSetIDs(r[1])) {
            constraint->AddSetID(setID);
            TSetDetails* set = sets.Find(setID);
            if (!set)
                set = sets.Add(setID, std::make_unique<TSetDetails>(setID));
            set->Constraints().append(id);
        }
        list.Add(id, std::move(constraint));
    }

    // Frees the former constraints and sets, so pointers taken from them end here. The new items
    // keep their addresses, as only their owning pointers move, and the index stays valid.
    FList = std::move(list);
    FSets = std::move(sets);
}

} // namespace qv
