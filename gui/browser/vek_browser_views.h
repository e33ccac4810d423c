#pragma once
// The browsing views: the library page, the browser window and its tabs,
// the waveform view and the cover flow. InstallBrowserViews puts the
// library page's factory where the editor's body looks for it.
//
// Thread contract: message thread only.

#include "gui/editor/vek_view_factories.h"

namespace CORVANE_ZELKO_NUVO {

void InstallBrowserViews (VekViewFactories& ioFactories);

} // namespace CORVANE_ZELKO_NUVO
