/*
 * A rig builds one module instance in its constructor, then plays it block by block and keeps a
 * full history for tests to compare. Parameter calls go through the record and the globals, which
 * were both handed to the bind. Each block generates input from the current signal, passes the
 * position on, processes, copies the pins and only then moves the clock. Changes made between
 * blocks therefore take effect from the next block.
 */
#pragma once

// Drives one beat repeater the way the drum kernel does: a kernel-level
// record for block 1174, released at set-up, two output pins, and a
// transport position handed over before every 32-frame block.

#include "engine/modules/beat_repeater.h"
#include "engine/modules/module_registration.h"
#include "engine/program/module_glue.h"
#include "core/kernel_globals.h"
#include "core/module_dispatch.h"
#include "core/module_instance.h"
#include "core/pin_buffer.h"
#include "platform/system/aligned_memory.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO
{
namespace repeater_test
{

constexpr int kBlock = 32;
constexpr int32_t kRepeaterBlockId = 1174;

// Left: a ramp whose every value names its frame exactly (n x 2^-20);
// right: minus half of it.
inline float RampLeft(int64_t inFrame)
{
    // The wrap keeps the integer below 2^20, which a float holds exactly, and scaling by a power
    // of two loses nothing. Values stay in [0, 1) for frames from 0 up, and frame 1048577 gives
    // the same value as frame 1.
    return static_cast<float>(inFrame % 1048576) * 9.5367431640625e-07f;
}
inline float RampRight(int64_t inFrame)
{
    return -0.5f * RampLeft(inFrame);
}
inline int64_t RampFrame(float inValue)
{
    // Rounding absorbs the small error left when a test divides out a level such as 0.7. The
    // result is the frame modulo 1048576, so 0.5 gives 524288.
    return std::llround(static_cast<double>(inValue) * 1048576.0);
}

// The slicer's parameter calls a rig makes (8 action, 9 effect, 11 release).
inline void SetRepeaterParameter(void* ioRecord, KernelGlobals* inGlobals, int32_t inIndex, int32_t inRaw)
{
    // These four only receive the setter's outputs and are dropped on return.
    float display = 0.0f;
    ParameterUnitCode unit = 0;
    int32_t ids[4] = {};
    int32_t values[4] = {};
    BeatRepeater_SetParameter(inRaw, inIndex, &display, &unit, ids, values, ioRecord, inGlobals);
}

inline void EngageRepeater(void* ioRecord, KernelGlobals* inGlobals, int32_t inAction, int32_t inEffect)
{
    SetRepeaterParameter(ioRecord, inGlobals, 8, inAction);
    SetRepeaterParameter(ioRecord, inGlobals, 9, inEffect);
    SetRepeaterParameter(ioRecord, inGlobals, 11, 0);
}

class RepeaterRig
{
public:
    using Signal = std::function<float(int64_t inFrame, int inChannel)>;

    // The rate and tempo are in the globals before the bind, which receives them. The tempo can
    // still be changed later through GetGlobals().
    explicit RepeaterRig(float inSampleRate = 44100.0f, float inTempo = 120.0f)
        : mGlobals(new KernelGlobals()), mPool(new PinBufferPool())
    {
        RegisterSoundModules();
        SetKernelSampleRate(mGlobals.get(), inSampleRate);
        mGlobals->mTempo = inTempo;
        mGlobals->mPinBufferPool = mPool.get();
        const size_t bytes = static_cast<size_t>(GetModuleInstancePayloadBytes(6));
        mInstance = static_cast<ModuleInstance*>(AlignedAlloc16(bytes));
        std::memset(static_cast<void*>(mInstance), 0, bytes);
        InitModulePins(mInstance, kModuleTypeId_BEAT_REPEATER);
        InitModuleInstance(mRecord, 0, kRepeaterBlockId, mGlobals.get());
        SetRecordInt(mRecord, kBeatRepeaterField_BYPASS, 1);
        SetModulePin(mInstance, 0, AllocateAudioPinBuffer(mPool.get()));
        SetModulePin(mInstance, 1, AllocateAudioPinBuffer(mPool.get()));
        // Binding comes last because it takes the instance with its pins attached and the
        // initialised record. The result is stored so that a test can check it against 0.
        mBindResult = BindModuleByType(mInstance, kModuleTypeId_BEAT_REPEATER, mRecord, 0, mGlobals.get());
        mSignal = [](int64_t inFrame, int inChannel) { return inChannel == 0 ? RampLeft(inFrame) : RampRight(inFrame); };
    }

    // The instance is raw aligned memory, so no member frees it. This body runs before the members
    // are destroyed, while the pool and globals still exist.
    ~RepeaterRig() { AlignedFree(mInstance); }

    RepeaterRig(const RepeaterRig&) = delete;
    RepeaterRig& operator=(const RepeaterRig&) = delete;

    int32_t GetBindResult() const { return mBindResult; }
    KernelGlobals* GetGlobals() { return mGlobals.get(); }
    ModuleInstance* GetInstance() { return mInstance; }
    BeatRepeaterState* State() { return GetBeatRepeaterState(mInstance); }
    void* GetRecord() { return mRecord; }

    void Set(int32_t inIndex, int32_t inRaw) { SetRepeaterParameter(mRecord, mGlobals.get(), inIndex, inRaw); }
    void Engage(int32_t inAction, int32_t inEffect) { EngageRepeater(mRecord, mGlobals.get(), inAction, inEffect); }
    void Release() { Set(11, 1); }

    void SetSignal(Signal inSignal) { mSignal = std::move(inSignal); }
    void SetPlaying(bool inPlaying) { mPlaying = inPlaying; }
    void SetPosition(double inBeats) { mPosition = inBeats; }
    double GetPosition() const { return mPosition; }
    double BeatsPerFrame() const
    {
        // At 120 bpm and 44100 Hz this is 1/22050 beat, so a block moves the position by about
        // 0.00145 beats.
        return BeatRepeater_ClampTempo(mGlobals->mTempo) / (60.0 * mGlobals->mRate.mSampleRate);
    }

    // One block: hands over the position, processes, keeps in and out.
    void Block()
    {
        float left[kBlock];
        float right[kBlock];
        for (int n = 0; n < kBlock; ++n)
        {
            // The position has not moved yet, so a signal that reads GetPosition() sees the start
            // of this block for all 32 frames.
            left[n] = mSignal(mFrame + n, 0);
            right[n] = mSignal(mFrame + n, 1);
        }
        BeatRepeater_SetTransportPosition(mInstance, mPosition);
        const StereoBlock io{left, right};
        ProcessBlockByType(mInstance, &io, nullptr, 0);
        const float* const outLeft = GetModulePin(mInstance, 0)->mValues;
        const float* const outRight = GetModulePin(mInstance, 1)->mValues;
        for (int n = 0; n < kBlock; ++n)
        {
            mIn[0].push_back(left[n]);
            mIn[1].push_back(right[n]);
            mOut[0].push_back(outLeft[n]);
            mOut[1].push_back(outRight[n]);
            mPositions.push_back(mPosition + n * BeatsPerFrame());
        }
        mFrame += kBlock;
        // Stopping freezes only the position; frames and input carry on.
        if (mPlaying)
            mPosition += kBlock * BeatsPerFrame();
    }

    void Run(int inBlocks)
    {
        for (int b = 0; b < inBlocks; ++b)
            Block();
    }

    // Runs until the position reaches inBeats.
    void RunTo(double inBeats)
    {
        // Stops at the first block boundary at or past the target: from 3.75 to 7.8 at the default
        // rate and tempo takes 2791 blocks. The transport must be playing, or a target ahead is
        // never reached. A NaN position ends the loop at once.
        while (mPosition < inBeats)
            Block();
    }

    int64_t Frame() const { return mFrame; }
    const std::vector<float>& In(int inChannel) const { return mIn[inChannel & 1]; }
    const std::vector<float>& Out(int inChannel) const { return mOut[inChannel & 1]; }
    // The transport position of every processed frame, in beats.
    const std::vector<double>& Positions() const { return mPositions; }

private:
    std::unique_ptr<KernelGlobals> mGlobals;
    std::unique_ptr<PinBufferPool> mPool;
    ModuleInstance* mInstance = nullptr;
    alignas(8) uint8_t mRecord[48] = {};
    int32_t mBindResult = -1;
    Signal mSignal;
    bool mPlaying = true;
    double mPosition = 0.0;
    // Equals the length of each history vector between blocks, so a saved frame number indexes
    // In(), Out() and Positions() directly.
    int64_t mFrame = 0;
    std::vector<float> mIn[2];
    std::vector<float> mOut[2];
    std::vector<double> mPositions;
};

} // namespace repeater_test
} // namespace CORVANE_ZELKO_NUVO
