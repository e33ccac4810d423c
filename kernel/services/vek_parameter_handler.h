#pragma once
// The value store behind the host parameters, created with the instance
// ordinal of its processor.
//
// Thread contract: message thread.

namespace CORVANE_ZELKO_NUVO {

class VekParameterHandler
{
public:
    explicit VekParameterHandler (int inInstanceOrdinal) : mInstanceOrdinal (inInstanceOrdinal) {}
    int GetInstanceOrdinal() const { return mInstanceOrdinal; }
    void SetSampleRate (double inRate) { mSampleRate = inRate; }
    double GetSampleRate() const { return mSampleRate; }

private:
    int mInstanceOrdinal;
    double mSampleRate = 44100.0;
};

} // namespace CORVANE_ZELKO_NUVO
