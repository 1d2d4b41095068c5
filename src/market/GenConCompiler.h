#pragma once
// The generic-constraint database: the constraint definitions the product distributes
// as "GenConDB.csv" and the constraint sets that group them.
//
// The file is a text of comma-separated lines (a field may be double-quoted; blanks
// belong to the fields). A line of 18 fields is a constraint, a line of 2 fields the
// description of a set some earlier constraint named; other lines are ignored.
// Constraint and set IDs compare exactly; term IDs are searched ignoring case.

#include "Logging.BaseClasses.h"
#include "ZuReloadHolder.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class TConstraintTerm
{
public:
    TConstraintTerm() = default;
    TConstraintTerm(QString id, double factor) : FID(std::move(id)), FFactor(factor) {}

    const QString& ID() const noexcept { return FID; }
    void SetID(const QString& value) { FID = value; }
    double Factor() const noexcept { return FFactor; }
    void SetFactor(double value) noexcept { FFactor = value; }

    bool operator==(const TConstraintTerm&) const = default;

private:
    QString FID;
    double FFactor = 0;
};
using TConstraintTermList = std::vector<TConstraintTerm>;

class TGenericConstraint
{
public:
    TGenericConstraint() = default;
    explicit TGenericConstraint(QString id) : FID(std::move(id)) {}

    const QString& ID() const noexcept { return FID; }
    void SetID(const QString& value) { FID = value; }
    const QString& Description() const noexcept { return FDescription; }
    void SetDescription(const QString& value) { FDescription = value; }
    const QString& Impact() const noexcept { return FImpact; }
    void SetImpact(const QString& value) { FImpact = value; }
    const QString& Limit() const noexcept { return FLimit; }
    void SetLimit(const QString& value) { FLimit = value; }
    const QString& Reason() const noexcept { return FReason; }
    void SetReason(const QString& value) { FReason = value; }
    const QString& Equality() const noexcept { return FEquality; }
    void SetEquality(const QString& value) { FEquality = value; }
    // The IDs of the sets that hold the constraint, each once, in the order the file
    // names them.
    const QStringList& SetIDs() const noexcept { return FSetIDs; }
    // Ignores an ID the constraint already has.
    void AddSetID(const QString& setID);
    bool Include() const noexcept { return FInclude; }
    void SetInclude(bool value) noexcept { FInclude = value; }
    bool UsesGenericEquation() const noexcept { return FUsesGenericEquation; }
    void SetUsesGenericEquation(bool value) noexcept { FUsesGenericEquation = value; }
    std::int32_t Version() const noexcept { return FVersion; }
    void SetVersion(std::int32_t value) noexcept { FVersion = value; }
    // A day number.
    std::int32_t EffectiveDate() const noexcept { return FEffectiveDate; }
    void SetEffectiveDate(std::int32_t value) noexcept { FEffectiveDate = value; }

    TConstraintTermList& DUIDTerms() noexcept { return FDUIDTerms; }
    const TConstraintTermList& DUIDTerms() const noexcept { return FDUIDTerms; }
    TConstraintTermList& RegionTerms() noexcept { return FRegionTerms; }
    const TConstraintTermList& RegionTerms() const noexcept { return FRegionTerms; }
    TConstraintTermList& ConnectorTerms() noexcept { return FConnectorTerms; }
    const TConstraintTermList& ConnectorTerms() const noexcept { return FConnectorTerms; }
    TConstraintTermList& DSTerms() noexcept { return FDSTerms; }
    const TConstraintTermList& DSTerms() const noexcept { return FDSTerms; }
    TConstraintTermList& PDTerms() noexcept { return FPDTerms; }
    const TConstraintTermList& PDTerms() const noexcept { return FPDTerms; }

    // The first term of list whose ID equals id ignoring case; null when none does.
    static const TConstraintTerm* FindTerm(QStringView id, const TConstraintTermList& list);
    // Whether a term of any of the five lists has an ID that contains partialID,
    // ignoring case.
    bool HasTermLike(QStringView partialID) const;
    // The set IDs joined by "|".
    QString GetSetIDs() const;
    // The constraint as one line of the file, which reads back as the same constraint.
    QString ToString() const;

private:
    QString FID;
    QString FDescription;
    QString FImpact;
    QString FLimit;
    QString FReason;
    QString FEquality;
    QStringList FSetIDs;
    bool FInclude = true;
    bool FUsesGenericEquation = false;
    std::int32_t FVersion = 0;
    std::int32_t FEffectiveDate = 0;
    TConstraintTermList FDUIDTerms;
    TConstraintTermList FRegionTerms;
    TConstraintTermList FConnectorTerms;
    TConstraintTermList FDSTerms;
    TConstraintTermList FPDTerms;
};

class TSetDetails
{
public:
    TSetDetails() = default;
    explicit TSetDetails(QString id) : FID(std::move(id)) {}

    const QString& ID() const noexcept { return FID; }
    void SetID(const QString& value) { FID = value; }
    // A description that holds a comma is kept ready for a comma-separated line:
    // enclosed in double quotes, with its own double quotes turned into single ones.
    const QString& Description() const noexcept { return FDescription; }
    void SetDescription(const QString& value);
    std::int32_t Version() const noexcept { return FVersion; }
    void SetVersion(std::int32_t value) noexcept { FVersion = value; }
    std::int32_t EffectiveDate() const noexcept { return FEffectiveDate; }
    void SetEffectiveDate(std::int32_t value) noexcept { FEffectiveDate = value; }
    // The IDs of the set's constraints, as often as the file names the set for them.
    const QStringList& Constraints() const noexcept { return FConstraints; }
    QStringList& Constraints() noexcept { return FConstraints; }

    // The set-description line: the ID, a comma and the description.
    QString ToString() const;

private:
    QString FID;
    QString FDescription;
    std::int32_t FVersion = 0;
    std::int32_t FEffectiveDate = 0;
    QStringList FConstraints;
};

// Items keyed by an exact text, owned, enumerated in the order they were added.
template <class T>
class TGenConDictionary
{
public:
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const noexcept { return FItems.empty(); }
    bool ContainsKey(const QString& key) const { return FIndex.contains(key); }
    // Null when there is no item of that key.
    T* Find(const QString& key) const { return FIndex.value(key, nullptr); }
    // The item, or null (dropping item) when the key is taken.
    T* Add(const QString& key, std::unique_ptr<T> item)
    {
        if (FIndex.contains(key))
            return nullptr;
        T* added = item.get();
        FIndex.insert(key, added);
        FItems.push_back(std::move(item));
        return added;
    }
    // False when there is no item of that key.
    bool Remove(const QString& key)
    {
        T* item = FIndex.take(key);
        if (!item)
            return false;
        std::erase_if(FItems, [item](const std::unique_ptr<T>& p) { return p.get() == item; });
        return true;
    }
    void Clear()
    {
        FIndex.clear();
        FItems.clear();
    }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<T>> FItems;
    QHash<QString, T*> FIndex;
};

class TGenConReader : public TLoggingObject
{
public:
    using TConstraintDictionary = TGenConDictionary<TGenericConstraint>;
    using TSetDictionary = TGenConDictionary<TSetDetails>;

    TGenConReader() = default;
    TGenConReader(const TGenConReader&) = delete;
    TGenConReader& operator=(const TGenConReader&) = delete;

    // Reads a file into a new database; raises as Load does.
    static std::shared_ptr<TGenConReader> FromFile(const QString& fileName);

    // All or nothing: on success the file's content replaces the whole database; on
    // failure the database is left as it was. A missing or unreadable file raises
    // EInOutError; a date or factor that does not read, a factor list shorter than its
    // ID list or a constraint ID given twice raises EDataFailure naming the line.
    // A set description for a set no earlier constraint named is skipped and logged.
    void Load(const QString& fileName);

    const TConstraintDictionary& List() const noexcept { return FList; }
    const TSetDictionary& Sets() const noexcept { return FSets; }

private:
    TConstraintDictionary FList;
    TSetDictionary FSets;
};
using TGenConReaderPtr = std::shared_ptr<TGenConReader>;

// Where the data manager keeps the process's database (see TReloadHolder): views keep
// the database they hold alive, with its constraints and sets, for as long as they
// hold it.
class TGenConReaderHolder : public TReloadHolder<TGenConReader>
{
public:
    TGenConReaderPtr Reader() const { return Current(); }
    void SetReader(TGenConReaderPtr reader) { Replace(std::move(reader), "A generic-constraint database"); }
};

} // namespace qv
