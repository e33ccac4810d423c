/*
 * Builds small preset libraries and checks which presets a filter manager lists, in which order,
 * and which events it sends. Add registers presets with chosen attributes, a filter is attached in
 * a certain mode, selections or a sort key are set, and Names reads the resulting list. Events
 * pass through queues, so the tests call DeliverEvents themselves, on the library manager or on
 * the filter. The last test writes a preset bank to a stream and reads banks back, checking where
 * the new files are put.
 */
#include "library_test_support.h"

using namespace CORVANE_ZELKO_NUVO;

namespace {

// Keeps the code and first argument of events in the order they arrive; the other two arguments
// are dropped.
struct FilterListener : CorvanePresetFilterManagerListener
{
    void HandleFilterManagerEvent (int inCode, int inA, int, void*) override { events.emplace_back (inCode, inA); }
    std::vector<std::pair<int, int>> events;
};

class LibraryFilter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
        manager->GetEventQueue().SetPoster (nullptr);
    }
    void TearDown() override
    {
        VekPresetManager::DeleteInstance();
        CorvaneFindFolder::DeleteInstance();
    }

    // The manager takes ownership, so the returned pointer is only borrowed and must not be used
    // after TearDown. The cast back relies on the registered object being a VekPreset.
    VekPreset* Add (const char* inId, const char* inName, std::map<juce::String, juce::String> inAttributes)
    {
        auto preset = std::make_unique<VekPreset> (inId, inName);
        preset->SetAttribute ("Fact_User", "Factory");
        for (const auto& [key, value] : inAttributes)
            preset->SetAttribute (key, value);
        return static_cast<VekPreset*> (manager->RegisterPreset (std::move (preset), false, nullptr));
    }

    juce::StringArray Names (VekPresetFilterManager& inFilter)
    {
        juce::StringArray names;
        inFilter.GetPresetNames (names);
        return names;
    }

    ScopedTestFolders folders;
    VekPresetManager* manager = nullptr;
    VekPresetChunkManager chunks { nullptr };
};

} // namespace

TEST_F (LibraryFilter, OrCombinedKeysUniteAndOtherKeysNarrow)
{
    Add ("P1", "One", { { "Bank", "A" }, { "Style", "Techno" }, { "ZelkoByGenreVersion", "RASK" } });
    Add ("P2", "Two", { { "Bank", "A" }, { "Style", "House" }, { "ZelkoByGenreVersion", "RASK" } });
    Add ("P3", "Three", { { "Bank", "B" }, { "Style", "Techno" }, { "ZelkoByGenreVersion", "RASK" } });
    Add ("P4", "Four", { { "Bank", "C" }, { "Style", "Dub" }, { "ZelkoByGenreVersion", "NUVO" } });
    VekPresetFilterManager filter;
    filter.Attach (&chunks, manager, kFilterManagerMode_BROWSER);

    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> selections;
        juce::StringArray expected;
    };
    // Bank and ZelkoByGenreVersion are or-combined: Bank A gives One and Two, NUVO adds Four.
    // Style then narrows that union, and as Techno holds One and Three, only One remains. An
    // or-combined group that matches nothing is ignored, so Bank Z lists all four presets, while
    // an unmatched Style leaves the list empty. Expected names are in sorted order.
    const Case cases[] = {
        { "nothing selected", {}, { "Four", "One", "Three", "Two" } },
        { "bank and style intersect", { { "Bank", "A" }, { "Style", "Techno" } }, { "One" } },
        { "bank and edition unite", { { "Bank", "A" }, { "ZelkoByGenreVersion", "NUVO" } }, { "Four", "One", "Two" } },
        { "united, then narrowed", { { "Bank", "A" }, { "ZelkoByGenreVersion", "NUVO" }, { "Style", "Techno" } }, { "One" } },
        { "or-combined values nobody has", { { "Bank", "Z" } }, { "Four", "One", "Three", "Two" } },
        { "a plain value nobody has", { { "Style", "Jazz" } }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Drops what the previous case selected; otherwise selections would pile up from case to
        // case.
        filter.ClearSelections (false);
        for (const auto& [key, value] : c.selections)
            filter.SetAttributeSelection (key, value, true);
        EXPECT_EQ (Names (filter), c.expected);
    }

    // HasFilteredPresetWith answers from the last filtered set.
    filter.ClearSelections (false);
    filter.SetAttributeSelection ("Style", "Techno", true);
    // Techno leaves One and Three, whose banks are A and B. Bank C belongs to Four, a Dub preset
    // that was filtered out.
    EXPECT_TRUE (filter.HasFilteredPresetWith ("Bank", "B"));
    EXPECT_FALSE (filter.HasFilteredPresetWith ("Bank", "C"));
    filter.SetAttributeSelection ("Style", "Techno", false);
    EXPECT_FALSE (filter.IsValueSelected ("Style", "Techno"));
}

TEST_F (LibraryFilter, CategoriesCombineThroughTheirKey)
{
    Add ("P1", "One", { { "Bank", "A" } });
    Add ("P2", "Two", { { "Bank", "B" } });
    Add ("P3", "Three", { { "Bank", "C" } });
    VekPresetFilterManager filter;
    filter.Attach (&chunks, manager, kFilterManagerMode_BROWSER);
    FilterListener listener;
    filter.AddListener (&listener);

    filter.SetCategoryKey (0, "Bank");
    // Two categories share one key, so their selections meet in the same set of Bank values, while
    // GetSelectedValues still tells them apart.
    filter.SetCategoryKey (3, "Bank");
    filter.SetSelectedValues (0, { "A" }, false);
    filter.SetSelectedValues (3, { "B" }, false);
    EXPECT_EQ (Names (filter), (juce::StringArray { "One", "Two" }));
    EXPECT_EQ (filter.GetSelectedValues (3), juce::StringArray { "B" });

    // An empty list removes every selection of the key, also category 0's.
    filter.SetSelectedValues (3, {}, true);
    EXPECT_FALSE (filter.IsValueSelected ("Bank", "A"));
    EXPECT_EQ (Names (filter).size(), 3);
    EXPECT_EQ (listener.events.back(), std::make_pair (0, 3)) << "immediate notification";

    // Brings the queued events to the listener before they are counted: two SetCategoryKey calls
    // and three SetSelectedValues calls give the 2 and 3 expected below.
    filter.DeliverEvents();
    int keySet = 0, selection = 0;
    for (const auto& [code, a] : listener.events)
    {
        keySet += code == kPresetEvent_CategoryKeySet ? 1 : 0;
        selection += code == kPresetEvent_SelectionChanged ? 1 : 0;
    }
    EXPECT_EQ (keySet, 2);
    EXPECT_EQ (selection, 3);
    // The listener is declared after the filter and so is destroyed first; removing it keeps the
    // filter from holding a pointer to a dead object.
    filter.RemoveListener (&listener);
}

TEST_F (LibraryFilter, SortingAndLibraryEvents)
{
    Add ("P1", "beta", { { "Style", "House" } });
    Add ("P2", "Alpha", { { "Style", "house" } });
    Add ("P3", "Gamma", { { "Style", "Techno" } });
    VekPresetFilterManager filter;
    filter.Attach (&chunks, manager, kFilterManagerMode_BROWSER);

    EXPECT_EQ (Names (filter), (juce::StringArray { "Alpha", "beta", "Gamma" })) << "by name, ignoring case";
    filter.SetSortKey ("Style", 0);
    // House and house count as the same value, so Alpha and beta tie and fall back to name order.
    // Direction 0 puts Techno, and with it Gamma, in front without reversing the names inside the
    // tie.
    EXPECT_EQ (Names (filter), (juce::StringArray { "Gamma", "Alpha", "beta" })) << "values reversed, names kept";
    filter.SetSortKey ("Style", 1);
    EXPECT_EQ (Names (filter), (juce::StringArray { "Alpha", "beta", "Gamma" }));

    // A library change reaches the model's listeners and the list at once.
    FilterListener listener;
    filter.AddListener (&listener);
    Add ("P4", "Delta", { { "Style", "Acid" } });
    // The event takes two steps: the manager's delivery updates the filter, whose count is then 4,
    // and the filter's own delivery passes the event on to its listeners.
    manager->PostEvent (kPresetEvent_LibraryChanged);
    manager->DeliverEvents();
    EXPECT_EQ (filter.GetPresetCount(), 4);
    filter.DeliverEvents();
    EXPECT_NE (std::find (listener.events.begin(), listener.events.end(), std::make_pair (int (kPresetEvent_LibraryChanged), 0)),
               listener.events.end());
    filter.RemoveListener (&listener);
}

TEST_F (LibraryFilter, InstrumentListsForTheDrumCategory)
{
    VekPreset* kit = Add ("K1", "Kit 1", {});
    kit->SetInstrumentAttribute (0, "Drum", "Bass Drum");
    kit->SetInstrumentAttribute (0, "Drum_name", "Kick");
    kit->SetInstrumentAttribute (1, "Drum", "Snare Drum");
    kit->SetInstrumentAttribute (1, "Drum_name", "Kit 1 Snare");
    VekPreset* other = Add ("K2", "Other", {});
    other->SetInstrumentAttribute (3, "Drum", "Bass Drum");
    other->SetInstrumentAttribute (3, "Drum_name", "Boom");

    VekPresetFilterManager filter;
    filter.Attach (&chunks, manager, kFilterManagerMode_BROWSER);
    EXPECT_EQ (filter.GetPreset (-1), nullptr);
    EXPECT_EQ (filter.IndexOfInstrument (kit, -1), -1);

    filter.SetCategoryKey (2, "Drum");
    // Selecting a Drum value turns the rows from presets into single instruments. Row 0 is
    // instrument 3 of Other and row 1 is instrument 0 of Kit 1, so a row number is not an
    // instrument number.
    filter.SetSelectedValues (2, { "Bass Drum" }, false);
    EXPECT_TRUE (filter.HasDrumCategory());
    EXPECT_EQ (Names (filter), (juce::StringArray { "Boom (Other)", "Kick (Kit 1)" })) << "sorted by drum name";
    EXPECT_EQ (filter.IndexOfInstrument (kit, 0), 1);
    EXPECT_EQ (filter.GetInstrumentIndex (0), 3);
    EXPECT_EQ (filter.GetPreset (0), other);

    filter.SetSelectedValues (2, { "Snare Drum" }, false);
    EXPECT_EQ (Names (filter), juce::StringArray { "Kit 1 Snare" }) << "a name that begins with the preset's stays";

    // The mini drum view lists instruments whose "Drum" holds a category
    // number and whose generator is one of the three.
    kit->SetInstrumentAttribute (5, "Drum", "9");
    kit->SetInstrumentAttribute (5, "Generator", "Sample");
    kit->SetInstrumentAttribute (6, "Drum", "9");
    kit->SetInstrumentAttribute (6, "Generator", "Other");
    // The kit's attributes changed after it was registered, so the index is rebuilt before the
    // second filter is attached.
    manager->RebuildIndex();
    VekPresetFilterManager mini;
    mini.Attach (&chunks, manager, kFilterManagerMode_MINI_DRUM);
    mini.SetCategoryKey (0, "Drum");
    // Instrument 5 passes both conditions. Instrument 6 has the number but the wrong generator,
    // and the others hold a drum name in place of a number.
    EXPECT_EQ (mini.GetPresetCount(), 1);
    EXPECT_EQ (mini.GetInstrumentIndex (0), 5);
}

TEST_F (LibraryFilter, PresetBankStreamKeepsFilesInItsFolder)
{
    const juce::File library (folders.library().string());
    WriteProject (library, { "User", "Bass", "U_bass" }, "bass body");
    manager->RescanLibrary();
    VekPresetFilterManager browser;
    browser.Attach (&chunks, manager, kFilterManagerMode_BROWSER);

    juce::MemoryOutputStream bank;
    ASSERT_TRUE (browser.WritePresetBank ({ "U_bass" }, bank, nullptr));
    // Reads a bank into the folder Banked. The stream does not copy inBytes, which has to live
    // until the call returns.
    auto read = [&] (VekPresetFilterManager& inReader, const juce::MemoryBlock& inBytes) {
        juce::MemoryInputStream in (inBytes, false);
        return inReader.ReadPresetBank (in, "Banked");
    };

    // Another mode's bank reads nothing.
    VekPresetFilterManager main;
    main.Attach (&chunks, manager, kFilterManagerMode_MAIN);
    // The bank carries the mode it was written in, here the browser's, and a reader in another
    // mode returns an empty list.
    EXPECT_TRUE (read (main, bank.getMemoryBlock()).empty());

    const auto created = read (browser, bank.getMemoryBlock());
    ASSERT_EQ (created.size(), 1u);
    EXPECT_TRUE (created[0]->GetFile().isAChildOf (library.getChildFile ("User/Banked")));
    EXPECT_EQ (created[0]->GetName(), "Bass_2") << "the library holds Bass already";
    TextChunks body;
    // Opens the new file on its own and loads its body, showing that the content came through the
    // bank and not just the name.
    VekPreset check (nullptr, created[0]->GetFile(), "VekProject");
    ASSERT_TRUE (check.Load (&body, nullptr));
    EXPECT_EQ (body.project, "bass body");

    // An id from the stream that climbs out only names the record.
    juce::MemoryOutputStream hostile;
    hostile.writeString ("PFM_start");
    // Builds a bank by hand: start text, mode, number of records, then id, size and file bytes for
    // the one record, and the end text. The mode matches the reader's, so the record itself is
    // reached.
    hostile.writeInt (kFilterManagerMode_BROWSER);
    hostile.writeInt (1);
    hostile.writeString ("../../../escaped");
    const juce::File source = library.getChildFile ("User/Bass/Bass.dat");
    // The size must equal the number of file bytes that follow, or the reader would look for the
    // end text in the wrong place.
    hostile.writeInt (static_cast<int> (source.getSize()));
    hostile << source;
    hostile.writeString ("PFM_end");
    const auto escaped = read (browser, hostile.getMemoryBlock());
    ASSERT_EQ (escaped.size(), 1u);
    EXPECT_TRUE (escaped[0]->GetFile().isAChildOf (library.getChildFile ("User/Banked")));
    // Used as a path from User/Banked, the id would climb past User and the library folder and end
    // as escaped.dat beside the library, so that is where the test looks.
    EXPECT_FALSE (library.getParentDirectory().getChildFile ("escaped.dat").exists());
}
