#pragma once
// The song chain's bar edits as plain functions on the store: what the
// song page's delete, insert and paste do, and their undo does backwards.
// Places stay inside bars 0-63 whatever the position and the count, and no
// edit writes outside the chain.
//
// Thread contract: message thread (the song page and its undo steps), with
// the audio thread reading; every write is one byte store, so a block sees
// each bar either before or after the edit.

#include "patterns/pattern_store.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

// inCount bars from inPosition taken out: the later bars close up, the
// freed tail reads as reset slots, and the length shrinks by inCount (not
// below 0).
void DeleteSongBars (PatternStore& ioStore, int inPosition, int inCount) noexcept;

// inValues put in at inPosition (refused below 0): the later bars move up,
// what is pushed past bar 63 is lost, and the length grows by inCount up to
// 64.
bool InsertSongBars (PatternStore& ioStore, int inPosition, const int32_t* inValues, int inCount) noexcept;

// The bars from inPosition on exchanged with ioValues, cut at bar 63
// (refused below 0): a second call with the same values swaps them back.
// The length is left as it is.
bool SwapSongBars (PatternStore& ioStore, int inPosition, int32_t* ioValues, int inCount) noexcept;

} // namespace CORVANE_ZELKO_NUVO
