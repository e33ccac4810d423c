/*
 * Fills the table that maps each page kind to a function building its view, so that a page is
 * created when its factory is called and not at installation.
 */
#include "gui/views/vek_page_views.h"
#include "gui/views/vek_sequencer_page.h"

#include "gui/views/vek_preferences_panel.h"
#include "gui/views/vek_song_view.h"

#include "gui/views/vek_mixer_view.h"

#include "gui/views/vek_studio_page.h"

namespace CORVANE_ZELKO_NUVO {

void InstallPageViews (VekViewFactories& ioFactories)
{
    // Each page view adds its factory here as it is built.
    ioFactories[VekPageKind::kSong] = [] (const VekPanelContext& inContext) { return std::make_unique<VekSongView> (inContext); };
    ioFactories[VekPageKind::kPreferences] = [] (const VekPanelContext& inContext) { return std::make_unique<VekPreferencesPanel> (inContext); };
    ioFactories[VekPageKind::kSequencer] = [] (const VekPanelContext& inContext) { return std::make_unique<VekSequencerView> (inContext); };
    // Create matches the factory signature itself and unpacks the context into the three arguments
    // the mixer's constructor takes; the other views receive the context whole.
    ioFactories[VekPageKind::kMixer] = &VekMixerView::Create;
    ioFactories[VekPageKind::kStudio] = [] (const VekPanelContext& inContext) -> std::unique_ptr<VekPageView> { return std::make_unique<VekStudioView> (inContext); };
}

} // namespace CORVANE_ZELKO_NUVO
