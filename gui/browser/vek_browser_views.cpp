#include "gui/browser/vek_browser_views.h"

#include "gui/browser/vek_library_view.h"
#include "gui/editor/vek_main_window_body.h"

namespace CORVANE_ZELKO_NUVO {

void InstallBrowserViews (VekViewFactories& ioFactories)
{
    // The library page adds its factory here as it is built.
    ioFactories[VekPageKind::kLibrary] = [] (const VekPanelContext& inContext) -> std::unique_ptr<VekPageView> { return std::make_unique<VekLibraryAllView> (inContext.gui, inContext.filterManager, inContext.patternStore, inContext.commands); };
}

} // namespace CORVANE_ZELKO_NUVO
