// XML from disk: the guarded reader, then the settings-file and MIDI-learn
// readers on the same text written to a file (the first byte picks which).
#include "midi/corvane_midi_manager.h"
#include "platform/xml/guarded_xml.h"
#include "store/settings_file.h"
#include "scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

using namespace CORVANE_ZELKO_NUVO;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    if (inSize < 1)
        return 0;
    const char* text = reinterpret_cast<const char*> (inData + 1);
    const std::size_t size = inSize - 1;
    ParseXmlText (text, size);
    if (inData[0] % 4 == 0)
        return 0;

    const juce::File& folder = FuzzScratchFolder ("vek-fuzz-xml");
    const juce::File file = folder.getChildFile (inData[0] % 2 ? "midi.prefs" : "last_controller.prefs");
    {
        // Written in place: the GUI library's replace goes through a temporary file and a sync.
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (text, static_cast<std::streamsize> (size));
    }
    if (inData[0] % 2)
    {
        static CorvaneMidiManager* manager = new CorvaneMidiManager();
        manager->LoadMapping (file);
    }
    else if (auto properties = OpenSettingsPropertiesFile (file))
        properties->getIntValue ("last_controller", 0);
    file.getSiblingFile (file.getFileName() + ".damaged").deleteFile();
    return 0;
}
