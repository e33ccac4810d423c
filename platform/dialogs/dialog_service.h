#pragma once
// The one road to every window that asks the user something: message boxes,
// questions, file and folder choosers and progress windows. No call runs a
// modal loop: each returns at once and the answer arrives through its
// callback, on the message thread, exactly once. Plug-ins get the JUCE
// implementation (asynchronous windows); tests install the scripted double.
//
// Thread contract: message thread only.

#include <juce_core/juce_core.h>

#include <functional>

namespace CORVANE_ZELKO_NUVO {

enum class DialogIcon { none = 0, question = 1, warning = 2, info = 3 };

class DialogService
{
public:
    virtual ~DialogService() = default;

    // One button, "Ok". onDone (may be empty) runs when the box is dismissed.
    virtual void ShowAlert (DialogIcon inIcon, const juce::String& inTitle, const juce::String& inMessage,
                            std::function<void()> onDone) = 0;

    // Two buttons: inOkText (or "Ok" when empty) answers true, inCancelText
    // (or "Cancel" when empty) false; any other way of closing answers false.
    virtual void AskQuestion (DialogIcon inIcon, const juce::String& inTitle, const juce::String& inMessage,
                              const juce::String& inOkText, const juce::String& inCancelText,
                              std::function<void (bool)> onAnswer) = 0;

    // A question with a toggle button inToggleText under the message (off
    // when the box opens). onAnswer gets the answer as AskQuestion gives it
    // and whether the toggle was on when the box was dismissed. The default
    // asks without the toggle (answers it off) for services that have none.
    virtual void AskQuestionWithToggle (DialogIcon inIcon, const juce::String& inTitle, const juce::String& inMessage,
                                        const juce::String& inOkText, const juce::String& inCancelText,
                                        const juce::String& inToggleText, std::function<void (bool, bool)> onAnswer)
    {
        juce::ignoreUnused (inToggleText);
        AskQuestion (inIcon, inTitle, inMessage, inOkText, inCancelText,
                     [onAnswer] (bool inAnswer) { if (onAnswer) onAnswer (inAnswer, false); });
    }

    // A question with its own buttons (at least one), left to right.
    // onAnswer gets the number of the button pressed, 1 for the first;
    // 0 when the box went away without one.
    virtual void AskChoice (DialogIcon inIcon, const juce::String& inTitle, const juce::String& inMessage,
                            const juce::StringArray& inButtons, std::function<void (int)> onAnswer) = 0;

    // The chosen file or folder, or File() when the user cancelled.
    // inPatterns: "*.wav;*.aif" style; inSave: choose a file to write.
    virtual void ChooseFile (const juce::String& inTitle, const juce::File& inInitial, const juce::String& inPatterns,
                             bool inSave, std::function<void (const juce::File&)> onChosen) = 0;
    // Files to open, several at once where the chooser allows it; empty when
    // the user cancelled. The default offers a single file.
    virtual void ChooseFiles (const juce::String& inTitle, const juce::File& inInitial, const juce::String& inPatterns,
                              std::function<void (const juce::Array<juce::File>&)> onChosen)
    {
        ChooseFile (inTitle, inInitial, inPatterns, false, [onChosen] (const juce::File& inChosen) {
            juce::Array<juce::File> files;
            if (inChosen != juce::File())
                files.add (inChosen);
            if (onChosen) onChosen (files);
        });
    }
    virtual void ChooseFolder (const juce::String& inTitle, const juce::File& inInitial,
                               std::function<void (const juce::File&)> onChosen) = 0;

    // A progress window: -1 shows no bar, 0 to 1 the part done. The window
    // stays until CloseProgress; ids are never reused.
    virtual int OpenProgress (const juce::String& inTitle, const juce::String& inText) = 0;
    virtual void SetProgress (int inProgressId, double inProgress, const juce::String& inText) = 0;
    virtual void CloseProgress (int inProgressId) = 0;

    static juce::String OkText (const juce::String& inText) { return inText.isEmpty() ? juce::String ("Ok") : inText; }
    static juce::String CancelText (const juce::String& inText) { return inText.isEmpty() ? juce::String ("Cancel") : inText; }
};

// The service in use: the one installed, else the process's JUCE service.
DialogService& GetDialogService();
// Installs a service (tests: the scripted double); null restores the JUCE one.
// The caller keeps ownership and uninstalls it before destroying it.
void SetDialogService (DialogService* inService);

} // namespace CORVANE_ZELKO_NUVO
