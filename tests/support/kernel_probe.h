#pragma once
// Plays the kernel's part for tests of the GUI command layer: drains the
// GUI-to-kernel ring, decodes every message (module records reassembled from
// their parts), and answers a reload (33) as the kernel does: the tracks
// concerned report ready (event 90, through the command layer's
// OnKernelTracksLoaded) and every track reports idle (event 93).
// Single-threaded: the test calls Drain() where the audio thread would run.

#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/audio_kernel_proxy.h"
#include "core/kernel_message.h"

#include <cstring>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

struct ProbedMessage
{
    int type = 0;
    int a1 = 0, a2 = 0, a3 = 0;
    int length = 0;               // bytes from the header on
    std::vector<int32_t> payload; // the words after the header
    std::vector<uint8_t> record;  // 199/200: the reassembled record
    int instance = 0;             // 199/200

    float GetFloat (int inWord) const
    {
        float v = 0.0f;
        if (inWord >= 0 && inWord < static_cast<int> (payload.size()))
            std::memcpy (&v, &payload[static_cast<size_t> (inWord)], sizeof (v));
        return v;
    }
    int GetParameterId() const { return a1 | a2 << 8; } // 140
    int GetSubCode() const { return a1; }              // 83 and 211
    int GetProgram() const { return a1 & 0x7F; }       // 33 and 35
    std::string GetText() const                        // 211/3
    {
        std::string text;
        const auto* bytes = reinterpret_cast<const char*> (payload.data() + 1);
        for (int i = 0; i < length - 8 && bytes[i] != 0; ++i)
            text.push_back (bytes[i]);
        return text;
    }
};

class KernelProbe
{
public:
    KernelProbe (AudioKernelProxy& inProxy, VekUIEventManager* inCommands) : mProxy (inProxy), mCommands (inCommands) {}

    // Answer reloads (default) or leave them pending.
    bool answerReloads = true;
    std::vector<ProbedMessage> messages;

    // Takes every waiting message; returns how many.
    int Drain()
    {
        int count = 0;
        KernelMessage raw;
        int reloadMask = 0;
        while (mProxy.PopFromGui (raw))
        {
            ++count;
            ProbedMessage m;
            m.type = raw.GetType();
            m.a1 = raw.GetArgument (1);
            m.a2 = raw.GetArgument (2);
            m.a3 = raw.GetArgument (3);
            m.length = raw.words[0];
            const int words = std::max (0, std::min ((m.length - 4 + 3) / 4, KernelMessage::kWordCount - 2));
            m.payload.assign (raw.words + 2, raw.words + 2 + words);
            if (m.type == kKernelMessageType_LOAD_MODULE_RECORD || m.type == kKernelMessageType_COPY_MODULE_RECORD)
            {
                const uint32_t info = static_cast<uint32_t> (raw.words[2]);
                const int units = static_cast<int> ((info >> 8) & 0xFF) - 4;
                const bool last = ((info >> 16) & 1) != 0;
                const auto* bytes = reinterpret_cast<const uint8_t*> (raw.words + 3);
                mPartial.insert (mPartial.end(), bytes, bytes + 2 * std::max (0, units));
                if (! last)
                    continue; // parts are folded into one message
                m.instance = static_cast<int> (info & 0xFF);
                m.record = std::move (mPartial);
                mPartial.clear();
            }
            if (m.type == kKernelMessageType_RELOAD_PROGRAM)
            {
                const int prog = m.a1 & 0x7F;
                reloadMask |= prog == 0 ? 0xFFFF : 1 << (prog - 1);
            }
            messages.push_back (std::move (m));
        }
        if (reloadMask != 0 && answerReloads && mCommands != nullptr)
        {
            mCommands->OnKernelTracksLoaded (reloadMask);
            mCommands->OnKernelAllTracksState (0xFFFF);
        }
        return count;
    }

    int Count (int inType) const
    {
        int n = 0;
        for (const auto& m : messages)
            n += m.type == inType ? 1 : 0;
        return n;
    }
    const ProbedMessage* Last (int inType) const
    {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->type == inType)
                return &*it;
        return nullptr;
    }
    // The types in arrival order.
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const auto& m : messages)
            types.push_back (m.type);
        return types;
    }
    void Clear() { messages.clear(); }

private:
    AudioKernelProxy& mProxy;
    VekUIEventManager* mCommands;
    std::vector<uint8_t> mPartial;
};

} // namespace CORVANE_ZELKO_NUVO::test
