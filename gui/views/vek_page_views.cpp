#include "gui/views/vek_page_views.h"

#include "gui/views/vek_mixer_view.h"

namespace CORVANE_ZELKO_NUVO {

void InstallPageViews (VekViewFactories& ioFactories)
{
    // Each page view adds its factory here as it is built.
    ioFactories[VekPageKind::kMixer] = &VekMixerView::Create;
}

} // namespace CORVANE_ZELKO_NUVO
