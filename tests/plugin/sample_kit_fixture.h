#pragma once
// A sample kit for the processor tests: seeded one-shots written as WAV files
// by the test itself, voice programs whose sound source is the sample
// oscillator (memory samples through the sample loader) or the sample player
// (disk streams through the zone lookup), and the instrument records that
// name the streamed samples.

#include "plugin_test_support.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "engine/program/sample_slot_bank.h"
#include "core/audio_file_fixture.h"
#include "engine/program/program_base.h"
#include "kernel/vek_software_kernel.h"
#include "kernel/wired_program.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

// A decaying noise burst from a seeded generator (the same seed, the same file).
inline std::vector<float> SeededOneShot (uint32_t inSeed, int inFrames, float inAmplitude)
{
    std::vector<float> frames (static_cast<size_t> (inFrames));
    uint32_t x = inSeed;
    for (int i = 0; i < inFrames; ++i)
    {
        x = x * 1664525u + 1013904223u;
        const float noise = static_cast<float> (x >> 8) / 8388608.0f - 1.0f;
        frames[static_cast<size_t> (i)] = inAmplitude * noise * std::exp (-4.0f * static_cast<float> (i) / inFrames);
    }
    return frames;
}

// Writes a mono 32-bit float WAV (exact values) into the temp folder.
inline std::string WriteOneShot (const std::string& inName, const std::vector<float>& inFrames, uint32_t inRate = 44100)
{
    const std::string path = (std::filesystem::temp_directory_path()
                              / ("vek-kit-" + std::to_string (getpid()) + "-" + inName + ".wav")).string();
    WavSpec spec;
    spec.tag = 3;
    spec.bytes = 4;
    spec.rate = inRate;
    WriteBytes (path, MakeWav (spec, inFrames));
    return path;
}

// A one-shot pad: the sample source straight into the amplifier (no
// envelope: the hit plays to the sample's end whatever the note length).
inline WiredProgram SampleVoiceProgram (int inSourceType)
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, source { inSourceType, 0 }, vca { kModuleTypeId_VCA, 0 };
    return { { kb, source, vca }, { { source, 0, vca, 0 } } };
}

// A second note of a pad starts another voice instead of restarting the first
// (each note-off then releases one of them).
inline void LetHitsOverlap (Program* ioProgram)
{
    ioProgram->SetModeWord ((ioProgram->GetModeWord() & ~7u) | kVoiceMode_POLY);
}

// The sample instrument of a program, written as the GUI's instrument
// records are: Sample records (id, root key, fixed pitch, gain), zones and
// the entries of zone group 0.
struct InstrumentWriter
{
    Program* program;

    uint8_t* Body (int inBlock) { return program->GetModuleRecord (inBlock) + 24; }

    void SetSample (int inIndex, int inStreamId, float inGain = 1.0f)
    {
        uint8_t* body = Body (kFirstSampleBlock + inIndex);
        const uint16_t id = static_cast<uint16_t> (inStreamId);
        const float root = 0.0f;
        std::memcpy (body, &id, 2);
        std::memcpy (body + 4, &root, 4);
        body[8] = 1;   // fixed pitch: the root key is a transpose
        std::memcpy (body + 40, &inGain, 4);
    }

    // Zone inZone answers velocities lo..hi with the listed samples.
    void SetZone (int inZone, int inLowVelocity, int inHighVelocity, int inMode, const std::vector<int16_t>& inLayers)
    {
        uint8_t* zone = Body (kFirstSampleZoneBlock + inZone);
        zone[0] = 0;
        zone[1] = 127;
        zone[2] = static_cast<uint8_t> (inLowVelocity);
        zone[3] = static_cast<uint8_t> (inHighVelocity);
        zone[4] = static_cast<uint8_t> (inMode);
        std::memset (zone + 44, 0xFF, 72);
        for (size_t i = 0; i < inLayers.size(); ++i)
            std::memcpy (zone + 44 + 2 * i, &inLayers[i], 2);
        const int32_t last = -1;
        std::memcpy (program->GetModuleRecord (kFirstSampleZoneBlock + inZone) + 140, &last, 4);
    }

    // Group 0 holds zones 0 .. inZones - 1.
    void SetGroupZones (int inZones)
    {
        uint8_t* group = Body (kFirstSampleZoneGroupBlock);
        for (int slot = 0; slot < 64; ++slot)
        {
            const int16_t entry = static_cast<int16_t> (slot < inZones ? slot : -1);
            std::memcpy (group + 40 + 2 * slot, &entry, 2);
        }
    }
};

struct SampleKit
{
    ProcessorPtr processor { VekAudioProcessor::Create() };
    juce::AudioBuffer<float> buffer { 34, 512 };

    bool Prepare (double inRate = 44100.0)
    {
        if (processor == nullptr)
            return false;
        processor->prepareToPlay (inRate, 32);
        Render (32 * 30);
        return true;
    }

    // Host blocks of inBlockSize; events at absolute frames from the first
    // frame rendered here; channels 0 and 1 appended to outFrames.
    void Render (int inFrames, int inBlockSize = 32, const std::vector<std::pair<int, juce::MidiMessage>>& inEvents = {},
                 std::vector<std::vector<float>>* outFrames = nullptr)
    {
        for (int done = 0; done < inFrames;)
        {
            const int n = std::min (inBlockSize, inFrames - done);
            juce::MidiBuffer midi;
            for (const auto& event : inEvents)
                if (event.first >= done && event.first < done + n)
                    midi.addEvent (event.second, event.first - done);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 34, n);
            processor->processBlock (block, midi);
            if (outFrames != nullptr)
                for (size_t c = 0; c < outFrames->size(); ++c)
                    (*outFrames)[c].insert ((*outFrames)[c].end(), block.getReadPointer (static_cast<int> (c)),
                                            block.getReadPointer (static_cast<int> (c)) + n);
            done += n;
        }
    }

    bool Load (int inTrack, int inSourceType)
    {
        if (! CORVANE_ZELKO_NUVO::LoadVoiceProgram (*processor->GetKernel(), inTrack + 1, [this] (int inBlocks) { Render (32 * inBlocks); },
                                SampleVoiceProgram (inSourceType)))
            return false;
        LetHitsOverlap (processor->GetKernel()->GetProgram (inTrack));
        // The default oscillator record's pitch word is 0 (two octaves down): play at pitch.
        if (inSourceType == kModuleTypeId_SAMPLE_OSCILLATOR)
            SetRecordInt (processor->GetKernel()->GetProgram (inTrack)->GetModuleRecord (41), 7, 0);
        processor->GetUIEventManager()->SetParameter (39 + inTrack, 90.0f / 114.0f, true);   // strip at 0 dB
        Render (32 * 4);
        return true;
    }

    // Renders until the loader has published the position's sample.
    bool WaitForSample (int inInstrument, int inServer, int inRow, int inColumn)
    {
        SampleSlotBank* bank = processor->GetKernel()->GetSampleBank();
        for (int i = 0; i < 400; ++i)
        {
            if (bank->GetLoader()->GetSample (SampleSlotIndex (inInstrument, inServer, inRow, inColumn)) != nullptr)
                return true;
            Render (32);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }
};

inline juce::MidiMessage Hit (int inTrack, int inVelocity = 100)
{
    return juce::MidiMessage::noteOn (1, 60 + inTrack, static_cast<juce::uint8> (inVelocity));
}

} // namespace CORVANE_ZELKO_NUVO::test
