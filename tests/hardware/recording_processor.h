/*
 * Stands in for the engine so that tests can see what the hardware code asked of it. Each override
 * takes the one mutex and then either appends to a list or answers from a map. Posted commands
 * wait in their own queue and leave the parameter map untouched until Drain runs, while
 * SetParameterFromSource writes the map at once. Tests prepare the answers through Set and the
 * public names map, then read the lists.
 */
#pragma once
// A processor that records the controller commands, lights, display texts
// and kernel events the hardware services give it. Commands are applied to
// its parameters when the test drains them, as its audio thread would.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/controller_command.h"
#include "kernel/audio_processor_interface.h"

namespace CORVANE_ZELKO_NUVO::test {

class RecordingProcessor : public AudioProcessorInterface
{
public:
    bool SetParameterFromSource (int inId, float inValue, const ParameterSourceFlags&) override
    {
        std::lock_guard<std::mutex> guard (lock);
        parameters[inId] = inValue;
        changes.emplace_back (inId, inValue);
        return true;
    }
    bool HandleControllerEvent (int inId, int inStatus, int inNote, int inVelocity, int, int, int) override
    {
        std::lock_guard<std::mutex> guard (lock);
        events.push_back ({ inId, inStatus, inNote, inVelocity });
        return true;
    }
    float GetParameter (int inId) override
    {
        std::lock_guard<std::mutex> guard (lock);
        auto found = parameters.find (inId);
        return found != parameters.end() ? found->second : 0.0f;
    }
    // Leaves no entry in changes, so a test can prepare state without it looking like a change
    // made by the code under test.
    void Set (int inId, float inValue)
    {
        std::lock_guard<std::mutex> guard (lock);
        parameters[inId] = inValue;
    }

    bool PostControllerCommand (int inKind, int inId, int inValue, int inFlags) override
    {
        std::lock_guard<std::mutex> guard (lock);
        commands.push_back ({ inKind, inId, inValue, inFlags });
        return true;
    }
    // Applies kinds 0, 1 and 4 as the kernel block does; returns them all.
    std::vector<ControllerCommand> Drain()
    {
        std::lock_guard<std::mutex> guard (lock);
        std::vector<ControllerCommand> taken;
        // The swap empties the queue under the lock, so a command is returned and applied by one
        // Drain only. Peek copies and leaves it queued.
        taken.swap (commands);
        for (const auto& c : taken)
        {
            if (c.kind == 0) parameters[c.id] = c.GetValueAsFloat();
            if (c.kind == 1) parameters[c.id] = (float) c.value;
            // Adds to the current value and clamps to 0..1: 0.9 plus 0.2 ends at 1.0. An id not
            // yet in the map starts from 0.
            if (c.kind == 4) parameters[c.id] = std::min (1.0f, std::max (0.0f, parameters[c.id] + c.GetValueAsFloat()));
        }
        return taken;
    }
    std::vector<ControllerCommand> Peek()
    {
        std::lock_guard<std::mutex> guard (lock);
        return commands;
    }

    void SendControllerDisplay (const char* inText, int inLength, bool, bool, bool, bool, int, int) override
    {
        std::lock_guard<std::mutex> guard (lock);
        // Takes exactly inLength bytes, so the text needs no terminator but must have that many
        // readable bytes.
        displays.emplace_back (inText, (size_t) inLength);
    }
    void SetControllerItemLight (int inItem, int inState, bool, bool) override
    {
        std::lock_guard<std::mutex> guard (lock);
        lights.emplace_back (inItem, inState);
    }
    bool StageControllerEvent (int inSubCode, const int* inWords, int inCount) override
    {
        std::lock_guard<std::mutex> guard (lock);
        stagedEvents.push_back ({ inSubCode, std::vector<int> (inWords, inWords + inCount) });
        return true;
    }
    void ShowControllerRestingText() override
    {
        std::lock_guard<std::mutex> guard (lock);
        restingShown++;
    }
    int GetControllerRestingText (char* outText, int inCapacity) override
    {
        const char* text = "My Project\nKit: Urban";
        std::snprintf (outText, (size_t) inCapacity, "%s", text);
        // Counts what fitted, not the full text: a capacity of 11 gives "My Project" and returns
        // 10. The capacity must be at least 1.
        return (int) std::strlen (outText);
    }
    bool GetControllerParameterDisplay (int inId, char* outName, char* outText, int inCapacity) override
    {
        std::lock_guard<std::mutex> guard (lock);
        auto found = names.find (inId);
        // An id without an entry returns false and leaves both buffers unwritten.
        if (found == names.end())
            return false;
        std::snprintf (outName, (size_t) inCapacity, "%s", found->second.first.c_str());
        std::snprintf (outText, (size_t) inCapacity, "%s", found->second.second.c_str());
        return true;
    }
    int GetCurrentPatternLength() override { return 16; }

    struct Event { int id, status, note, velocity; };
    struct Staged { int subCode; std::vector<int> words; };
    // Not recursive, so Drain works on parameters directly; calling Set or GetParameter while
    // holding it would deadlock.
    std::mutex lock;
    std::map<int, float> parameters;
    std::vector<std::pair<int, float>> changes;
    std::vector<Event> events;
    std::vector<ControllerCommand> commands;
    std::vector<std::string> displays;
    std::vector<std::pair<int, int>> lights;
    std::vector<Staged> stagedEvents;
    std::map<int, std::pair<std::string, std::string>> names;
    int restingShown = 0;
};

} // namespace CORVANE_ZELKO_NUVO::test
