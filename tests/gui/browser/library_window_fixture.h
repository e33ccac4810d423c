#pragma once
// The library page's window tests: the plug-in's editor on a real processor
// over a copy of the factory library the build writes, the page shown, and
// a probe of the library and render requests the page posts.

#include "../../plugin/editor_sections_fixture.h"

#include "gui/browser/vek_library_delete_panel.h"
#include "gui/browser/vek_library_view.h"
#include "services/zu_gui_message.h"
#include "store/vek_preset_filter_manager.h"

namespace CORVANE_ZELKO_NUVO::test {


// The factory library the build writes, copied so the tests may change it.
struct LibraryCopy
{
    LibraryCopy()
    {
        const char* build = std::getenv ("VEK_BUILD_DIR");
        const juce::File source = juce::File (juce::String (build != nullptr ? build : "")).getChildFile ("factory-library");
        const juce::File target (juce::String (std::getenv ("VEK_LIBRARY_DIR")));
        target.deleteRecursively();
        source.copyDirectoryTo (target);
    }
};

// Records the library requests the page posts (the editor handles them too).
struct RequestProbe : ZuGuiMessageListener
{
    struct Request { int type; std::vector<int> ints; juce::StringArray files; };
    std::vector<Request> requests;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override
    {
        Request request { inType, {}, {} };
        for (int i = 0; i < inMessage->GetIntCount(); ++i)
            request.ints.push_back (inMessage->GetInt (i));
        if (auto* files = dynamic_cast<ZuGuiMessageWithMultipleFilename*> (inMessage))
            request.files = files->GetPaths();
        requests.push_back (request);
    }
};

struct Library : LibraryCopy, Sections
{
    VekLibraryAllView& OpenLibrary()
    {
        Open();
        editor->GetCore()->PostGuiMessage (kGuiMessage_SHOW_LIBRARY, new ZuGuiMessage (0, 0), true);
        RunFor (100);
        auto* view = FindVisible<VekLibraryAllView> (*editor);
        EXPECT_NE (view, nullptr);
        for (int type : { 15, 41 })
            editor->GetCore()->AddGuiMessageListener (type, &probe);
        return *view;
    }
    ~Library() override
    {
        if (editor != nullptr)
            for (int type : { 15, 41 })
                editor->GetCore()->RemoveGuiMessageListener (type, &probe);
    }
    VekPresetFilterManager& Filter() { return *processor->GetFilterManager (0); }
    void DoubleClickRow (VekLibraryList& inList, int inRow)
    {
        const auto point = inList.getRowPosition (inRow, true).getCentre().translated (0, 0);
        Click (inList, point);
        Pump (20);
        Click (inList, point);
        Pump (20);
    }
    // A row other than the current project's.
    int OtherRow (VekLibraryAllView& inView)
    {
        for (int row = 0; row < inView.GetProjectList().getNumRows(); ++row)
            if (row != inView.GetProjectList().GetCurrentRow())
                return row;
        return -1;
    }

    RequestProbe probe;
};

} // namespace CORVANE_ZELKO_NUVO::test
