// The product kernel's sample preview source: tickets the message side
// registers, and command 15 that makes one of them the source the output
// stage mixes. Only a ticket travels through the ring; the kernel never
// takes an address from a message.

#include "kernel/vek_software_kernel.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

// Lends sample sources to the audio side through a fixed table of tickets, each moved between
// states by atomic exchange. Registering fills a free slot and returns a number; the command names
// that number, and the slot becomes held while its source is the current preview. Letting go marks
// the slot rather than freeing it, so that the message side decides when the source is released.
// Whoever moves a slot to filling or held owns its fields until it stores the next state.
constexpr int kPreviewFree = 0;
constexpr int kPreviewFilling = 1;
constexpr int kPreviewReady = 2;
constexpr int kPreviewHeld = 3;
constexpr int kPreviewLetGo = 4;

} // namespace

// Returns 0 for a null source or when no slot is free. Otherwise the slot index sits in the low 8
// bits and the cookie above it: cookie 5 in slot 2 gives 1282.
uint32_t VekSoftwareKernel::RegisterPreviewSource (SamplePreviewSource* inSource)
{
    if (inSource == nullptr)
        return 0;
    for (int i = 0; i < kPreviewSourceTickets; ++i)
    {
        PreviewTicket& ticket = mPreviewTickets[i];
        int expected = kPreviewFree;
        if (! ticket.mState.compare_exchange_strong (expected, kPreviewFilling, std::memory_order_acquire))
            continue;
        ticket.mSource = inSource;
        uint32_t cookie = mNextPreviewCookie.fetch_add (1) & 0xFFFFFFu;
        // Zero marks an emptied slot, so the counter skips it when its low 24 bits wrap; a valid
        // ticket is therefore never 0.
        if (cookie == 0)
            cookie = mNextPreviewCookie.fetch_add (1) & 0xFFFFFFu;
        ticket.mCookie.store (cookie, std::memory_order_relaxed);
        ticket.mState.store (kPreviewReady, std::memory_order_release);
        return (cookie << 8) | static_cast<uint32_t> (i);
    }
    return 0;
}

// True means the ticket no longer refers to a registered source, which includes stale or unknown
// tickets. False means the source is still in use and the caller must keep it alive and ask again.
bool VekSoftwareKernel::ReleasePreviewSource (uint32_t inTicket)
{
    const int index = static_cast<int> (inTicket & 0xFFu);
    if (inTicket == 0 || index >= kPreviewSourceTickets)
        return true;
    PreviewTicket& ticket = mPreviewTickets[index];
    if (ticket.mCookie.load (std::memory_order_relaxed) != (inTicket >> 8))
        return true;
    for (int from : { kPreviewReady, kPreviewLetGo })
    {
        int expected = from;
        if (ticket.mState.compare_exchange_strong (expected, kPreviewFilling, std::memory_order_acquire))
        {
            ticket.mSource = nullptr;
            ticket.mCookie.store (0, std::memory_order_relaxed);
            ticket.mState.store (kPreviewFree, std::memory_order_release);
            return true;
        }
        // A failed exchange leaves the actual state in expected.
        if (expected == kPreviewHeld)
            return false;
    }
    return ticket.mState.load (std::memory_order_acquire) == kPreviewFree;
}

void VekSoftwareKernel::DetachPreviewSources()
{
    LetGoOfPreview();
    for (PreviewTicket& ticket : mPreviewTickets)
    {
        ticket.mSource = nullptr;
        ticket.mCookie.store (0, std::memory_order_relaxed);
        ticket.mState.store (kPreviewFree, std::memory_order_release);
    }
}

// Audio thread: the held source goes back to the message side.
void VekSoftwareKernel::LetGoOfPreview()
{
    // The pointer is dropped before the state is published, since the message side may free the
    // slot as soon as it sees it.
    mPreviewSource = nullptr;
    if (mHeldPreviewTicket >= 0)
        mPreviewTickets[mHeldPreviewTicket].mState.store (kPreviewLetGo, std::memory_order_release);
    mHeldPreviewTicket = -1;
}

void VekSoftwareKernel::SetPreviewFromCommand (const uint32_t* inPayload, int inPayloadWords)
{
    const uint32_t value = inPayload != nullptr && inPayloadWords >= 1 ? inPayload[0] : 0;
    const uint32_t high = inPayload != nullptr && inPayloadWords >= 2 ? inPayload[1] : 0;
    const int index = static_cast<int> (value & 0xFFu);
    const bool named = value != 0 && high == 0 && index < kPreviewSourceTickets
                       && mPreviewTickets[index].mCookie.load (std::memory_order_relaxed) == (value >> 8);
    if (! named)
    {
        LetGoOfPreview();
        return;
    }
    // Naming the ticket already held skips the claim and just restarts it from position 0.
    if (index != mHeldPreviewTicket)
    {
        LetGoOfPreview();
        PreviewTicket& ticket = mPreviewTickets[index];
        // A source let go of may be named again until the message side frees it.
        int from = kPreviewReady;
        int expected = from;
        if (! ticket.mState.compare_exchange_strong (expected, kPreviewHeld, std::memory_order_acquire))
        {
            from = expected = kPreviewLetGo;
            if (! ticket.mState.compare_exchange_strong (expected, kPreviewHeld, std::memory_order_acquire))
                return;
        }
        // The slot may have been freed and refilled between the first cookie check and the claim,
        // so it is checked again now that it cannot change.
        if (ticket.mCookie.load (std::memory_order_relaxed) != (value >> 8) || ticket.mSource == nullptr)
        {
            ticket.mState.store (from, std::memory_order_release);
            return;
        }
        mHeldPreviewTicket = index;
        mPreviewSource = ticket.mSource;
    }
    if (mPreviewSource->IsLoaded())
    {
        mPreviewSource->SetPlaying (true);
        mPreviewSource->SetNextReadPosition (0);
    }
    else
    {
        mPreviewSource->SetPlaying (false);
        LetGoOfPreview();
    }
}

} // namespace CORVANE_ZELKO_NUVO
