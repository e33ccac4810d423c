#pragma once
// The editor's page views: the studio page and its kit, the mixer, the
// sequencer, the song and the preferences. InstallPageViews puts their
// factories where the editor's body looks for them.
//
// Thread contract: message thread only.

#include "gui/editor/vek_view_factories.h"

namespace CORVANE_ZELKO_NUVO {

void InstallPageViews (VekViewFactories& ioFactories);

} // namespace CORVANE_ZELKO_NUVO
