// The VST3 factory entry. The GUI library's VST3 wrapper runs a message
// thread of its own (while no host run loop serves the plug-in) that looks
// for work every millisecond while nothing happens; once the factory exists,
// the message thread's idle wait (message_thread_idle_wait.h) lets it sleep
// until an event comes, as in the VST 2.4 and LV2 builds. A stop of that
// thread (a host run loop taking over, the module's exit) ends the wait at
// once. The wrapper's own entry is renamed at build time and not exported.

#include "plugin/message_thread_idle_wait.h"

namespace Steinberg {
class IPluginFactory;
} // namespace Steinberg

extern "C" Steinberg::IPluginFactory* JuceGetPluginFactory();

extern "C" __attribute__ ((visibility ("default"))) Steinberg::IPluginFactory* GetPluginFactory()
{
    Steinberg::IPluginFactory* const factory = JuceGetPluginFactory();
    CORVANE_ZELKO_NUVO::MessageThreadIdleWait::ArmIfIdle();
    return factory;
}
