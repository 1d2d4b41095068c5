#pragma once
// Members of classes by name. The platform has no run-time type information of the
// kind the original read, so each class that is mapped from JSON or listed by name
// carries one member table: its fields, properties and methods with their
// visibility, type and a reader of the value. The table is built once, on first use,
// by the class's StaticClassInfo():
//
//     class TMyRecord : public TRttiObject {
//     public:
//         QV_RTTI_CLASS
//         qint32 ID = 0;
//         TDateTime When = 0;
//     };
//     const TRttiClass& TMyRecord::StaticClassInfo() {
//         static const TRttiClass info = TRttiClass(u"TMyRecord", u"MyUnit", nullptr)
//             .Field<&TMyRecord::ID>(u"ID")
//             .Field<&TMyRecord::When, RttiTypes::DateTime>(u"When");
//         return info;
//     }
//
// A member table lives as long as the process; members are handed out by pointer.

#include "Exception.h"
#include "StringList.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace qv {

enum class TRttiMemberKind : std::uint8_t { Field, Prop, Method };

enum class TMemberVisibility : std::uint8_t { mvPrivate, mvProtected, mvPublic, mvPublished };

// The kinds of the types a member can have. Booleans are enumerations named "Boolean".
enum class TTypeKind : std::uint8_t {
    tkUnknown,
    tkInteger,
    tkInt64,
    tkFloat,
    tkString,
    tkEnumeration,
    tkRecord,
    tkClass,
    tkInterface,
};

// A set of enumeration values (at most 32 of them).
template <class E>
class TRttiSet
{
public:
    constexpr TRttiSet() = default;
    constexpr TRttiSet(std::initializer_list<E> values)
    {
        for (E v : values)
            FBits |= Bit(v);
    }
    static constexpr TRttiSet All()
    {
        TRttiSet s;
        s.FBits = ~std::uint32_t{0};
        return s;
    }
    // Bit n for ordinal n.
    static constexpr TRttiSet FromBits(std::uint32_t bits)
    {
        TRttiSet s;
        s.FBits = bits;
        return s;
    }
    constexpr bool Contains(E value) const { return (FBits & Bit(value)) != 0; }
    constexpr TRttiSet& Include(E value)
    {
        FBits |= Bit(value);
        return *this;
    }
    constexpr TRttiSet& Exclude(E value)
    {
        FBits &= ~Bit(value);
        return *this;
    }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr std::uint32_t Bits() const { return FBits; }
    constexpr TRttiSet operator|(TRttiSet other) const { return FromBits(FBits | other.FBits); }
    constexpr TRttiSet& operator|=(TRttiSet other)
    {
        FBits |= other.FBits;
        return *this;
    }
    friend constexpr bool operator==(TRttiSet, TRttiSet) = default;

private:
    static constexpr std::uint32_t Bit(E v) { return std::uint32_t{1} << static_cast<unsigned>(v); }
    std::uint32_t FBits = 0;
};

using TRttiMemberKinds = TRttiSet<TRttiMemberKind>;
using TMemberVisibilities = TRttiSet<TMemberVisibility>;

struct TRttiType
{
    TTypeKind Kind = TTypeKind::tkUnknown;
    QString Name;
};

class TRttiClass;

// The root of every class with a member table.
class TRttiObject
{
public:
    virtual ~TRttiObject() = default;
    virtual const TRttiClass& ClassInfo() const = 0;
    // The class's own name, as the table holds it.
    QString ClassName() const;
};

// Declares a class's table and its override; put it in a public section.
#define QV_RTTI_CLASS                                                                                    \
    static const ::qv::TRttiClass& StaticClassInfo();                                                    \
    const ::qv::TRttiClass& ClassInfo() const override { return StaticClassInfo(); }

// The types members are declared with: each tag names the C++ type and its descriptor.
// TDateTime, TDate and TTime are doubles to C++; only their tags tell them apart.
namespace RttiTypes {
struct Integer { using Type = std::int32_t; static const TRttiType* Info(); };
struct Int64 { using Type = std::int64_t; static const TRttiType* Info(); };
struct Single { using Type = float; static const TRttiType* Info(); };
struct Double { using Type = double; static const TRttiType* Info(); };
struct DateTime { using Type = double; static const TRttiType* Info(); };
struct Date { using Type = double; static const TRttiType* Info(); };
struct Time { using Type = double; static const TRttiType* Info(); };
struct String { using Type = QString; static const TRttiType* Info(); };
struct Boolean { using Type = bool; static const TRttiType* Info(); };

// The tag a member of C++ type T gets when its declaration names none.
template <class T> struct TDefaultTag;
template <> struct TDefaultTag<std::int32_t> { using Tag = Integer; };
template <> struct TDefaultTag<std::int64_t> { using Tag = Int64; };
template <> struct TDefaultTag<float> { using Tag = Single; };
template <> struct TDefaultTag<double> { using Tag = Double; };
template <> struct TDefaultTag<QString> { using Tag = String; };
template <> struct TDefaultTag<bool> { using Tag = Boolean; };

// A descriptor for a record, class or other named type (kept for the process's life;
// one per name).
const TRttiType* Named(TTypeKind kind, const QString& name);
} // namespace RttiTypes

class TRttiMember
{
public:
    using TReader = QVariant (*)(const TRttiObject&);
    // Stores a value of exactly the field's C++ type; false (nothing stored) for a
    // value of another type or an instance that is not of the field's class.
    using TWriter = bool (*)(TRttiObject&, const QVariant&);

    QString Name;
    TRttiMemberKind Kind = TRttiMemberKind::Field;
    TMemberVisibility Visibility = TMemberVisibility::mvPublic;
    // The field's or property's type, the method's result type; none for a procedure.
    const TRttiType* Type = nullptr;
    // The class that declares the member.
    const TRttiClass* Parent = nullptr;
    // Reads a field or property from an instance of Parent or a descendant; none for
    // methods.
    TReader Reader = nullptr;
    // The outside column (JSON member, data set column) that fills the member, where it
    // is not the member's own name.
    QString Column;
    // Fields declared with a type tag only; none for the rest.
    TWriter Writer = nullptr;
};

namespace RttiDetail {
template <class P> struct TFieldPointer;
template <class C, class M> struct TFieldPointer<M C::*> { using Class = C; using Member = M; };
template <class P> struct TGetterPointer;
template <class C, class R> struct TGetterPointer<R (C::*)() const> { using Class = C; using Member = std::remove_cvref_t<R>; };
template <class C, class R> struct TGetterPointer<R (C::*)() const noexcept> { using Class = C; using Member = std::remove_cvref_t<R>; };

template <class C>
const C* As(const TRttiObject& o)
{
    return dynamic_cast<const C*>(&o);
}
template <auto Ptr>
QVariant ReadField(const TRttiObject& o)
{
    using P = TFieldPointer<decltype(Ptr)>;
    const auto* p = As<typename P::Class>(o);
    return p ? QVariant::fromValue(p->*Ptr) : QVariant();
}
template <auto Ptr>
bool WriteField(TRttiObject& o, const QVariant& value)
{
    using P = TFieldPointer<decltype(Ptr)>;
    auto* p = dynamic_cast<typename P::Class*>(&o);
    if (!p || value.metaType() != QMetaType::fromType<typename P::Member>())
        return false;
    p->*Ptr = value.value<typename P::Member>();
    return true;
}
template <auto Getter>
QVariant ReadProp(const TRttiObject& o)
{
    using P = TGetterPointer<decltype(Getter)>;
    const auto* p = As<typename P::Class>(o);
    return p ? QVariant::fromValue((p->*Getter)()) : QVariant();
}
} // namespace RttiDetail

class TRttiClass
{
public:
    // unitName qualifies the name ("RestApiDefs.TRestElec"); parent is the table of the
    // base class, none for a root.
    TRttiClass(QStringView name, QStringView unitName, const TRttiClass* parent);

    const QString& Name() const { return FName; }
    const QString& UnitName() const { return FUnitName; }
    // UnitName "." Name, or Name alone without a unit.
    QString QualifiedName() const;
    const TRttiClass* Parent() const { return FParent; }
    // True for this class and its descendants.
    bool InheritsFrom(const TRttiClass& other) const;
    // A descriptor of this class as a member type.
    const TRttiType* AsType() const;

    // The members of one kind: this class's own in declaration order, then (unless
    // declaredOnly) those of each ancestor in turn, nearest first.
    std::vector<const TRttiMember*> GetMembers(TRttiMemberKind kind, bool declaredOnly = false) const;
    // The first member of that kind and name in GetMembers order; none when there is none.
    const TRttiMember* FindMember(TRttiMemberKind kind, QStringView name,
                                  Qt::CaseSensitivity cs = Qt::CaseSensitive) const;
    // The first field or property (in that order) whose Column, or else whose name,
    // equals column ignoring letter case.
    const TRttiMember* FindColumn(QStringView column) const;

    // Table building (only while the class's StaticClassInfo builds its table).
    template <auto Ptr, class Tag = typename RttiTypes::TDefaultTag<typename RttiDetail::TFieldPointer<decltype(Ptr)>::Member>::Tag>
    TRttiClass&& Field(QStringView name, TMemberVisibility visibility = TMemberVisibility::mvPublic,
                       QStringView column = {}) &&
    {
        static_assert(std::is_same_v<typename Tag::Type, typename RttiDetail::TFieldPointer<decltype(Ptr)>::Member>,
                      "the tag's type is not the field's");
        Add(TRttiMemberKind::Field, name, visibility, Tag::Info(), &RttiDetail::ReadField<Ptr>, column);
        FMembers.back().Writer = &RttiDetail::WriteField<Ptr>;
        return std::move(*this);
    }
    // A field of a record, class or other type that has no tag.
    template <auto Ptr>
    TRttiClass&& Field(QStringView name, const TRttiType* type, TMemberVisibility visibility) &&
    {
        Add(TRttiMemberKind::Field, name, visibility, type, &RttiDetail::ReadField<Ptr>, {});
        return std::move(*this);
    }
    // A read-only property over a const getter.
    template <auto Getter, class Tag = typename RttiTypes::TDefaultTag<typename RttiDetail::TGetterPointer<decltype(Getter)>::Member>::Tag>
    TRttiClass&& Prop(QStringView name, TMemberVisibility visibility = TMemberVisibility::mvPublic) &&
    {
        static_assert(std::is_same_v<typename Tag::Type, typename RttiDetail::TGetterPointer<decltype(Getter)>::Member>,
                      "the tag's type is not the property's");
        Add(TRttiMemberKind::Prop, name, visibility, Tag::Info(), &RttiDetail::ReadProp<Getter>, {});
        return std::move(*this);
    }
    TRttiClass&& Method(QStringView name, const TRttiType* resultType,
                        TMemberVisibility visibility = TMemberVisibility::mvPublic) &&;

    // The finished table is moved into its static: its members follow it.
    TRttiClass(TRttiClass&& other) noexcept;
    TRttiClass(const TRttiClass&) = delete;
    TRttiClass& operator=(const TRttiClass&) = delete;

private:
    void Add(TRttiMemberKind kind, QStringView name, TMemberVisibility visibility, const TRttiType* type,
             TRttiMember::TReader reader, QStringView column);

    QString FName;
    QString FUnitName;
    const TRttiClass* FParent = nullptr;
    std::vector<TRttiMember> FMembers;
};

// Converting a member's value to a type it cannot become.
class EVariantTypeCastError : public EConvertError { public: using EConvertError::EConvertError; };

class TRttiUtils
{
public:
    using TMembers = QHash<QString, const TRttiMember*>;

    // For each selected kind in the order fields, properties, methods: every member of
    // the class (its own only when declaredOnly) whose visibility is selected, under its
    // exact name; a later member of a stored name replaces the earlier one.
    static TMembers GetClassMembers(const TRttiClass& aClass, bool declaredOnly, TRttiMemberKinds kinds,
                                    TMemberVisibilities visibilities);
    // Each name to the member of that name (letter case ignored, as the platform's
    // look-up by name does): the field if there is one, else the property, else the
    // method. Raises Exception "Member <name> not found in class <class>" for a name
    // that matches none.
    static TMembers GetClassMembers(const TRttiClass& aClass, const QStringList& names);
    // Clears names, adds every field's name (inherited ones too, in GetMembers order)
    // and returns their number.
    static int GetFieldNames(const TRttiClass& aClass, TStringList& names);
    // The same names as comma text (names holding blanks, commas or quotes quoted).
    static QString GetFieldNames(const TRttiClass& aClass);
    // Not empty, begins with "[" and ends with "]"; nothing else is checked.
    static bool IsValidJSONArrayText(QStringView jsonText);
};

namespace ZuRtti {

// The type's name is "Boolean", ignoring letter case.
bool IsBooleanType(const TRttiType* type);
// A float type named "TDate", "TDateTime" or "TTime", ignoring letter case.
bool IsDateTimeType(const TRttiType* type);
// An integer, 64-bit integer or float type that is not a date or time.
bool IsNumericType(const TRttiType* type);
// The field's or property's value in instance; an empty value for a method, or for an
// instance that is not of the member's class.
QVariant GetMemberValue(const TRttiMember& member, const TRttiObject& instance);
// The property's, field's or method's result type; none for a procedure.
const TRttiType* GetMemberType(const TRttiMember& member);
// The value as text, the platform's way: integers in decimal, floats and date-times
// by FloatToStr and DateTimeToStr (the process's format settings), Booleans as
// "True" or "False", texts as they are; empty for a method.
QString GetMemberText(const TRttiMember& member, const TRttiObject& instance);
// A numeric member's value as a double: integers and floats convert, anything else
// raises EVariantTypeCastError naming the two types.
double GetMemberDouble(const TRttiMember& member, const TRttiObject& instance);

} // namespace ZuRtti

} // namespace qv
