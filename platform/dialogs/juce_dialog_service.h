#pragma once
// The dialog service with JUCE windows: every box enters the modal state with
// a callback (no modal loop) and deletes itself when dismissed. Return and
// Escape do nothing in message boxes; only their buttons answer. Without a
// display nothing opens: the answer is that of a closed box.
//
// Thread contract: message thread only.

#include "platform/dialogs/dialog_service.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class JuceDialogService : public DialogService
{
public:
    JuceDialogService();
    ~JuceDialogService() override;

    // The process's shared instance (built on first use, never a static
    // object that outlives the GUI library: DeleteShared releases it).
    static JuceDialogService& GetShared();
    static void DeleteShared();

    // The look-and-feel of the windows it opens (null: the default one).
    void SetLookAndFeel (juce::LookAndFeel* inLookAndFeel) { mLookAndFeel = inLookAndFeel; }
    juce::LookAndFeel* GetLookAndFeel() const { return mLookAndFeel; }

    void ShowAlert (DialogIcon, const juce::String&, const juce::String&, std::function<void()>) override;
    void AskQuestion (DialogIcon, const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                      std::function<void (bool)>) override;
    // The toggle is a toggle button of 100 x 20 (wider when its text needs
    // it) below the message, drawn with the box's look-and-feel.
    void AskQuestionWithToggle (DialogIcon, const juce::String&, const juce::String&, const juce::String&,
                                const juce::String&, const juce::String&, std::function<void (bool, bool)>) override;
    // Buttons answer 1, 2, ... from the left.
    void AskChoice (DialogIcon, const juce::String&, const juce::String&, const juce::StringArray&,
                    std::function<void (int)>) override;
    void ChooseFile (const juce::String&, const juce::File&, const juce::String&, bool,
                     std::function<void (const juce::File&)>) override;
    void ChooseFolder (const juce::String&, const juce::File&, std::function<void (const juce::File&)>) override;
    void ChooseFiles (const juce::String&, const juce::File&, const juce::String&,
                      std::function<void (const juce::Array<juce::File>&)>) override;
    int OpenProgress (const juce::String&, const juce::String&) override;
    void SetProgress (int, double, const juce::String&) override;
    void CloseProgress (int) override;

    // The message box on screen last opened (tests), or null.
    juce::AlertWindow* GetTopAlert() const;
    // Open progress windows (tests).
    int GetProgressCount() const { return (int) mProgress.size(); }

private:
    juce::AlertWindow* OpenBox (DialogIcon, const juce::String&, const juce::String&, const juce::StringArray& inButtons,
                                std::function<void (int)> onResult);
    // Builds, registers and shows inBox (buttons: the first gives 1, the
    // second 0, or with inNumbered 1, 2, 3 ...); onResult runs before the
    // box is deleted.
    void ShowBox (juce::AlertWindow* inBox, const juce::StringArray& inButtons, std::function<void (int)> onResult,
                  bool inNumbered = false);
    void OpenChooser (const juce::String&, const juce::File&, const juce::String&, int inFlags,
                      std::function<void (const juce::Array<juce::File>&)>);

    struct Progress;
    juce::LookAndFeel* mLookAndFeel = nullptr;
    std::map<int, std::unique_ptr<Progress>> mProgress;
    int mNextProgressId = 1;
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>> mBoxes;
};

} // namespace CORVANE_ZELKO_NUVO
