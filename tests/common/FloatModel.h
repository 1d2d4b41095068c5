#pragma once
// What a CSV cell's number is by the plain rule, for the tests and fuzz targets that
// check the parser's fast readers: blanks around it and one leading "+" dropped, then
// from_chars over all of it, which must begin with a digit or point after a "-".

#include <charconv>
#include <string_view>

namespace qv::test {

inline bool FromCharsModel(std::string_view text, double& value)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    const std::size_t first = text.starts_with('-') ? 1 : 0;
    if (text.size() <= first || !((text[first] >= '0' && text[first] <= '9') || text[first] == '.'))
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace qv::test
