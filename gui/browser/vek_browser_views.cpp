#include "gui/browser/vek_browser_views.h"

namespace CORVANE_ZELKO_NUVO {

void InstallBrowserViews (VekViewFactories& ioFactories)
{
    // The library page adds its factory here as it is built.
    (void) ioFactories;
}

} // namespace CORVANE_ZELKO_NUVO
