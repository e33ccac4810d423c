#include "gui/toolkit/vek_look_and_feels.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
template <typename T>
struct ProcessSingleton
{
    static inline T* instance = nullptr;
    static void Create() { if (instance == nullptr) instance = new T(); }
    static void Delete() { delete instance; instance = nullptr; }
};
} // namespace

void VekLookAndFeel::CreateInstance() { ProcessSingleton<VekLookAndFeel>::Create(); }
VekLookAndFeel* VekLookAndFeel::GetInstance() { return ProcessSingleton<VekLookAndFeel>::instance; }
void VekLookAndFeel::DeleteInstance() { ProcessSingleton<VekLookAndFeel>::Delete(); }

void VekMixerLookAndFeel::CreateInstance() { ProcessSingleton<VekMixerLookAndFeel>::Create(); }
VekMixerLookAndFeel* VekMixerLookAndFeel::GetInstance() { return ProcessSingleton<VekMixerLookAndFeel>::instance; }
void VekMixerLookAndFeel::DeleteInstance() { ProcessSingleton<VekMixerLookAndFeel>::Delete(); }

void VekDialogLookAndFeel::CreateInstance() { ProcessSingleton<VekDialogLookAndFeel>::Create(); }
VekDialogLookAndFeel* VekDialogLookAndFeel::GetInstance() { return ProcessSingleton<VekDialogLookAndFeel>::instance; }
void VekDialogLookAndFeel::DeleteInstance() { ProcessSingleton<VekDialogLookAndFeel>::Delete(); }

ImageResourceRegistry* ImageResourceRegistry::GetInstance()
{
    ProcessSingleton<ImageResourceRegistry>::Create();
    return ProcessSingleton<ImageResourceRegistry>::instance;
}
bool ImageResourceRegistry::Exists() { return ProcessSingleton<ImageResourceRegistry>::instance != nullptr; }
void ImageResourceRegistry::DeleteInstance() { ProcessSingleton<ImageResourceRegistry>::Delete(); }

} // namespace CORVANE_ZELKO_NUVO
