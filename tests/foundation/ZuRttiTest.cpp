/*
 * Exercises the member tables that describe classes at run time, using a small hierarchy declared
 * here. Each StaticClassInfo builds its table once in a function-local static, and the derived
 * table points to the base table, so lookups can continue into the ancestor. The tests find
 * members through a class table or TRttiUtils, then hand a member and an instance to ZuRtti to
 * read a value, a text or a number. Several names are registered under two kinds on purpose,
 * because the precedence between kinds is part of what is checked.
 */
#include "ZuRtti.h"

#include "DateTimeCore.h"
#include "Format.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace qv {
namespace {

// A small family: a base with a private field, a derived class with fields of every
// tag, a property that shares its name with a field, and methods.
class TBaseRecord : public TRttiObject
{
public:
    QV_RTTI_CLASS
    explicit TBaseRecord(std::int32_t id = 0) : FID(id) {}
    std::int32_t ID() const { return FID; }

private:
    std::int32_t FID;
};

// Being a static member of the class, this function may form a pointer to the private FID, which
// outside code could not. The additional name ID on that field serves column lookup:
// FindColumn(u"id") has to return FID even though a property called ID is registered too.
const TRttiClass& TBaseRecord::StaticClassInfo()
{
    static const TRttiClass info = TRttiClass(u"TBaseRecord", u"RttiTest", nullptr)
                                       .Field<&TBaseRecord::FID>(u"FID", TMemberVisibility::mvPrivate, u"ID")
                                       .Prop<&TBaseRecord::ID>(u"ID")
                                       .Method(u"Refresh", nullptr);
    return info;
}

class TDerivedRecord : public TBaseRecord
{
public:
    QV_RTTI_CLASS
    QString Name = QStringLiteral("unit 1");
    double Price = 12.5;
    // 1.5 is exact in binary, so widening it to double loses nothing and the tests can compare for
    // equality.
    float Limit = 1.5f;
    // 1LL << 40 is 1099511627776, too large for 32 bits, so a read that narrowed the value on the
    // way would show up.
    std::int64_t Big = 1LL << 40;
    TDateTime When = 45000.5;
    bool Flag = true;
    QString Label() const { return Name + QStringLiteral("!"); }
};

const TRttiClass& TDerivedRecord::StaticClassInfo()
{
    // Registration order is significant, as GetFieldNames is expected to return the fields in this
    // sequence. Price is both a field and a property, and Label both a property and a method,
    // which gives the precedence tests their collisions. Limit is public in C++ but registered as
    // protected: the visibility filter goes by the table, not by the access specifier.
    static const TRttiClass info = TRttiClass(u"TDerivedRecord", u"RttiTest", &TBaseRecord::StaticClassInfo())
                                       .Field<&TDerivedRecord::Name>(u"Name")
                                       .Field<&TDerivedRecord::Price>(u"Price")
                                       .Field<&TDerivedRecord::Limit>(u"Limit", TMemberVisibility::mvProtected)
                                       .Field<&TDerivedRecord::Big>(u"Big")
                                       .Field<&TDerivedRecord::When, RttiTypes::DateTime>(u"When")
                                       .Field<&TDerivedRecord::Flag>(u"Flag")
                                       .Prop<&TDerivedRecord::Label>(u"Label")
                                       .Prop<&TDerivedRecord::Label>(u"Price")
                                       .Method(u"Label", RttiTypes::String::Info());
    return info;
}

class TEmptyRecord : public TRttiObject
{
public:
    QV_RTTI_CLASS
};

const TRttiClass& TEmptyRecord::StaticClassInfo()
{
    // With an empty unit name the qualified name is the bare class name, without a leading dot.
    // The lone method leaves the class with no fields, the empty case for GetFieldNames.
    static const TRttiClass info = TRttiClass(u"TEmptyRecord", {}, nullptr).Method(u"Run", nullptr);
    return info;
}

// Sorting makes the comparisons independent of the order in which the container hands out its
// keys.
QStringList Keys(const TRttiUtils::TMembers& members)
{
    QStringList keys = members.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(ZuRttiTest, ClassesKnowTheirNamesUnitsAndAncestry)
{
    TDerivedRecord r;
    EXPECT_EQ(r.ClassName(), QStringLiteral("TDerivedRecord"));
    EXPECT_EQ(r.ClassInfo().QualifiedName(), QStringLiteral("RttiTest.TDerivedRecord"));
    EXPECT_EQ(TEmptyRecord::StaticClassInfo().QualifiedName(), QStringLiteral("TEmptyRecord"));
    EXPECT_TRUE(r.ClassInfo().InheritsFrom(TBaseRecord::StaticClassInfo()));
    EXPECT_FALSE(TBaseRecord::StaticClassInfo().InheritsFrom(TDerivedRecord::StaticClassInfo()));
    // The table moved into its static; its members still name it.
    for (const TRttiMember* m : r.ClassInfo().GetMembers(TRttiMemberKind::Field, true))
        EXPECT_EQ(m->Parent, &TDerivedRecord::StaticClassInfo());
}

TEST(ZuRttiTest, GetClassMembersSelectsKindsVisibilitiesAndInheritance)
{
    const TRttiClass& c = TDerivedRecord::StaticClassInfo();
    const auto all = TMemberVisibilities::All();

    // Passing true keeps to the members the class registers itself; the same call with false below
    // adds the inherited FID.
    EXPECT_EQ(Keys(TRttiUtils::GetClassMembers(c, true, {TRttiMemberKind::Field}, all)),
              (QStringList{"Big", "Flag", "Limit", "Name", "Price", "When"}));
    EXPECT_EQ(Keys(TRttiUtils::GetClassMembers(c, false, {TRttiMemberKind::Field}, all)),
              (QStringList{"Big", "FID", "Flag", "Limit", "Name", "Price", "When"}));
    // Filtering by public drops Limit, registered as protected, and FID, registered as private.
    EXPECT_EQ(Keys(TRttiUtils::GetClassMembers(c, false, {TRttiMemberKind::Field}, {TMemberVisibility::mvPublic})),
              (QStringList{"Big", "Flag", "Name", "Price", "When"}));

    // Fields, then properties, then methods: a later member of a stored name wins.
    const auto members = TRttiUtils::GetClassMembers(
        c, true, {TRttiMemberKind::Field, TRttiMemberKind::Prop, TRttiMemberKind::Method}, all);
    EXPECT_EQ(members.value("Price")->Kind, TRttiMemberKind::Prop);
    EXPECT_EQ(members.value("Label")->Kind, TRttiMemberKind::Method);
    EXPECT_EQ(members.value("Name")->Kind, TRttiMemberKind::Field);
    // Names are exact keys.
    EXPECT_FALSE(members.contains("price"));
}

TEST(ZuRttiTest, GetClassMembersByNamesPrefersFieldThenPropertyThenMethod)
{
    const TRttiClass& c = TDerivedRecord::StaticClassInfo();
    // Selection by name has the opposite precedence to selection by kind: Price is now the field
    // and Label the property. Inherited members are found as well, and ID yields the property, so
    // the column name attached to FID plays no part. Matching ignores case, but the result is
    // keyed by the spelling asked for, which is why "fid" leads to FID.
    const auto members = TRttiUtils::GetClassMembers(c, QStringList{"Price", "Label", "ID", "Refresh", "fid"});
    EXPECT_EQ(members.value("Price")->Kind, TRttiMemberKind::Field);
    EXPECT_EQ(members.value("Label")->Kind, TRttiMemberKind::Prop);
    EXPECT_EQ(members.value("ID")->Kind, TRttiMemberKind::Prop);
    EXPECT_EQ(members.value("Refresh")->Kind, TRttiMemberKind::Method);
    EXPECT_EQ(members.value("fid")->Name, QStringLiteral("FID"));

    try {
        // One unknown name fails the whole call, even though Price before it exists, and the
        // message names the missing member.
        TRttiUtils::GetClassMembers(c, QStringList{"Price", "Nope"});
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Member Nope not found in class TDerivedRecord"));
    }
}

TEST(ZuRttiTest, FieldNamesListOwnFieldsThenInheritedOnes)
{
    TStringList names;
    // The leftover entry shows that the list is replaced, not appended to: the six own fields and
    // one inherited field give 7 names, not 8.
    names.Add("stale");
    EXPECT_EQ(TRttiUtils::GetFieldNames(TDerivedRecord::StaticClassInfo(), names), 7);
    EXPECT_EQ(names.Lines(), (QStringList{"Name", "Price", "Limit", "Big", "When", "Flag", "FID"}));
    EXPECT_EQ(TRttiUtils::GetFieldNames(TDerivedRecord::StaticClassInfo()),
              QStringLiteral("Name,Price,Limit,Big,When,Flag,FID"));

    // The list still holds the seven names from above, so a class without fields must clear it as
    // well as return 0.
    EXPECT_EQ(TRttiUtils::GetFieldNames(TEmptyRecord::StaticClassInfo(), names), 0);
    EXPECT_TRUE(names.IsEmpty());
    EXPECT_EQ(TRttiUtils::GetFieldNames(TEmptyRecord::StaticClassInfo()), QString());
}

TEST(ZuRttiTest, ValuesAreReadThroughTheTable)
{
    TDerivedRecord r;
    r.Name = QStringLiteral("BAYSW1");
    const TRttiClass& c = r.ClassInfo();
    // The result of FindMember is dereferenced unchecked, so a name passed here must be registered
    // under the given kind. Label therefore needs its kind spelled out below, as no field has that
    // name.
    auto value = [&](const char* name, TRttiMemberKind kind = TRttiMemberKind::Field) {
        return ZuRtti::GetMemberValue(*c.FindMember(kind, QString::fromLatin1(name)), r);
    };
    EXPECT_EQ(value("Name").toString(), QStringLiteral("BAYSW1"));
    EXPECT_EQ(value("Price").toDouble(), 12.5);
    EXPECT_EQ(value("Limit").toFloat(), 1.5f);
    EXPECT_EQ(value("Big").toLongLong(), 1LL << 40);
    EXPECT_EQ(value("When").toDouble(), 45000.5);
    EXPECT_TRUE(value("Flag").toBool());
    EXPECT_EQ(value("Label", TRttiMemberKind::Prop).toString(), QStringLiteral("BAYSW1!"));
    // An inherited private field, read from the derived instance.
    EXPECT_EQ(ZuRtti::GetMemberValue(*c.FindMember(TRttiMemberKind::Field, u"FID"), TBaseRecord(7)).toInt(), 7);
    // Methods and instances of another class give an empty value.
    EXPECT_FALSE(value("Label", TRttiMemberKind::Method).isValid());
    EXPECT_FALSE(ZuRtti::GetMemberValue(*c.FindMember(TRttiMemberKind::Field, u"Name"), TBaseRecord(1)).isValid());
}

TEST(ZuRttiTest, ColumnsFindTheirMembersIgnoringCase)
{
    const TRttiClass& c = TDerivedRecord::StaticClassInfo();
    EXPECT_EQ(c.FindColumn(u"id")->Name, QStringLiteral("FID"));
    // Price is also a property, and the field takes precedence; label falls through to the
    // property because no such field exists.
    EXPECT_EQ(c.FindColumn(u"PRICE")->Kind, TRttiMemberKind::Field);
    EXPECT_EQ(c.FindColumn(u"label")->Kind, TRttiMemberKind::Prop);
    // Methods are not columns, so the name of an inherited method finds nothing.
    EXPECT_EQ(c.FindColumn(u"Refresh"), nullptr);
}

TEST(ZuRttiTest, TypePredicates)
{
    const TRttiClass& c = TDerivedRecord::StaticClassInfo();
    auto type = [&](const char* name) {
        return ZuRtti::GetMemberType(*c.FindMember(TRttiMemberKind::Field, QString::fromLatin1(name)));
    };
    // Each field satisfies at most one predicate. When is stored as a number of days but must not
    // count as numeric, and Name satisfies none of the three.
    struct Row { const char* Field; bool Numeric, DateTime, Boolean; };
    for (const Row& row : {Row{"Price", true, false, false}, Row{"Limit", true, false, false},
                           Row{"Big", true, false, false}, Row{"FID", true, false, false},
                           Row{"When", false, true, false}, Row{"Name", false, false, false},
                           Row{"Flag", false, false, true}}) {
        SCOPED_TRACE(row.Field);
        EXPECT_EQ(ZuRtti::IsNumericType(type(row.Field)), row.Numeric);
        EXPECT_EQ(ZuRtti::IsDateTimeType(type(row.Field)), row.DateTime);
        EXPECT_EQ(ZuRtti::IsBooleanType(type(row.Field)), row.Boolean);
    }
    EXPECT_TRUE(ZuRtti::IsDateTimeType(RttiTypes::Date::Info()));
    EXPECT_TRUE(ZuRtti::IsDateTimeType(RttiTypes::Time::Info()));
    // A date-looking name on a type that is not a float is not a date.
    EXPECT_FALSE(ZuRtti::IsDateTimeType(RttiTypes::Named(TTypeKind::tkRecord, "TDateTime")));
    EXPECT_TRUE(ZuRtti::IsBooleanType(RttiTypes::Named(TTypeKind::tkEnumeration, "boolean")));
    // Two requests with the same kind and name must give equal types, so that types can be
    // compared directly.
    EXPECT_EQ(RttiTypes::Named(TTypeKind::tkRecord, "TDatePeriod"), RttiTypes::Named(TTypeKind::tkRecord, "TDatePeriod"));
    EXPECT_EQ(ZuRtti::GetMemberType(*c.FindMember(TRttiMemberKind::Method, u"Label")), RttiTypes::String::Info());
    // Refresh was registered with a null result type, and that null comes back as its member type.
    EXPECT_EQ(ZuRtti::GetMemberType(*TBaseRecord::StaticClassInfo().FindMember(TRttiMemberKind::Method, u"Refresh")),
              nullptr);
}

TEST(ZuRttiTest, MemberTextIsThePlatformsTextOfTheValue)
{
    TDerivedRecord r;
    // Unlike 1.5, 0.1 has no exact binary form, so the error of single precision becomes visible
    // in the text at 15 significant digits.
    r.Limit = 0.1f;
    const TRttiClass& c = r.ClassInfo();
    auto text = [&](const char16_t* name, TRttiMemberKind kind = TRttiMemberKind::Field) {
        return ZuRtti::GetMemberText(*c.FindMember(kind, name), r);
    };
    EXPECT_EQ(text(u"Name"), QStringLiteral("unit 1"));
    EXPECT_EQ(text(u"Price"), QStringLiteral("12.5"));
    // A single is shown as the double it widens to.
    EXPECT_EQ(text(u"Limit"), QStringLiteral("0.100000001490116"));
    EXPECT_EQ(text(u"Big"), QStringLiteral("1099511627776"));
    EXPECT_EQ(text(u"Flag"), QStringLiteral("True"));
    // The expected text is computed, not written out, so the check does not depend on a particular
    // date format.
    EXPECT_EQ(text(u"When"), DateTimeToStr(45000.5));
    EXPECT_EQ(text(u"Label", TRttiMemberKind::Method), QString());
}

TEST(ZuRttiTest, MemberDoubleConvertsNumbersAndRefusesText)
{
    TDerivedRecord r;
    const TRttiClass& c = r.ClassInfo();
    EXPECT_EQ(ZuRtti::GetMemberDouble(*c.FindMember(TRttiMemberKind::Field, u"Limit"), r), 1.5);
    EXPECT_EQ(ZuRtti::GetMemberDouble(*c.FindMember(TRttiMemberKind::Field, u"FID"), TBaseRecord(3)), 3.0);
    // Text raises a cast error instead of turning into 0, so a caller can tell a wrong member from
    // a real zero.
    EXPECT_THROW(ZuRtti::GetMemberDouble(*c.FindMember(TRttiMemberKind::Field, u"Name"), r), EVariantTypeCastError);
}

// A true result does not promise parseable JSON, since the content between the brackets is not
// examined. The brackets must be the very first and last characters: blanks outside them are not
// trimmed, and a lone opening bracket fails.
TEST(ZuRttiTest, JsonArrayTextIsCheckedByItsBracketsOnly)
{
    EXPECT_FALSE(TRttiUtils::IsValidJSONArrayText(u""));
    EXPECT_TRUE(TRttiUtils::IsValidJSONArrayText(u"[]"));
    EXPECT_TRUE(TRttiUtils::IsValidJSONArrayText(u"[not json]"));
    EXPECT_FALSE(TRttiUtils::IsValidJSONArrayText(u" []"));
    EXPECT_FALSE(TRttiUtils::IsValidJSONArrayText(u"[1] "));
    EXPECT_FALSE(TRttiUtils::IsValidJSONArrayText(u"["));
    EXPECT_FALSE(TRttiUtils::IsValidJSONArrayText(u"{}"));
}

} // namespace
} // namespace qv
