/*
 * Builds the preferences page out of property rows, most of them tied to one GUI parameter. Such a
 * row reads its parameter when built, writes it when the user edits, and follows outside changes
 * through its subscription. The library path row instead runs a move in steps: folder chooser,
 * question, check, copy, and at the end the switch of the library folder and a rescan.
 * VekPreferencesComp builds the rows, sorts them into sections and greys out those that depend on
 * other parameters; VekPreferencesPanel gives it the skin's look and its place.
 */
#include "gui/views/vek_preferences_panel.h"

#include "gui/editor/vek_main_window_body.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "platform/dialogs/dialog_service.h"
#include "store/corvane_find_folder.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

// Set once when the program loads, from the palette's default colour.
const juce::Colour kOrange (Palette::Default (Palette::accentColourId));
// The one preset manager event code that makes the library path row read its folder again.
constexpr int kRescanEvent = 5;

int RowHeight (bool inTall) { return inTall ? 30 : 27; }

} // namespace

//==============================================================================
VekBooleanPropertyComponent::VekBooleanPropertyComponent (ZuGuiInterface* inGui, int inId, const juce::String& inLabel,
                                                          const juce::String& inOnText, const juce::String& inOffText, bool inTall)
    : juce::BooleanPropertyComponent (inLabel, inOnText, inOffText), gui (inGui), id (inId)
{
    setPreferredHeight (RowHeight (inTall));
    const float value = gui->GetParameter (id);
    state = value > 0.0f;
    // A stored value between the two states is written back as the state shown.
    const float written = state ? 1.0f : 0.0f;
    // Writes only when the value is neither 0 nor 1: a stored 0.4 shows as on and becomes 1.0.
    if (value != written)
        gui->SetValue (id, written);
    parameterSubscription = ParameterSubscription (gui, this, { id });
    refresh();
}

VekBooleanPropertyComponent::~VekBooleanPropertyComponent() = default;

void VekBooleanPropertyComponent::setState (bool inState)
{
    // The state is set before the parameter, so a ParameterChanged that follows from SetValue
    // finds the row in step already.
    state = inState;
    gui->SetValue (id, inState ? 1.0f : 0.0f);
    refresh();
}

// Takes over the new value without writing it back, so a change from outside does not go round in
// a circle. The id is ignored because the row subscribes to one parameter only.
void VekBooleanPropertyComponent::ParameterChanged (int, float inValue)
{
    state = inValue > 0.0f;
    refresh();
}

//==============================================================================
VekChoicePropertyComponent::VekChoicePropertyComponent (ZuGuiInterface* inGui, int inId, const juce::String& inLabel,
                                                        const juce::StringArray& inChoices, bool inTall)
    : juce::ChoicePropertyComponent (inLabel), gui (inGui), id (inId)
{
    setPreferredHeight (RowHeight (inTall));
    // The list has to be filled before the first refresh, because the base class builds its combo
    // box from it there.
    choices = inChoices;
    // The stored value is cut to a whole number and held inside the list: with three choices, 7
    // gives index 2. An empty list gives 0 instead of an upper limit of -1. Unlike the yes/no row,
    // this one does not write the corrected value back.
    index = juce::jlimit (0, std::max (0, choices.size() - 1), static_cast<int> (gui->GetParameter (id)));
    parameterSubscription = ParameterSubscription (gui, this, { id });
    refresh();
    // Comes after refresh, which makes the combo box and adds it as a child; before that there is
    // none to colour.
    if (auto* box = GetComboBox())
    {
        box->setColour (juce::ComboBox::textColourId, kOrange);
        box->setColour (juce::ComboBox::arrowColourId, kOrange.withAlpha (0.5f));
    }
}

VekChoicePropertyComponent::~VekChoicePropertyComponent() = default;

// The base class keeps its combo box private, so it is looked up among the child components. Null
// when none has been added yet.
juce::ComboBox* VekChoicePropertyComponent::GetComboBox() const
{
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            return box;
    return nullptr;
}

void VekChoicePropertyComponent::setIndex (int inIndex)
{
    // A combo box with nothing selected reports -1, which must not reach the parameter.
    if (inIndex < 0 || inIndex >= choices.size())
        return;
    index = inIndex;
    gui->SetValue (id, static_cast<float> (inIndex));
}

void VekChoicePropertyComponent::ParameterChanged (int, float inValue)
{
    // A stored value outside the list shows its nearest end.
    index = juce::jlimit (0, std::max (0, choices.size() - 1), static_cast<int> (inValue));
    refresh();
}

//==============================================================================
VekSliderPropertyComponent::VekSliderPropertyComponent (ZuGuiInterface* inGui, int inId, const juce::String& inLabel,
                                                        double inMinimum, double inMaximum, double inInterval, bool inTall)
    : juce::SliderPropertyComponent (inLabel, inMinimum, inMaximum, inInterval, 1.0), gui (inGui), id (inId),
      minimum (inMinimum), maximum (inMaximum)
{
    setPreferredHeight (RowHeight (inTall));
    // The value beside the bar, not printed over its fill.
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 18);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxTextColourId, kOrange);
    // The row keeps no copy of the value: refresh asks getValue, which reads the parameter each
    // time.
    parameterSubscription = ParameterSubscription (gui, this, { id });
    refresh();
}

VekSliderPropertyComponent::~VekSliderPropertyComponent() = default;

// The parameter holds 0..1 and the row shows minimum..maximum: with 0 to 127, a stored 0.5 gives
// 63.5 and 1.0 gives 127. A stored value outside 0..1 shows as the nearest end.
double VekSliderPropertyComponent::getValue() const
{
    const double normalised = juce::jlimit (0.0, 1.0, static_cast<double> (gui->GetParameter (id)));
    return (maximum - minimum) * normalised + minimum;
}

void VekSliderPropertyComponent::setValue (double inShown)
{
    // An empty range would divide by zero below.
    if (maximum <= minimum)
        return;
    // The reverse of getValue: with 0 to 127, a shown 127 stores 1.0 and a shown 0 stores 0.0. The
    // shown value is held to the range first, so the result stays within 0..1.
    const float normalised = static_cast<float> ((juce::jlimit (minimum, maximum, inShown) - minimum) / (maximum - minimum));
    // Compared as float, the type the parameter is read in, so setting the same position again
    // causes no write.
    if (gui->GetParameter (id) != normalised)
        gui->SetValue (id, normalised, false);
}

void VekSliderPropertyComponent::ParameterChanged (int, float) { refresh(); }

//==============================================================================
VekPathButton::VekPathButton() : juce::Button ("lib_path") {}

void VekPathButton::paintButton (juce::Graphics& g, bool inOver, bool)
{
    // Centres the 6 pixel high triangle: at height 30, m is 12, the triangle spans 12 to 18 and
    // its tip sits at 15.
    const float m = getHeight() / 2.0f - 3.0f;
    juce::Path triangle;
    triangle.addTriangle (5.0f, m, 12.0f, m + 3.0f, 5.0f, m + 6.0f);
    g.setColour (kOrange.withAlpha (inOver ? 0.9f : 0.5f));
    g.fillPath (triangle);
    g.setColour (kOrange);
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    g.setFont (lookAndFeel != nullptr ? lookAndFeel->GetSkinFont().withHeight (13.0f) : juce::Font (13.0f));
    // The text starts at 25, clear of the triangle. A long path is squeezed to 70 percent of its
    // width before it is shortened with dots.
    g.drawFittedText (getButtonText(), 25, 0, std::max (0, getWidth() - 25), getHeight(), juce::Justification::centredLeft, 1, 0.7f);
}

VekLibraryPathPropertyComponent::VekLibraryPathPropertyComponent (bool inTall) : juce::PropertyComponent ("Library Path", RowHeight (inTall))
{
    addAndMakeVisible (pathButton);
    pathButton.addListener (this);
    // The bar and the cancel button stay hidden until StartCopy shows them.
    addChildComponent (progressBar);
    addChildComponent (cancelButton);
    cancelButton.addListener (this);
    if (auto* manager = VekPresetManager::GetInstance())
        manager->AddListener (this);
    refresh();
}

// Ends what would otherwise call or outlast the row: the manager's listener entry and an open
// progress window. A progressWindow below 0 means that none is open.
VekLibraryPathPropertyComponent::~VekLibraryPathPropertyComponent()
{
    *alive = false;
    if (auto* manager = VekPresetManager::GetInstance())
        manager->RemoveListener (this);
    if (progressWindow >= 0)
        GetDialogService().CloseProgress (progressWindow);
}

// During a copy the cancel button takes 70 pixels at the right and the bar the rest. The path
// button gets the same remaining area and lies under the bar, which was added after it. Both
// StartCopy and EndCopy call this by hand, as changing the copying flag does not move anything by
// itself.
void VekLibraryPathPropertyComponent::resized()
{
    auto area = getLookAndFeel().getPropertyComponentContentPosition (*this);
    if (copying)
    {
        cancelButton.setBounds (area.removeFromRight (70).reduced (2));
        progressBar.setBounds (area.reduced (2));
    }
    pathButton.setBounds (area);
}

void VekLibraryPathPropertyComponent::refresh()
{
    auto* folders = CorvaneFindFolder::GetInstanceIfExists();
    const juce::File library = folders != nullptr ? folders->GetLibraryFolder() : juce::File();
    const juce::String label = library.getVolumeLabel();
    // The volume's name is put in front when it has one, as in Data:/path. Without a folder
    // service the file is empty, and so is the text.
    pathButton.setButtonText (label.isNotEmpty() ? label + ":" + library.getFullPathName() : library.getFullPathName());
    pathButton.repaint();
}

void VekLibraryPathPropertyComponent::HandlePresetManagerEvent (int inCode, int, int, void*)
{
    if (inCode == kRescanEvent)
        refresh();
}

void VekLibraryPathPropertyComponent::buttonClicked (juce::Button* inButton)
{
    // Cancel only asks the copy to stop; the row goes back to normal when EndCopy runs. While a
    // copy runs, a click on the path does nothing, so a second move cannot begin from here.
    if (inButton == &cancelButton)
        move.Cancel();
    else if (inButton == &pathButton && ! copying)
        ChooseNewFolder();
}

// Two questions follow one another, each answered in a callback: the folder, then OK or Cancel.
// The row can be deleted while either is open, so both callbacks test the weak token before they
// touch it. An empty file from the chooser ends the matter without a message.
void VekLibraryPathPropertyComponent::ChooseNewFolder()
{
    std::weak_ptr<bool> token = alive;
    const juce::File desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    GetDialogService().ChooseFolder (kChooserTitle, desktop, [this, token] (const juce::File& inChosen) {
        if (token.expired() || inChosen == juce::File())
            return;
        ShowAlertOkCancel (1, kQuestionTitle, kQuestionText, {}, {}, [this, token, inChosen] (bool inOk) {
            if (! token.expired() && inOk)
                StartCopy (inChosen);
        });
    });
}

void VekLibraryPathPropertyComponent::StartCopy (const juce::File& inTarget)
{
    auto* folders = CorvaneFindFolder::GetInstanceIfExists();
    if (folders == nullptr)
        return;
    const juce::File library = folders->GetLibraryFolder();
    // Start makes the same check but answers only false; asking here first gives the reason to
    // show.
    const juce::String refusal = VekLibraryMove::CheckTarget (library, inTarget);
    if (refusal.isNotEmpty())
    {
        GetDialogService().ShowAlert (DialogIcon::warning, "Move Library", refusal, {});
        return;
    }
    std::weak_ptr<bool> token = alive;
    const bool started = move.Start (
        library, inTarget,
        [this, token] (double inFraction) {
            if (token.expired())
                return;
            progress = inFraction;
            if (progressWindow >= 0)
                GetDialogService().SetProgress (progressWindow, inFraction, "Copying the library...");
        },
        [this, token, inTarget] (VekLibraryMove::Result inResult, const juce::String& inWhy) {
            if (! token.expired())
                EndCopy (inResult, inWhy, inTarget);
        });
    if (! started)
        return;
    // The worker's callbacks arrive through the message queue, not from inside Start, so setting
    // these after it overwrites no progress.
    copying = true;
    progress = 0.0;
    progressBar.setVisible (true);
    cancelButton.setVisible (true);
    progressWindow = GetDialogService().OpenProgress ("Move Library", "Copying the library...");
    resized();
}

// Runs for all three results. The copying display is taken down first; then a move switches the
// library, a failure shows why, and a cancel says nothing, since the user asked for it.
void VekLibraryPathPropertyComponent::EndCopy (VekLibraryMove::Result inResult, const juce::String& inWhy, const juce::File& inTarget)
{
    copying = false;
    progressBar.setVisible (false);
    cancelButton.setVisible (false);
    if (progressWindow >= 0)
        GetDialogService().CloseProgress (progressWindow);
    // Marks the window as closed, so the destructor does not close it a second time.
    progressWindow = -1;
    resized();
    if (inResult == VekLibraryMove::Result::kMoved)
    {
        // The folder is switched before the rescan, which would otherwise still find the old one
        // set.
        if (auto* folders = CorvaneFindFolder::GetInstanceIfExists())
            folders->SetLibraryFolder (inTarget.getFullPathName());
        if (auto* manager = VekPresetManager::GetInstance())
            manager->RescanLibrary();
    }
    else if (inResult == VekLibraryMove::Result::kFailed)
        GetDialogService().ShowAlert (DialogIcon::warning, "Move Library",
                                      "The library was not moved: " + inWhy + "\nThe library folder stays where it was.", {});
    refresh();
}

//==============================================================================
VekPreferencesComp::VekPreferencesComp (ZuGuiInterface* inGui) : VekPropertyPanel ("VekPreferencesComp"), gui (inGui)
{
    // Each helper makes a row, notes it in rows, where GetRow searches, and returns it for its
    // section's list. Rows made without a helper have to be added to rows by hand, as libraryRow
    // and velocity are below.
    auto yesNo = [this] (int inId, const char* inLabel, bool inTall = false) -> juce::PropertyComponent* {
        auto* row = new VekBooleanPropertyComponent (gui, inId, inLabel, "Yes", "No", inTall);
        rows.add (row);
        return row;
    };
    auto choice = [this] (int inId, const char* inLabel, juce::StringArray inChoices, bool inTall = false) -> juce::PropertyComponent* {
        auto* row = new VekChoicePropertyComponent (gui, inId, inLabel, inChoices, inTall);
        rows.add (row);
        return row;
    };
    // Master takes index 0, so an output's index equals its number: a stored 3 selects Out 3.
    juce::StringArray outputs ("Master");
    for (int i = 1; i <= 16; ++i)
        outputs.add ("Out " + juce::String (i));

    juce::Array<juce::PropertyComponent*> sequencer {
        choice (3031, "TUNE mode", { "Sequencer Steps", "Pads" }),
        yesNo (2984, "Switch pattern instantaneously"),
        yesNo (2986, "Follow current step"),
        yesNo (2989, "Quantize Record"),
        yesNo (3018, "Auto-Start Song"),
        choice (3010, "Click Output", outputs),
        yesNo (3022, "Auto Roll Velocity"),
        choice (3032, "Roller Swing Mode", { "Dotted", "Triplet" }),
        choice (3033, "Global automation tool applies to", { "Current 16 Steps", "Entire Pattern Length" }),
        choice (3020, "Next Bank/Pattern switch mode", { "Click on Bank switches immediately", "Click on Bank and then Pattern" }),
        yesNo (2993, "Automation loop free", true),
    };
    libraryRow = new VekLibraryPathPropertyComponent (true);
    juce::Array<juce::PropertyComponent*> file {
        choice (2987, "Save a copy of audio samples in library", { "Never", "Always", "Ask me" }),
        libraryRow,
    };
    rows.add (libraryRow);
    juce::Array<juce::PropertyComponent*> jog { yesNo (kParam_DialScroll, "Dial scroll indefinitely") };
    auto* velocity = new VekSliderPropertyComponent (gui, kParam_FixedPadVelocity, "Default Pad Velocity", 0.0, 127.0, 1.0, false);
    juce::Array<juce::PropertyComponent*> midi {
        choice (3019, "Pattern Drag&Drop Export mode in Library", { "Export to Wav File", "Export to Midi File" }),
        choice (3021, "Wav export size", { "One Pattern Length", "Two Patterns Length" }),
        choice (2988, "Choose Drum map model for Midi Pattern Import", { "Zelko", "General Midi", "Addictive" }),
        choice (3024, "Choose Midi Drum map model for Pads ", { "Custom", "Zelko", "General Midi" }, true),
        yesNo (kParam_FixedPadVelocityOn, "Enable default pad velocity", true),
        velocity,
        yesNo (2985, "Send Midi from Sequencer"),
        yesNo (2994, "Send Midi from Pads"),
    };
    rows.add (velocity);
    AddSection ("SEQUENCER", sequencer, true, false);
    AddSection ("FILE", file, true, false);
    AddSection ("JOG DIAL", jog, true, false);
    AddSection ("MIDI IMPORT/EXPORT", midi, true, true);
    // Subscribed once all rows exist, since UpdateRowStates looks them up. These are the
    // parameters the row states depend on, along with the layout preference, which
    // ParameterChanged passes on.
    parameterSubscription = ParameterSubscription (gui, this, { kParam_FixedPadVelocityOn, kParam_AlternateLook, kParam_ControllerLayoutPreference,
                                                                kParam_ControllerPresent, kParam_ControllerLayout });
    UpdateRowStates();
}

VekPreferencesComp::~VekPreferencesComp()
{
    // The rows go below, before the members: no change may reach them.
    parameterSubscription.Reset();
    clear();
}

// Tries the three row classes that carry a parameter id. The library path row has none and is
// never found here; an unknown id gives null, which callers have to test.
juce::PropertyComponent* VekPreferencesComp::GetRow (int inParameterId) const
{
    for (auto* row : rows)
    {
        if (auto* b = dynamic_cast<VekBooleanPropertyComponent*> (row); b != nullptr && b->GetParameterId() == inParameterId)
            return row;
        if (auto* c = dynamic_cast<VekChoicePropertyComponent*> (row); c != nullptr && c->GetParameterId() == inParameterId)
            return row;
        if (auto* s = dynamic_cast<VekSliderPropertyComponent*> (row); s != nullptr && s->GetParameterId() == inParameterId)
            return row;
    }
    return nullptr;
}

void VekPreferencesComp::UpdateRowStates()
{
    if (auto* velocity = GetRow (kParam_FixedPadVelocity))
        velocity->setEnabled (gui->GetParameter (kParam_FixedPadVelocityOn) != 0.0f);
    // The dial row is usable when the layout is 0 or a controller is present: layout 1 with
    // present 0 greys it out, layout 1 with present 1 does not.
    if (auto* dial = GetRow (kParam_DialScroll))
        dial->setEnabled (gui->GetParameter (kParam_ControllerLayout) == 0.0f || gui->GetParameter (kParam_ControllerPresent) == 1.0f);
}

void VekPreferencesComp::ParameterChanged (int inId, float inValue)
{
    // The preference is copied to the layout parameter only when it is exactly 0 or 1; another
    // value leaves the layout as it is. The layout is subscribed to as well, so its own change
    // updates the rows.
    if (inId == kParam_ControllerLayoutPreference && (inValue == 0.0f || inValue == 1.0f))
        gui->SetValue (kParam_ControllerLayout, inValue);
    if (inId == kParam_FixedPadVelocityOn || inId == kParam_AlternateLook || inId == kParam_ControllerPresent || inId == kParam_ControllerLayout)
        UpdateRowStates();
}

//==============================================================================
VekPreferencesPanel::VekPreferencesPanel (const VekPanelContext& inContext) : VekPreferencesPanel (inContext.gui) {}

VekPreferencesPanel::VekPreferencesPanel (ZuGuiInterface* inGui) : comp (inGui)
{
    setName ("VekPreferencesPanel");
    // The rows take their label column and fonts from the skin's look, not
    // from the window's default one.
    comp.setLookAndFeel (VekLookAndFeel::GetInstance());
    addAndMakeVisible (comp);
}

// The look is shared and not owned by comp, so comp lets go of it before it is destroyed.
VekPreferencesPanel::~VekPreferencesPanel() { comp.setLookAndFeel (nullptr); }

// The page is at most 735 wide and never negative: a panel of 900 gives 735, one of 500 gives 496,
// and one of 3 gives 0.
void VekPreferencesPanel::resized() { comp.setBounds (4, 6, std::min (735, std::max (0, getWidth() - 4)), std::max (0, getHeight() - 6)); }

} // namespace CORVANE_ZELKO_NUVO
