/*
 * Adds one table entry: the window's opener and a factory that makes new form data, ignoring its
 * data sources.
 */
#include "TimeseriesViews.h"

#include "TimeseriesDisplay.h"

namespace qv {

void RegisterTimeseriesViews(TFormClasses& classes)
{
    classes.Register(TFormType::ftTimeSeries, FormOpenerOf<TTimeseriesDisplayForm>(),
                     [](const TFormDataSources&) -> std::unique_ptr<TFormData> {
                         return std::make_unique<TTimeseriesFormData>(0);
                     });
}

} // namespace qv
