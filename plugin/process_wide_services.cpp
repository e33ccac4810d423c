#include "plugin/process_wide_services.h"
#include "plugin/process_lock.h"
#include "gui/editor/editor_globals.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "hardware/hw_mapper.h"
#include "hardware/platform_controller_ports.h"
#include "core/stream_server.h"
#include "midi/midi_inputs.h"
#include "store/corvane_find_folder.h"
#include "store/vek_preset_manager.h"
#include "store/shared_project_bodies.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
int gUsers = 0;
int gSetUps = 0;
int gTeardowns = 0;
// The controller link's ports; outlives the mapper that uses them.
std::unique_ptr<PlatformControllerMidiPorts> gControllerPorts;

void SetUp()
{
    VekMidiInputs::AddUser();
    gControllerPorts = std::make_unique<PlatformControllerMidiPorts>();
    VekHWMapper::CreateInstance (gControllerPorts.get());
    VekLookAndFeel::CreateInstance();
    VekMixerLookAndFeel::CreateInstance();
    VekDialogLookAndFeel::CreateInstance();
    CorvaneFindFolder::GetInstance()->SetDialogLookAndFeel (VekDialogLookAndFeel::GetInstance());
    CreateGlobalMarker();
    VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
    ImageResourceRegistry::GetInstance();
    StartStreamingService();
    ++gSetUps;
}

void Teardown()
{
    VekMidiInputs::RemoveUser();
    VekHWMapper::DeleteInstance();
    gControllerPorts.reset();
    FreeGlobalMarker();
    VekLookAndFeel::DeleteInstance();
    VekMixerLookAndFeel::DeleteInstance();
    if (auto* folders = CorvaneFindFolder::GetInstanceIfExists())
        folders->SetDialogLookAndFeel (nullptr);
    VekDialogLookAndFeel::DeleteInstance();
    VekPresetManager::DeleteInstance();
    ImageResourceRegistry::DeleteInstance();
    StopStreamingService();
    ReleaseSharedProjectBodies();
    ++gTeardowns;
}
} // namespace

void AcquireProcessWideServices()
{
    const std::lock_guard<std::recursive_mutex> lock (GetProcessLock());
    if (gUsers++ == 0)
        SetUp();
}

void ReleaseProcessWideServices()
{
    const std::lock_guard<std::recursive_mutex> lock (GetProcessLock());
    if (gUsers > 0 && --gUsers == 0)
        Teardown();
}

int GetProcessWideSetUpCount() { const std::lock_guard<std::recursive_mutex> lock (GetProcessLock()); return gSetUps; }
int GetProcessWideTeardownCount() { const std::lock_guard<std::recursive_mutex> lock (GetProcessLock()); return gTeardowns; }
bool ProcessWideServicesExist() { const std::lock_guard<std::recursive_mutex> lock (GetProcessLock()); return gUsers > 0; }

} // namespace CORVANE_ZELKO_NUVO
