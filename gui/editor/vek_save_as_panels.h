#pragma once
// The two small overlays that ask for a name before something is saved: the
// project's (a copy of the current project under a new name, or a new
// project, with its style and bank) and an effect preset's. Their answers
// never run a modal loop: menus and alerts are asynchronous and reach the
// panel only while it still exists.
//
// Thread contract: message thread only; the project is written on the
// command layer's saver thread.

#include "services/zu_gui_interface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;
class VekPresetFilterManager;
class VekUIEventManager;

// The small combo-looking button: rounded white field, a triangle, the text.
class VekComboButton : public juce::TextButton
{
public:
    explicit VekComboButton (const juce::String& inText);
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
    juce::Font getFont();
};

// A text button in the dialog look-and-feel.
class VekDialogButton : public juce::TextButton
{
public:
    explicit VekDialogButton (const juce::String& inText);
    ~VekDialogButton() override;
};

// Draws both panels' background: outline, white fill and the gradient card.
void PaintSaveAsPanelBackground (juce::Graphics& g, int inWidth, int inHeight);

class VekSaveAsPanel : public juce::Component, public juce::Button::Listener
{
public:
    // All borrowed; inCommands may be null (then nothing is saved).
    VekSaveAsPanel (ZuGuiInterface* inGui, VekPresetFilterManager& inFilterManager, VekUIEventManager* inCommands);
    ~VekSaveAsPanel() override;

    void Open (const juce::String& inName, bool inShowCancel, bool inCreateMode);
    // The style and bank offered for a copy of inCurrent (empty: none).
    static std::pair<juce::String, juce::String> ProposedStyleAndBank (const CorvanePreset* inCurrent);
    // Whether saving under inName would meet a user project of that name.
    bool IsPresetNameTaken (const juce::String& inName) const;
    // The name the project is stored under (what the library keeps of a
    // typed name as a file name), empty when none can be made of it.
    static juce::String MakeProjectFileName (const juce::String& inName);

    // Tests: the pieces and the last menu's choice applied.
    juce::TextEditor& GetNameEditor() { return *nameEditor; }
    juce::TextEditor& GetNewStyleEditor() { return *newStyleEditor; }
    juce::TextEditor& GetNewBankEditor() { return *newBankEditor; }
    VekComboButton& GetStyleButton() { return *styleButton; }
    VekComboButton& GetBankButton() { return *bankButton; }
    juce::Button& GetOkButton() { return *okButton; }
    juce::Button& GetCancelButton() { return *cancelButton; }
    juce::Label& GetTitle() { return *title; }
    // The answer of the style (true) or bank menu: a value, or 0 for "New ...".
    void ApplyMenuChoice (bool inStyle, int inChoice);
    juce::StringArray GetMenuValues (bool inStyle) const;
    // Told once the save has been handed to the saver thread (tests).
    std::function<void (const juce::String& inName)> onSaveStarted;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void buttonClicked (juce::Button*) override;

private:
    void ShowMenu (bool inStyle);
    // OK: the name as it is stored; one that a user project has is saved
    // over it only once the user says so.
    void Save();
    void SaveUnder (const juce::String& inName, bool inReplace);
    // The panel's style and bank onto the preset (message thread).
    void ApplyAttributes (CorvanePreset& ioPreset);
    juce::String GetChosen (bool inStyle) const;

    ZuGuiInterface* gui;
    VekPresetFilterManager& filterManager;
    VekUIEventManager* commands;
    std::unique_ptr<juce::Label> title, nameLabel, styleLabel, bankLabel;
    std::unique_ptr<juce::TextEditor> nameEditor, newStyleEditor, newBankEditor;
    std::unique_ptr<VekComboButton> styleButton, bankButton;
    std::unique_ptr<VekDialogButton> cancelButton, okButton;
    bool createMode = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

class VekSaveAsPresetPanelListener
{
public:
    virtual ~VekSaveAsPresetPanelListener() = default;
    // True when the panel may close.
    virtual bool SaveAsPresetPanelAnswered (bool inOkPressed, const juce::String& inName) = 0;
};

class VekSaveAsPresetPanel : public juce::Component, public juce::Button::Listener
{
public:
    explicit VekSaveAsPresetPanel (VekSaveAsPresetPanelListener* inListener);
    ~VekSaveAsPresetPanel() override;
    void SetTitle (const juce::String& inText) { title->setText (inText, juce::dontSendNotification); }
    juce::TextEditor& GetNameEditor() { return *nameEditor; }
    juce::Button& GetOkButton() { return *okButton; }
    juce::Button& GetCancelButton() { return *cancelButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void buttonClicked (juce::Button*) override;

private:
    std::unique_ptr<juce::TextEditor> nameEditor;
    std::unique_ptr<juce::Label> title;
    std::unique_ptr<VekDialogButton> cancelButton, okButton;
    VekSaveAsPresetPanelListener* listener;
};

} // namespace CORVANE_ZELKO_NUVO
