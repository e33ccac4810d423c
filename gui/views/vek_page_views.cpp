#include "gui/views/vek_page_views.h"

#include "gui/views/vek_studio_page.h"

namespace CORVANE_ZELKO_NUVO {

void InstallPageViews (VekViewFactories& ioFactories)
{
    // Each page view adds its factory here as it is built.
    ioFactories[VekPageKind::kStudio] = [] (const VekPanelContext& inContext) -> std::unique_ptr<VekPageView> { return std::make_unique<VekStudioView> (inContext); };
}

} // namespace CORVANE_ZELKO_NUVO
