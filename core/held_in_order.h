#pragma once

// Ids held back while a block had no room for them, told oldest first at a
// later block: each is told until one finds no room again, and the rest keep
// their order. Any one thread, the one that holds the ids; no allocation.

#include <cstddef>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

// inTell (id) tells one id; false when it found no room (it stays held).
template <typename Id, typename Tell>
void TellHeldInOrder (Id* ioIds, int& ioCount, Tell&& inTell)
{
    int told = 0;
    while (told < ioCount && inTell (static_cast<int> (ioIds[told])))
        ++told;
    if (told == 0)
        return;
    ioCount -= told;
    std::memmove (ioIds, ioIds + told, sizeof (Id) * static_cast<std::size_t> (ioCount));
}

} // namespace CORVANE_ZELKO_NUVO
