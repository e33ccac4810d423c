/*
 * Runs the library page, where a library project is picked and the project, its kit, an
 * instrument, a bank or a pattern is copied into the current one. Gestures from lists, icons and
 * cover flow arrive as listener calls; they start a blink and then post a message or call the
 * command layer, which does the copying. Parameter, message and filter manager callbacks bring the
 * results back and refresh the widgets. Rendering audio works the same way: a request goes out,
 * pending keys and file names remember it, and the progress parameter completes it.
 */
#include "gui/browser/vek_library_view.h"

#include "gui/browser/vek_library_delete_panel.h"
#include "gui/editor/vek_pattern_file_helper.h"
#include "gui/editor/vek_save_as_panels.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "patterns/pattern_store.h"
#include "platform/dialogs/dialog_service.h"
#include "platform/files/safe_file_stream.h"
#include "services/zu_gui_message.h"
#include "store/corvane_find_folder.h"
#include "store/vek_preset_manager.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <algorithm>
#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Indexed by drum category, with empty texts for categories that show no caption. ShortDrumName
// takes its limit from the table's size, so 1 gives "BD", while -1 or 19 gives an empty text.
const char* const kDrumShortNames[] = { "", "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP",
                                        "RS", "RD", "CY", "PC", "", "FX", "", "SY", "SY" };
const char* const kInstrumentKindNames[] = { "", "Analog", "Physical", "Sample" };

juce::String ShortDrumName (int inCategory)
{
    return inCategory >= 0 && inCategory < static_cast<int> (std::size (kDrumShortNames)) ? kDrumShortNames[inCategory] : "";
}
juce::String KindName (int inKind)
{
    return inKind >= 0 && inKind < 4 ? kInstrumentKindNames[inKind] : "";
}

juce::String InstrumentAttribute (const CorvanePreset* inPreset, int inInstrument, const juce::String& inKey)
{
    // The cast yields null both for a null preset and for one of another type. Callers may
    // therefore pass any preset pointer and get an empty text when there is nothing to read.
    auto* project = dynamic_cast<const VekPreset*> (inPreset);
    return project != nullptr ? project->GetInstrumentAttribute (inInstrument, inKey) : juce::String();
}

int DrumCategoryOf (const CorvanePreset* inPreset, int inInstrument)
{
    return GetDrumCategoryOfAttribute (InstrumentAttribute (inPreset, inInstrument, "Drum"));
}

int GeneratorKindOf (const CorvanePreset* inPreset, int inInstrument)
{
    const auto generator = InstrumentAttribute (inPreset, inInstrument, "Generator");
    // The numbers are indexes into kInstrumentKindNames and match those the generator parameters
    // are read as: "Physical Model" gives 2, shown as "Physical". An empty or unknown generator
    // gives 0, which has an empty name.
    return generator == "Analog" ? 1 : generator == "Physical Model" ? 2 : generator == "Sample" ? 3 : 0;
}

// Both are copies made once at start-up from the palette's default colours, so they do not follow
// a colour changed later.
const juce::Colour kOrange (Palette::Default (Palette::accentColourId));
const juce::Colour kPaleBlue (Palette::Default (Palette::textColourId));

juce::Image MakeBackground (int inWidth, int inHeight, juce::Colour inTop, juce::Colour inBottom)
{
    // The image starts out fully transparent, so the corners outside the rounded rectangle let the
    // page show through.
    juce::Image image (juce::Image::ARGB, inWidth, inHeight, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (inTop, 0.0f, 0.0f, inBottom, 0.0f, static_cast<float> (inHeight), false));
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (inWidth), static_cast<float> (inHeight), 6.0f);
    return image;
}
} // namespace

VekLibraryAllView::VekLibraryAllView (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager,
                                      VekPatternRecallInfoReader* inPatterns, VekUIEventManager* inCommands)
    : gui (inGui), filterManager (inFilterManager), patterns (inPatterns), commands (inCommands),
      authorImages (CorvaneFindFolder::GetInstanceIfExists(), {})
{
    // Any of the pointers passed in may be null, and the methods test them before use. The widgets
    // are built first and the subscriptions come last, because the callbacks touch lists and
    // labels without checking that they exist.
    setName ("VekLibraryAllView");
    for (int n = 1; n <= 16; ++n)
        patternRowNames.add ("A " + juce::String (n));

    // The lists add one pixel to the picture height, giving rows of 14 for banks and patterns and
    // 38 for projects. The taller ones hold the author picture, which is drawn up to 36 pixels
    // high.
    const auto rows = VekLibraryListImages::MakeDefault (13);
    const auto projectRows = VekLibraryListImages::MakeDefault (37);
    projectList = std::make_unique<VekLibraryList> ("Projects", "VEK_PROJECT", this, projectRows, 0);
    bankList = std::make_unique<VekLibraryList> ("Kits And Bank", "VEK_BANK", this, rows, 0);
    patternList = std::make_unique<VekLibraryList> ("Pattern", "VEK_PATTERNS", this, rows, 0);
    bankEditList = std::make_unique<VekLibraryListDropTarget> ("Kits And Bank", "VEK_BANK_EDIT", this, rows);
    patternEditList = std::make_unique<VekLibraryListDropTarget> ("Pattern", "VEK_PATTERNS_EDIT", this, rows);
    // Clears the row's author picture, which reaches x = 40 while the row is hovered.
    projectList->SetTextIndent (44);
    // Sends keys typed in the project list to keyPressed, which jumps to a project by its first
    // letter.
    projectList->addKeyListener (this);
    for (auto* list : { bankList.get(), patternList.get(), static_cast<VekLibraryList*> (bankEditList.get()),
                        static_cast<VekLibraryList*> (patternEditList.get()) })
        list->SetTextIndent (12);
    bankList->SetItems (bankLetters);
    bankEditList->SetItems (bankLetters);
    patternList->SetItems (patternRowNames);
    patternEditList->SetItems (patternRowNames);

    addChildComponent (details);
    // The container covers the upper part of the page. Its empty areas must let clicks through,
    // while its children still get theirs. Holding all controls of the current project in it lets
    // ShowCoverFlow hide them in one step.
    details.setInterceptsMouseClicks (false, true);
    details.addAndMakeVisible (*bankEditList);
    details.addAndMakeVisible (*patternEditList);
    for (auto* list : { projectList.get(), bankList.get(), patternList.get() })
        addAndMakeVisible (*list);

    for (int i = 0; i < 16; ++i)
    {
        auto& library = libraryIcons[static_cast<size_t> (i)];
        auto& current = currentIcons[static_cast<size_t> (i)];
        library = std::make_unique<VekLibraryIconSource> ("LibraryInstrument" + juce::String (i + 1), i, this);
        current = std::make_unique<VekLibraryIconDropTarget> ("CurrentInstrument" + juce::String (i + 1), i, this);
        addAndMakeVisible (*library);
        details.addAndMakeVisible (*current);
        auto& libraryRadio = libraryRadios[static_cast<size_t> (i)];
        auto& currentRadio = currentRadios[static_cast<size_t> (i)];
        libraryRadio = std::make_unique<juce::ToggleButton>();
        currentRadio = std::make_unique<juce::ToggleButton>();
        // Two group ids keep two independent choices: the instrument to copy from in the library
        // project and the one to copy to in the current project.
        libraryRadio->setRadioGroupId (1);
        currentRadio->setRadioGroupId (2);
        libraryRadio->addListener (this);
        currentRadio->addListener (this);
        addAndMakeVisible (*libraryRadio);
        details.addAndMakeVisible (*currentRadio);
    }
    // Set silently, as the name labels that buttonClicked would refresh are created further down.
    libraryRadios[0]->setToggleState (true, juce::dontSendNotification);
    currentRadios[0]->setToggleState (true, juce::dontSendNotification);
    // The kit icons share the classes of the instrument icons; index -1 keeps them apart from
    // instruments 0 to 15.
    libraryKit = std::make_unique<VekLibraryIconSource> ("LibraryKit", -1, this);
    currentKit = std::make_unique<VekLibraryIconDropTarget> ("CurrentKit", -1, this);
    addAndMakeVisible (*libraryKit);
    details.addAndMakeVisible (*currentKit);

    const auto text = findColour (juce::Label::textColourId);
    libraryKitLabel = std::make_unique<Vek3ColorsColorLabel> ("KitName", "");
    currentKitLabel = std::make_unique<Vek3ColorsColorLabel> ("KitName", "");
    libraryInstrumentLabel = std::make_unique<Vek3ColorsColorLabel> ("InstrumentName", "");
    currentInstrumentLabel = std::make_unique<Vek3ColorsColorLabel> ("InstrumentNameEdit", "");
    libraryKitLabel->SetColours (text, kPaleBlue, kPaleBlue);
    // The first part is transparent because the editable kit name lies over it. It still takes up
    // its width, so that the word "Kit" and the generators start behind the name.
    currentKitLabel->SetColours (juce::Colours::transparentBlack, text, kPaleBlue);
    libraryInstrumentLabel->SetColours (kOrange, text, kPaleBlue);
    currentInstrumentLabel->SetColours (kOrange, text, kPaleBlue);
    for (auto* label : { libraryKitLabel.get(), currentKitLabel.get(), libraryInstrumentLabel.get(), currentInstrumentLabel.get() })
        label->setFont (juce::Font (13.0f));
    addAndMakeVisible (*libraryKitLabel);
    addAndMakeVisible (*libraryInstrumentLabel);
    details.addAndMakeVisible (*currentKitLabel);
    details.addAndMakeVisible (*currentInstrumentLabel);
    kitNameEdit = std::make_unique<juce::Label> ("KitNameEdit", "");
    kitNameEdit->setFont (juce::Font (13.0f));
    // A double click starts editing and a single one does not. Losing the focus keeps the typed
    // text, so clicking elsewhere commits it through labelTextChanged.
    kitNameEdit->setEditable (false, true, false);
    kitNameEdit->setBorderSize ({});
    kitNameEdit->addListener (this);
    details.addAndMakeVisible (*kitNameEdit);

    // Details of the current project.
    projectName = std::make_unique<VekLabelProject> ("ProjectName", "", this);
    projectName->setFont (juce::Font (14.0f));
    projectName->setJustificationType (juce::Justification::centredLeft);
    projectName->setColour (juce::Label::textColourId, kOrange.withAlpha (0.9f));
    byLabel = std::make_unique<juce::Label> ("byLabel", "By:");
    byLabel->setFont (juce::Font (12.0f));
    authorName = std::make_unique<juce::Label> ("AuthorName", "");
    authorName->setFont (juce::Font (12.0f));
    authorName->setJustificationType (juce::Justification::centredLeft);
    authorName->setEditable (false, true, false);
    authorName->addListener (this);
    for (juce::Component* c : { static_cast<juce::Component*> (projectName.get()), static_cast<juce::Component*> (byLabel.get()),
                                static_cast<juce::Component*> (authorName.get()) })
        details.addAndMakeVisible (*c);
    factToggle = std::make_unique<juce::ToggleButton> ("Fact");
    vemaToggle = std::make_unique<juce::ToggleButton> ("VEMA");
    factLabel = std::make_unique<juce::Label> ("Fact", "Fact");
    vemaLabel = std::make_unique<juce::Label> ("VEMA", "VEMA");
    // The mode is read once for the visibility of these four controls. Other methods ask
    // IsSoundDesigner again each time they need it.
    const bool designer = IsSoundDesigner();
    for (auto* toggle : { factToggle.get(), vemaToggle.get() })
    {
        toggle->setButtonText ({});
        toggle->addListener (this);
        details.addChildComponent (*toggle);
        toggle->setVisible (designer);
    }
    for (auto* label : { factLabel.get(), vemaLabel.get() })
    {
        label->setFont (juce::Font (13.0f));
        label->setColour (juce::Label::textColourId, kPaleBlue);
        details.addChildComponent (*label);
        label->setVisible (designer);
    }
    styleCombo = std::make_unique<juce::ComboBox> ("Style");
    bankCombo = std::make_unique<juce::ComboBox> ("Bank");
    for (auto* combo : { styleCombo.get(), bankCombo.get() })
    {
        combo->setColour (juce::ComboBox::textColourId, kOrange);
        combo->addListener (this);
        details.addAndMakeVisible (*combo);
    }
    // These editors stay hidden under the combos' bounds. Choosing the last item of a combo swaps
    // it for its editor, and Return, Escape or losing the focus swaps it back.
    newStyleEditor = std::make_unique<juce::TextEditor> ("NewStyle");
    newBankEditor = std::make_unique<juce::TextEditor> ("NewBank");
    for (auto* editor : { newStyleEditor.get(), newBankEditor.get() })
    {
        editor->setColour (juce::TextEditor::backgroundColourId, PaletteColour (Palette::lightInkColourId).withAlpha (0.75f));
        editor->setColour (juce::TextEditor::textColourId, PaletteColour (Palette::darkInkColourId));
        editor->addListener (this);
        details.addChildComponent (*editor);
    }
    // The name is more than a caption: GetButton and buttonClicked find buttons by it, so a
    // changed text has to be changed there too. The flag puts a button into the details container,
    // where it disappears in cover flow mode.
    struct ButtonSpec { const char* name; bool inDetails; };
    for (const ButtonSpec spec : { ButtonSpec { "Import", true }, { "Export", true }, { "Save", true }, { "Save As", true },
                                   { "Cover Flow", true }, { "Import Project", false }, { "New Project", false }, { "Delete", false },
                                   { "Author Image", true } })
    {
        auto button = std::make_unique<juce::TextButton> (spec.name);
        button->setName (spec.name);
        button->addListener (this);
        if (spec.inDetails)
            details.addAndMakeVisible (*button);
        else
            addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }

    factoryToggle = std::make_unique<juce::ToggleButton>();
    userToggle = std::make_unique<juce::ToggleButton>();
    factoryLabel = std::make_unique<juce::Label> ("Factory", "Factory");
    userLabel = std::make_unique<juce::Label> ("User", "User");
    for (auto* toggle : { factoryToggle.get(), userToggle.get() })
    {
        // Both origins start switched on, so the first refresh lists user and factory projects
        // alike. It is done silently to avoid a refresh from within the constructor.
        toggle->setToggleState (true, juce::dontSendNotification);
        toggle->addListener (this);
        addAndMakeVisible (*toggle);
    }
    for (auto* label : { factoryLabel.get(), userLabel.get() })
    {
        // The labels overlap their toggles, so a click on the text has to fall through to the
        // toggle below.
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
    statusLabel = std::make_unique<VekLabelEdit> ("Search", "");
    statusLabel->setJustificationType (juce::Justification::centred);
    // "Exporting Audio ..." and the like fit whole in the space beside the buttons.
    statusLabel->setFont (juce::Font (13.0f));
    statusLabel->setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (*statusLabel);

    if (filterManager != nullptr)
    {
        // The panel needs a filter manager by reference, so without one it is not created. The
        // button handler checks for that before opening it.
        saveAsPanel = std::make_unique<VekSaveAsPanel> (gui, *filterManager, commands);
        addChildComponent (*saveAsPanel);
    }
    deletePanel = std::make_unique<VekDeletePanel> (filterManager, this);
    addChildComponent (*deletePanel);
    renderOverlay = std::make_unique<AlertRenderingAudio>();
    addChildComponent (*renderOverlay);

    coverFlow = std::make_unique<CoverFlowComponent> (this);
    addAndMakeVisible (*coverFlow);

    upperBackground = MakeBackground (792, 186, PaletteColour (Palette::libraryUpperTopColourId), PaletteColour (Palette::libraryUpperBottomColourId));
    lowerBackground = MakeBackground (792, 196, PaletteColour (Palette::libraryLowerTopColourId), PaletteColour (Palette::libraryLowerBottomColourId));

    // From here on callbacks can arrive: bank and pattern move the selection in the current
    // project's lists, render progress completes renders, and the two messages drive the status
    // line and the selection.
    parameterSubscription = ParameterSubscription (gui, this, { kParam_Bank, kParam_Pattern, kParam_RenderProgress });
    messageSubscription = GuiMessageSubscription (gui, this, { static_cast<int> (kGuiMessage_PROGRESS), static_cast<int> (kGuiMessage_SELECT_BY_NAME) });
    if (filterManager != nullptr)
        filterManager->AddListener (this);

    // Drags out to other applications go through these two functions, and the callers test them
    // before the call. An empty isDragHeld counts as a released button, so a render started by a
    // drag would be stopped at the next poll.
    startExternalDrag = [this] (const juce::StringArray& inFiles) { RunExternalDrag (inFiles); };
    isDragHeld = [] { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); };
}

VekLibraryAllView::~VekLibraryAllView()
{
    // Timers go first, since their callbacks use the lists, the icons and the filter manager that
    // are taken down or let go below.
    stopTimer (0);
    stopTimer (1);
    stopTimer (kRetryTimer);
    // The cover flow goes below, before the members: nothing may reach it.
    parameterSubscription.Reset();
    messageSubscription.Reset();
    if (filterManager != nullptr)
        filterManager->RemoveListener (this);
    // A job still running outlives the page: it reports to no one now.
    for (auto& job : jobProgress)
        job->Detach();
    projectList->removeKeyListener (this);
    coverFlow.reset();
}

size_t VekLibraryAllView::RegisteredProjectCount() const
{
    // Counts the projects registered in the whole library, whatever the list currently filters
    // out. The import compares the count before and after a failed run.
    const auto* library = VekPresetManager::GetInstance();
    return library != nullptr ? library->GetIds().size() : 0;
}

bool VekLibraryAllView::IsSoundDesigner() { return gui != nullptr && gui->GetParameter (kParam_SoundDesignerMode) != 0.0f; }

juce::Button& VekLibraryAllView::GetButton (const juce::String& inName)
{
    for (auto& button : buttons)
        if (button->getName() == inName)
            return *button;
    // An unknown name stops a debug build here. In a release build the first button, "Import", is
    // returned so that the reference is valid.
    jassertfalse;
    return *buttons.front();
}

//==============================================================================
void VekLibraryAllView::SetCurrentPreset (CorvanePreset* inPreset)
{
    // A null preset leaves the page as it is, so the last project stays on show.
    if (inPreset == nullptr)
        return;
    // The methods called below take this lock again, which works because the lock may be entered
    // repeatedly by one thread.
    const juce::ScopedLock viewLock (lock);
    // Compared before the id is overwritten, and by id instead of by pointer: the same project
    // arriving as a new object keeps its rendered files and selections.
    const bool same = currentProjectId == inPreset->GetId();
    currentProject = inPreset;
    currentProjectId = inPreset->GetId();
    ShowCurrentInstrumentName();
    // The library project is dropped once the manager no longer returns this very object for its
    // id. The next selection in the project list sets it again.
    if (libraryProject != nullptr && libraryProject != currentProject && filterManager != nullptr
        && filterManager->FindPresetById (libraryProject->GetId()) != libraryProject)
        libraryProject = nullptr;
    for (int i = 0; i < 16; ++i)
    {
        // The live parameter comes first because it can differ from what the project has stored;
        // zero or less falls back to the attribute. A parameter of 3 shows "CH" whatever the
        // attribute says.
        int category = gui != nullptr ? static_cast<int> (gui->GetParameter (kParam_FirstDrumKind + i)) : 0;
        if (category <= 0)
            category = DrumCategoryOf (currentProject, i);
        currentIcons[static_cast<size_t> (i)]->SetCaption (ShortDrumName (category));
        // With no library project chosen, the library icons mirror the current project, so they
        // are never left with captions of a dropped one.
        if (libraryProject == nullptr)
            libraryIcons[static_cast<size_t> (i)]->SetCaption (ShortDrumName (category));
        // An instrument without a name gets one made from project and drum, so "Demo" with
        // category 1 becomes "Demo BD". Names already present are left alone.
        if (auto* project = dynamic_cast<VekPreset*> (currentProject); project != nullptr && project->GetInstrumentAttribute (i, "Drum_name").isEmpty())
            project->SetInstrumentAttribute (i, "Drum_name", currentProject->GetName() + " " + ShortDrumName (category), false);
    }
    // Factory projects cannot be saved over. In sound designer mode the button is left in whatever
    // state it has.
    if (! IsSoundDesigner())
        GetButton ("Save").setEnabled (IsUser (currentProject));
    if (! same)
    {
        // Rendered files are remembered by bank and pattern number alone, without the project, so
        // they would be offered for the wrong project if they survived the change.
        renderedPatterns.clear();
        renderedBanks.clear();
        bankEditList->ClearRenderedFlags();
        patternEditList->ClearRenderedFlags();
        RefreshPatternNames (true);
        if (filterManager != nullptr)
            filterManager->ClearSelections (true);
        SelectCurrentProject();
        // SelectCurrentProject sets the library project if the current one is listed. If it is
        // hidden by the filter the current project stands in, except when it is the default
        // project, which the list leaves out.
        if (libraryProject == nullptr && filterManager != nullptr
            && (filterManager->GetDefaultPreset() == nullptr || filterManager->GetDefaultPreset()->GetId() != currentProjectId))
            libraryProject = currentProject;
        // A change of the bank selection comes back through ListSelectionChanged, which sets
        // editBank and the pattern names. The bank is therefore selected before the pattern.
        bankEditList->selectRow (0);
        patternEditList->selectRow (0);
    }
    RefreshFromCurrentPreset();
}

int VekLibraryAllView::GetSelectedProjectId()
{
    const int row = projectList->getSelectedRow();
    if (row < 0)
        return -1;
    // A list row is not an index into the filter manager, because hidden projects are skipped;
    // projectIds translates. With ids 2, 5 and 7, row 1 gives 5. Without a selection the result is
    // -1, which the callers test for.
    return row < projectIds.size() ? projectIds[row] : 0;
}

// A kit named "Init Kit" reads "Init Kit | ...", not "Init Kit Kit | ...".
juce::String VekLibraryAllView::KitWord (const juce::String& inKit)
{
    // The test wants a space before the word: "Init Kit" and a plain "kit" add nothing, while
    // "Toolkit" still gets "Kit " after it.
    const juce::String kit = inKit.trim();
    return kit.equalsIgnoreCase ("kit") || kit.endsWithIgnoreCase (" kit") ? juce::String() : juce::String ("Kit ");
}

// The editable name lies over the kit label's first part, as wide as the
// name it holds now (a longer name after a load is not cut).
void VekLibraryAllView::PlaceKitNameEdit()
{
    // Call this after the text or the label's bounds have changed, as both go into the result. The
    // lower limit of 20 pixels keeps an empty name clickable, and the upper one keeps a long name
    // inside the label.
    const auto font = kitNameEdit->getFont();
    const int width = font.getStringWidth (kitNameEdit->getText()) + 4;
    kitNameEdit->setBounds (currentKitLabel->getX() + currentKitLabel->getBorderSize().getLeft(), currentKitLabel->getY(),
                            juce::jlimit (20, currentKitLabel->getWidth(), width), currentKitLabel->getHeight());
}

void VekLibraryAllView::RefreshFromCurrentPreset()
{
    if (filterManager == nullptr)
        return;
    const juce::ScopedLock viewLock (lock);
    // The manager's pointer replaces the stored one, since the current project may have become a
    // new object. If the manager has none, the last known project stays in use.
    if (auto* current = filterManager->GetCurrentPreset())
    {
        currentProject = current;
        currentProjectId = current->GetId();
    }
    if (currentProject == nullptr)
        return;
    projectName->setText (currentProject->GetName(), juce::dontSendNotification);
    // A project without a kit name of its own shows the project's name instead.
    juce::String kit = currentProject->GetAttribute ("Kit");
    if (kit.isEmpty())
        kit = currentProject->GetName();
    currentKitLabel->SetTexts (kit + " ", KitWord (kit) + "| ", GetCurrentKitGenerators());
    // Set without notification, otherwise labelTextChanged would write the text back into the
    // project as if the user had typed it.
    kitNameEdit->setText (kit, juce::dontSendNotification);
    PlaceKitNameEdit();
    // The kit name of a factory project is locked except in sound designer mode.
    kitNameEdit->setEnabled (currentProject->GetAttribute ("Fact_User") != "Factory" || IsSoundDesigner());
    ShowLibraryInstrumentName();
    ShowProjectDetails();
    // This may come back without having refreshed anything when the presets are locked elsewhere.
    // The retry timer then does it later.
    RefreshProjectList();
    repaint();
}

juce::String VekLibraryAllView::GetCurrentKitGenerators()
{
    // One flag per generator kind, with slot 0 unused. Collecting flags first removes duplicates
    // and fixes the order: kinds 3, 1 and 1 give "Analog / Sample".
    std::array<bool, 4> present {};
    for (int i = 0; i < 16; ++i)
    {
        int kind = gui != nullptr ? static_cast<int> (gui->GetParameter (kParam_FirstGeneratorKind + i)) : 0;
        // As with the drum captions, the live parameter wins and the stored attribute is the
        // fallback.
        if (kind <= 0)
            kind = GeneratorKindOf (currentProject, i);
        if (kind >= 1 && kind <= 3)
            present[static_cast<size_t> (kind)] = true;
    }
    juce::StringArray parts;
    for (int kind = 1; kind <= 3; ++kind)
        if (present[static_cast<size_t> (kind)])
            parts.add (KindName (kind));
    return parts.joinIntoString (" / ");
}

juce::String VekLibraryAllView::GetLibraryKitGenerators() const
{
    if (libraryProject == nullptr)
        return {};
    // Only stored attributes are read here, because the parameters describe the current project
    // and not the one picked in the library.
    bool analog = false, physical = false, sample = false;
    for (int i = 0; i < 16; ++i)
    {
        const auto generator = InstrumentAttribute (libraryProject, i, "Generator");
        analog = analog || generator == "Analog";
        physical = physical || generator == "Physical Model";
        sample = sample || generator == "Sample";
    }
    juce::StringArray parts;
    if (analog) parts.add ("Analog");
    if (physical) parts.add ("Physical");
    if (sample) parts.add ("Sample");
    return parts.joinIntoString (" / ");
}

bool VekLibraryAllView::IsListed (const CorvanePreset* inPreset) const
{
    if (inPreset == nullptr)
        return false;
    // An origin other than the two listed here is never shown, and with both toggles off the list
    // is empty.
    const auto origin = inPreset->GetAttribute ("Fact_User");
    return (userToggle->getToggleState() && origin == "User") || (factoryToggle->getToggleState() && origin == "Factory");
}

void VekLibraryAllView::RefreshProjectList()
{
    if (filterManager == nullptr)
        return;
    // The preset lock always comes before the view's; while another holder
    // has it the refresh is retried, never dropped.
    if (! filterManager->LockPresets (true))
    {
        // The timer is shared with HandleFilterManagerEvent. When no event codes are queued, its
        // callback calls this method again, so it keeps trying about every 20 ms until the lock is
        // free.
        startTimer (kRetryTimer, 20);
        return;
    }
    {
        // The inner scope lets go of the view's lock before the presets are unlocked, the reverse
        // of the order in which they were taken.
        const juce::ScopedLock viewLock (lock);
        projectNames.clear();
        projectIds.clear();
        juce::Array<juce::Image> images;
        auto* defaultProject = filterManager->GetDefaultPreset();
        // The qualified call goes straight to the base class, so the stored ids are indexes into
        // the base class's list. Whoever looks up an entry of projectIds has to use the same
        // qualified GetPreset.
        const int count = filterManager->CorvanePresetFilterManager::GetPresetCount();
        for (int j = 0; j < count; ++j)
        {
            auto* preset = filterManager->CorvanePresetFilterManager::GetPreset (j);
            // The default project is recognised by pointer or by id, so another object with the
            // same id is left out as well.
            if (preset == nullptr || ! IsListed (preset) || preset == defaultProject
                || (defaultProject != nullptr && preset->GetId() == defaultProject->GetId()))
                continue;
            // Names, pictures and ids grow together, which makes the row number valid in all
            // three. If project 1 is the default, the ids read 0, 2, 3 and row 1 means project 2.
            projectNames.add (preset->GetName());
            images.add (authorImages.GetPresetAuthorImage (preset, false));
            projectIds.add (j);
        }
        projectList->SetRowImages (images);
        projectList->SetItems (projectNames);
        // Stays at -1 when the filter hides the current project, and then no row is drawn as
        // current.
        int currentRow = -1;
        if (IsListed (currentProject))
            for (int row = 0; row < projectIds.size(); ++row)
                if (auto* preset = filterManager->CorvanePresetFilterManager::GetPreset (projectIds[row]);
                    preset != nullptr && preset->GetId() == currentProjectId)
                {
                    currentRow = row;
                    break;
                }
        projectList->SetCurrentRow (currentRow);
        FillCovers (false);
    }
    // Pairs with the successful lock above. A return added between the two would leave the presets
    // locked.
    filterManager->LockPresets (false);
}

void VekLibraryAllView::SelectCurrentProject()
{
    if (filterManager == nullptr)
        return;
    // If the current project is not in the list, the loop ends without touching the selection, the
    // covers or the library project.
    const juce::ScopedLock viewLock (lock);
    for (int row = 0; row < projectIds.size(); ++row)
    {
        auto* preset = filterManager->CorvanePresetFilterManager::GetPreset (projectIds[row]);
        if (preset == nullptr || preset->GetId() != currentProjectId)
            continue;
        coverFlow->SetCurrentProjectIndex (row);
        coverFlow->SelectCover (row);
        projectList->SetCurrentRow (row);
        // A list box does not report a row that is already selected. Clearing the selection first
        // makes sure ListSelectionChanged runs, which refreshes the kit and instrument names of
        // the library half.
        projectList->deselectAllRows();
        projectList->selectRow (row);
        // Set again at the end, because clearing the selection above sends row -1 and so sets the
        // library project to null for a moment.
        libraryProject = preset;
    }
}

void VekLibraryAllView::SelectFirstProject()
{
    if (projectList->getNumRows() > 0)
        projectList->selectRow (0);
}

void VekLibraryAllView::ListSelectionChanged (int inRow, const juce::String& inDescription)
{
    {
        // Nothing is followed while the project list is empty, either before the first refresh or
        // because the filter hides everything. The scope limits the lock to this test.
        const juce::ScopedLock viewLock (lock);
        if (projectNames.isEmpty())
            return;
    }
    if (inDescription == "VEK_PATTERNS_EDIT" || inDescription == "VEK_PATTERNS")
    {
        // A pattern means something only together with a bank, so a bank list without a selection
        // gets its first row selected in either half of the page.
        if (bankEditList->getSelectedRow() < 0)
        {
            bankEditList->selectRow (0);
            editBank = 0;
        }
        if (bankList->getSelectedRow() < 0)
            bankList->selectRow (0);
    }
    else if (inDescription == "VEK_BANK" || inDescription == "VEK_BANK_EDIT")
    {
        const bool edit = inDescription == "VEK_BANK_EDIT";
        // editBank is the target for pattern drops, drags and renders. A cleared selection counts
        // as bank 0 and not as none.
        if (edit)
            editBank = juce::jmax (0, bankEditList->getSelectedRow());
        RefreshPatternNames (edit);
    }
    else if (inDescription == "VEK_PROJECT")
    {
        // Row -1, sent when the selection is cleared, and rows beyond the table give null.
        // ShowLibraryKit then returns early, and the old captions stay until the next project is
        // chosen.
        libraryProject = inRow >= 0 && inRow < projectIds.size() && filterManager != nullptr
                             ? filterManager->CorvanePresetFilterManager::GetPreset (projectIds[inRow])
                             : nullptr;
        ShowLibraryKit();
        if (libraryProject != nullptr)
            GetButton ("Delete").setEnabled (IsUser (libraryProject));
        coverFlow->SelectCover (inRow);
    }
}

void VekLibraryAllView::RefreshPatternNames (bool inEdit)
{
    // Without a selected bank the names use "A", giving "A 1" to "A 16".
    const int bankRow = inEdit ? bankEditList->getSelectedRow() : bankList->getSelectedRow();
    const juce::String letter = bankRow >= 0 && bankRow < 4 ? bankLetters[bankRow] : "A";
    juce::StringArray names;
    for (int n = 1; n <= 16; ++n)
        names.add (letter + " " + juce::String (n));
    patternRowNames = names;
    if (inEdit)
    {
        const int bank = juce::jmax (0, bankRow);
        // The key packs both numbers as pattern plus 16 times bank: pattern 5 of bank 2 is 37. The
        // marks depend on the bank, so they are set anew on each bank change.
        for (int n = 0; n < 16; ++n)
            patternEditList->SetRenderedFlag (n, renderedPatterns.count (n + 16 * bank) != 0);
        patternEditList->SetItems (names);
        patternEditList->repaint();
    }
    else
    {
        patternList->SetItems (names);
    }
}

void VekLibraryAllView::ShowLibraryKit()
{
    if (libraryProject == nullptr)
        return;
    for (int i = 0; i < 16; ++i)
    {
        int category = DrumCategoryOf (libraryProject, i);
        // An instrument with no stored category is captioned by its position: the first becomes
        // "BD", the fourth "OH". The current project's icons do not do this and stay blank.
        if (category == 0)
            category = i + 1;
        libraryIcons[static_cast<size_t> (i)]->SetCaption (ShortDrumName (category));
    }
    juce::String kit = libraryProject->GetAttribute ("Kit");
    if (kit.isEmpty())
        kit = libraryProject->GetName();
    // The parts go to differently coloured sections of one label, so the separators belong to the
    // texts.
    libraryKitLabel->SetTexts (kit + " " + KitWord (kit) + "| ", GetLibraryKitGenerators(), "");
    ShowLibraryInstrumentName();
}

void VekLibraryAllView::ShowLibraryInstrumentName()
{
    if (libraryProject == nullptr)
        return;
    const int n = selectedLibraryInstrument;
    juce::String name = InstrumentAttribute (libraryProject, n, "Drum_name");
    if (name.isEmpty())
        name = libraryProject->GetName();
    // For the first instrument with an "Analog" generator and category 1 the parts are "1 ", " |
    // ANALOG" and " | BD | " plus the name. The stored generator text is used as it is, so a
    // physical one reads "PHYSICAL MODEL" here.
    libraryInstrumentLabel->SetTexts (juce::String (n + 1) + " ", " | " + InstrumentAttribute (libraryProject, n, "Generator").toUpperCase(),
                                      " | " + ShortDrumName (DrumCategoryOf (libraryProject, n)) + " | " + name);
}

void VekLibraryAllView::ShowCurrentInstrumentName()
{
    if (currentProject == nullptr)
        return;
    const int n = selectedCurrentInstrument;
    // The generator shown is the live one where the parameter has a value. It comes from the short
    // names, so a physical generator reads "PHYSICAL" and not the longer stored text.
    int kind = gui != nullptr ? static_cast<int> (gui->GetParameter (kParam_FirstGeneratorKind + n)) : 0;
    if (kind <= 0)
        kind = GeneratorKindOf (currentProject, n);
    juce::String name = InstrumentAttribute (currentProject, n, "Drum_name");
    if (name.isEmpty())
        name = currentProject->GetName();
    currentInstrumentLabel->SetTexts (juce::String (n + 1) + " ", " | " + KindName (kind).toUpperCase(),
                                      " | " + ShortDrumName (DrumCategoryOf (currentProject, n)) + " | " + name);
}

void VekLibraryAllView::FillCombo (juce::ComboBox& ioCombo, const juce::String& inKey, const juce::String& inNewItem)
{
    ioCombo.clear (juce::dontSendNotification);
    juce::StringArray values;
    if (filterManager != nullptr)
        filterManager->GetAttributeValues (inKey, values);
    values.removeEmptyStrings();
    values.sortNatural();
    values.sort (true);
    // Ids start at 1 because a combo box keeps 0 for "nothing selected". With three values they
    // get 1 to 3 and the item for a new one gets 4. It has to stay last, as comboBoxChanged knows
    // it by its position.
    for (int i = 0; i < values.size(); ++i)
        ioCombo.addItem (values[i], i + 1);
    ioCombo.addItem (inNewItem, values.size() + 1);
}

void VekLibraryAllView::ShowProjectDetails()
{
    if (currentProject == nullptr)
        return;
    const bool designer = IsSoundDesigner(), user = IsUser (currentProject);
    authorName->setText (currentProject->GetAttribute ("PresetAuthor"), juce::dontSendNotification);
    // In sound designer mode the enabled states are not touched here or below; otherwise they
    // follow whether the project is the user's.
    if (! designer)
        authorName->setEnabled (user);
    authorImage = authorImages.GetPresetAuthorImage (currentProject, false);
    factToggle->setToggleState (currentProject->GetAttribute ("Fact_User") == "Factory", juce::dontSendNotification);
    vemaToggle->setToggleState (currentProject->GetAttribute ("ZelkoByGenreVersion") == "VEMA", juce::dontSendNotification);
    FillCombo (*styleCombo, "Style", "New Style");
    // The text is set after filling, since filling clears the combo. It is set silently, so that
    // showing a project does not write its attributes back through comboBoxChanged.
    styleCombo->setText (currentProject->GetAttribute ("Style"), juce::dontSendNotification);
    FillCombo (*bankCombo, "Bank", "New Bank");
    // This project type has its own display name for the bank; others show the plain attribute.
    if (auto* project = dynamic_cast<VekPreset*> (currentProject))
        bankCombo->setText (project->GetBankDisplayName(), juce::dontSendNotification);
    else
        bankCombo->setText (currentProject->GetAttribute ("Bank"), juce::dontSendNotification);
    if (! designer)
    {
        styleCombo->setEnabled (user);
        bankCombo->setEnabled (user);
    }
}

//==============================================================================
void VekLibraryAllView::ShowCoverFlow (bool inOn)
{
    coverFlowMode = inOn;
    if (inOn)
    {
        addAndMakeVisible (*coverFlow);
        // The covers follow the page's own visibility, so switching the mode on a hidden page does
        // not show them.
        coverFlow->setVisible (isVisible());
        // Gives the cover flow its bounds again after it was put back on the page.
        resized();
    }
    else
    {
        coverFlow->setVisible (false);
        removeChildComponent (coverFlow.get());
    }
    // The cover flow and the details occupy the same upper area, so exactly one of them is
    // switched on.
    details.setVisible (! inOn);
    repaint();
}

void VekLibraryAllView::CoverFlowReady()
{
    // Until this flag is set FillCovers returns at once, so refreshes made earlier leave no
    // covers. The refresh below is the first that can fill them.
    coversWanted = true;
    RefreshProjectList();
    SelectCurrentProject();
}

void VekLibraryAllView::CoverChosen (int inIndex, bool inOpen, const juce::String&)
{
    // The row is selected first, because the project id used below is read from the list's
    // selection.
    if (inIndex < projectList->getNumRows())
        projectList->selectRow (inIndex);
    if (inOpen && GetSelectedProjectId() >= 0)
    {
        StartBlink (kBlinkProject);
        // Opening a cover posts the same action as a double click on the project's row.
        PostLibraryAction ({ 1, GetSelectedProjectId() }, true, true);
    }
}

void VekLibraryAllView::FillCovers (bool inShowCurrent)
{
    // Covers can be added only while the drawing context is ready. A refresh that comes too early
    // simply leaves them out.
    if (! coversWanted || coverFlow == nullptr || ! coverFlow->GetContext().IsContextReady() || filterManager == nullptr)
        return;
    const juce::ScopedLock viewLock (lock);
    coverFlow->ClearCovers();
    resized();
    int currentRow = -1;
    for (int row = 0; row < projectIds.size(); ++row)
    {
        auto* preset = filterManager->CorvanePresetFilterManager::GetPreset (projectIds[row]);
        if (preset == nullptr)
            continue;
        const bool current = preset->GetId() == currentProjectId;
        if (current)
            currentRow = row;
        // A project without a valid author picture gets no cover.
        const auto author = authorImages.GetPresetAuthorImage (preset, false);
        if (! author.isValid())
            continue;
        juce::Image cover (juce::Image::ARGB, 128, 128, true);
        juce::Graphics g (cover);
        if (current)
            g.fillAll (PaletteColour (Palette::darkInkColourId));
        // The picture is scaled to the cover's 128 by 128 pixels. The frame and the word "CURRENT"
        // come after it and so lie on top.
        g.drawImage (author, 0, 0, 128, 128, 0, 0, author.getWidth(), author.getHeight());
        if (current)
        {
            g.setColour (kOrange.withAlpha (0.8f));
            g.drawRect (0, 0, 128, 128, 8);
            g.setColour (PaletteColour (Palette::lightInkColourId));
            g.setFont (juce::Font (10.0f));
            g.drawText ("CURRENT", 46, 1, 80, 10, juce::Justification::centredLeft, false);
        }
        coverFlow->GetContext().AddCover (preset->GetAttribute ("PresetAuthor"), preset->GetName(), cover);
    }
    if (currentRow >= 0)
    {
        // The mark for the current project is moved in any case, but the view turns to it only on
        // request. RefreshProjectList passes false, so a refresh does not take the user away from
        // the cover being looked at.
        coverFlow->SetCurrentProjectIndex (currentRow);
        if (inShowCurrent)
            coverFlow->SelectCover (currentRow);
    }
    else
    {
        // When the current project is not listed, the cover of the selected row is shown and -1
        // leaves no project marked as current.
        const int selected = projectList->getSelectedRow();
        if (selected >= 0 && selected < projectList->getNumRows())
            coverFlow->SelectCover (selected);
        coverFlow->SetCurrentProjectIndex (-1);
    }
}

//==============================================================================
void VekLibraryAllView::StartBlink (int inKind)
{
    // Clears the previous blink and its elapsed time. The blink targets (bank, pattern,
    // instrument) are not reset, so callers may set them before or after this call.
    StopBlink();
    blinkKind = inKind;
    startTimer (0, 200);
}

void VekLibraryAllView::StopBlink()
{
    if (! isTimerRunning (0))
        return;
    // Everything any kind of blink can have changed is put back, so the kind that was running does
    // not matter.
    stopTimer (0);
    bankEditList->SetBlink (false, -1);
    patternEditList->SetBlink (false, -1);
    authorDim = false;
    for (auto& icon : currentIcons)
        icon->SetToggle (false);
    currentKit->SetToggle (false);
    blinkElapsed = 0;
    repaint();
}

void VekLibraryAllView::timerCallback (int inTimerId)
{
    if (inTimerId == kRetryTimer)
    {
        stopTimer (kRetryTimer);
        // The codes are moved out before they are handled. If the presets are still locked,
        // HandleFilterManagerEvent queues the code again and restarts the timer, which would
        // disturb a loop over the member itself.
        std::vector<int> events;
        events.swap (retryEvents);
        if (events.empty())
            RefreshProjectList();
        for (int code : events)
            HandleFilterManagerEvent (code, 0, 0, nullptr);
        return;
    }
    if (inTimerId == 1)
    {
        // Polled every 50 ms while a drag waits for its render. Letting go of the mouse before the
        // file is finished cancels the render.
        if (dragRender && pendingPatternKey != -1 && ! (isDragHeld && isDragHeld()))
            EndDragRender (false);
        return;
    }
    if (inTimerId != 0)
        return;
    // Each tick adds 200 ms. The phase changes on 15 ticks, up to 3000, and the 16th reaches 3200
    // and stops the blink.
    blinkElapsed += 200;
    if (blinkElapsed > 3000)
    {
        StopBlink();
        return;
    }
    blinkPhase = ! blinkPhase;
    switch (blinkKind)
    {
        case kBlinkPattern:
            patternEditList->SetBlink (blinkPhase, blinkPattern);
            // A single target pattern makes its bank blink too. With -1 the whole pattern list
            // blinks and the bank list stays still.
            if (blinkPattern != -1)
                bankEditList->SetBlink (blinkPhase, blinkBank);
            break;
        case kBlinkInstrument:
            for (int i = 0; i < 16; ++i)
                if (blinkInstrument == -1 || blinkInstrument == i)
                    currentIcons[static_cast<size_t> (i)]->SetToggle (blinkPhase);
            break;
        case kBlinkProject:
            // A project's blink dims the author picture, which paint draws at half opacity while
            // this is set.
            authorDim = blinkPhase;
            repaint();
            break;
        case kBlinkBank:
            bankEditList->SetBlink (blinkPhase, blinkBank);
            break;
        case kBlinkKit:
            currentKit->SetToggle (blinkPhase);
            break;
        default:
            break;
    }
}

void VekLibraryAllView::HighlightPatternList (bool inOn, int)
{
    StopBlink();
    if (inOn)
    {
        // With -1 all rows blink, since the whole list is a possible target.
        blinkPattern = -1;
        StartBlink (kBlinkPattern);
    }
    repaint();
}

void VekLibraryAllView::HighlightBankList (bool inOn, int)
{
    StopBlink();
    if (inOn)
    {
        blinkBank = -1;
        StartBlink (kBlinkBank);
    }
    repaint();
}

//==============================================================================
void VekLibraryAllView::PostLibraryAction (std::initializer_list<int> inInts, bool inWithFilterManager, bool inNow)
{
    if (gui == nullptr)
        return;
    // The editor's handler reads the project from the message's filter
    // manager; the page's is the editor's own.
    auto* message = new ZuGuiMessageWithFilterManager (0, static_cast<int> (inInts.size()), inWithFilterManager ? filterManager : filterManager);
    // The first number selects the action and the second is the project id: 1 loads a project, 2 a
    // kit, 5 a pattern, 6 a bank. The remaining numbers name source and target, in the order the
    // callers give them.
    int i = 0;
    for (int value : inInts)
        message->SetInt (i++, value);
    gui->PostGuiMessage (kGuiMessage_LIBRARY_ACTION, message, inNow);
}

void VekLibraryAllView::ProjectDoubleClicked()
{
    if (GetSelectedProjectId() < 0)
        return;
    HideCoverFlow();
    StartBlink (kBlinkProject);
    PostLibraryAction ({ 1, GetSelectedProjectId() }, false, true);
}

void VekLibraryAllView::ProjectDropped()
{
    if (GetSelectedProjectId() < 0)
        return;
    // The blink shown during the drag ends with the drop, where a double click starts one instead.
    // The action posted is the same.
    StopBlink();
    PostLibraryAction ({ 1, GetSelectedProjectId() }, false, true);
}

void VekLibraryAllView::ProjectDragHover (bool inOn)
{
    StopBlink();
    if (inOn)
        StartBlink (kBlinkProject);
    repaint();
}

void VekLibraryAllView::KitDoubleClicked()
{
    if (GetSelectedProjectId() < 0)
        return;
    HideCoverFlow();
    StartBlink (kBlinkKit);
    PostLibraryAction ({ 2, GetSelectedProjectId(), 0 }, true, true);
}

void VekLibraryAllView::KitDropped()
{
    if (GetSelectedProjectId() < 0)
        return;
    StopBlink();
    PostLibraryAction ({ 2, GetSelectedProjectId(), 0 }, true, true);
}

void VekLibraryAllView::RequestInstrumentCopy (int inTarget, int inSource)
{
    if (GetSelectedProjectId() < 0 || filterManager == nullptr || commands == nullptr)
        return;
    // The selected id is an index into the base class's list, hence the qualified call.
    // Instruments go to the command layer with the source project itself instead of being posted
    // as a library action. Note the order of the parameters: target first, then source, the other
    // way round from InstrumentDropped.
    auto* source = filterManager->CorvanePresetFilterManager::GetPreset (GetSelectedProjectId());
    if (source != nullptr && inTarget >= 0 && inTarget < 16 && inSource >= 0 && inSource < 16)
        commands->LoadInstrument (VekUIEventManager::kInstrumentLoad_FROM_PROJECT, source, inSource, inTarget);
}

void VekLibraryAllView::InstrumentDoubleClicked (int inInstrument)
{
    if (GetSelectedProjectId() < 0)
        return;
    HideCoverFlow();
    // A double click names only the source, so the target is the instrument chosen by the current
    // project's radio buttons.
    const int target = selectedCurrentInstrument;
    StartBlink (kBlinkInstrument);
    blinkInstrument = target;
    RequestInstrumentCopy (target, inInstrument);
}

void VekLibraryAllView::InstrumentDropped (int inSource, int inTarget)
{
    if (GetSelectedProjectId() < 0)
        return;
    StopBlink();
    RequestInstrumentCopy (inTarget, inSource);
}

void VekLibraryAllView::DragStarted (bool inIsInstrument)
{
    StartBlink (inIsInstrument ? kBlinkInstrument : kBlinkKit);
    // While an instrument is dragged all 16 icons blink as possible targets. DragEntered narrows
    // this to the icon under the pointer.
    blinkInstrument = -1;
    HideCoverFlow();
}

void VekLibraryAllView::DragEntered (bool inEntered, int inInstrument)
{
    StopBlink();
    if (inEntered)
    {
        StartBlink (kBlinkInstrument);
        blinkInstrument = inInstrument;
    }
    repaint();
}

void VekLibraryAllView::BankDoubleClicked()
{
    if (GetSelectedProjectId() < 0)
        return;
    HideCoverFlow();
    // The target is the bank selected in the current project. Without one, the copy goes to the
    // bank with the same position as the source.
    int target = bankEditList->getSelectedRow();
    if (target < 0)
        target = bankList->getSelectedRow();
    blinkBank = target;
    StartBlink (kBlinkBank);
    // Takes the same path as a drop, including its checks. That path does not stop the blink, so
    // it runs on after the double click.
    BankDroppedOnRow (target);
}

void VekLibraryAllView::BankDroppedOnRow (int inRow)
{
    // The source is the bank selected in the library list, not something carried by the drag. Both
    // rows must be 0 to 3; a drop below the last row arrives as -1 and is refused.
    const int source = bankList->getSelectedRow();
    if (GetSelectedProjectId() < 0 || source < 0 || source > 3 || inRow < 0 || inRow > 3)
        return;
    PostLibraryAction ({ 6, GetSelectedProjectId(), source, inRow }, true, false);
}

void VekLibraryAllView::PatternDoubleClicked()
{
    if (GetSelectedProjectId() < 0)
        return;
    HideCoverFlow();
    int bank = bankEditList->getSelectedRow(), pattern = patternEditList->getSelectedRow();
    // Bank and pattern fall back together: if either is missing in the current project, both come
    // from the library selection, so a mixed target cannot arise.
    if (bank < 0 || pattern < 0)
    {
        bank = bankList->getSelectedRow();
        pattern = patternList->getSelectedRow();
    }
    blinkBank = bank;
    blinkPattern = pattern;
    StartBlink (kBlinkPattern);
    RequestPatternCopy (bank, pattern);
}

void VekLibraryAllView::PatternDroppedOnRow (int inRow)
{
    // The target bank is editBank, which follows the bank the drag last passed over. This lets one
    // drag choose first the bank and then the pattern.
    RequestPatternCopy (editBank, inRow);
    StopBlink();
}

void VekLibraryAllView::RequestPatternCopy (int inTargetBank, int inTargetPattern)
{
    const int sourceBank = bankList->getSelectedRow(), sourcePattern = patternList->getSelectedRow();
    // All callers may pass -1 for a missing row; the copy is then dropped silently.
    if (GetSelectedProjectId() < 0 || sourceBank < 0 || sourceBank > 3 || sourcePattern < 0 || inTargetBank < 0
        || inTargetBank > 3 || inTargetPattern < 0 || inTargetPattern > 15)
        return;
    // Banks come before patterns, each as source then target. Pattern 4 of bank 0 copied to
    // pattern 7 of bank 2 is sent as 5, the project id, 0, 2, 4, 7.
    PostLibraryAction ({ 5, GetSelectedProjectId(), sourceBank, inTargetBank, sourcePattern, inTargetPattern }, true, true);
}

void VekLibraryAllView::PatternRowHovered (int inRow)
{
    // Restarting on each hovered row also restarts the three seconds, so the blink lasts while the
    // drag keeps moving over rows.
    StopBlink();
    StartBlink (kBlinkPattern);
    blinkPattern = inRow;
    repaint();
}

void VekLibraryAllView::BankRowHovered (int inRow)
{
    StopBlink();
    StartBlink (kBlinkBank);
    blinkBank = inRow;
    repaint();
}

void VekLibraryAllView::ListDragStarted (int inKind)
{
    // Drags from the library (0 to 2) blink their possible targets on the page. Drags from the
    // current project (3 and 4) leave it as files.
    switch (inKind)
    {
        case 0: StartBlink (kBlinkProject); break;
        case 1: blinkBank = -1; StartBlink (kBlinkBank); break;
        case 2: blinkPattern = -1; StartBlink (kBlinkPattern); break;
        case 3: DragBankOut (bankEditList->getSelectedRow()); break;
        case 4: DragPatternOut (patternEditList->getSelectedRow()); break;
        default: break;
    }
    HideCoverFlow();
}

//==============================================================================
juce::String VekLibraryAllView::UniqueSibling (const juce::String& inPath) const
{
    const juce::File file (inPath);
    if (! file.exists())
        return inPath;
    // A number is added until the name is free, so a new export does not overwrite an earlier one.
    // The result depends on what is on disk at that moment, so callers ask once and keep the path.
    return file.getNonexistentSibling (false).getFullPathName();
}

juce::String VekLibraryAllView::MakePatternWavPath (int inBank, int inPattern) const
{
    const juce::String name = currentProject != nullptr ? currentProject->GetName() : juce::String();
    // Patterns are numbered from 1 in file names, so row 4 ends in 5. The limit keeps a bank of -1
    // from reading outside the letters.
    return UniqueSibling (GetEditorMidiExportFolder() + "/" + name + "_" + bankLetters[juce::jlimit (0, 3, inBank)]
                          + juce::String (inPattern + 1) + ".wav");
}

juce::String VekLibraryAllView::MakeBankWavPath (int inBank) const
{
    const juce::String name = currentProject != nullptr ? currentProject->GetName() : juce::String();
    return UniqueSibling (GetEditorMidiExportFolder() + "/" + name + "_" + bankLetters[juce::jlimit (0, 3, inBank)] + "_1to16.wav");
}

juce::String VekLibraryAllView::GetRenderedPattern (int inKey) const
{
    const auto found = renderedPatterns.find (inKey);
    return found != renderedPatterns.end() ? found->second : juce::String();
}

juce::String VekLibraryAllView::GetRenderedBank (int inBank) const
{
    const auto found = renderedBanks.find (inBank);
    return found != renderedBanks.end() ? found->second : juce::String();
}

PatternStore* VekLibraryAllView::Store() const
{
    // The plug-in's editor hands the page no reader of its own: the project's
    // live store then comes from the command layer, as for the other sections.
    if (patterns != nullptr)
        return &patterns->GetStore();
    return commands != nullptr ? commands->GetPatternStoreMemory() : nullptr;
}

bool VekLibraryAllView::IsPatternModified (int inBank, int inPattern) const
{
    PatternStore* store = Store();
    // Without a store or with an index out of range the answer is "not modified", so a file
    // rendered earlier goes on being used.
    if (store == nullptr || inBank < 0 || inBank >= kPatternBankCount || inPattern < 0 || inPattern >= kPatternsPerBank)
        return false;
    return LoadSharedByte (store->mPatterns[inBank][inPattern].mModified) != 0;
}

void VekLibraryAllView::ClearPatternModified (int inBank, int inPattern)
{
    PatternStore* store = Store();
    if (store == nullptr || inBank < 0 || inBank >= kPatternBankCount || inPattern < 0 || inPattern >= kPatternsPerBank)
        return;
    ClearRecallPatternModified (store->mPatterns[inBank][inPattern]);
}

void VekLibraryAllView::PostRender (const juce::StringArray& inFiles, int inBank, int inPattern, int inDrag)
{
    if (gui == nullptr)
        return;
    // A pattern of -1 asks for the whole bank, and -1 for both stops a running render. The third
    // number tells whether a drag is waiting for the file.
    auto* message = new ZuGuiMessageWithMultipleFilename (0, 3, inFiles);
    message->SetInt (0, inBank);
    message->SetInt (1, inPattern);
    message->SetInt (2, inDrag);
    gui->PostGuiMessage (kGuiMessage_RENDER_AUDIO, message, true);
}

void VekLibraryAllView::RunExternalDrag (const juce::StringArray& inFiles)
{
    if (! inFiles.isEmpty())
        juce::DragAndDropContainer::performExternalDragDropOfFiles (inFiles, true, this);
}

void VekLibraryAllView::DragPatternOut (int inRow)
{
    const int mode = gui != nullptr ? static_cast<int> (gui->GetParameter (kParam_DragExportMode)) : 0;
    if (mode == 1)
    {
        if (editBank == -1 || inRow == -1 || Store() == nullptr)
            return;
        // In MIDI mode the file is written at once, so the drag can start straight away. The first
        // argument is empty because the helper chooses the path, which it returns, or an empty
        // text if nothing was written.
        const auto path = VekPatternFileHelper (gui, Store()).ExportPatternAsMidi ({}, currentProject != nullptr ? currentProject->GetName() : juce::String(), editBank, inRow);
        if (path.isNotEmpty() && startExternalDrag)
            startExternalDrag ({ path });
        return;
    }
    if (mode != 0 || editBank == -1 || inRow == -1 || currentProject == nullptr)
        return;
    const int key = inRow + 16 * editBank;
    // A file rendered earlier is reused only while its pattern is unchanged. An edit since then
    // means a new render.
    if (renderedPatterns.count (key) == 0 || IsPatternModified (editBank, inRow))
    {
        // The file is offered to the drag only once the render has written
        // it whole; letting go before that stops the render.
        dragRender = true;
        // The path is stored and not built again on completion, since by then the file exists and
        // the same call would give another name.
        pendingFiles = { MakePatternWavPath (editBank, inRow) };
        PostRender (pendingFiles, editBank, inRow, 1);
        pendingPatternKey = key;
        ShowRenderHint (true);
        // This timer watches for the mouse being released before the render is done.
        startTimer (1, 50);
        return;
    }
    if (startExternalDrag)
        startExternalDrag ({ renderedPatterns[key] });
}

void VekLibraryAllView::EndDragRender (bool inFinished)
{
    stopTimer (1);
    ShowRenderHint (false);
    dragRender = false;
    // After a finished render the pending values stay for ParameterChanged, which clears them once
    // it has stored the file.
    if (inFinished)
        return;
    // Bank and pattern of -1 tell the renderer to stop. The file name goes along to say which
    // render is meant.
    PostRender ({ pendingFiles.isEmpty() ? juce::String() : pendingFiles[0] }, -1, -1, 0);
    pendingPatternKey = -1;
    pendingFiles.clear();
}

void VekLibraryAllView::DragBankOut (int inRow)
{
    if (inRow == -1)
        return;
    const int mode = gui != nullptr ? static_cast<int> (gui->GetParameter (kParam_DragExportMode)) : 0;
    if (mode == 1)
    {
        if (Store() == nullptr)
            return;
        juce::StringArray files;
        const VekPatternFileHelper helper (gui, Store());
        const auto name = currentProject != nullptr ? currentProject->GetName() : juce::String();
        // One file per pattern. Patterns that yield no file are left out, and the drag starts only
        // if at least one was written.
        for (int pattern = 0; pattern < 16; ++pattern)
            if (const auto path = helper.ExportPatternAsMidi ({}, name, inRow, pattern); path.isNotEmpty())
                files.add (path);
        if (! files.isEmpty() && startExternalDrag)
            startExternalDrag (files);
    }
    else if (mode == 0 && renderedBanks.count (inRow) != 0 && startExternalDrag)
    {
        startExternalDrag ({ renderedBanks[inRow] });
    }
}

void VekLibraryAllView::RenderPatternMenu()
{
    // Rendering is offered in audio mode only, and not while a pattern render is pending, because
    // there is one set of pending values to track it.
    if (gui == nullptr || gui->GetParameter (kParam_DragExportMode) != 0.0f || pendingPatternKey != -1 || editBank == -1
        || patternEditList->getSelectedRow() < 0 || currentProject == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Render Audio");
    // The menu answers later, when the page may already be gone; the safe pointer is null by then
    // and the choice is dropped.
    juce::Component::SafePointer<VekLibraryAllView> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (patternEditList.get()),
                        [safe] (int inChoice) { if (safe != nullptr) safe->ApplyRenderChoice (false, inChoice); });
}

void VekLibraryAllView::RenderBankMenu()
{
    if (gui == nullptr || gui->GetParameter (kParam_DragExportMode) != 0.0f || pendingPatternKey != -1 || editBank == -1
        || bankEditList->getSelectedRow() < 0 || currentProject == nullptr)
        return;
    // Same conditions and lifetime rule as the pattern menu, with true telling ApplyRenderChoice
    // that a bank is meant.
    juce::PopupMenu menu;
    menu.addItem (1, "Render Audio");
    juce::Component::SafePointer<VekLibraryAllView> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (bankEditList.get()),
                        [safe] (int inChoice) { if (safe != nullptr) safe->ApplyRenderChoice (true, inChoice); });
}

void VekLibraryAllView::ApplyRenderChoice (bool inBank, int inChoice)
{
    // A menu closed without a choice answers 0. The project is tested again because it can have
    // changed while the menu was open.
    if (inChoice != 1 || currentProject == nullptr || editBank == -1)
        return;
    // Marks this as a render without a drag, so ParameterChanged shows its progress in the status
    // line.
    dragRender = false;
    if (inBank)
    {
        // Either pendingBank or pendingPatternKey is set, which tells ParameterChanged where to
        // store the finished file.
        pendingBank = bankEditList->getSelectedRow();
        pendingFiles = { MakeBankWavPath (editBank) };
        PostRender (pendingFiles, editBank, -1, 0);
    }
    else
    {
        const int row = patternEditList->getSelectedRow();
        if (row < 0)
            return;
        pendingPatternKey = row + 16 * editBank;
        pendingFiles = { MakePatternWavPath (editBank, row) };
        PostRender (pendingFiles, editBank, row, 0);
    }
}

void VekLibraryAllView::ShowRenderHint (bool inVisible)
{
    // In MIDI mode no render stands behind a drag, so there is nothing to hint at.
    if (gui != nullptr && gui->GetParameter (kParam_DragExportMode) != 0.0f)
        return;
    renderOverlay->SetMessage ("Keep dragging to render...");
    renderOverlay->setVisible (inVisible);
}

//==============================================================================
juce::PopupMenu VekLibraryAllView::MakeExportMenu()
{
    juce::PopupMenu menu;
    const bool user = IsUser (currentProject);
    const bool selection = bankEditList->getSelectedRow() >= 0 && patternEditList->getSelectedRow() >= 0;
    // The ids have to match the cases in ApplyExportChoice. The ticks on the last two items show
    // the current drag mode, 1 for MIDI and 0 for audio.
    const int mode = gui != nullptr ? static_cast<int> (gui->GetParameter (kParam_DragExportMode)) : 0;
    menu.addItem (1, user ? juce::String ("Project") : juce::String ("Project (Factory project cannot be exported)"), user);
    menu.addItem (2, "Selected Pattern as Midi File", selection);
    menu.addItem (3, "Selected Pattern as Audio File", selection);
    menu.addSeparator();
    menu.addItem (4, "Pattern Drag&Drop mode to midi file", true, mode == 1);
    menu.addItem (5, "Pattern Drag&Drop mode to audio file", true, mode == 0);
    return menu;
}

void VekLibraryAllView::ApplyExportChoice (int inChoice)
{
    switch (inChoice)
    {
        case 1:
            if (filterManager != nullptr && IsUser (currentProject))
            {
                juce::Component::SafePointer<VekLibraryAllView> safe (this);
                // The callback holds a share of the progress object, so the raw pointer passed on
                // remains valid as long as the callback is kept, even after the page has closed.
                auto progress = StartJobProgress ("Exporting project...");
                filterManager->ExportProject (progress.get(), [safe, progress] (bool inDone) {
                    // After the job's own progress messages: the status line ends.
                    progress->SetProgress (-1.0f);
                    if (safe != nullptr && ! inDone)
                        safe->ReportFailure ("The project could not be exported.");
                });
            }
            break;
        case 2: ExportSelectedPatternAsMidi(); break;
        case 3: ExportSelectedPatternAsAudio(); break;
        case 4: if (gui != nullptr) gui->SetValue (kParam_DragExportMode, 1.0f); break;
        case 5: if (gui != nullptr) gui->SetValue (kParam_DragExportMode, 0.0f); break;
        default: break;
    }
}

void VekLibraryAllView::ApplyImportChoice (int inChoice)
{
    // Both choices open the same file dialog; the file's extension decides how it is imported.
    if (inChoice == 1 || inChoice == 2)
        ImportMidiOrRexFile();
}

void VekLibraryAllView::ReportFailure (const juce::String& inWhat)
{
    // Progress and status line are cleared before the alert, so no half-full bar stays behind it.
    loadProgress = -1.0f;
    statusLabel->setText ({}, juce::dontSendNotification);
    GetDialogService().ShowAlert (DialogIcon::warning, "Library", inWhat, {});
    repaint();
}

void VekLibraryAllView::JobProgress::SetProgress (float inFraction)
{
    // The lock is held for the whole post, so Detach cannot clear the pointer between the test and
    // its use. After Detach the call has no effect.
    const juce::ScopedLock held (guard);
    if (gui == nullptr)
        return;
    auto* message = new ZuGuiMessageWithMultipleString (1, 0, { text });
    message->SetFloat (0, inFraction);
    gui->PostGuiMessage (kGuiMessage_PROGRESS, message, false);
}

void VekLibraryAllView::JobProgress::Detach()
{
    const juce::ScopedLock held (guard);
    gui = nullptr;
}

std::shared_ptr<VekLibraryAllView::JobProgress> VekLibraryAllView::StartJobProgress (const juce::String& inText)
{
    // Finished jobs no longer hold theirs.
    jobProgress.erase (std::remove_if (jobProgress.begin(), jobProgress.end(), [] (const auto& inJob) { return inJob.use_count() == 1; }),
                       jobProgress.end());
    jobProgress.push_back (std::make_shared<JobProgress> (gui, inText));
    return jobProgress.back();
}

void VekLibraryAllView::ExportSelectedPatternAsMidi()
{
    juce::Component::SafePointer<VekLibraryAllView> safe (this);
    GetDialogService().ChooseFile ("Please select a midi file name and location to export the current pattern",
                                   juce::File (lastImportLocation), {}, true, [safe] (const juce::File& inChosen) {
                                       if (safe == nullptr || inChosen == juce::File())
                                           return;
                                       // The chosen path is passed and bank and pattern are left
                                       // at -1, the opposite of the drag, which names the pattern
                                       // and leaves the path open. An empty result means that
                                       // nothing was written.
                                       if (VekPatternFileHelper (safe->gui, safe->Store())
                                               .ExportPatternAsMidi (inChosen.getFullPathName(), {}, -1, -1)
                                               .isEmpty())
                                           safe->ReportFailure ("The pattern could not be written to\n" + inChosen.getFullPathName());
                                   });
}

void VekLibraryAllView::ExportSelectedPatternAsAudio()
{
    if (currentProject == nullptr)
        return;
    // Bank and row are fixed before the dialog opens, so a selection changed meanwhile does not
    // alter what is rendered.
    const int row = juce::jmax (0, patternEditList->getSelectedRow());
    const int bank = editBank;
    juce::Component::SafePointer<VekLibraryAllView> safe (this);
    GetDialogService().ChooseFile ("Please select a midi file name and location to export the current pattern",
                                   juce::File (MakePatternWavPath (bank, row)), "*.wav", true,
                                   [safe, bank, row] (const juce::File& inChosen) {
                                       if (safe == nullptr || inChosen == juce::File())
                                           return;
                                       juce::String path = inChosen.getFullPathName();
                                       // A name typed without the extension gets it added: "beat"
                                       // becomes "beat.wav".
                                       if (! path.endsWith (".wav"))
                                           path += ".wav";
                                       safe->PostRender ({ path }, bank, row, 0);
                                   });
}

void VekLibraryAllView::ImportMidiOrRexFile()
{
    juce::Component::SafePointer<VekLibraryAllView> safe (this);
    GetDialogService().ChooseFile ("Please select a midi or rex file (*.mid, *.rex, *.rx2, *.rcy)", juce::File (lastImportLocation),
                                   "*.mid;*.rex;*.rx2;*.rcy", false, [safe] (const juce::File& inChosen) {
                                       if (safe == nullptr || inChosen == juce::File())
                                           return;
                                       // Remembered as the starting folder for the next import or
                                       // MIDI export dialog.
                                       safe->lastImportLocation = inChosen.getParentDirectory().getFullPathName();
                                       // Lowered first, so that ".RX2" is recognised too. Files
                                       // with another extension are ignored.
                                       const auto extension = inChosen.getFileExtension().toLowerCase();
                                       const VekPatternFileHelper helper (safe->gui, safe->Store());
                                       if (extension == ".mid")
                                           helper.ImportMidiFile (inChosen.getFullPathName());
                                       else if (extension == ".rex" || extension == ".rx2" || extension == ".rcy")
                                           helper.ImportRexFile (inChosen.getFullPathName());
                                   });
}

//==============================================================================
void VekLibraryAllView::ParameterChanged (int inParameterId, float inValue)
{
    if (inParameterId == kParam_Bank)
    {
        // Parameters arrive as floats, while the list wants a row. Selecting it runs
        // ListSelectionChanged, so editBank follows a bank change made elsewhere.
        bankEditList->selectRow (static_cast<int> (inValue));
        return;
    }
    if (inParameterId == kParam_Pattern)
    {
        patternEditList->selectRow (static_cast<int> (inValue));
        return;
    }
    // Progress is ignored unless this page has a render pending, whose result it would have to
    // store.
    if (inParameterId != kParam_RenderProgress || (pendingPatternKey == -1 && pendingBank == -1))
        return;
    if (inValue == 1.0f)
    {
        // Copied now because pendingFiles is cleared below, before the delayed drag gets to use
        // it.
        const juce::String file = pendingFiles.isEmpty() ? juce::String() : pendingFiles[0];
        if (pendingPatternKey != -1)
        {
            renderedPatterns[pendingPatternKey] = file;
            // Takes the key apart again: 37 gives bank 2 and pattern 5. Clearing the mark lets the
            // next drag use this file until the pattern is edited.
            ClearPatternModified (pendingPatternKey / 16, pendingPatternKey % 16);
            if (dragRender)
            {
                EndDragRender (true);
                // The drag starts in a later message, once this callback has finished its
                // bookkeeping. If the button was released in the meantime, the file is merely kept
                // for the next drag.
                if (isDragHeld && isDragHeld() && startExternalDrag)
                    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VekLibraryAllView> (this), file] {
                        if (safe != nullptr && safe->startExternalDrag)
                            safe->startExternalDrag ({ file });
                    });
                dragRender = true; // no progress messages for a drag's render
            }
        }
        else
        {
            renderedBanks[pendingBank] = file;
        }
        pendingPatternKey = -1;
        pendingBank = -1;
        pendingFiles.clear();
        // Done after the maps are updated, because the rendered marks are read from them.
        RefreshPatternNames (true);
        TellWhereRendered (file, dragRender);
    }
    if (! dragRender && gui != nullptr)
    {
        auto* message = new ZuGuiMessageWithMultipleString (1, 0, { "Exporting Audio ..." });
        message->SetFloat (0, inValue);
        gui->PostGuiMessage (kGuiMessage_PROGRESS, message, false);
    }
    // Reset only now, since the test above still needed it to hold back the progress message.
    if (inValue == 1.0f)
        dragRender = false;
}

void VekLibraryAllView::TellWhereRendered (const juce::String& inFile, bool)
{
    if (inFile.isEmpty())
        return;
    // No box in the way (a drag may go on): the status line names the
    // folder, its tooltip the whole path.
    lastRenderedFile = inFile;
    statusLabel->setText (RenderedStatusText(), juce::dontSendNotification);
    statusLabel->setTooltip (inFile);
}

juce::String VekLibraryAllView::RenderedStatusText() const
{
    // Only the folder's own name is shown: a file in ".../Export" gives "Saved in Export". The
    // tooltip holds the full path.
    return lastRenderedFile.isEmpty() ? juce::String()
                                      : "Saved in " + juce::File (lastRenderedFile).getParentDirectory().getFileName();
}

void VekLibraryAllView::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    auto* texts = dynamic_cast<ZuGuiMessageWithMultipleString*> (inMessage);
    if (texts == nullptr)
        return;
    if (inType == kGuiMessage_PROGRESS)
    {
        // A message without a number counts as -1, which ends the progress just as a value of 1 or
        // more does.
        loadProgress = texts->GetFloat (0, -1.0f);
        const bool running = loadProgress != -1.0f && loadProgress < 1.0f;
        // Twenty characters are kept: "Exporting project..." fits exactly, longer texts are cut.
        juce::String status = running && ! texts->GetTexts().isEmpty() ? texts->GetTexts()[0].substring (0, 20) : juce::String();
        // The final message of an audio export would blank the line and wipe out what
        // TellWhereRendered put there, so the text is set again.
        if (! running && loadProgress == 1.0f && lastRenderedFile.isNotEmpty() && ! texts->GetTexts().isEmpty()
            && texts->GetTexts()[0].startsWith ("Exporting Audio"))
            status = RenderedStatusText();
        statusLabel->setText (status, juce::dontSendNotification);
        repaint();
    }
    else if (inType == kGuiMessage_SELECT_BY_NAME && ! texts->GetTexts().isEmpty() && filterManager != nullptr)
    {
        // The first text is looked up as a project id. The list is then searched for that very
        // object to find its row.
        auto* preset = filterManager->FindPresetById (texts->GetTexts()[0]);
        if (preset == nullptr)
            preset = filterManager->GetDefaultPreset();
        for (int row = 0; preset != nullptr && row < projectIds.size(); ++row)
            if (filterManager->CorvanePresetFilterManager::GetPreset (projectIds[row]) == preset)
                projectList->selectRow (row);
        const int instrument = texts->GetInt (0, -1);
        // Sent with notification, so buttonClicked updates the chosen instrument and its label.
        if (instrument >= 0 && instrument < 16)
            libraryRadios[static_cast<size_t> (instrument)]->setToggleState (true, juce::sendNotification);
    }
}

void VekLibraryAllView::HandleFilterManagerEvent (int inCode, int, int, void*)
{
    if (filterManager == nullptr)
        return;
    if (! filterManager->LockPresets (true))
    {
        // Each code is kept and handled again about 20 ms later, so an event that meets a locked
        // library is delayed and not lost.
        retryEvents.push_back (inCode);
        startTimer (kRetryTimer, 20);
        return;
    }
    auto follow = [this] {
        auto* current = filterManager->GetCurrentPreset();
        // The same object needs only a refresh. Another one goes through SetCurrentPreset, which
        // refreshes as well and, for a new id, resets the rendered files and selections.
        if (current == currentProject)
            RefreshFromCurrentPreset();
        else if (current != nullptr)
            SetCurrentPreset (current);
    };
    switch (inCode)
    {
        case 1: case 2: case 5: case 6: case 7: case 8: case 13: follow(); break;
        case 9: filterManager->ClearSelections (true); follow(); break;
        case 3: case 11: case 12: RefreshFromCurrentPreset(); break;
        default: break;
    }
    // All cases fall through to this unlock; a return inside the switch would leave the presets
    // locked.
    filterManager->LockPresets (false);
}

bool VekLibraryAllView::keyPressed (const juce::KeyPress& inKey, juce::Component*)
{
    const juce::juce_wchar typed = inKey.getTextCharacter();
    // Keys without a character, such as the arrows, are passed on, so the list box can still move
    // its selection.
    if (typed == 0)
        return false;
    const juce::String letter = juce::String::charToString (typed);
    for (int row = 0; row < projectNames.size(); ++row)
        if (projectNames[row].startsWithIgnoreCase (letter))
        {
            // The search starts at the top each time, so a letter leads to the first project
            // beginning with it, in upper or lower case.
            projectList->selectRow (row);
            return true;
        }
    return false;
}

void VekLibraryAllView::labelTextChanged (juce::Label* inLabel)
{
    if (currentProject == nullptr)
        return;
    if (inLabel == authorName.get())
    {
        currentProject->SetAttribute ("PresetAuthor", inLabel->getText(), true);
    }
    else if (inLabel == kitNameEdit.get())
    {
        const auto text = inLabel->getText();
        // The label below the editable name and the width of the name both depend on the new text,
        // so they are renewed before it is stored.
        currentKitLabel->SetTexts (text + " ", KitWord (text) + "| ", GetCurrentKitGenerators());
        PlaceKitNameEdit();
        currentProject->SetAttribute ("Kit", text, true);
    }
}

void VekLibraryAllView::comboBoxChanged (juce::ComboBox* inCombo)
{
    if (currentProject == nullptr)
        return;
    // The last item is the one for a new value. Choosing it writes nothing yet: the combo gives
    // way to the text editor, and the value is stored on Return.
    const bool last = inCombo->getSelectedItemIndex() == inCombo->getNumItems() - 1;
    if (inCombo == styleCombo.get())
    {
        if (last)
        {
            styleCombo->setVisible (false);
            newStyleEditor->setVisible (true);
            newStyleEditor->grabKeyboardFocus();
            return;
        }
        // Writing the first may refresh the combo: take the choice first.
        const juce::String text = styleCombo->getText();
        // The pointer is taken beforehand as well, so both attributes go to the same project even
        // if the first write makes the page switch.
        auto* project = currentProject;
        project->SetAttribute ("Style", text, true);
        project->SetAttribute ("Background", text, true);
    }
    else if (inCombo == bankCombo.get())
    {
        if (last)
        {
            bankCombo->setVisible (false);
            newBankEditor->setVisible (true);
            newBankEditor->grabKeyboardFocus();
            return;
        }
        const juce::String text = bankCombo->getText();
        currentProject->SetAttribute ("Bank", text, true);
    }
}

void VekLibraryAllView::textEditorReturnKeyPressed (juce::TextEditor& inEditor)
{
    const bool style = &inEditor == newStyleEditor.get();
    const juce::String key = style ? "Style" : "Bank";
    auto& combo = style ? *styleCombo : *bankCombo;
    // Hidden before anything else: hiding a focused editor makes it lose the focus, and
    // textEditorFocusLost ignores an editor that is no longer visible. Otherwise it would act as
    // Escape.
    inEditor.setVisible (false);
    const auto text = inEditor.getText().trim();
    if (currentProject != nullptr && text.isNotEmpty())
    {
        currentProject->SetAttribute (key, text, true);
        // The value is registered before the combo is filled, because the combo's items come from
        // the registered values.
        if (filterManager != nullptr)
            filterManager->AddAttributeValue (key, text);
        FillCombo (combo, key, style ? "New Style" : "New Bank");
        combo.setText (text, juce::dontSendNotification);
    }
    else if (currentProject != nullptr)
    {
        // Blank input counts as no choice, so the project's present value is shown again in place
        // of the item for a new one.
        combo.setText (currentProject->GetAttribute (key), juce::dontSendNotification);
    }
    inEditor.clear();
    combo.setVisible (true);
}

void VekLibraryAllView::textEditorEscapeKeyPressed (juce::TextEditor& inEditor)
{
    const bool style = &inEditor == newStyleEditor.get();
    auto& combo = style ? *styleCombo : *bankCombo;
    inEditor.setVisible (false);
    // The combo still shows the item for a new value, so the stored value is put back.
    if (currentProject != nullptr)
        combo.setText (currentProject->GetAttribute (style ? "Style" : "Bank"), juce::dontSendNotification);
    combo.setVisible (true);
}

void VekLibraryAllView::textEditorFocusLost (juce::TextEditor& inEditor)
{
    // Leaving the editor while it is open counts as Escape. After Return or Escape it is already
    // hidden and nothing more happens.
    if (inEditor.isVisible())
        textEditorEscapeKeyPressed (inEditor);
}

void VekLibraryAllView::buttonClicked (juce::Button* inButton)
{
    for (int i = 0; i < 16; ++i)
    {
        // Switching a radio button on switches another one off, which can arrive here too. Testing
        // the state lets only the chosen one through; the other has an empty name and matches
        // nothing below.
        if (inButton == libraryRadios[static_cast<size_t> (i)].get() && inButton->getToggleState())
        {
            selectedLibraryInstrument = i;
            ShowLibraryInstrumentName();
            return;
        }
        if (inButton == currentRadios[static_cast<size_t> (i)].get() && inButton->getToggleState())
        {
            selectedCurrentInstrument = i;
            ShowCurrentInstrumentName();
            return;
        }
    }
    if (inButton == userToggle.get() || inButton == factoryToggle.get())
    {
        RefreshProjectList();
        return;
    }
    // These two toggles change the project itself, so they work in sound designer mode only and
    // need the project type that the manager's methods take.
    if (currentProject != nullptr && filterManager != nullptr && IsSoundDesigner())
    {
        if (auto* project = dynamic_cast<VekPreset*> (currentProject))
        {
            if (inButton == factToggle.get())
            {
                if (factToggle->getToggleState())
                    filterManager->MakeFactoryPreset (*project);
                else
                    filterManager->MakeUserPreset (*project);
                return;
            }
            if (inButton == vemaToggle.get())
            {
                filterManager->SetGenreVersion (*project, "VEMA", vemaToggle->getToggleState());
                return;
            }
        }
    }
    const auto name = inButton->getName();
    if (name == "Cover Flow")
        ShowCoverFlow (true);
    else if (name == "Save")
    {
        if (commands != nullptr && filterManager != nullptr && currentProject != nullptr)
            commands->SavePresetAsync (VekUIEventManager::MakeProjectSaveJob (*filterManager));
    }
    else if ((name == "Save As" || name == "New Project") && saveAsPanel != nullptr && filterManager != nullptr)
    {
        const bool create = name == "New Project";
        // The same panel serves both buttons: for a new project it opens in the lower half, for a
        // copy in the upper one. A new project starts from an empty base name, a copy from the
        // current one's, each made unique.
        saveAsPanel->setBounds (create ? juce::Rectangle<int> (20, 200, 180, 140) : juce::Rectangle<int> (20, 25, 180, 140));
        juce::String base;
        if (! create)
            if (auto* preset = filterManager->GetCurrentOrDefaultPreset())
                base = preset->GetName();
        saveAsPanel->Open (filterManager->MakeUniqueName (base), true, create);
        saveAsPanel->setVisible (true);
        saveAsPanel->toFront (true);
    }
    else if (name == "Delete")
    {
        // The origin is tested again here, so a factory project cannot reach the panel even if the
        // button is enabled.
        if (libraryProject != nullptr && IsUser (libraryProject))
        {
            deletePanel->SetPreset (libraryProject, libraryProject->GetName());
            deletePanel->setVisible (true);
            deletePanel->toFront (true);
        }
    }
    else if (name == "Import Project")
    {
        if (filterManager != nullptr)
        {
            juce::Component::SafePointer<VekLibraryAllView> safe (this);
            auto progress = StartJobProgress ("Importing project...");
            // A file read only in part may leave its project in the library
            // (without the samples or image that could not be read): the
            // message says which of the two happened.
            const size_t before = RegisteredProjectCount();
            filterManager->ImportProject (progress.get(), [safe, progress, before] (bool inDone) {
                progress->SetProgress (-1.0f);
                if (safe == nullptr)
                    return;
                // A count that grew despite the failure means the project was registered in part:
                // 12 before and 13 after gives the first text, an unchanged 12 the second.
                if (! inDone)
                    safe->ReportFailure (safe->RegisteredProjectCount() > before
                                             ? "The project could not be imported whole. It is in the library without the parts that could not be read."
                                             : "The project could not be imported. The library is unchanged.");
                // Refreshed after a failure too, because a partly imported project belongs in the
                // list.
                safe->RefreshProjectList();
            });
        }
    }
    else if (name == "Export")
    {
        juce::Component::SafePointer<VekLibraryAllView> safe (this);
        MakeExportMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (inButton),
                                        [safe] (int inChoice) { if (safe != nullptr) safe->ApplyExportChoice (inChoice); });
    }
    else if (name == "Import")
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Midi File");
        menu.addItem (2, "Rex File");
        juce::Component::SafePointer<VekLibraryAllView> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (inButton),
                            [safe] (int inChoice) { if (safe != nullptr) safe->ApplyImportChoice (inChoice); });
    }
    else if (name == "Author Image")
    {
        juce::Component::SafePointer<VekLibraryAllView> safe (this);
        GetDialogService().ChooseFile ("Please select an image file", {}, "*.png;*.bmp;*.jpg;*.gif", false,
                                       [safe] (const juce::File& inChosen) {
                                           // The dialog answers later, so the page, the file and
                                           // the current project are all tested at that moment.
                                           if (safe == nullptr || inChosen == juce::File() || ! inChosen.existsAsFile()
                                               || safe->currentProject == nullptr)
                                               return;
                                           auto* project = safe->currentProject;
                                           // Only a user project's folder is ours to write into;
                                           // the copy never overwrites another file there.
                                           if (! safe->IsUser (project))
                                           {
                                               safe->ReportFailure ("The author image of a factory project cannot be changed.");
                                               return;
                                           }
                                           const juce::File target = project->GetFolder().getChildFile (inChosen.getFileName());
                                           // A file of the same name in the folder is kept, and
                                           // the copy gets a numbered name.
                                           const juce::File unique = target.exists() ? target.getNonexistentSibling (false) : target;
                                           if (! CopyFileSafely (inChosen, unique))
                                           {
                                               safe->ReportFailure ("The image could not be copied into the project's folder:\n"
                                                                    + project->GetFolder().getFullPathName());
                                               return;
                                           }
                                           // Written only after the copy has succeeded, so the
                                           // project never names a picture that was not copied.
                                           // The name is stored without its folder.
                                           project->SetAttribute ("PresetAuthorImage", unique.getFileName(), true);
                                           safe->authorImage = safe->authorImages.GetPresetAuthorImage (project, true);
                                           // The list and the covers show the library's record of the
                                           // project, not the current copy: it shows the image at once.
                                           if (safe->filterManager != nullptr)
                                               if (auto* listed = safe->filterManager->FindPresetById (project->GetId());
                                                   listed != nullptr && listed != project)
                                                   listed->SetAttribute ("PresetAuthorImage", unique.getFileName());
                                           safe->RefreshProjectList();
                                           safe->repaint();
                                       });
    }
}

bool VekLibraryAllView::isInterestedInDragSource (const SourceDetails& inDetails)
{
    return inDetails.description.toString() == "VEK_PROJECT";
}

void VekLibraryAllView::itemDropped (const SourceDetails& inDetails)
{
    const auto p = inDetails.localPosition;
    // Only a drop around the author picture loads the project. The area starts one pixel inside
    // the picture, drawn from x = 134, and ends at 290, a little past its right edge.
    if (p.x >= 135 && p.x <= 290 && p.y >= 11 && p.y <= 146)
        ProjectDropped();
}

//==============================================================================
void VekLibraryAllView::setVisible (bool inVisible)
{
    juce::Component::setVisible (inVisible);
    // In cover flow mode the covers are shown and hidden together with the page; in the other mode
    // they stay hidden.
    if (coverFlowMode)
        coverFlow->setVisible (inVisible);
    SelectCurrentProject();
}

void VekLibraryAllView::paint (juce::Graphics& g)
{
    if (! isVisible())
        return;
    if (! coverFlowMode)
        g.drawImageAt (upperBackground, 4, 4);
    if (lowerBackground.isValid())
    {
        // The cover flow does not fill the area to its edges, so the ground behind it is darkened
        // first.
        if (coverFlowMode)
            g.fillAll (PaletteColour (Palette::darkInkColourId));
        g.drawImageAt (lowerBackground, 4, 190);
    }
    if (! coverFlowMode)
    {
        if (authorImage.isValid())
        {
            // Opacity applies to images drawn afterwards, so it is set back to full at once.
            g.setOpacity (authorDim ? 0.5f : 1.0f);
            g.drawImage (authorImage, 134, 10, 137, 137, 0, 0, authorImage.getWidth(), authorImage.getHeight());
            g.setOpacity (1.0f);
        }
        else
        {
            g.setColour (PaletteColour (Palette::darkInkColourId).withAlpha (authorDim ? 0.5f : 1.0f));
            g.fillRect (134, 10, 137, 137);
        }
    }
    const float p = loadProgress;
    // The bar fills the status label in proportion: with 86 pixels, 0.5 gives 43. Below one pixel,
    // at -1 and from 1 upwards nothing is drawn.
    if (p != -1.0f && p < 1.0f && static_cast<float> (statusLabel->getWidth()) * p >= 1.0f)
    {
        g.setColour (findColour (juce::Label::textColourId).withAlpha (0.3f));
        g.fillRect (static_cast<float> (statusLabel->getX()), static_cast<float> (statusLabel->getY() + 10),
                    static_cast<float> (statusLabel->getWidth()) * p, 10.0f);
    }
}

void VekLibraryAllView::resized()
{
    const int w = getWidth();
    details.setBounds (0, 0, w, 190);
    coverFlow->setBounds (4, 4, juce::jmax (1, w - 8), 189);
    // Banks and patterns hang on a third of the width, while nearly everything else has fixed
    // positions. At a width of 800 the bank list starts at 348. The library lists use the same x
    // values, so both halves line up.
    bankEditList->setBounds (w / 3 + 82, 25, 39, 170);
    patternEditList->setBounds (w / 3 + 123, 25, 67, 159);
    currentKit->setBounds (451, 30, 40, 40);
    currentKitLabel->setBounds (495, 40, 240, 15);
    // Has to follow the label's new bounds, as the editable name is placed from them.
    PlaceKitNameEdit();
    currentInstrumentLabel->setBounds (461, 160, 280, 15);
    projectList->setBounds (128, 217, 195, 159);
    bankList->setBounds (w / 3 + 82, 217, 39, 170);
    patternList->setBounds (w / 3 + 123, 217, 67, 159);
    factoryToggle->setBounds (30, 201, 50, 20);
    factoryLabel->setBounds (47, 201, 50, 17);
    userToggle->setBounds (30, 223, 50, 20);
    userLabel->setBounds (47, 223, 50, 17);
    statusLabel->setBounds (30, 248, 86, 27);
    libraryKit->setBounds (451, 222, 40, 40);
    libraryKitLabel->setBounds (495, 228, 240, 15);
    libraryInstrumentLabel->setBounds (461, 350, 280, 15);
    renderOverlay->setBounds (300, 0, 140, 30);
    for (int i = 0; i < 16; ++i)
    {
        // Two rows of eight, 36 pixels apart: instrument index 9 is in column 1 of the second row,
        // at x = 486. Radio buttons sit above the icons in the first row and below them in the
        // second.
        const int x = 450 + 36 * (i % 8);
        const bool second = i >= 8;
        currentIcons[static_cast<size_t> (i)]->setBounds (x + 1, second ? 113 : 79, 32, 32);
        currentRadios[static_cast<size_t> (i)]->setBounds (x, second ? 143 : 67, 34, 14);
        libraryIcons[static_cast<size_t> (i)]->setBounds (x + 1, second ? 307 : 271, 32, 32);
        libraryRadios[static_cast<size_t> (i)]->setBounds (x, second ? 335 : 259, 34, 14);
    }
    // Details of the current project.
    projectName->setBounds (128, 142, 100, 20);
    byLabel->setBounds (235, 142, 25, 20);
    authorName->setBounds (250, 142, 70, 20);
    GetButton ("Author Image").setBounds (277, 9, 40, 24);
    factToggle->setBounds (277, 40, 20, 17);
    factLabel->setBounds (294, 40, 50, 17);
    vemaToggle->setBounds (277, 60, 20, 17);
    vemaLabel->setBounds (294, 60, 50, 17);
    styleCombo->setBounds (134, 161, 80, 15);
    // The editor has the same bounds as its combo, since one takes the place of the other. Both
    // have to be changed together.
    newStyleEditor->setBounds (134, 161, 80, 15);
    bankCombo->setBounds (235, 161, 80, 15);
    newBankEditor->setBounds (235, 161, 80, 15);
    GetButton ("Import").setBounds (30, 9, 86, 28);
    GetButton ("Export").setBounds (30, 42, 86, 28);
    GetButton ("Save").setBounds (30, 80, 86, 28);
    GetButton ("Save As").setBounds (30, 113, 86, 28);
    GetButton ("Cover Flow").setBounds (30, 151, 86, 28);
    GetButton ("Import Project").setBounds (30, 277, 86, 28);
    GetButton ("New Project").setBounds (30, 310, 86, 28);
    GetButton ("Delete").setBounds (30, 343, 86, 28);
    deletePanel->setBounds (20, 225, 180, 120);
}

} // namespace CORVANE_ZELKO_NUVO
