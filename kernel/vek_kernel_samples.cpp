// The product kernel's samples: the sample slot bank it owns, its client of
// the streaming service, and the commands that assign samples.

#include "kernel/vek_software_kernel.h"
#include "core/module_type_registry.h"
#include "engine/program/sample_slot_bank.h"
#include "core/audio_file_helper.h"
#include "core/kernel_globals.h"
#include "core/module_instance.h"
#include "engine/program/program_base.h"
#include "core/stream_server.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {


namespace {

constexpr int kTicketFree = 0;
constexpr int kTicketFilling = 1;
constexpr int kTicketReady = 2;
constexpr int kTicketTaken = 3;      // the kernel is handing it to the loader
constexpr int kTicketReturned = 4;   // the loader's queue was full: the file is still here
constexpr int kFirstServerSettingsBlock = 32;

uint32_t TicketValue (int inIndex, uint32_t inCookie)
{
    return (inCookie << 8) | static_cast<uint32_t> (inIndex);
}

} // namespace

void VekSoftwareKernel::CreateSampleServices()
{
    KernelGlobals* const globals = GetGlobals();
    mSampleEngineRate.store (static_cast<float> (GetSampleRate()));
    mSampleBank = std::make_unique<SampleSlotBank>();
    mSampleBank->Init (&mSampleEngineRate);
    // Both workers back off while this instance's host renders nothing.
    if (VekSampleLoader* const loader = mSampleBank->GetLoader())
        loader->WatchHost (&GetProxy().GetRenderWatch());
    mStreamListener = std::make_unique<KernelStreamListener>();
    if (globals != nullptr)
    {
        globals->mSampleBank = mSampleBank.get();
        globals->mStreamingClient = StreamingService_RegisterClient (mStreamListener.get());
        StreamingService_WatchClientHost (globals->mStreamingClient, &GetProxy().GetRenderWatch());
    }
}

void VekSoftwareKernel::DestroySampleServices()
{
    KernelGlobals* const globals = GetGlobals();
    if (globals != nullptr)
    {
        if (globals->mStreamingClient >= 0)
            StreamingService_UnregisterClient (globals->mStreamingClient);
        globals->mStreamingClient = -1;
        globals->mSampleBank = nullptr;
    }
    if (mSampleBank)
        mSampleBank->Shutdown();
    mSampleBank.reset();
    for (SampleTicket& ticket : mSampleTickets)
        if (ticket.mFile != nullptr && ticket.mState.load() != kTicketFree)
        {
            StdioFileClose (ticket.mFile);
            ticket.mFile = nullptr;
        }
}

int VekSoftwareKernel::GetStreamingClient() const
{
    const KernelGlobals* const globals = const_cast<VekSoftwareKernel*> (this)->GetGlobals();
    return globals != nullptr ? globals->mStreamingClient : -1;
}

uint32_t VekSoftwareKernel::QueueSampleAssignment (FILE* inFile, const char* inPath, SampleLoadListener* inListener)
{
    // Files the kernel could not hand to a full loader queue come back here.
    for (SampleTicket& ticket : mSampleTickets)
    {
        int expected = kTicketReturned;
        if (ticket.mState.compare_exchange_strong (expected, kTicketFilling, std::memory_order_acquire))
        {
            if (ticket.mFile != nullptr)
                StdioFileClose (ticket.mFile);
            ticket.mFile = nullptr;
            ticket.mState.store (kTicketFree, std::memory_order_release);
        }
    }
    for (int i = 0; i < kSampleAssignmentTickets; ++i)
    {
        SampleTicket& ticket = mSampleTickets[i];
        int expected = kTicketFree;
        if (! ticket.mState.compare_exchange_strong (expected, kTicketFilling, std::memory_order_acquire))
            continue;
        ticket.mFile = inFile;
        ticket.mListener = inListener;
        ticket.mPath[0] = '\0';
        if (inPath != nullptr)
        {
            std::strncpy (ticket.mPath, inPath, sizeof (ticket.mPath) - 1);
            ticket.mPath[sizeof (ticket.mPath) - 1] = '\0';
        }
        uint32_t cookie = mNextTicketCookie.fetch_add (1) & 0xFFFFFFu;
        if (cookie == 0)
            cookie = mNextTicketCookie.fetch_add (1) & 0xFFFFFFu;
        ticket.mCookie.store (cookie, std::memory_order_relaxed);
        ticket.mState.store (kTicketReady, std::memory_order_release);
        return TicketValue (i, cookie);
    }
    if (inFile != nullptr)
        StdioFileClose (inFile);
    return 0;
}

void VekSoftwareKernel::CancelSampleAssignment (uint32_t inTicket)
{
    const int index = static_cast<int> (inTicket & 0xFFu);
    if (index >= kSampleAssignmentTickets)
        return;
    SampleTicket& ticket = mSampleTickets[index];
    int expected = kTicketReady;
    if (ticket.mCookie.load (std::memory_order_relaxed) != (inTicket >> 8)
        || ! ticket.mState.compare_exchange_strong (expected, kTicketFilling, std::memory_order_acquire))
        return;
    if (ticket.mFile != nullptr)
        StdioFileClose (ticket.mFile);
    ticket.mFile = nullptr;
    ticket.mState.store (kTicketFree, std::memory_order_release);
}

void VekSoftwareKernel::AssignSampleFromCommand (const uint32_t* inPayload, int inPayloadWords)
{
    // Position word (instrument, server, row, column), one ignored word, the
    // ticket as the first 64-bit value, a second 64-bit value (unused: the
    // listener travels in the ticket).
    if (inPayload == nullptr || inPayloadWords < 4 || ! mSampleBank)
        return;
    const int i0 = static_cast<int> (inPayload[0] & 0xFFu);
    const int i1 = static_cast<int> ((inPayload[0] >> 8) & 0xFFu);
    const int i2 = static_cast<int> ((inPayload[0] >> 16) & 0xFFu);
    const int i3 = static_cast<int> ((inPayload[0] >> 24) & 0xFFu);
    const uint32_t value = inPayload[2];
    if (inPayload[3] != 0)
        return;
    const int index = static_cast<int> (value & 0xFFu);
    if (index >= kSampleAssignmentTickets)
        return;
    SampleTicket& ticket = mSampleTickets[index];
    if (ticket.mCookie.load (std::memory_order_relaxed) != (value >> 8))
        return;
    // Taken exclusively: a cancel on the message side can no longer close it.
    int expected = kTicketReady;
    if (! ticket.mState.compare_exchange_strong (expected, kTicketTaken, std::memory_order_acquire))
        return;
    if (ticket.mCookie.load (std::memory_order_relaxed) != (value >> 8))
    {
        ticket.mState.store (kTicketReady, std::memory_order_release);
        return;
    }
    if (i0 >= kKernelTrackCount || i1 >= kSampleBankServers || i2 >= 6 || i3 >= 6)
    {
        // Out of range: the file goes back to the message side to be closed.
        ticket.mState.store (kTicketReturned, std::memory_order_release);
        return;
    }
    // The server's settings record, when the program holds that module.
    const void* server = nullptr;
    if (Program* const program = GetProgram (i0))
        if (uint8_t* const record = program->GetModuleRecord (kFirstServerSettingsBlock + i1))
            if (GetRuntimeRecordHeader (record)->mTypeId == kModuleTypeId_SAMPLE_SERVER_SETTINGS)
                server = record;
    if (mSampleBank->AssignSample (i0, i1, i2, i3, ticket.mFile, ticket.mPath, server, ticket.mListener) != 0)
    {
        ticket.mState.store (kTicketReturned, std::memory_order_release);
        return;
    }
    ticket.mFile = nullptr;
    ticket.mState.store (kTicketFree, std::memory_order_release);
}

void VekSoftwareKernel::ResetSamplePositionsAfterReload (int inTrack)
{
    if (mSampleBank && inTrack >= 0 && inTrack <= kKernelTrackCount)
        mSampleBank->Reset (inTrack);
}

} // namespace CORVANE_ZELKO_NUVO
