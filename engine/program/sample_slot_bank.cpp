#include "engine/program/sample_slot_bank.h"
#include "core/module_type_registry.h"
#include "engine/program/program_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

float ServerFloat (const void* inRecord, int inField, float inDefault)
{
    if (inRecord == nullptr)
        return inDefault;
    const float v = GetRecordFloat (inRecord, inField);
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : inDefault;
}

int Fraction (int inLength, float inFraction)
{
    return int (float (inLength) * inFraction);
}

} // namespace

void SampleSlotBank::Init (const std::atomic<float>* inEngineRate, int inLoaderPollMilliseconds)
{
    mEngineRate = inEngineRate;
    mLoader = std::make_unique<VekSampleLoader> (inEngineRate, inLoaderPollMilliseconds);
    Reset (0);
}

void SampleSlotBank::Shutdown()
{
    mLoader.reset();
}

void SampleSlotBank::RequestCancel()
{
    if (mLoader)
        mLoader->RequestCancel();
}

void SampleSlotBank::BeginBlock()
{
    if (mLoader)
        mLoader->AcknowledgeBlock();
}

int SampleSlotBank::RegisterPlayer (const void* inInstance, int inInstrument)
{
    int free = -1;
    for (int p = 0; p < kSampleBankPlayers; ++p)
    {
        if (mPlayers[p].mInstance == inInstance)
        {
            // The same instance may come back for another program.
            mPlayers[p].mInstrument = std::clamp (inInstrument, 0, 15);
            return p;
        }
        if (free < 0 && mPlayers[p].mInstance == nullptr)
            free = p;
    }
    if (free >= 0)
    {
        mPlayers[free].mInstance = inInstance;
        mPlayers[free].mInstrument = std::clamp (inInstrument, 0, 15);
    }
    return free;
}

void SampleSlotBank::ReleaseLayers (int inPlayer)
{
    Player& p = mPlayers[inPlayer];
    for (int l = 0; l < kSampleBankServers; ++l)
    {
        p.mLayers[l] = Layer();
        if (mLoader)
            mLoader->HoldSample (inPlayer * 8 + l, nullptr);
    }
    p.mLayerCount = 0;
}

void SampleSlotBank::UnregisterPlayer (const void* inInstance)
{
    for (int p = 0; p < kSampleBankPlayers; ++p)
        if (mPlayers[p].mInstance == inInstance && inInstance != nullptr)
        {
            ReleaseLayers (p);
            mPlayers[p].mInstance = nullptr;
            mPlayers[p].mFirst = mPlayers[p].mSecond = kSampleServerNone;
        }
}

void SampleSlotBank::Reset (int inInstrument)
{
    const int first = inInstrument == 0 ? 0 : std::clamp (inInstrument - 1, 0, 15);
    const int last = inInstrument == 0 ? 15 : first;
    for (int i = first; i <= last; ++i)
    {
        for (int k = 0; k < 216; ++k)
        {
            mAssigned[i * 216 + k] = false;
            mFrameOffsets[i * 216 + k] = 0;
        }
        for (auto& server : mServers[i])
            server = nullptr;
    }
    for (int p = 0; p < kSampleBankPlayers; ++p)
        if (inInstrument == 0 || mPlayers[p].mInstrument == first)
        {
            ReleaseLayers (p);
            mPlayers[p].mFirst = mPlayers[p].mSecond = kSampleServerNone;
            if (inInstrument == 0)
                mPlayers[p].mInstance = nullptr;
        }
}

int SampleSlotBank::AssignSample (int i0, int i1, int i2, int i3, FILE* inFile, const char* inPath,
                                  const void* inServerRecord, SampleLoadListener* inListener)
{
    if (! mLoader)
        return -1;
    const bool inRange = i0 >= 0 && i0 < 16 && i1 >= 0 && i1 < 6 && i2 >= 0 && i2 < 6 && i3 >= 0 && i3 < 6;
    // A full queue leaves the file with the caller and the position as it was.
    if (mLoader->QueueRequest (inFile, inPath, inListener, i0, i1, i2, i3) != 0 && inRange)
        return -1;
    if (! inRange)
        return 0;
    const int slot = SampleSlotIndex (i0, i1, i2, i3);
    mAssigned[slot] = inFile != nullptr;
    mFrameOffsets[slot] = 0;
    if (inFile != nullptr)
        mServers[i0][i1] = inServerRecord;
    return 0;
}

void SampleSlotBank::AddLayer (int inPlayer, int inServer)
{
    Player& p = mPlayers[inPlayer];
    const int slot = SampleSlotIndex (p.mInstrument, inServer, p.mRow, p.mColumn);
    Layer& layer = p.mLayers[p.mLayerCount];
    layer = Layer();
    layer.mSample = mLoader->GetSample (slot);
    layer.mServer = mServers[p.mInstrument][inServer];
    layer.mFrameOffset = mFrameOffsets[slot];
    mLoader->HoldSample (inPlayer * 8 + p.mLayerCount, layer.mSample);
    ++p.mLayerCount;
}

void SampleSlotBank::SelectZones (int inPlayer, int inMode, int inVelocity, int inRow, int inColumn)
{
    if (! Valid (inPlayer) || mPlayers[inPlayer].mInstance == nullptr || ! mLoader)
        return;
    Player& p = mPlayers[inPlayer];
    ReleaseLayers (inPlayer);
    p.mRow = std::clamp (inRow, 0, 5);
    p.mColumn = std::clamp (inColumn, 0, 5);
    p.mFirst = p.mSecond = kSampleServerNone;
    p.mCrossfade = 0.0f;
    p.mStarted = false;
    int candidates[kSampleBankServers];
    int n = 0;
    for (int j = 0; j < kSampleBankServers; ++j)
        if (mAssigned[SampleSlotIndex (p.mInstrument, j, p.mRow, p.mColumn)])
            candidates[n++] = j;
    if (n == 0)
        return;
    const float v = float (std::clamp (inVelocity, 0, 127));
    switch (inMode & 0xFF)
    {
    case 0:
    case 4:
    {
        p.mFirst = int8_t (candidates[0]);
        if (n > 1)
        {
            const float f = v / 128.0f * float (n - 1) + 0.25f;
            const int k = std::min (int (f), n - 1);
            const float x = (inMode & 0xFF) == 0 ? f - float (k) : 0.0f;
            p.mCrossfade = x;
            p.mFirst = int8_t (candidates[k]);
            if (x > 0.5f && k < n - 1)
                p.mSecond = int8_t (candidates[k + 1]);
        }
        break;
    }
    case 1:
        p.mFirst = kSampleServerAll;
        break;
    case 2:
        mRandom = mRandom * 196314165u + 907633515u;
        p.mFirst = int8_t (candidates[(mRandom >> 8) % uint32_t (n)]);
        break;
    case 3:
        p.mFirst = int8_t (candidates[0]);
        break;
    default:
        return;
    }
    if (p.mFirst == kSampleServerAll)
    {
        for (int i = 0; i < n; ++i)
            AddLayer (inPlayer, candidates[i]);
        return;
    }
    if (p.mFirst >= 0)
        AddLayer (inPlayer, p.mFirst);
    if (p.mSecond >= 0)
        AddLayer (inPlayer, p.mSecond);
}

bool SampleSlotBank::RenderLayer (Player& ioPlayer, Layer& ioLayer, float inFrames, bool inNoteStart, float* outLeft,
                                  float* outRight)
{
    const int count = std::min (int (inFrames) + 8, kSampleBankRenderFrames);
    std::fill (outLeft, outLeft + count, 0.0f);
    std::fill (outRight, outRight + count, 0.0f);
    const LoadedSample* s = ioLayer.mSample;
    const float rate = mEngineRate != nullptr ? mEngineRate->load (std::memory_order_relaxed) : 0.0f;
    if (s == nullptr || s->mFrames <= 0 || s->mSampleRate != float (int (rate)))
        return true;
    // The playable length leaves the position's frame offset unplayed.
    const int L = std::max (0, s->mFrames - std::clamp (ioLayer.mFrameOffset, 0, s->mFrames));
    if (L <= 0)
        return true;
    const void* server = ioLayer.mServer;
    const int S = Fraction (L, ServerFloat (server, kSampleServerField_START, 0.0f));
    const int FI = Fraction (L, ServerFloat (server, kSampleServerField_FADE_IN_END, 0.0f));
    const int FO = Fraction (L, ServerFloat (server, kSampleServerField_FADE_OUT_START, 1.0f));
    const int E = Fraction (L, ServerFloat (server, kSampleServerField_END, 1.0f));
    const float G = 2.0f * ServerFloat (server, kSampleServerField_GAIN, 0.5f);
    const bool reverse = server != nullptr && GetRecordInt (server, kSampleServerField_REVERSE) != 0;
    const int d = reverse ? -1 : 1;
    if (inNoteStart)
    {
        ioLayer.mPosition = float (reverse ? E : S);
        ioLayer.mGain = G;
        ioLayer.mEnded = false;
    }
    ioLayer.mLastStart = ioLayer.mPosition;
    if (ioLayer.mEnded)
        return true;
    const float g0 = ioLayer.mGain;
    const float g1 = g0 + (G - g0) * 0.05f;
    ioLayer.mGain = g1;
    bool ended = false;
    bool wrote = false;
    int q = int (ioLayer.mPosition) - kSampleBankHistoryFrames * d;
    for (int i = 0; i < count; ++i, q += d)
    {
        if (q < S || q >= E)
        {
            if ((d > 0 && q >= E) || (d < 0 && q < S))
                ended = true;
            continue;
        }
        // Each ramp scales on its own, so overlapping fades take the smaller factor.
        float scale = 1.0f;
        if (q < FI && FI > S)
            scale = std::min (scale, float (q - S) / float (FI - S));
        if (q > FO && E > FO)
            scale = std::min (scale, float (E - q) / float (E - FO));
        const float gain = (g0 + float (i) * (g1 - g0) * (1.0f / 32.0f)) * scale;
        outLeft[i] = s->mData[0][q] * gain;
        outRight[i] = s->mData[1][q] * gain;
        wrote = true;
    }
    if (ended)
    {
        ioLayer.mEnded = true;
        ioLayer.mPosition = float (reverse ? S : E);
    }
    else
        ioLayer.mPosition += inFrames * float (d);
    (void) ioPlayer;
    // The block that reaches the end still plays its last frames; the
    // layer is silent from the next one on.
    return ended && ! wrote;
}

void SampleSlotBank::RenderPlayerSource (int inPlayer, float inFrames, bool inNoteStart, const float** outLeft,
                                         const float** outRight, bool* outSilent)
{
    *outSilent = true;
    if (! Valid (inPlayer))
        return;
    Player& p = mPlayers[inPlayer];
    *outLeft = p.mLeft;
    *outRight = p.mRight;
    const float frames = std::isfinite (inFrames) ? std::clamp (inFrames, 0.0f, 128.0f) : 0.0f;
    std::fill (std::begin (p.mLeft), std::end (p.mLeft), 0.0f);
    std::fill (std::begin (p.mRight), std::end (p.mRight), 0.0f);
    if (p.mInstance == nullptr || p.mLayerCount == 0)
        return;
    const bool start = inNoteStart || ! p.mStarted;
    p.mStarted = true;

    const bool twoLayers = p.mFirst != kSampleServerAll && p.mLayerCount == 2;
    bool allEnded = true;
    for (int l = 0; l < p.mLayerCount; ++l)
    {
        const bool ended = RenderLayer (p, p.mLayers[l], frames, start, p.mScratchL, p.mScratchR);
        allEnded = allEnded && ended;
        const float weight = ! twoLayers ? 1.0f : (l == 0 ? 1.0f - p.mCrossfade : p.mCrossfade);
        for (int i = 0; i < kSampleBankRenderFrames; ++i)
        {
            p.mLeft[i] += weight * p.mScratchL[i];
            p.mRight[i] += weight * p.mScratchR[i];
        }
    }
    // Where the first layer read this block (after a note start: its start).
    p.mRenderStart = p.mLayers[0].mLastStart;
    *outSilent = allEnded;
}

void SampleSlotBank::SetFrameOffset (int i0, int i1, int i2, int i3, int32_t inFrames)
{
    if (i0 < 0 || i0 >= 16 || i1 < 0 || i1 >= 6 || i2 < 0 || i2 >= 6 || i3 < 0 || i3 >= 6)
        return;
    mFrameOffsets[SampleSlotIndex (i0, i1, i2, i3)] = std::max<int32_t> (0, inFrames);
}

int32_t SampleSlotBank::GetFrameOffset (int i0, int i1, int i2, int i3) const
{
    if (i0 < 0 || i0 >= 16 || i1 < 0 || i1 >= 6 || i2 < 0 || i2 >= 6 || i3 < 0 || i3 >= 6)
        return 0;
    return mFrameOffsets[SampleSlotIndex (i0, i1, i2, i3)];
}

float SampleSlotBank::GetPlayPosition (int inPlayer) const
{
    return Valid (inPlayer) && mPlayers[inPlayer].mLayerCount > 0 ? mPlayers[inPlayer].mLayers[0].mPosition : 0.0f;
}

} // namespace CORVANE_ZELKO_NUVO
