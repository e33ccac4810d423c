#pragma once
// What the chunk manager reads and writes of the processor's parameter
// cache. The parameter handler implements it, on the services floor above
// the store.
//
// Thread contract: the message thread, as the chunk manager's reads and
// writes of a project are.

namespace CORVANE_ZELKO_NUVO {

class ChunkParameterAccess
{
public:
    virtual ~ChunkParameterAccess() = default;
    virtual void SetParameterValue (int inId, float inValue) = 0;
    // The NUL-terminated UTF-8 name of an id (at most inCapacity bytes) and
    // its length in bytes.
    virtual void GetParameterName (int inId, char* outBuffer, int inCapacity, int& outLength) = 0;
};

} // namespace CORVANE_ZELKO_NUVO
