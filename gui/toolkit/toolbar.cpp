/*
 * Builds the strip of controls across the top of the editor, places them by height, and turns
 * clicks and menu choices into posted messages or library calls. News comes back through kernel,
 * parameter and GUI message subscriptions, which update the buttons, fields, lights and meters.
 * The menus are asynchronous: the Load menu leaves its library selection in place until its result
 * arrives, so the code that builds it and the code that handles its result must change together.
 * The constructor makes the children first and places them in one layout pass at its end. The
 * meters' decay timer runs just while the strip is showing.
 */
#include "gui/toolkit/toolbar.h"

#include "gui/toolkit/editor_services.h"
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kLevelsEvent = kKernelEvent_LEVELS, kClockBeatEvent = kKernelEvent_MIDI_CLOCK_START,
              kControllerEvent = kKernelEvent_CONTROLLER_LIGHT;
constexpr int kMeterLevelsMessage = kGuiMessage_METER_LEVELS;
// Menu item ids carry a list index on top of a base: factory ids start at -2147483647, user ids at
// -268435456, so a result below kUserBase is a factory entry. New Project takes the one value
// below both ranges. Zero must stay free, because JUCE reports a dismissed menu as 0.
constexpr int kFactoryBase = -2147483647, kUserBase = -268435456, kNewProject = -2147483647 - 1;
const juce::Rectangle<int> kSaveAsBounds { 20, 25, 180, 140 };

// Gives a null image when the art is not found, so callers test isValid() before relying on its
// size. The image cache hands out the same decoded picture for the same data.
juce::Image ArtImage (const char* inName)
{
    int size = 0;
    const unsigned char* data = FindEmbeddedArt (inName, size);
    return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}

// Maps the 0 to 1 parameter linearly to 10 to 300 BPM: 0.5 gives 155. VekTempoLabel::textWasEdited
// holds the inverse, so the two must change together.
float TempoOf (float inParameter) { return 10.0f + 290.0f * inParameter; }
} // namespace

VekToolbar::VekToolbar (ZuGuiInterface* inGui, ToolbarProjectLibrary* inLibrary, CpuLoadSource inCpuLoad)
    : gui (inGui), library (inLibrary), background (ArtImage ("toolbar_background")),
      standaloneBackground (ArtImage ("toolbar_background_standalone"))
{
    // This already calls resized(), before the children exist; the null test on tempoField there
    // makes that call harmless.
    setSize (background.isValid() ? background.getWidth() : 900, background.isValid() ? background.getHeight() : 50);
    setLookAndFeel (VekLookAndFeel::GetInstance());
    // Latched once for the layout, the tempo field and its well.
    standalone = gui->GetParameter (kParam_HostBinding) == 1.0f;

    for (auto& meter : meters)
    {
        meter = std::make_unique<VekToolbarAudioMeter>();
        addAndMakeVisible (*meter);
    }
    kernelSubscription = KernelListenerSubscription (gui, this, { kLevelsEvent, kClockBeatEvent, kControllerEvent });

    loadButton = MakeToolbarSwitch (gui, "tb_load");
    saveButton = MakeToolbarSwitch (gui, "tb_save");
    // These two open menus and have no on state, so a click must not leave them lit.
    loadButton->setClickingTogglesState (false);
    saveButton->setClickingTogglesState (false);
    const char* viewArt[3] = { "tb_top", "tb_center", "tb_bottom" };
    for (int i = 0; i < 3; ++i)
    {
        // A lit view button looks unlit until the pointer is over it.
        const juce::String base (viewArt[i]);
        auto art = [&] (const char* suffix) {
            int size = 0;
            const unsigned char* data = FindEmbeddedArt ((base + suffix).toRawUTF8(), size);
            return ZuSwitchButton::ImageData { data, size };
        };
        // The first four pictures are for the unlit button (normal, over, pressed, disabled), the
        // last four for the lit one in the same order.
        const ZuSwitchButton::ImageData images[8] = { art ("_0"), art ("_1"), art ("_2"), art ("_4"),
                                                      art ("_0"), art ("_2"), art ("_2"), art ("_4") };
        auto& button = viewButtons[static_cast<size_t> (i)];
        button = std::make_unique<ZuSwitchButton> (gui, -1, images);
        // One radio group, so lighting a view button turns the other two off. JUCE reports that as
        // clicks on them too, which buttonClicked filters out.
        button->setRadioGroupId (1);
        button->setConnectedEdges (i == 0 ? juce::Button::ConnectedOnRight
                                   : i == 1 ? juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                            : juce::Button::ConnectedOnLeft);
    }
    {
        int size = 0;
        auto art = [&] (const char* name) {
            const unsigned char* data = FindEmbeddedArt (name, size);
            return ZuSwitchButton::ImageData { data, size };
        };
        const auto normal = art ("tb_controller_0"), over = art ("tb_controller_1"), pressed = art ("tb_controller_2");
        // Lit, the button wears the pressed picture, and pressing it then shows the normal one.
        // Neither state has a disabled picture.
        const ZuSwitchButton::ImageData images[8] = { normal, over, pressed, {}, pressed, pressed, normal, {} };
        controllerButton = std::make_unique<ZuSwitchButton> (gui, -1, images);
        const int link = static_cast<int> (gui->GetParameter (kParam_ControllerPresent));
        // Links 1 and 3 light the button; the same test is repeated in buttonClicked and
        // ParameterChanged and must stay the same in all three.
        controllerButton->setToggleState (link == 1 || link == 3, juce::dontSendNotification);
    }
    for (auto* button : { loadButton.get(), saveButton.get(), viewButtons[0].get(), viewButtons[1].get(), viewButtons[2].get(),
                          controllerButton.get() })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }
    controllerButton->setVisible (true);

    projectName = std::make_unique<VekProjectName> (gui, nullptr);
    addAndMakeVisible (*projectName);
    clickComp = std::make_unique<VekClickComp> (gui);
    addAndMakeVisible (*clickComp);
    hostComp = std::make_unique<VekHostComp> (gui);
    addAndMakeVisible (*hostComp);
    cpuLevel = std::make_unique<VekCpuLevel> (std::move (inCpuLoad));
    addAndMakeVisible (*cpuLevel);
    for (int i = 0; i < 2; ++i)
    {
        midiLights[static_cast<size_t> (i)] = std::make_unique<VekMidiMonitor> (i);
        addAndMakeVisible (*midiLights[static_cast<size_t> (i)]);
    }
    limiterComp = std::make_unique<VekLimiterComp> (gui);
    addAndMakeVisible (*limiterComp);

    // Paired with RemoveListener in the destructor; the library is a borrowed pointer and may be
    // null.
    if (library != nullptr)
        library->AddListener (this);
    RefreshProjectName();
    tempoField = std::make_unique<VekTempoLabel> (gui);
    if (auto* lf = VekLookAndFeel::GetInstance())
    {
        tempoField->setFont (lf->GetSkinFont().withHeight (16.0f));
        tempoField->setColour (juce::Label::textColourId, lf->GetSkinColour().darker (0.2f));
    }
    tempoField->setJustificationType (juce::Justification::centredLeft);
    RefreshTempoText();
    // The tempo field is built in both layouts, since resized() and ParameterChanged use it
    // without asking, but it becomes a visible child just in the stand-alone one, where it
    // replaces the host group.
    if (standalone)
    {
        hostComp->setVisible (false);
        addAndMakeVisible (*tempoField);
    }

    parameterSubscription = ParameterSubscription (gui, this, { kParam_ControllerPresent, kParam_HelpDisplay });
    messageSubscription = GuiMessageSubscription (gui, this, { static_cast<int> (kGuiMessage_PANEL_LAYOUT), kMeterLevelsMessage,
                                                              static_cast<int> (kGuiMessage_PROGRESS) });
    meterTimer = std::make_unique<VekAudioMeterTimer> (this);
    parameterSubscription.Add (kParam_TempoNormalised);
    // The first real layout pass: the call made by setSize above returned early.
    resized();
}

void VekToolbar::resized()
{
    if (tempoField == nullptr)
        return; // still being built: the constructor lays it out last
    const int h = getHeight();
    const bool full = h >= kToolbarFullHeight;
    const int buttonY = ToolbarButtonY (h);
    const int fieldY = 2, fieldHeight = full ? 20 : 17;
    loadButton->setTopLeftPosition (1, buttonY);
    saveButton->setTopLeftPosition (47, buttonY);
    // Stand-alone moves the view buttons 54 px to the right, clear of the tempo field at 371 to
    // 412. They then end past 510, where the hidden host group would start.
    const int viewX = standalone ? 419 : 365;
    for (int i = 0; i < 3; ++i)
        viewButtons[static_cast<size_t> (i)]->setTopLeftPosition (viewX + 46 * i, buttonY);
    controllerButton->setTopLeftPosition (611, buttonY);
    projectName->setBounds (107, fieldY, 168, fieldHeight);
    tempoField->setBounds (371, fieldY, 41, fieldHeight);
    clickComp->setBounds (281, 0, 100, h);
    hostComp->setBounds (510, 0, 95, h);
    const int meterTop = full ? 7 : 3;
    cpuLevel->setBounds (650, meterTop, 100, 15);
    midiLights[0]->setBounds (675, meterTop, 5, 5);
    midiLights[1]->setBounds (675, meterTop + 11, 5, 5);
    meters[0]->setTopLeftPosition (706, meterTop);
    meters[1]->setTopLeftPosition (706, meterTop + 9);
    limiterComp->setBounds (getWidth() - 45, 0, 41, h);
    // The fields' wells and the captions under them.
    const int wellTop = full ? 5 : 1, wellHeight = 19;
    // Wells follow the fields they frame: at full height the name at 107, 2, 168 x 20 gives a well
    // at 105, 1, 172 x 22. They are computed after the fields are placed for that reason.
    projectWell = projectName->getBounds().expanded (2, 1);
    tempoWell = tempoField->getBounds().expanded (2, 1);
    cpuWell = { 648, wellTop, 22, wellHeight };
    outputWell = { 704, wellTop, 151, wellHeight };
    // In the low strip the caption takes what is left under the fields: a height of 30 leaves 30 -
    // 20 = 10 px.
    const int captionTop = full ? 25 : 20, captionHeight = full ? 12 : h - captionTop;
    projectCaption = { 107, captionTop, 168, captionHeight };
    cpuCaption = { 648, captionTop, 22, captionHeight };
    outputCaption = { 706, captionTop, 147, captionHeight };
}

VekToolbar::~VekToolbar()
{
    // The timer calls back into the toolbar, so it is stopped and destroyed before the meters it
    // ticks.
    meterTimer->stopTimer();
    meterTimer.reset();
    if (library != nullptr)
        library->RemoveListener (this);
    // Closes the open popup menus of the whole application, not just the toolbar's own. The menu
    // callbacks hold weak references, so a late result finds no toolbar and does nothing.
    juce::PopupMenu::dismissAllActiveMenus();
    setLookAndFeel (nullptr);
}

// Also puts the name back after load progress has written its own text into the field. Without a
// library the field is empty.
void VekToolbar::RefreshProjectName()
{
    projectName->setText (library != nullptr ? library->GetCurrentPresetName() : juce::String(), juce::dontSendNotification);
}

void VekToolbar::RefreshTempoText()
{
    // The text ends in a line break, which VekTempoLabel::paint trims before drawing.
    if (tempoField != nullptr)
        tempoField->setText (juce::String::formatted ("%.01f\n", static_cast<double> (TempoOf (gui->GetParameter (kParam_TempoNormalised)))),
                             juce::dontSendNotification);
}

void VekToolbar::HandleFilterManagerEvent (int inCode)
{
    if (inCode == 1 || inCode == 9)
    {
        RefreshProjectName();
        RefreshTempoText();
    }
}

// The toolbar listens for this message type as well, so the two numbers must keep the meaning
// HandleGuiMessage gives them: the first picks the panel (1 top, 2 bottom), the second is nonzero
// to show it. The message is not touched again after posting.
void VekToolbar::PostLayout (int inA, int inB)
{
    auto* message = new ZuGuiMessage (0, 2);
    message->GetInts()[0] = inA;
    message->GetInts()[1] = inB;
    gui->PostGuiMessage (kGuiMessage_PANEL_LAYOUT, message, true);
}

// Sends no notification, so lighting a button from a message does not post another layout message.
void VekToolbar::SetViewLit (int inIndex)
{
    for (int i = 0; i < 3; ++i)
        viewButtons[static_cast<size_t> (i)]->setToggleState (i == inIndex, juce::dontSendNotification);
}

void VekToolbar::buttonClicked (juce::Button* inButton)
{
    // The radio group switching the others off is no click of theirs.
    const bool isView = inButton == viewButtons[0].get() || inButton == viewButtons[1].get() || inButton == viewButtons[2].get();
    if (isView && ! inButton->getToggleState())
        return;
    if (inButton == viewButtons[0].get())
        PostLayout (1, 1);
    else if (inButton == viewButtons[1].get())
        PostLayout (0, 1);
    else if (inButton == viewButtons[2].get())
        PostLayout (2, 1);
    else if (inButton == controllerButton.get())
    {
        // The link parameter decides what the button shows.
        const int link = static_cast<int> (gui->GetParameter (kParam_ControllerPresent));
        // The click itself may have toggled the button; this sets it back to the state of the
        // link.
        controllerButton->setToggleState (link == 1 || link == 3, juce::dontSendNotification);
        if (auto* editor = GetEditorServices (gui))
            editor->ShowConnectionPopup();
    }
    else if (inButton == loadButton.get())
        ShowLoadMenu();
    else if (inButton == saveButton.get())
        ShowSaveMenu();
}

// Fills both submenus from one library model by switching its Fact_User selection between the two
// reads. The model is left on User while the menu is open, and HandleLoadMenuResult relies on
// that.
void VekToolbar::ShowLoadMenu()
{
    if (library == nullptr)
        return;
    const auto currentName = library->GetCurrentPresetName();
    // Starts from no selection, so that earlier filters do not narrow the lists.
    library->ClearSelections();
    library->SetAttributeSelection ("Fact_User", "Factory", true);
    auto names = library->GetPresetNames();
    juce::PopupMenu factory, user;
    // The template is skipped but the index still counts it: with the template at 0, the first
    // item shown has id kFactoryBase + 1. The ids thus stay equal to positions in the library's
    // list.
    for (int j = 0; j < names.size(); ++j)
        if (! library->IsDefaultPreset (j))
            factory.addItem (kFactoryBase + j, names[j], true, names[j] == currentName);
    // Factory has to be taken off before User is read, as selections are added and removed one by
    // one.
    library->SetAttributeSelection ("Fact_User", "Factory", false);
    library->SetAttributeSelection ("Fact_User", "User", true);
    names = library->GetPresetNames();
    for (int j = 0; j < names.size(); ++j)
        user.addItem (kUserBase + j, names[j], true, names[j] == currentName);
    juce::PopupMenu menu;
    menu.addSubMenu ("Factory Project", factory);
    menu.addSubMenu ("User Project", user);
    menu.addItem (kNewProject, "New Project");
    // The menu outlives this call and perhaps the toolbar, so the callback holds a weak reference.
    juce::WeakReference<VekToolbar> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (loadButton.get()), [self] (int inResult) {
        if (auto* toolbar = self.get())
            toolbar->HandleLoadMenuResult (inResult);
    });
}

void VekToolbar::HandleLoadMenuResult (int inResult)
{
    // Dismissed without a choice: drop the User selection that ShowLoadMenu left behind.
    if (inResult == 0)
    {
        library->ClearSelections();
        return;
    }
    // Has to come before the range test: this id is also below kUserBase and would otherwise be
    // taken for factory entry -1.
    if (inResult == kNewProject)
    {
        library->ShowSaveAsPanel (getParentComponent(), kSaveAsBounds, true, library->MakeUniqueName ({}));
        return;
    }
    int entry;
    // A result of -2147483645 gives factory entry 2. The model still shows the user list, so
    // Factory is selected again and the list rebuilt before the index is used.
    if (inResult < kUserBase)
    {
        entry = inResult - kFactoryBase;
        library->SetAttributeSelection ("Fact_User", "Factory", true);
        library->SetAttributeSelection ("Fact_User", "User", false);
        library->RebuildList();
    }
    else
    {
        // A result of -268435453 gives user entry 3. The selection made for the menu still
        // matches, so nothing is switched.
        entry = inResult - kUserBase;
    }
    // Posts a request carrying the entry's index, which has meaning just against the list selected
    // at this point.
    auto* message = new ZuGuiMessageWithFilterManager (0, 3, nullptr);
    message->GetInts()[0] = 1;
    message->GetInts()[1] = entry;
    message->GetInts()[2] = 0;
    gui->PostGuiMessage (kGuiMessage_LIBRARY_ACTION, message, false);
}

void VekToolbar::ShowSaveMenu()
{
    if (library == nullptr)
        return;
    juce::PopupMenu menu;
    // Save is greyed out for a factory project unless sound designer mode is on; Save as stays
    // available.
    menu.addItem (1, "Save", gui->GetParameter (kParam_SoundDesignerMode) != 0.0f || library->IsCurrentPresetUser());
    menu.addItem (2, "Save as");
    juce::WeakReference<VekToolbar> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (saveButton.get()).withMousePosition(), [self] (int inResult) {
        // The library was not null when the menu opened and the pointer is not reassigned, so a
        // live toolbar is enough of a test. The parent is tested separately because the toolbar
        // may have left its window meanwhile.
        auto* toolbar = self.get();
        if (toolbar == nullptr)
            return;
        if (inResult == 1)
            toolbar->library->SaveCurrentProject();
        else if (inResult == 2 && toolbar->getParentComponent() != nullptr)
            toolbar->library->ShowSaveAsPanel (toolbar->getParentComponent(), kSaveAsBounds, false, {});
    });
}

void VekToolbar::ParameterChanged (int inId, float inValue)
{
    if (inId == kParam_ControllerPresent)
    {
        const int link = static_cast<int> (inValue);
        controllerButton->setToggleState (link == 1 || link == 3, juce::dontSendNotification);
    }
    else if (inId == kParam_TempoNormalised)
    {
        tempoField->setText (juce::String::formatted ("%.01f", static_cast<double> (TempoOf (inValue))), juce::dontSendNotification);
    }
    else if (inId == kParam_HelpDisplay)
    {
        // A change in either direction asks for the centre layout; the value is not looked at.
        PostLayout (0, 1);
    }
}

void VekToolbar::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    if (inMessage == nullptr)
        return;
    if (inType == kGuiMessage_PANEL_LAYOUT)
    {
        if (inMessage->GetIntCount() < 2)
            return;
        const int a = inMessage->GetInts()[0], b = inMessage->GetInts()[1];
        // Hiding the top or bottom panel lights Center. A first number of 0, which the Center
        // button posts, changes no light here, as the click has already moved the radio group.
        if (a == 1)
            SetViewLit (b != 0 ? 0 : 1);
        else if (a == 2)
            SetViewLit (b != 0 ? 2 : 1);
    }
    else if (inType == kMeterLevelsMessage)
    {
        if (inMessage->GetIntCount() < 2)
            return;
        // The level is a signed byte in the low 8 bits: 250 (0xfa) becomes -6 dB.
        meters[0]->SetLevelDb (static_cast<int8_t> (inMessage->GetInts()[0] & 0xff));
        meters[1]->SetLevelDb (static_cast<int8_t> (inMessage->GetInts()[1] & 0xff));
        UpdateMeterTimer();
    }
    else if (inType == kGuiMessage_PROGRESS)
    {
        // A message of another class, or one with no progress value, is ignored.
        auto* progress = dynamic_cast<ZuGuiMessageWithMultipleString*> (inMessage);
        if (progress == nullptr || progress->GetFloatCount() < 1)
            return;
        loadProgress = progress->GetFloats()[0];
        // Between 0 and 1 the message's first text stands in for the project name. A value of -1
        // or of 1 and above means no load is running, and the name returns.
        if (loadProgress != -1.0f && loadProgress < 1.0f && progress->GetTexts().size() > 0)
            projectName->setText (progress->GetTexts()[0], juce::dontSendNotification);
        else
            RefreshProjectName();
        // Repaints the strip because the bar is drawn over the children by paintOverChildren, and
        // its old length has to go too.
        repaint();
    }
}

void VekToolbar::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    if (inEvent.code == kLevelsEvent)
    {
        constexpr int master = ZuKernelEvent::Levels::kMasterPair;
        // Events without the master pair leave the meters as they are.
        if (! inEvent.levels.Has (master))
            return;
        meters[0]->SetLevelDb (inEvent.levels.Get (master, 0));
        meters[1]->SetLevelDb (inEvent.levels.Get (master, 1));
        UpdateMeterTimer();
    }
    else if (inEvent.code == kClockBeatEvent)
    {
        midiLights[0]->Flash();
    }
    else if (inEvent.code == kControllerEvent)
    {
        if (gui->GetParameter (kParam_ClockSource) == 2.0f && inEvent.light.item == 49)
            midiLights[1]->Flash();
    }
}

// One decay step for both meters. The check afterwards stops the timer once neither is falling.
void VekToolbar::MeterTimerTick()
{
    meters[0]->DecayTick();
    meters[1]->DecayTick();
    UpdateMeterTimer();
}

// Called after each change of level or visibility. While hidden the meters freeze at their level,
// and the fall resumes when the strip shows again.
void VekToolbar::UpdateMeterTimer()
{
    const bool needed = isShowing() && (meters[0]->IsDecaying() || meters[1]->IsDecaying());
    if (! needed)
        meterTimer->stopTimer();
    else if (! meterTimer->isTimerRunning())
        meterTimer->startTimer (50);
}

void VekToolbar::visibilityChanged() { ShowingChanged(); }

void VekToolbar::parentHierarchyChanged() { ShowingChanged(); }

void VekToolbar::ShowingChanged()
{
    UpdateMeterTimer();
    // JUCE reports a visibility change to the component it was made on, not to its children, so
    // the CPU meter is told by hand.
    if (cpuLevel != nullptr)
        cpuLevel->visibilityChanged();
}

void VekToolbar::paint (juce::Graphics& g)
{
    const auto& image = gui->GetParameter (kParam_HostBinding) == 1.0f ? standaloneBackground : background;
    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat());
    // Wells and captions are painted here, under the children, from the rectangles resized()
    // worked out.
    g.setColour (PaletteColour (Palette::darkInkColourId).withAlpha (0.55f));
    g.fillRoundedRectangle (projectWell.toFloat(), 3.0f);
    g.fillRoundedRectangle (cpuWell.toFloat(), 2.0f);
    g.fillRoundedRectangle (outputWell.toFloat(), 2.0f);
    if (standalone)
        g.fillRoundedRectangle (tempoWell.toFloat(), 3.0f);
    g.setColour (PaletteColour (Palette::textColourId).withAlpha (0.5f));
    g.setFont (juce::Font (kCaptionFontHeight));
    g.drawText ("PROJECT", projectCaption, juce::Justification::centred, false);
    g.drawText ("CPU", cpuCaption, juce::Justification::centred, false);
    g.drawText ("OUTPUT", outputCaption, juce::Justification::centred, false);
}

// The bar grows along the name field: with its 168 px, progress 0.5 gives 84 px from x 107, while
// 0.005 gives less than 1 px and so an empty rectangle.
juce::Rectangle<int> VekToolbar::GetProgressBarBounds() const
{
    if (loadProgress == -1.0f || loadProgress >= 1.0f)
        return {};
    const float width = static_cast<float> (projectName->getWidth()) * loadProgress;
    if (width < 1.0f)
        return {};
    return { projectName->getX(), 10, static_cast<int> (width), 10 };
}

// Drawn after the children so that it lies on top of the name label, half transparent to keep the
// text readable.
void VekToolbar::paintOverChildren (juce::Graphics& g)
{
    const auto bar = GetProgressBarBounds();
    if (bar.isEmpty())
        return;
    const auto colour = VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetSkinColour() : PaletteColour (Palette::skinFallbackColourId);
    g.setColour (colour.withAlpha (0.5f));
    g.fillRect (bar);
}

} // namespace CORVANE_ZELKO_NUVO
