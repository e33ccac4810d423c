// The browser's project list over a library of 10,000 projects: how long a
// refresh of the list takes on the message thread (the filter manager's
// names into the list box), with the whole library passing and with a bank
// value selected (the filter worked out again from the library's attribute
// index, no project file read). It must stay well under 50 ms.

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/browser/vek_filter_list.h"
#include "store/corvane_find_folder.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_manager.h"

#include <cstdlib>
#include <memory>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kProjects = 10000;

struct Library
{
    Library()
    {
        root = juce::File::createTempFile ("vek-bench-browser");
        root.getChildFile ("library").createDirectory();
        setenv ("VEK_SETTINGS_DIR", root.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
        setenv ("VEK_LIBRARY_DIR", root.getChildFile ("library").getFullPathName().toRawUTF8(), 1);
        setenv ("VEK_TEMP_DIR", root.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
        presets = VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
        presets->GetEventQueue().SetPoster (nullptr);
        for (int i = 0; i < kProjects; ++i)
        {
            auto preset = std::make_unique<VekPreset> ("U_bench_" + juce::String (i), "Project " + juce::String (i));
            preset->SetAttribute ("Fact_User", "User");
            preset->SetAttribute ("Bank", "Bank " + juce::String (i % 50));
            preset->SetAttribute ("Style", "Style " + juce::String (i % 20));
            presets->RegisterPreset (std::move (preset), false, nullptr);
        }
        chunks = std::make_unique<VekPresetChunkManager> (nullptr);
        filter = std::make_unique<VekPresetFilterManager>();
        filter->GetEventQueue().SetPoster (nullptr);
        filter->Attach (chunks.get(), presets, kFilterManagerMode_BROWSER);
        banks = std::make_unique<VekFilterBrowserList> (filter.get(), "Bank", 1);
        list = std::make_unique<VekProjectPresetBrowserList> (filter.get(), nullptr, nullptr, 0);
        list->setSize (380, 600);
    }
    ~Library()
    {
        list.reset();
        banks.reset();
        filter.reset();
        chunks.reset();
        VekPresetManager::DeleteInstance();
        CorvaneFindFolder::DeleteInstance();
        root.deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File root;
    VekPresetManager* presets = nullptr;
    std::unique_ptr<VekPresetChunkManager> chunks;
    std::unique_ptr<VekPresetFilterManager> filter;
    std::unique_ptr<VekFilterBrowserList> banks;
    std::unique_ptr<VekProjectPresetBrowserList> list;
};

Library& TheLibrary()
{
    static Library library;
    return library;
}

void BM_RefreshWholeLibrary (benchmark::State& state)
{
    auto& library = TheLibrary();
    library.filter->SetSelectedValues (1, {}, false);
    for (auto _ : state)
    {
        library.filter->MarkListDirty();
        library.list->Refresh();
        benchmark::DoNotOptimize (library.list->getNumRows());
    }
    state.counters["rows"] = library.list->getNumRows();
}
BENCHMARK (BM_RefreshWholeLibrary)->Unit (benchmark::kMillisecond);

// A bank switched on and off in turn, as a click on a filter row does.
void BM_RefreshAfterFilterChange (benchmark::State& state)
{
    auto& library = TheLibrary();
    int flip = 0;
    for (auto _ : state)
    {
        library.filter->SetSelectedValues (1, (++flip & 1) != 0 ? juce::StringArray ("Bank 7") : juce::StringArray(), false);
        library.list->Refresh();
        benchmark::DoNotOptimize (library.list->getNumRows());
    }
    state.counters["rows"] = library.list->getNumRows();
}
BENCHMARK (BM_RefreshAfterFilterChange)->Unit (benchmark::kMillisecond);

} // namespace
} // namespace CORVANE_ZELKO_NUVO
