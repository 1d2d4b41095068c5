#include "LiveViews.h"

namespace qv {

void RegisterLiveViews(TFormClasses& /*classes*/)
{
    // Each live window adds its row here as it lands.
}

} // namespace qv
