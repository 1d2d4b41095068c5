#pragma once
// Lookup of a text among a fixed set of names, such as the names of an enumeration
// in the market's files.

#include "ZuExceptions.h"

#include <QString>
#include <span>

namespace qv {

// A text names nothing in the set it was looked up in.
class EItemDoesNotExist : public EUnexpectedException
{
public:
    using EUnexpectedException::EUnexpectedException;
};

class TArrayUtils
{
public:
    TArrayUtils() = delete;

    // Index of the first element equal to item with ASCII letters compared without
    // case; -1 when there is none.
    static int IndexOf(std::span<const QString> arr, QStringView item);
};

// Lookups of enumeration values by name, for name tables kept in ordinal order.
class TEnumeration
{
public:
    TEnumeration() = delete;

    template <class E>
    static bool TryFromName(std::span<const QString> names, QStringView item, E& value)
    {
        const int i = TArrayUtils::IndexOf(names, item);
        if (i < 0)
            return false;
        value = static_cast<E>(i);
        return true;
    }

    // The name of value; empty for a value outside the table.
    template <class E>
    static QString NameOf(std::span<const QString> names, E value)
    {
        const auto i = static_cast<std::size_t>(value);
        return i < names.size() ? names[i] : QString();
    }

    // Raises EItemDoesNotExist with messagePrefix followed by the text looked up.
    template <class E>
    static E FromName(std::span<const QString> names, QStringView item, const QString& messagePrefix)
    {
        E value{};
        if (!TryFromName(names, item, value))
            throw EItemDoesNotExist(messagePrefix + item.toString());
        return value;
    }
};

} // namespace qv
