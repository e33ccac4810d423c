/*
 * Draws and runs two small naming panels and the buttons and background they share. The larger one
 * collects a name, style and bank, turns the name into its stored form, asks before replacing a
 * project, and then hands the command layer either a new project or a copy of the current one. For
 * style and bank, a button with a menu and a text editor share one place, and whichever is visible
 * supplies the value. The smaller panel saves nothing itself: it passes the answer to its
 * listener, which decides whether the panel closes. Work that may finish after a panel is gone
 * captures copies or guarded pointers.
 */
#include "gui/editor/vek_save_as_panels.h"

#include "gui/editor/vek_ui_event_manager.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/vek_widgets.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
juce::Font PanelFont (float inHeight)
{
    // The look-and-feel instance can be null, so a plain font stands in; the requested height is
    // applied in both cases.
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    return (lookAndFeel != nullptr ? lookAndFeel->GetSkinFont() : juce::Font (12.0f)).withHeight (inHeight);
}

// Built once during static initialisation from the palette's defaults, unlike the PaletteColour
// lookups, which run when a widget is made or painted.
const juce::Colour kFieldColour = Palette::Default (Palette::lightInkColourId).withAlpha (0.75f);

std::unique_ptr<juce::Label> MakeLabel (const juce::String& inName, const juce::String& inText, float inFontHeight)
{
    auto label = std::make_unique<juce::Label> (inName, inText);
    label->setFont (PanelFont (inFontHeight));
    label->setColour (juce::Label::textColourId, PaletteColour (Palette::darkInkColourId));
    return label;
}

std::unique_ptr<juce::TextEditor> MakeEditor (const juce::String& inName, const juce::String& inText)
{
    // The factory returns a bare pointer, and the unique_ptr takes ownership at once. The text is
    // set with false so that filling the field sends no change notice.
    std::unique_ptr<juce::TextEditor> editor (CreateLabelTextEditor (inName, 0));
    editor->setColour (juce::TextEditor::backgroundColourId, kFieldColour);
    editor->setColour (juce::TextEditor::textColourId, PaletteColour (Palette::darkInkColourId));
    editor->setText (inText, false);
    return editor;
}
} // namespace

//==============================================================================
VekComboButton::VekComboButton (const juce::String& inText) : juce::TextButton (inText) {}

juce::Font VekComboButton::getFont() { return PanelFont (7.0f); }

void VekComboButton::paintButton (juce::Graphics& g, bool, bool)
{
    // The arrow points down inside the right-hand 10 pixels, which the text area below leaves
    // free. At 200 by 20 its corners are (190, 7), (194, 13) and (198, 7), and the text gets 190
    // pixels at height 12, the smaller of 12 and 20 - 6.
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.setColour (kFieldColour);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);
    juce::Path triangle;
    triangle.addTriangle (w - 10.0f, h / 2.0f - 3.0f, w - 6.0f, h / 2.0f + 3.0f, w - 2.0f, h / 2.0f - 3.0f);
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    g.setColour (lookAndFeel != nullptr ? lookAndFeel->GetSkinColour() : PaletteColour (Palette::skinFallbackColourId));
    g.fillPath (triangle);
    g.setColour (PaletteColour (Palette::darkInkColourId));
    // Readable at the panel's size: the field's own height, not the 7-point menu font.
    g.setFont (PanelFont (juce::jmin (12.0f, h - 6.0f)));
    g.drawFittedText (getButtonText(), 0, 0, getWidth() - 10, getHeight(), juce::Justification::centred, 1, 0.7f);
}

VekDialogButton::VekDialogButton (const juce::String& inText) : juce::TextButton (inText)
{
    if (auto* lookAndFeel = VekDialogLookAndFeel::GetInstance())
        setLookAndFeel (lookAndFeel);
}

// Lets go of the shared look-and-feel before the component is torn down, as JUCE expects of a
// component that was given one.
VekDialogButton::~VekDialogButton() { setLookAndFeel (nullptr); }

void PaintSaveAsPanelBackground (juce::Graphics& g, int inWidth, int inHeight)
{
    const float w = static_cast<float> (inWidth), h = static_cast<float> (inHeight);
    // The colours are translucent, so the order shows: a one-pixel frame, the field colour inside
    // it, then the gradient inset by 5 pixels on each side. Swapping the layers changes the
    // result.
    g.setColour (PaletteColour (Palette::darkInkColourId).withAlpha (0.65f));
    g.drawRect (0, 0, inWidth, inHeight, 1);
    g.setColour (kFieldColour);
    g.fillRect (1, 1, inWidth - 2, inHeight - 2);
    g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::dialogGlassTopColourId).withAlpha (0.75f), 0.0f, 0.0f,
                                             PaletteColour (Palette::dialogGlassBottomColourId).withAlpha (0.65f), w, h, false));
    g.fillRoundedRectangle (5.0f, 5.0f, w - 10.0f, h - 10.0f, 5.0f);
}

//==============================================================================
VekSaveAsPanel::VekSaveAsPanel (ZuGuiInterface* inGui, VekPresetFilterManager& inFilterManager, VekUIEventManager* inCommands)
    : gui (inGui), filterManager (inFilterManager), commands (inCommands)
{
    setName ("VekSaveAsPanel");
    CorvanePreset* current = filterManager.GetCurrentPreset();
    const juce::String name = current != nullptr ? current->GetName() : juce::String();
    const auto [style, bank] = ProposedStyleAndBank (current);

    title = MakeLabel ("Project Title", "Project: " + name, 12.0f);
    title->setJustificationType (juce::Justification::centred);
    nameLabel = MakeLabel ("Project Name", "Name :", 12.0f);
    nameEditor = MakeEditor ("Project Name Editor", name);
    styleLabel = MakeLabel ("Project style", "Style :", 12.0f);
    styleButton = std::make_unique<VekComboButton> (style.isNotEmpty() ? style : juce::String ("Style"));
    newStyleEditor = MakeEditor ("New Style", styleButton->getButtonText());
    bankLabel = MakeLabel ("Project Bank", "Bank :", 12.0f);
    bankButton = std::make_unique<VekComboButton> (bank.isNotEmpty() ? bank : juce::String ("Default"));
    newBankEditor = MakeEditor ("New Bank", bank);
    cancelButton = std::make_unique<VekDialogButton> ("Cancel");
    okButton = std::make_unique<VekDialogButton> ("OK");
    cancelButton->addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    okButton->addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    for (juce::Component* child : { (juce::Component*) title.get(), (juce::Component*) nameLabel.get(), (juce::Component*) nameEditor.get(),
                                    (juce::Component*) styleLabel.get(), (juce::Component*) styleButton.get(),
                                    (juce::Component*) bankLabel.get(), (juce::Component*) bankButton.get() })
        addAndMakeVisible (child);
    // The two editors lie on top of their buttons and so start hidden; ApplyMenuChoice swaps one
    // in when a new value is wanted. OK and Cancel start hidden too, and appear through
    // visibilityChanged and Open.
    addChildComponent (*newStyleEditor);
    addChildComponent (*newBankEditor);
    addChildComponent (*cancelButton);
    addChildComponent (*okButton);
    for (juce::Button* button : { (juce::Button*) styleButton.get(), (juce::Button*) bankButton.get(), (juce::Button*) cancelButton.get(),
                                  (juce::Button*) okButton.get() })
        button->addListener (this);
    // Kept last because setting the size calls resized, which dereferences every child made above.
    setSize (260, 145);
}

// A style or bank menu may still be open. Its callback checks this flag through a weak pointer
// before it touches the panel.
VekSaveAsPanel::~VekSaveAsPanel() { *alive = false; }

// Prepares the panel for one showing. The name field takes inName while the title shows the
// current project's name, so the two can differ. The mode is remembered, and SaveUnder later reads
// it to choose between a new project and a copy.
void VekSaveAsPanel::Open (const juce::String& inName, bool inShowCancel, bool inCreateMode)
{
    createMode = inCreateMode;
    cancelButton->setVisible (inShowCancel && isVisible());
    nameEditor->setText (inName, false);
    CorvanePreset* current = filterManager.GetCurrentPreset();
    title->setText (inCreateMode ? juce::String ("Create New Project")
                                 : "Project: " + (current != nullptr ? current->GetName() : juce::String()),
                    juce::dontSendNotification);
    // An editor left visible from an earlier showing would still win in GetChosen, so both pairs
    // go back to their buttons before the new proposals are filled in.
    newStyleEditor->setVisible (false);
    newBankEditor->setVisible (false);
    styleButton->setVisible (true);
    bankButton->setVisible (true);
    // The panel lives on while the current project changes: what it proposes
    // is the project's of now, not of the day it was made.
    const auto [style, bank] = ProposedStyleAndBank (current);
    styleButton->setButtonText (style.isNotEmpty() ? style : juce::String ("Style"));
    newStyleEditor->setText (styleButton->getButtonText(), false);
    bankButton->setButtonText (bank.isNotEmpty() ? bank : juce::String ("Default"));
    newBankEditor->setText (bank, false);
    setVisible (true);
    // Has to follow setVisible: visibilityChanged shows OK with the panel but only ever hides
    // Cancel, so whether Cancel appears is settled here.
    cancelButton->setVisible (inShowCancel);
}

// Returns style first, then bank, both empty without a project. A factory project in bank
// "Factory" proposes no bank, and the button then reads "Default"; a project not marked "Factory"
// keeps that same bank name.
std::pair<juce::String, juce::String> VekSaveAsPanel::ProposedStyleAndBank (const CorvanePreset* inCurrent)
{
    if (inCurrent == nullptr)
        return {};
    juce::String bank = inCurrent->GetAttribute ("Bank");
    // The factory's own bank is no bank of a user's copy.
    if (inCurrent->GetAttribute ("Fact_User") == "Factory" && bank == "Factory")
        bank = {};
    return { inCurrent->GetAttribute ("Style"), bank };
}

bool VekSaveAsPanel::IsPresetNameTaken (const juce::String& inName) const { return filterManager.IsUserProjectNameTaken (inName); }

juce::String VekSaveAsPanel::MakeProjectFileName (const juce::String& inName)
{
    // The store's own rule, so that the name checked is the name written; a
    // name of which it keeps nothing is refused, not stored as "Untitled".
    const juce::String kept = juce::File::createLegalFileName (inName.removeCharacters ("/\\")).removeCharacters (".");
    // One character above the space that is not DEL is enough to accept the name. "..." loses its
    // dots and "?:" its illegal characters, so both give an empty result, which Save treats as a
    // refusal. The stripped text serves this test alone; the returned name is made from the
    // original input.
    for (auto c : kept)
        if (c > ' ' && c != 127)
            return MakeSafeFileName (inName);
    return {};
}

// ShowMenu numbers its items by position in this list, and ApplyMenuChoice builds the list again
// to turn a number back into a value. Filtering and sorting therefore belong here, where both get
// the same order.
juce::StringArray VekSaveAsPanel::GetMenuValues (bool inStyle) const
{
    juce::StringArray values;
    filterManager.GetAttributeValues (inStyle ? "Style" : "Bank", values);
    values.removeEmptyStrings();
    values.sortNatural();
    values.sort (true);
    return values;
}

void VekSaveAsPanel::ShowMenu (bool inStyle)
{
    const juce::StringArray values = GetMenuValues (inStyle);
    juce::PopupMenu menu;
    // Ids start at 1 because JUCE reports 0 for a dismissed menu. With three values the ids are 1
    // to 3, and the entry for a new value gets 4.
    for (int i = 0; i < values.size(); ++i)
        menu.addItem (i + 1, values[i]);
    menu.addSeparator();
    menu.addItem (values.size() + 1, inStyle ? "New Style" : "New Bank");
    // The menu answers later, when the panel may have been deleted. The raw this is used only
    // after the weak pointer still locks and its flag is still true.
    std::weak_ptr<bool> watch = alive;
    juce::Button* target = inStyle ? (juce::Button*) styleButton.get() : (juce::Button*) bankButton.get();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), [this, watch, inStyle] (int inChoice) {
        const auto live = watch.lock();
        if (live != nullptr && *live)
            ApplyMenuChoice (inStyle, inChoice);
    });
}

void VekSaveAsPanel::ApplyMenuChoice (bool inStyle, int inChoice)
{
    // Zero means the menu was closed without a choice; the button or editor stays as it was.
    if (inChoice <= 0)
        return;
    const juce::StringArray values = GetMenuValues (inStyle);
    VekComboButton& button = inStyle ? *styleButton : *bankButton;
    juce::TextEditor& editor = inStyle ? *newStyleEditor : *newBankEditor;
    // The entry after the last value swaps the button for the editor, filled with the button's
    // text and fully selected so that typing replaces it. From then on GetChosen reads the editor,
    // until Open restores the button. With three values, 4 lands here and 2 picks values[1]; a
    // higher number changes nothing.
    if (inChoice == values.size() + 1)
    {
        button.setVisible (false);
        editor.setText (button.getButtonText(), false);
        editor.setVisible (true);
        editor.grabKeyboardFocus();
        editor.selectAll();
    }
    else if (inChoice <= values.size())
        button.setButtonText (values[inChoice - 1]);
}

// The editor's visibility is the only record of which control counts. isVisible reads the
// component's own flag, so hiding the whole panel does not change the answer. A visible editor
// with only blanks in it gives an empty string.
juce::String VekSaveAsPanel::GetChosen (bool inStyle) const
{
    const juce::TextEditor& editor = inStyle ? *newStyleEditor : *newBankEditor;
    return editor.isVisible() ? editor.getText().trim() : (inStyle ? styleButton : bankButton)->getButtonText();
}

void VekSaveAsPanel::ApplyAttributes (CorvanePreset& ioPreset)
{
    for (bool style : { true, false })
    {
        const juce::String key = style ? "Style" : "Bank";
        const juce::String value = GetChosen (style);
        // Only a typed value joins the list of known values, and an empty one is left out. The
        // attribute is written either way, so an emptied editor clears it.
        if ((style ? newStyleEditor : newBankEditor)->isVisible() && value.isNotEmpty())
            filterManager.AddAttributeValue (key, value);
        ioPreset.SetAttribute (key, value);
    }
}

// Decides what happens to the name before anything is written: unusable names are refused, free
// ones go straight to SaveUnder, and taken ones wait for the user's answer. After the first check
// the stored form of the name is used, not the typed one.
void VekSaveAsPanel::Save()
{
    const juce::String typed = nameEditor->getText().trim();
    const juce::String name = MakeProjectFileName (typed);
    if (name.isEmpty())
    {
        // Nothing of the name would be left to store the project under.
        ShowAlertOk (static_cast<int> (juce::AlertWindow::WarningIcon), "Invalid name",
                     "\"" + typed + "\" can not be used as a project name.\nPlease choose a name with letters or digits.");
        return;
    }
    if (! IsPresetNameTaken (name))
    {
        SaveUnder (name, false);
        return;
    }
    // Asked about the name as it is stored: "Groove: Two" goes over "Groove Two".
    juce::Component::SafePointer<VekSaveAsPanel> panel (this);
    // The answer arrives in a callback after Save has returned. By then the panel may have been
    // deleted or closed, so both are checked, and replacing is passed on as true only after "Yes".
    ShowAlertOkCancel (static_cast<int> (juce::AlertWindow::WarningIcon), "Preset exists",
                       "The preset " + name + " already exists. Do you want to replace it?", "Yes", "No",
                       [panel, name] (bool inReplace) {
                           if (inReplace && panel != nullptr && panel->isVisible())
                               panel->SaveUnder (name, true);
                       });
}

// Expects a name already in its stored form, with inReplace true only when the user has agreed.
// The early returns leave the panel open for another try; reaching the end closes it.
void VekSaveAsPanel::SaveUnder (const juce::String& inName, bool inReplace)
{
    if (commands == nullptr)
        return;
    if (createMode)
    {
        // The engine takes the new project over before the save writes the
        // panel's choices into it (a save waits for no running load).
        VekPresetFilterManager* library = &filterManager;
        VekUIEventManager* layer = commands;
        // The choices are read now and copied into the callback, which holds no pointer to the
        // panel: the panel is hidden, and may be gone, by the time the callback runs.
        const juce::String style = GetChosen (true), bank = GetChosen (false);
        CorvanePreset* created = commands->CreateNewProject (inName, [library, layer, style, bank] (CorvanePreset* inCreated) {
            if (inCreated == nullptr)
                return;
            // The current project is looked up when the callback runs, since it may have changed
            // since the click. It and the created one both get the choices; if they are the same
            // object, the second pass just writes the same values again.
            CorvanePreset* current = library->GetCurrentPreset();
            for (CorvanePreset* preset : { inCreated, current })
                if (preset != nullptr)
                {
                    preset->SetAttribute ("Style", style);
                    preset->SetAttribute ("Bank", bank);
                }
            layer->SavePresetAsync (VekUIEventManager::MakeProjectSaveJob (*library));
        }, inReplace);
        // Without a project there is nothing to save, so the panel stays open with its fields
        // intact after the alert.
        if (created == nullptr)
        {
            ShowAlertOk (static_cast<int> (juce::AlertWindow::WarningIcon), "Create New Project",
                         "Can not create the project " + inName + ".");
            return;
        }
        // In this mode typed values join the known styles and banks only once the project has been
        // created, so a failed attempt adds none.
        for (bool style : { true, false })
            if ((style ? newStyleEditor : newBankEditor)->isVisible() && GetChosen (style).isNotEmpty())
                filterManager.AddAttributeValue (style ? "Style" : "Bank", GetChosen (style));
    }
    else
    {
        // The copy carries the panel's choices: they go onto the current
        // project for the copy's sake and come back off it once it is made.
        CorvanePreset* current = filterManager.GetCurrentPreset();
        if (current == nullptr)
            return;
        VekPresetFilterManager* library = &filterManager;
        struct Chosen
        {
            juce::String style, bank;
        };
        // Read before the job is handed over, because the job must not reach into the panel's
        // widgets.
        const Chosen chosen { GetChosen (true), GetChosen (false) };
        for (bool style : { true, false })
            if ((style ? newStyleEditor : newBankEditor)->isVisible() && GetChosen (style).isNotEmpty())
                filterManager.AddAttributeValue (style ? "Style" : "Bank", GetChosen (style));
        // The job captures the library and copies of the choices, not the panel. It fetches the
        // current project again when it runs instead of relying on the pointer checked above.
        const bool taken = commands->SavePresetAsync ([library, inName, chosen, inReplace] (bool inCopySamples) {
            CorvanePreset* source = library->GetCurrentPreset();
            if (source == nullptr)
                return;
            // With the project's style "House" and the panel's "Techno", the copy is made while
            // the source says "Techno", and the source then goes back to "House".
            const Chosen before { source->GetAttribute ("Style"), source->GetAttribute ("Bank") };
            source->SetAttribute ("Style", chosen.style);
            source->SetAttribute ("Bank", chosen.bank);
            juce::StringArray uncopied;
            juce::String cause;
            CorvanePreset* copy = library->SaveCurrentProjectAsCopy (inName, inCopySamples, &uncopied, inReplace, &cause);
            // Restored before the result is examined, so a failed copy also leaves the current
            // project with its own style and bank.
            source->SetAttribute ("Style", before.style);
            source->SetAttribute ("Bank", before.bank);
            if (copy == nullptr)
            {
                const juce::String message = DescribeSaveFailure ("Can not save the project " + inName + ".", cause);
                // The alert has to be made on the message thread, and callAsync takes it there.
                // The text is captured by value because the job's locals are gone when it is
                // shown.
                juce::MessageManager::callAsync ([message] {
                    ShowAlertOk (static_cast<int> (juce::AlertWindow::WarningIcon), "Save As", message);
                });
            }
        });
        if (! taken)
        {
            // Refused while a load or another save runs: nothing was saved,
            // so the panel stays for another try and says why.
            ShowAlertOk (static_cast<int> (juce::AlertWindow::WarningIcon), "Save As",
                         "Can not save the project " + inName + " while another load or save runs.");
            return;
        }
    }
    // Reports that the work was accepted, not that it succeeded: a copy can still fail later, and
    // its job then shows its own alert. Refused attempts have returned before this point.
    if (onSaveStarted)
        onSaveStarted (inName);
    setVisible (false);
}

void VekSaveAsPanel::paint (juce::Graphics& g) { PaintSaveAsPanelBackground (g, getWidth(), getHeight()); }

// Each editor has the same bounds as the button it replaces, so the two must be moved together. At
// the panel's width of 260 the fields run from 50 to 250, OK from 65 to 125 and Cancel from 135 to
// 195, which centres the pair.
void VekSaveAsPanel::resized()
{
    const int w = getWidth();
    title->setBounds (0, 5, w, 20);
    nameLabel->setBounds (5, 30, 60, 20);
    nameEditor->setBounds (50, 30, w - 60, 20);
    styleLabel->setBounds (5, 55, w - 60, 20);
    styleButton->setBounds (50, 55, w - 60, 20);
    newStyleEditor->setBounds (50, 55, w - 60, 20);
    bankLabel->setBounds (5, 80, 60, 20);
    bankButton->setBounds (50, 80, w - 60, 20);
    newBankEditor->setBounds (50, 80, w - 60, 20);
    // Wide enough that "Cancel" keeps clear of its button's edges.
    okButton->setBounds (w / 2 - 65, 105, 60, 30);
    cancelButton->setBounds (w / 2 + 5, 105, 60, 30);
}

void VekSaveAsPanel::visibilityChanged()
{
    // Keyboard focus can only be taken by a component that is really on screen, so being flagged
    // visible is not enough; a parent may still be hidden.
    if (isVisible() && isShowing())
        grabKeyboardFocus();
    okButton->setVisible (isVisible());
    if (! isVisible())
        cancelButton->setVisible (false);
}

// The panel listens to four buttons, so the last branch is Cancel. It only hides the panel and
// saves nothing; the next Open resets the fields.
void VekSaveAsPanel::buttonClicked (juce::Button* inButton)
{
    if (inButton == styleButton.get())
        ShowMenu (true);
    else if (inButton == bankButton.get())
        ShowMenu (false);
    else if (inButton == okButton.get())
        Save();
    else
        setVisible (false);
}

//==============================================================================
VekSaveAsPresetPanel::VekSaveAsPresetPanel (VekSaveAsPresetPanelListener* inListener) : listener (inListener)
{
    setName ("VekSaveAsPresetPanel");
    nameEditor = MakeEditor ("Preset Name", {});
    title = MakeLabel ("Preset Title", "Name :", 11.0f);
    cancelButton = std::make_unique<VekDialogButton> ("Cancel");
    okButton = std::make_unique<VekDialogButton> ("OK");
    cancelButton->addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    okButton->addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    // The field holds the keyboard focus and takes Return and Escape for
    // itself: they reach the buttons from there.
    nameEditor->onReturnKey = [this] { okButton->triggerClick(); };
    // triggerClick posts the click instead of running it at once, so buttonClicked comes after the
    // editor has finished handling the key.
    nameEditor->onEscapeKey = [this] { cancelButton->triggerClick(); };
    addAndMakeVisible (*nameEditor);
    addAndMakeVisible (*title);
    addChildComponent (*cancelButton);
    addChildComponent (*okButton);
    cancelButton->addListener (this);
    okButton->addListener (this);
    // Wide enough for its longest message, "Preset name already used..".
    setSize (190, 66);
}

VekSaveAsPresetPanel::~VekSaveAsPresetPanel() = default;

void VekSaveAsPresetPanel::paint (juce::Graphics& g) { PaintSaveAsPanelBackground (g, getWidth(), getHeight()); }

// At a width of 190 the two buttons meet in the middle: OK runs from 45 to 95 and Cancel from 95
// to 145.
void VekSaveAsPresetPanel::resized()
{
    const int w = getWidth();
    nameEditor->setBounds (6, 7, w - 12, 20);
    title->setBounds (6, 26, w - 12, 20);
    okButton->setBounds (w / 2 - 50, 45, 50, 15);
    cancelButton->setBounds (w / 2, 45, 50, 15);
}

void VekSaveAsPresetPanel::visibilityChanged()
{
    if (isVisible() && isShowing())
        grabKeyboardFocus();
    // Both buttons follow the panel here, since this panel has no option to appear without Cancel.
    okButton->setVisible (isVisible());
    cancelButton->setVisible (isVisible());
}

void VekSaveAsPresetPanel::buttonClicked (juce::Button* inButton)
{
    // With no listener there is nobody to take the name, so either button simply closes the panel.
    if (listener == nullptr)
    {
        setVisible (false);
        return;
    }
    // The listener gets true for OK and false for Cancel, along with the text exactly as typed,
    // neither trimmed nor checked. Returning false keeps the panel open, for instance when the
    // name cannot be accepted.
    if (listener->SaveAsPresetPanelAnswered (inButton == okButton.get(), nameEditor->getText()))
        setVisible (false);
}

} // namespace CORVANE_ZELKO_NUVO
