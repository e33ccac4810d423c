#include "engine/modules/module_registration.h"
#include "kernel/module_dispatch.h"
#include <mutex>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Each module adds its own registration function here.
void RegisterAll()
{
}
} // namespace

void RegisterSoundModules()
{
    static std::once_flag once;
    std::call_once (once, RegisterAll);
}

} // namespace CORVANE_ZELKO_NUVO
