#pragma once
// The main window as the windows of the framework hold it. It offers nothing yet; the
// shell's main window implements it and widens it as the views come to need it.

namespace qv {

class IPriceBarForm
{
public:
    virtual ~IPriceBarForm() = default;
};

} // namespace qv
