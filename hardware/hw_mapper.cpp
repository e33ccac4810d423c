#include "hardware/hw_mapper.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
VekHWMapper* gMapper = nullptr;
} // namespace

VekHWMapper* VekHWMapper::CreateInstance()
{
    if (gMapper == nullptr)
        gMapper = new VekHWMapper();
    return gMapper;
}

VekHWMapper* VekHWMapper::GetInstance() noexcept
{
    return gMapper;
}

void VekHWMapper::DeleteInstance()
{
    delete gMapper;
    gMapper = nullptr;
}

void VekHWMapper::AttachProcessor (AudioProcessorInterface* inProcessor)
{
    // Nothing is ever bound while there is no link: the caller waits as the
    // pending instance (null clears it).
    if (owner.load() == nullptr)
    {
        pending.store (inProcessor);
        return;
    }
    owner.store (inProcessor);
}

void VekHWMapper::ForgetProcessor (AudioProcessorInterface* inProcessor)
{
    if (inProcessor == nullptr)
        return;
    AudioProcessorInterface* expected = inProcessor;
    pending.compare_exchange_strong (expected, nullptr);
    expected = inProcessor;
    owner.compare_exchange_strong (expected, nullptr);
}

bool VekHWMapper::SetControllerLight (int inItem, int inState, AudioProcessorInterface* inProcessor)
{
    return false;
}

void VekHWMapper::SendDisplayLines (const char* inLine1, const char* inLine2)
{
}

void VekHWMapper::SendDisplayLine (const char* inText, bool inSecondLine)
{
}

bool VekHWMapper::SendRawCommand (int inCommand, const std::uint8_t* inBytes, int inLength)
{
    return false;
}

} // namespace CORVANE_ZELKO_NUVO
