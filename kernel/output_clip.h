#pragma once

// The output stage's hard clip of one 32-frame block, apart from the kernel
// so that it can be held against a plain loop. Any thread.

namespace CORVANE_ZELKO_NUVO
{

// Every sample limited to -1..1 (NaN to 0); the level envelope stepped frame
// by frame toward the meter level of the louder channel (up by 5% of the
// distance, down by 0.5%), and ioClipped set when it goes above 0 dB. True
// when the block was silent and left the envelope as it was.
bool HardClipBlock (float* ioLeft, float* ioRight, float& ioEnvelope, bool& ioClipped);

} // namespace CORVANE_ZELKO_NUVO
