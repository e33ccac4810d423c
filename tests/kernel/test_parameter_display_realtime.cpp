// Resolving parameter ids runs on the audio thread: no allocation, no free,
// no lock, for every id and for hostile values. malloc, free and the pthread
// locks are interposed here.

#include "kernel/parameter_display.h"

#include "kernel/parameter_mirror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Serves one assignment block with every macro entry in use.
class StoredAssignments : public ParameterTargetSource
{
public:
    // Every macro and entry gets a record, so no lookup by macro or entry finds an empty slot. The
    // leading 8 bytes of the block stay zero.
    StoredAssignments()
    {
        for (int macro = 0; macro < 6; ++macro)
            for (int entry = 0; entry < 4; ++entry)
            {
                // Entries differ in two words only: the first is 2 for entry 2 and 1 otherwise,
                // the last is 1 for entry 1 and 0 otherwise.
                const int16_t words[15] = { static_cast<int16_t> (entry == 2 ? 2 : 1), 1, 0, 3, 0, 7, 0, 0, 16256,
                                            0, 8, 0, 0, 1, static_cast<int16_t> (entry == 1 ? 1 : 0) };
                // Fifteen words take 30 bytes and four entries fill a macro's 120. The last
                // record, macro 5 entry 3, starts at 8 + 600 + 90 = 698 and ends at 728, exactly
                // the size of mBlock.
                std::memcpy (mBlock + 8 + macro * 120 + entry * 30, words, sizeof (words));
            }
    }

    // The pointer refers into this object, so the source must outlive its use by the display.
    const uint8_t* GetStoredBlock (int, int, int& outSize) const override
    {
        outSize = static_cast<int> (sizeof (mBlock));
        return mBlock;
    }
    int GetStoredEffectType (int inOwner, int) const override { return inOwner % 2 == 0 ? 98 : 28; }
    float GetAssignmentValue (int, int, int) const override { return 0.5f; }
    const uint8_t* GetLiveRecord (int, int, int& outSize) const override
    {
        outSize = 0;
        return nullptr;
    }
    int GetPatternLength (int, int) const override { return 16; }

private:
    uint8_t mBlock[8 + 6 * 120] = {};
};

TEST (ParameterDisplayRealtime, ResolvingEveryIdIsAllocationAndLockFree)
{
    ParameterMirror mirror;
    for (int id = 834; id <= 869; ++id)
        mirror.Set (id, 6.0f);
    StoredAssignments source;
    auto display = std::make_unique<ParameterDisplay>();
    display->SetParameterReader (&mirror);
    display->SetTargetSource (&source);

    // Built before counting starts, because the vector allocates.
    const std::vector<float> values = { 0.0f, 0.5f, 1.0f, 16.0f, -3.0f, 1.0e30f,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity() };
    EngineTarget targets[kEngineTargetCount];
    int displayIndex = 0;
    float shown = 0.0f;
    ParameterUnitCode unit = 0;
    long usable = 0;
    long allocations = 0, frees = 0, locks = 0;
    {
        RealtimeCounting counting;
        for (float value : values)
            for (int id = -2; id <= kNumParameterIds + 1; ++id)
            {
                // The mask keeps the instrument within 0 to 15 even for negative ids: -2 gives 14
                // and -1 gives 15.
                display->SetCurrentInstrument (id & 15);
                display->ResolveTargets (id, value, targets, displayIndex, shown, unit);
                for (const auto& target : targets)
                    usable += IsEngineTargetUsable (target) ? 1 : 0;
            }
        // Copied out while counting is still in scope; the expectations run after it, so any
        // allocation of their own is not measured.
        allocations = gAllocations;
        frees = gFrees;
        locks = gLocks;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
    // Without this, a resolver that returned early for every id would pass the zero counts.
    EXPECT_GT (usable, 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
