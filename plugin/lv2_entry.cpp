// The LV2 entry points. The GUI library's LV2 wrapper runs a message thread
// of its own that looks for work every millisecond while nothing happens;
// the message thread's idle wait (message_thread_idle_wait.h) lets it sleep
// until an event comes, as in the VST 2.4 build. The calls that stop that
// thread (the last instance's cleanup; a UI's creation and end, which hand
// the event loop to the host's thread) let the wait go first and take it up
// again after. Everything else is the wrapper's own: its entries are renamed
// at build time and not exported.

#include "plugin/library_hold.h"
#include "plugin/message_thread_idle_wait.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

extern "C" const LV2_Descriptor* JuceLv2Descriptor (uint32_t inIndex);
extern "C" const LV2UI_Descriptor* JuceLv2UiDescriptor (uint32_t inIndex);

namespace {

using namespace CORVANE_ZELKO_NUVO;

const LV2_Descriptor* gWrapper = nullptr;     // set once, before any call through ours
const LV2UI_Descriptor* gWrapperUi = nullptr; // likewise

LV2_Handle Instantiate (const LV2_Descriptor*, double inRate, const char* inBundle, const LV2_Feature* const* inFeatures)
{
    HoldLibraryUntilUnload();
    MessageThreadIdleWait::Release();
    LV2_Handle handle = gWrapper->instantiate (gWrapper, inRate, inBundle, inFeatures);
    MessageThreadIdleWait::Arm();
    return handle;
}

void Cleanup (LV2_Handle inInstance)
{
    MessageThreadIdleWait::Release();
    gWrapper->cleanup (inInstance);
    MessageThreadIdleWait::Arm();
}

LV2UI_Handle InstantiateUi (const LV2UI_Descriptor*, const char* inUri, const char* inBundle,
                            LV2UI_Write_Function inWrite, LV2UI_Controller inController, LV2UI_Widget* outWidget,
                            const LV2_Feature* const* inFeatures)
{
    MessageThreadIdleWait::Release();
    LV2UI_Handle handle = gWrapperUi->instantiate (gWrapperUi, inUri, inBundle, inWrite, inController, outWidget, inFeatures);
    MessageThreadIdleWait::Arm();
    return handle;
}

void CleanupUi (LV2UI_Handle inUi)
{
    MessageThreadIdleWait::Release();
    gWrapperUi->cleanup (inUi);
    MessageThreadIdleWait::Arm();
}

} // namespace

extern "C" __attribute__ ((visibility ("default"))) const LV2_Descriptor* lv2_descriptor (uint32_t inIndex)
{
    static const LV2_Descriptor* const ours = [] () -> const LV2_Descriptor* {
        gWrapper = JuceLv2Descriptor (0);
        if (gWrapper == nullptr)
            return nullptr;
        static LV2_Descriptor descriptor = *gWrapper;
        descriptor.instantiate = &Instantiate;
        descriptor.cleanup = &Cleanup;
        return &descriptor;
    }();
    return inIndex == 0 ? ours : nullptr;
}

extern "C" __attribute__ ((visibility ("default"))) const LV2UI_Descriptor* lv2ui_descriptor (uint32_t inIndex)
{
    static const LV2UI_Descriptor* const ours = [] () -> const LV2UI_Descriptor* {
        gWrapperUi = JuceLv2UiDescriptor (0);
        if (gWrapperUi == nullptr)
            return nullptr;
        static LV2UI_Descriptor descriptor = *gWrapperUi;
        descriptor.instantiate = &InstantiateUi;
        descriptor.cleanup = &CleanupUi;
        return &descriptor;
    }();
    return inIndex == 0 ? ours : nullptr;
}
