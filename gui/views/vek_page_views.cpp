#include "gui/views/vek_page_views.h"
#include "gui/views/vek_sequencer_page.h"

namespace CORVANE_ZELKO_NUVO {

void InstallPageViews (VekViewFactories& ioFactories)
{
    // Each page view adds its factory here as it is built.
    (void) ioFactories;
    ioFactories[VekPageKind::kSequencer] = [] (const VekPanelContext& inContext) { return std::make_unique<VekSequencerView> (inContext); };
}

} // namespace CORVANE_ZELKO_NUVO
