#pragma once
// A command layer on a chunk manager, programs and an undo manager of its
// own, with a probe that plays the kernel's side of its ring.

#include "support/kernel_probe.h"

#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/audio_kernel_proxy.h"
#include "store/program_section.h"
#include "store/vek_preset_chunk_manager.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace CORVANE_ZELKO_NUVO::test {

struct CommandLayerRig
{
    // inMore adds collaborators a test needs beyond these.
    explicit CommandLayerRig (int inRingSlots = 1024,
                              const std::function<void (VekUIEventManager::Collaborators&)>& inMore = {})
        : proxy (64, inRingSlots, 64, 64)
    {
        VekUIEventManager::Collaborators c;
        c.proxy = &proxy;
        c.chunkManager = &chunks;
        c.programs = &programs;
        c.undoManager = &undo;
        if (inMore)
            inMore (c);
        commands = std::make_unique<VekUIEventManager> (c);
        probe = std::make_unique<KernelProbe> (proxy, commands.get());
    }

    AudioKernelProxy proxy;
    VekPresetChunkManager chunks { nullptr };
    VekProgramSection programs;
    juce::UndoManager undo { 100, 10 };
    std::unique_ptr<VekUIEventManager> commands;
    std::unique_ptr<KernelProbe> probe;
};

} // namespace CORVANE_ZELKO_NUVO::test
