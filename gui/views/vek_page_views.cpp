#include "gui/views/vek_page_views.h"

namespace CORVANE_ZELKO_NUVO {

void InstallPageViews (VekViewFactories& ioFactories)
{
    // Each page view adds its factory here as it is built.
    (void) ioFactories;
}

} // namespace CORVANE_ZELKO_NUVO
