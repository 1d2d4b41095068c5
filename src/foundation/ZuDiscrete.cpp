/*
 * A linear scan from the front, so with duplicate names the lowest index wins.
 */
#include "ZuDiscrete.h"

#include "ZuStrUtils.h"

namespace qv {

int TArrayUtils::IndexOf(std::span<const QString> arr, QStringView item)
{
    for (std::size_t i = 0; i < arr.size(); ++i)
        if (ZuStrUtils::CompareTextSign(arr[i], item) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace qv
