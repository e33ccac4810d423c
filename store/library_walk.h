#pragma once
// A walk of the library tree that a damaged or unusual folder cannot stall:
// only regular files are handed on (a FIFO, socket or device would block the
// first open for ever), every folder is entered once however many links
// lead to it (a link loop ends at its first repeat), and the walk stops at a
// fixed depth. Each folder's entries come in name order, so two scans of the
// same tree see the same files in the same order.
//
// Thread contract: any thread but the audio thread (file system calls); no
// shared state.

#include <juce_core/juce_core.h>

#include <functional>

namespace CORVANE_ZELKO_NUVO {

// True when inFile names a regular file (after links). Stats only: never
// opens, so it cannot block on a FIFO.
bool IsRegularFile (const juce::File& inFile);

// Calls inVisit for every regular file below inRoot (hidden files included).
void ForEachRegularFileBelow (const juce::File& inRoot, const std::function<void (const juce::File&)>& inVisit);

} // namespace CORVANE_ZELKO_NUVO
