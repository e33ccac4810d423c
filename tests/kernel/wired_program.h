#pragma once
// Voice programs of the kernel tests and benchmarks, loaded the way the GUI
// loads them (see kernel/voice_program_builder.h).

#include "core/module_type_registry.h"
#include "kernel/voice_program_builder.h"

namespace CORVANE_ZELKO_NUVO::test {

using CORVANE_ZELKO_NUVO::WiredModule;
using CORVANE_ZELKO_NUVO::WiredConnection;
using CORVANE_ZELKO_NUVO::WiredProgram;

// Keyboard gate -> envelope -> Vca level, oscillator -> Vca audio.
inline WiredProgram SimpleVoiceProgram()
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, osc { kModuleTypeId_OSCILLATOR, 0 },
        env { kModuleTypeId_ENVELOPE, 0 }, vca { kModuleTypeId_VCA, 0 };
    return { { kb, osc, env, vca }, { { kb, 0, env, 0 }, { env, 0, vca, 1 }, { osc, 0, vca, 0 } } };
}

// Three oscillators, three envelopes and two amplifiers (a third
// oscillator-envelope pair runs without reaching an amplifier).
inline WiredProgram HeavyVoiceProgram()
{
    WiredProgram program;
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 };
    program.mModules.push_back (kb);
    for (int i = 0; i < 3; ++i)
    {
        program.mModules.push_back ({ kModuleTypeId_OSCILLATOR, i });
        program.mModules.push_back ({ kModuleTypeId_ENVELOPE, i });
        program.mConnections.push_back ({ kb, 0, { kModuleTypeId_ENVELOPE, i }, 0 });
    }
    for (int i = 0; i < 2; ++i)
    {
        program.mModules.push_back ({ kModuleTypeId_VCA, i });
        program.mConnections.push_back ({ { kModuleTypeId_ENVELOPE, i }, 0, { kModuleTypeId_VCA, i }, 1 });
        program.mConnections.push_back ({ { kModuleTypeId_OSCILLATOR, i }, 0, { kModuleTypeId_VCA, i }, 0 });
    }
    return program;
}

// Two oscillator-filter-amplifier lines with their envelopes, the first
// filter's cutoff swept by an LFO.
inline WiredProgram HeavyFilterProgram()
{
    WiredProgram program;
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, lfo { kModuleTypeId_LFO, 0 };
    program.mModules = { kb, lfo };
    for (int i = 0; i < 2; ++i)
    {
        const WiredModule osc { kModuleTypeId_OSCILLATOR, i }, filter { kModuleTypeId_FILTER, i },
            env { kModuleTypeId_ENVELOPE, i }, vca { kModuleTypeId_VCA, i };
        program.mModules.insert (program.mModules.end(), { osc, filter, env, vca });
        program.mConnections.push_back ({ kb, 0, env, 0 });
        program.mConnections.push_back ({ osc, 0, filter, 0 });
        program.mConnections.push_back ({ filter, 0, vca, 0 });
        program.mConnections.push_back ({ env, 0, vca, 1 });
    }
    program.mConnections.push_back ({ lfo, 0, { kModuleTypeId_FILTER, 0 }, 1 });
    return program;
}

// Three oscillators, three envelopes and two amplifiers (a third
// oscillator-envelope pair runs without reaching an amplifier).
inline bool LoadVoiceProgram (PluginSoftwareKernel& ioKernel, int inProg, const std::function<void (int)>& inRender,
                              const WiredProgram& inProgram = SimpleVoiceProgram())
{
    return CORVANE_ZELKO_NUVO::LoadVoiceProgram (ioKernel, inProg, inRender, inProgram);
}

} // namespace CORVANE_ZELKO_NUVO::test
