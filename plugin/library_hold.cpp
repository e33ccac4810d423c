#include "plugin/library_hold.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

namespace CORVANE_ZELKO_NUVO {

void HoldLibraryUntilUnload()
{
#if JUCE_LINUX || JUCE_BSD
    // Made once, under the static's own guard; released after every
    // instance's hold (static destruction runs in reverse).
    struct Hold
    {
        juce::ScopedJuceInitialiser_GUI library;
        juce::SharedResourcePointer<juce::MessageThread> messageThread;
    };
    static Hold hold;
    (void) hold;
#endif
}

} // namespace CORVANE_ZELKO_NUVO
