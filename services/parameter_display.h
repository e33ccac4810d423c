#pragma once
// Names and display texts of parameters for the host and the GUI: the
// juce::String side of ParameterDisplay (kernel/parameter_display.h holds the
// class, its engine targets and its display table).
//
// Thread contract: GetParameterName, GetParameterText,
// GetParameterTextForValue and FormatValue run on the message thread or the
// host's threads, never on the audio thread. Asking for a text never changes
// a live record or the display table.
//
// Host callbacks:
// - name of host parameter i (0-768): GetParameterName (i);
// - text of its current value: GetParameterText (i) (the stored display
//   entry, with the per-id texts);
// - text of any value v: GetParameterTextForValue (i, v) (empty when the
//   value's display is not decided by a module record).

#include "kernel/parameter_display.h"

#include <juce_core/juce_core.h>
