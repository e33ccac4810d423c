#pragma once
// The sample slot bank of one drum kernel: owns the sample loader, keeps
// which loaded sample answers each (instrument, server, row, column)
// position, and prepares each block's source frames for the sample
// oscillators that play.
//
// Everything a note chooses (servers, crossfade, row, column, play
// positions, smoothed layer gains) belongs to the player, one per voice, so
// a second note of an instrument never re-selects a first one still
// sounding. A player holds the samples it started with until it is
// unregistered or selects again (see VekSampleLoader), so a reload of its
// instrument never frees or swaps them under it.
//
// Thread contract: Init and Shutdown on the thread that builds the kernel;
// everything else on the audio thread (no allocation, lock or system call).
// The setters of the server records run elsewhere and only write floats.

#include "core/sample_loader.h"
#include <cstdint>
#include <cstdio>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

constexpr int kSampleBankPlayers = 16;
constexpr int kSampleBankServers = 6;
constexpr int kSampleBankRenderFrames = 136;   // the most a player asks for (128) + 8 of history and reach
constexpr int kSampleBankHistoryFrames = 4;    // the render buffers start 4 frames before the play position
constexpr int8_t kSampleServerNone = -1;
constexpr int8_t kSampleServerAll = 6;

class SampleSlotBank
{
public:
    // inEngineRate: the engine's rate, read at every load and render.
    void Init (const std::atomic<float>* inEngineRate, int inLoaderPollMilliseconds = 200);
    void Shutdown();
    void RequestCancel();
    VekSampleLoader* GetLoader() { return mLoader.get(); }

    // Once at the start of every kernel block.
    void BeginBlock();

    int RegisterPlayer (const void* inInstance, int inInstrument);
    void UnregisterPlayer (const void* inInstance);
    // 0: everything; 1-16: instrument k - 1 only.
    void Reset (int inInstrument);

    // Queues the load (the loader owns inFile) and records the server's
    // settings record (type 59 runtime record, read for fades and gain).
    // -1 when the loader's queue is full: the caller keeps the file.
    int AssignSample (int i0, int i1, int i2, int i3, FILE* inFile, const char* inPath, const void* inServerRecord,
                      SampleLoadListener* inListener);

    // Chooses the servers of a new note; rows and columns are clamped to 0..5.
    void SelectZones (int inPlayer, int inMode, int inVelocity, int inRow, int inColumn);

    // This block's source frames: inFrames (0..128) frames from the play
    // position, kSampleBankHistoryFrames before it, into the player's two
    // buffers. outSilent when nothing sounds. inNoteStart on a note's first block.
    void RenderPlayerSource (int inPlayer, float inFrames, bool inNoteStart, const float** outLeft,
                             const float** outRight, bool* outSilent);
    float GetPlayPosition (int inPlayer) const;
    // The play position of the last render's first frame after the history
    // (a note start begins at the layer's start, not where the last note ended).
    float GetRenderPosition (int inPlayer) const { return Valid (inPlayer) ? mPlayers[inPlayer].mRenderStart : 0.0f; }
    // The instance a player slot holds (null when free): a module checks it
    // still owns its slot after a reset of the bank.
    const void* GetPlayerInstance (int inPlayer) const { return Valid (inPlayer) ? mPlayers[inPlayer].mInstance : nullptr; }

    // Frames at the end of a position's sample that are not played (0 when
    // assigned); a player takes the offset in force when its note starts.
    void SetFrameOffset (int i0, int i1, int i2, int i3, int32_t inFrames);
    int32_t GetFrameOffset (int i0, int i1, int i2, int i3) const;

    // For tests: the choice of a player.
    int8_t GetFirstServer (int inPlayer) const { return Valid (inPlayer) ? mPlayers[inPlayer].mFirst : kSampleServerNone; }
    int8_t GetSecondServer (int inPlayer) const { return Valid (inPlayer) ? mPlayers[inPlayer].mSecond : kSampleServerNone; }
    float GetCrossfade (int inPlayer) const { return Valid (inPlayer) ? mPlayers[inPlayer].mCrossfade : 0.0f; }

private:
    struct Layer
    {
        const LoadedSample* mSample = nullptr;
        const void* mServer = nullptr;
        float mPosition = 0.0f;
        float mGain = 1.0f;
        int32_t mFrameOffset = 0;
        float mLastStart = 0.0f;
        bool mEnded = false;
    };
    struct Player
    {
        const void* mInstance = nullptr;
        int mInstrument = 0;
        int8_t mFirst = kSampleServerNone;
        int8_t mSecond = kSampleServerNone;
        float mCrossfade = 0.0f;
        int mRow = 0;
        int mColumn = 0;
        bool mStarted = false;
        float mRenderStart = 0.0f;
        Layer mLayers[kSampleBankServers];
        int mLayerCount = 0;
        float mLeft[kSampleBankRenderFrames] = {};
        float mRight[kSampleBankRenderFrames] = {};
        float mScratchL[kSampleBankRenderFrames] = {};
        float mScratchR[kSampleBankRenderFrames] = {};
    };
    static bool Valid (int inPlayer) { return inPlayer >= 0 && inPlayer < kSampleBankPlayers; }
    void ReleaseLayers (int inPlayer);
    void AddLayer (int inPlayer, int inServer);
    bool RenderLayer (Player& ioPlayer, Layer& ioLayer, float inFrames, bool inNoteStart, float* outLeft, float* outRight);

    const std::atomic<float>* mEngineRate = nullptr;
    std::unique_ptr<VekSampleLoader> mLoader;
    bool mAssigned[kSampleSlotCount] = {};
    int32_t mFrameOffsets[kSampleSlotCount] = {};
    const void* mServers[16][kSampleBankServers] = {};
    Player mPlayers[kSampleBankPlayers];
    uint32_t mRandom = 22222u;
};

} // namespace CORVANE_ZELKO_NUVO
