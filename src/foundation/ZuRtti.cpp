/*
 * Implements the member tables that describe classes at run time, and the look-ups and value
 * conversions built on them. A table is filled through chained calls on a temporary TRttiClass,
 * then moved into its final place, and from there searched along the chain of parent tables.
 * TRttiUtils collects members into hashes and name lists, while the ZuRtti functions read a
 * member's value through its Reader and choose the conversion by the type descriptor. Members are
 * handed out as pointers into the table, so a table must not grow once it is in use.
 */
#include "ZuRtti.h"

#include "Format.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <memory>

namespace qv {

QString TRttiObject::ClassName() const
{
    return ClassInfo().Name();
}

namespace RttiTypes {

namespace {
const TRttiType* Make(TTypeKind kind, const char16_t* name)
{
    // Leaked on purpose: members point at their types for the process's life.
    return new TRttiType{kind, QString::fromUtf16(name)};
}
} // namespace

// Each descriptor is created on the first call, and the language makes that initialisation
// thread-safe. Five of these types share tkFloat, so only the name separates a date or time from a
// plain number.
const TRttiType* Integer::Info() { static const TRttiType* t = Make(TTypeKind::tkInteger, u"Integer"); return t; }
const TRttiType* Int64::Info() { static const TRttiType* t = Make(TTypeKind::tkInt64, u"Int64"); return t; }
const TRttiType* Single::Info() { static const TRttiType* t = Make(TTypeKind::tkFloat, u"Single"); return t; }
const TRttiType* Double::Info() { static const TRttiType* t = Make(TTypeKind::tkFloat, u"Double"); return t; }
const TRttiType* DateTime::Info() { static const TRttiType* t = Make(TTypeKind::tkFloat, u"TDateTime"); return t; }
const TRttiType* Date::Info() { static const TRttiType* t = Make(TTypeKind::tkFloat, u"TDate"); return t; }
const TRttiType* Time::Info() { static const TRttiType* t = Make(TTypeKind::tkFloat, u"TTime"); return t; }
const TRttiType* String::Info() { static const TRttiType* t = Make(TTypeKind::tkString, u"string"); return t; }
// Booleans carry the enumeration kind, which keeps them out of IsNumericType and makes
// GetMemberDouble refuse them.
const TRttiType* Boolean::Info() { static const TRttiType* t = Make(TTypeKind::tkEnumeration, u"Boolean"); return t; }

const TRttiType* Named(TTypeKind kind, const QString& name)
{
    static QMutex lock;
    static std::map<std::pair<TTypeKind, QString>, std::unique_ptr<TRttiType>> types;
    // Held across both the search and the creation, so two threads asking for the same kind and
    // name get the same descriptor.
    QMutexLocker guard(&lock);
    // The map holds pointers rather than the descriptors themselves, and a new entry does not move
    // existing ones, so addresses already handed out stay valid as it grows. The kind is part of
    // the key: one name under two kinds gives two descriptors.
    auto& slot = types[{kind, name}];
    if (!slot)
        slot = std::make_unique<TRttiType>(TRttiType{kind, name});
    return slot.get();
}

} // namespace RttiTypes

TRttiClass::TRttiClass(QStringView name, QStringView unitName, const TRttiClass* parent)
    : FName(name.toString()), FUnitName(unitName.toString()), FParent(parent)
{
}

// Moving the vector keeps the members but not the address of their class. Add stored the address
// of the temporary being built, so without the loop below every Parent would point at a destroyed
// object.
TRttiClass::TRttiClass(TRttiClass&& other) noexcept
    : FName(std::move(other.FName)), FUnitName(std::move(other.FUnitName)), FParent(other.FParent),
      FMembers(std::move(other.FMembers))
{
    for (TRttiMember& m : FMembers)
        m.Parent = this;
}

QString TRttiClass::QualifiedName() const
{
    return FUnitName.isEmpty() ? FName : FUnitName + u'.' + FName;
}

bool TRttiClass::InheritsFrom(const TRttiClass& other) const
{
    // Compares addresses, not names, which relies on each class having a single table.
    for (const TRttiClass* c = this; c; c = c->FParent)
        if (c == &other)
            return true;
    return false;
}

const TRttiType* TRttiClass::AsType() const
{
    // Only the short name goes into the descriptor, so classes of the same name in different units
    // share one.
    return RttiTypes::Named(TTypeKind::tkClass, FName);
}

std::vector<const TRttiMember*> TRttiClass::GetMembers(TRttiMemberKind kind, bool declaredOnly) const
{
    std::vector<const TRttiMember*> result;
    for (const TRttiClass* c = this; c; c = declaredOnly ? nullptr : c->FParent)
        for (const TRttiMember& m : c->FMembers)
            if (m.Kind == kind)
                result.push_back(&m);
    return result;
}

// The walk starts at this class, so a member declared here hides an ancestor's member of the same
// kind and name.
const TRttiMember* TRttiClass::FindMember(TRttiMemberKind kind, QStringView name, Qt::CaseSensitivity cs) const
{
    for (const TRttiClass* c = this; c; c = c->FParent)
        for (const TRttiMember& m : c->FMembers)
            if (m.Kind == kind && name.compare(m.Name, cs) == 0)
                return &m;
    return nullptr;
}

const TRttiMember* TRttiClass::FindColumn(QStringView column) const
{
    // The kind is the outer loop, so a field inherited from a distant ancestor wins over a
    // property declared in this very class. A member with a Column answers to that alone: a field
    // "ID" with Column "id_no" is found as "ID_NO" but not as "ID".
    for (TRttiMemberKind kind : {TRttiMemberKind::Field, TRttiMemberKind::Prop})
        for (const TRttiClass* c = this; c; c = c->FParent)
            for (const TRttiMember& m : c->FMembers)
                if (m.Kind == kind
                    && column.compare(m.Column.isEmpty() ? m.Name : m.Column, Qt::CaseInsensitive) == 0)
                    return &m;
    return nullptr;
}

TRttiClass&& TRttiClass::Method(QStringView name, const TRttiType* resultType, TMemberVisibility visibility) &&
{
    Add(TRttiMemberKind::Method, name, visibility, resultType, nullptr, {});
    // Returns a reference to the same temporary, so a chain of calls fills one object and nothing
    // is moved until the table's final variable is initialised.
    return std::move(*this);
}

void TRttiClass::Add(TRttiMemberKind kind, QStringView name, TMemberVisibility visibility, const TRttiType* type,
                     TRttiMember::TReader reader, QStringView column)
{
    // Writer starts as null; the tagged Field template sets it afterwards on the last element.
    FMembers.push_back(TRttiMember{name.toString(), kind, visibility, type, this, reader, column.toString(), nullptr});
}

TRttiUtils::TMembers TRttiUtils::GetClassMembers(const TRttiClass& aClass, bool declaredOnly, TRttiMemberKinds kinds,
                                                 TMemberVisibilities visibilities)
{
    TMembers result;
    for (TRttiMemberKind kind : {TRttiMemberKind::Field, TRttiMemberKind::Prop, TRttiMemberKind::Method}) {
        if (!kinds.Contains(kind))
            continue;
        // GetMembers lists descendants before ancestors and insert overwrites, so when a class and
        // its parent both declare a field "ID", the parent's entry remains. FindMember picks the
        // class's own instead.
        for (const TRttiMember* m : aClass.GetMembers(kind, declaredOnly))
            if (visibilities.Contains(m->Visibility))
                result.insert(m->Name, m);
    }
    return result;
}

TRttiUtils::TMembers TRttiUtils::GetClassMembers(const TRttiClass& aClass, const QStringList& names)
{
    TMembers result;
    for (const QString& name : names) {
        const TRttiMember* m = aClass.FindMember(TRttiMemberKind::Field, name, Qt::CaseInsensitive);
        if (!m)
            m = aClass.FindMember(TRttiMemberKind::Prop, name, Qt::CaseInsensitive);
        if (!m)
            m = aClass.FindMember(TRttiMemberKind::Method, name, Qt::CaseInsensitive);
        if (!m)
            throw Exception(QStringLiteral("Member %1 not found in class %2").arg(name, aClass.Name()));
        // The key is the name as the caller spelled it: asking for "id" stores the member "ID"
        // under "id". A name given twice yields one entry, and one unknown name raises before
        // anything is returned.
        result.insert(name, m);
    }
    return result;
}

int TRttiUtils::GetFieldNames(const TRttiClass& aClass, TStringList& names)
{
    names.Clear();
    for (const TRttiMember* m : aClass.GetMembers(TRttiMemberKind::Field))
        names.Add(m->Name);
    return names.Count();
}

QString TRttiUtils::GetFieldNames(const TRttiClass& aClass)
{
    TStringList names;
    GetFieldNames(aClass, names);
    return names.CommaText();
}

bool TRttiUtils::IsValidJSONArrayText(QStringView jsonText)
{
    // Surrounding blanks are not skipped, so " []" fails, while "[,]" passes.
    return !jsonText.isEmpty() && jsonText.startsWith(u'[') && jsonText.endsWith(u']');
}

namespace ZuRtti {

// Goes by name because descriptors made by Named can also be called "Boolean" without being the
// object Boolean::Info returns.
bool IsBooleanType(const TRttiType* type)
{
    return type && type->Name.compare(u"Boolean", Qt::CaseInsensitive) == 0;
}

bool IsDateTimeType(const TRttiType* type)
{
    // The kind is checked first, so a record that happens to be called "TDate" does not count.
    if (!type || type->Kind != TTypeKind::tkFloat)
        return false;
    for (const char16_t* name : {u"TDate", u"TDateTime", u"TTime"})
        if (type->Name.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool IsNumericType(const TRttiType* type)
{
    if (!type)
        return false;
    switch (type->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
        return true;
    case TTypeKind::tkFloat:
        return !IsDateTimeType(type);
    default:
        return false;
    }
}

QVariant GetMemberValue(const TRttiMember& member, const TRttiObject& instance)
{
    // Besides this case, the result is also empty when the Reader finds that the instance is not
    // of the member's class.
    if (member.Kind == TRttiMemberKind::Method || !member.Reader)
        return {};
    return member.Reader(instance);
}

const TRttiType* GetMemberType(const TRttiMember& member)
{
    return member.Type;
}

QString GetMemberText(const TRttiMember& member, const TRttiObject& instance)
{
    const QVariant value = GetMemberValue(member, instance);
    if (!value.isValid())
        return {};
    // Date-times must be tested before the general float case, since their kind is tkFloat too and
    // they would otherwise come out as plain numbers.
    if (IsDateTimeType(member.Type))
        return DateTimeToStr(value.toDouble());
    // QVariant's own text for a bool is lower case, so Booleans may not fall through to toString.
    if (IsBooleanType(member.Type))
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (member.Type && member.Type->Kind == TTypeKind::tkFloat)
        return FloatToStr(value.toDouble());
    return value.toString();
}

double GetMemberDouble(const TRttiMember& member, const TRttiObject& instance)
{
    const TRttiType* type = member.Type;
    const TTypeKind kind = type ? type->Kind : TTypeKind::tkUnknown;
    // Checks the declared type, not the value. Dates and times pass as floats and give their
    // underlying double. A method with an Integer result passes as well, but has no value to read
    // and gives 0.
    if (kind != TTypeKind::tkInteger && kind != TTypeKind::tkInt64 && kind != TTypeKind::tkFloat)
        throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (Double)")
                                        .arg(type ? type->Name : QStringLiteral("Empty")));
    return GetMemberValue(member, instance).toDouble();
}

} // namespace ZuRtti

} // namespace qv
