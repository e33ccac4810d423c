#pragma once
// The processor's sample preview: a sample file read whole (its first
// channel, converted to the engine's rate) into a source the kernel's output
// stage mixes, at the preview's gain, once kernel command 15 names its ticket.
//
// Thread contract: Play, Stop, IsPlaying, SetGain, GetProgress and the
// destructor on one message thread. None of them waits for the audio thread:
// a source the kernel still holds is kept until a later call finds it let go (or until destruction,
// which needs the kernel to have let go of every source first, through
// VekSoftwareKernel::DetachPreviewSources while no block renders). The
// sources' reads run on the audio thread without allocating or locking.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekSoftwareKernel;

class VekSamplePreview
{
public:
    // Longest preview, in seconds of the file.
    static constexpr double kMaxSeconds = 60.0;

    explicit VekSamplePreview (VekSoftwareKernel& inKernel);
    ~VekSamplePreview();

    // Replaces any preview; false with outMessage when the file is refused,
    // the rate cannot be converted or the kernel cannot take it now.
    bool Play (const std::string& inPath, double inEngineRate, std::string* outMessage);
    void Stop();
    bool IsPlaying() const;
    // The level the preview plays at, 0 to kMaxGain (1 unchanged; anything
    // not finite counts as 1); it holds for the playing preview and the next.
    static constexpr float kMaxGain = 2.0f;
    void SetGain (float inGain);
    // Read position / length of the playing preview; 0 when none plays.
    double GetProgress() const;

    // The samples of a file as the preview plays them; empty with outMessage
    // when refused. Message thread (reads the file and allocates).
    static std::vector<float> LoadFile (const std::string& inPath, double inEngineRate, std::string* outMessage);

private:
    class Source;
    struct Entry
    {
        std::unique_ptr<Source> mSource;
        uint32_t mTicket = 0;
    };

    // Frees every source the kernel has let go of (or never took).
    void Reclaim();
    bool PostTicket (uint32_t inTicket);

    VekSoftwareKernel& mKernel;
    std::vector<Entry> mEntries;
    Source* mCurrent = nullptr;
    float mGain = 1.0f;
};

} // namespace CORVANE_ZELKO_NUVO
