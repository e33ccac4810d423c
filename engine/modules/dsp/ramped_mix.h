#pragma once

// Five-input mixer whose gains glide linearly across one 32-frame block.
//
// Thread contract: pure function on caller-owned buffers; any thread, the
// audio thread included. No allocation.

namespace CORVANE_ZELKO_NUVO
{

constexpr int kRampedMixInputCount = 5;

// out[i] = sum over j of in[j][i] * (old[j] + i * (new[j] - old[j]) / 32)
// for the 32 frames of a block: frame 0 uses the old gains, frame 31 is 31/32
// of the way to the new ones. The caller keeps the new gains as the next
// block's old ones. Every input must be a valid 32-frame buffer, and the
// output none of them.
void MixFiveInputsRamped(float* outBuffer, const float* const* inInputs, const float* inOldGains,
                         const float* inNewGains);

} // namespace CORVANE_ZELKO_NUVO
