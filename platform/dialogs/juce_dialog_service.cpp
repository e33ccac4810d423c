/*
 * Turns dialog requests into JUCE windows without running a nested event loop. Alerts and
 * questions end in ShowBox, which adds the buttons, records the window in mBoxes and makes it
 * modal; file and folder choices end in OpenChooser, whose callback collects the selection. JUCE
 * deletes a dismissed message box itself, a chooser is deleted by a later message, and a progress
 * window lives in mProgress until it is closed by its id.
 */
#include "platform/dialogs/juce_dialog_service.h"

#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

namespace {
JuceDialogService* gShared = nullptr;

juce::MessageBoxIconType ToJuce (DialogIcon inIcon)
{
    // DialogIcon::none takes the default branch and shows no icon.
    switch (inIcon)
    {
        case DialogIcon::question: return juce::MessageBoxIconType::QuestionIcon;
        case DialogIcon::warning:  return juce::MessageBoxIconType::WarningIcon;
        case DialogIcon::info:     return juce::MessageBoxIconType::InfoIcon;
        default:                   return juce::MessageBoxIconType::NoIcon;
    }
}

// Only the buttons answer: Return and Escape are swallowed.
class ButtonOnlyAlertWindow : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;
    bool keyPressed (const juce::KeyPress& inKey) override
    {
        // Returning true marks the key as used. The base class would otherwise click a lone button
        // on Return; other keys still reach it.
        if (inKey.isKeyCode (juce::KeyPress::escapeKey) || inKey.isKeyCode (juce::KeyPress::returnKey))
            return true;
        return juce::AlertWindow::keyPressed (inKey);
    }
};

// A question box that owns its toggle button.
class ToggleAlertWindow : public ButtonOnlyAlertWindow
{
public:
    ToggleAlertWindow (const juce::String& inTitle, const juce::String& inMessage, juce::MessageBoxIconType inIcon,
                       const juce::String& inToggleText)
        : ButtonOnlyAlertWindow (inTitle, inMessage, inIcon, nullptr), mToggle (inToggleText)
    {
        // The box would print a named component's name above it as a label.
        mToggle.setName ({});
        // 100 x 20, wider when the text would not fit.
        mToggle.setSize (100, 20);
        // Fits the width to the text at the height set above, which can also make it narrower than
        // 100. The next line restores the minimum: a text needing 60 gets 100, one needing 180
        // keeps 180.
        mToggle.changeWidthToFitText();
        mToggle.setSize (juce::jmax (100, mToggle.getWidth()), 20);
        mToggle.setWantsKeyboardFocus (false);
        // Added only after sizing, since the box lays itself out around the component's size. The
        // box keeps a pointer; the toggle stays owned by this class.
        addCustomComponent (&mToggle);
    }
    // The base removes its children after this member is gone: take it out first.
    ~ToggleAlertWindow() override { removeCustomComponent (0); }

    juce::ToggleButton& GetToggle() { return mToggle; }

private:
    juce::ToggleButton mToggle;
};
} // namespace

struct JuceDialogService::Progress
{
    // The window's progress bar keeps a reference to this number and reads it while it is shown.
    // It is therefore declared before the window, so that it is destroyed after it, and must not
    // move while the window exists.
    double value = -1.0;
    std::unique_ptr<juce::AlertWindow> window;
};

JuceDialogService::JuceDialogService() = default;

JuceDialogService::~JuceDialogService()
{
    // Boxes that JUCE has already deleted read as null here; only those still open are left to
    // delete.
    for (auto& box : mBoxes)
        if (box != nullptr)
            delete box.getComponent();
}

JuceDialogService& JuceDialogService::GetShared()
{
    // Created on first use and held by a plain pointer, so that DeleteShared decides when it goes.
    // A call after that builds a new service.
    if (gShared == nullptr)
        gShared = new JuceDialogService();
    return *gShared;
}

void JuceDialogService::DeleteShared()
{
    delete gShared;
    gShared = nullptr;
}

juce::AlertWindow* JuceDialogService::OpenBox (DialogIcon inIcon, const juce::String& inTitle, const juce::String& inMessage,
                                               const juce::StringArray& inButtons, std::function<void (int)> onResult)
{
    // Without a screen (a host rendering headless) a box cannot be laid out:
    // the text goes to the log and the box counts as closed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::printf ("%s: %s\n", inTitle.toRawUTF8(), inMessage.toRawUTF8());
        // Posted rather than called directly, so that the answer arrives after the asking call has
        // returned, as it does with a real box. Result 0 makes a question answer false.
        juce::MessageManager::callAsync ([onResult] { if (onResult) onResult (0); });
        return nullptr;
    }
    auto* box = new ButtonOnlyAlertWindow (inTitle, inMessage, ToJuce (inIcon), nullptr);
    ShowBox (box, inButtons, std::move (onResult));
    return box;
}

// Takes over a newly built box: once it is modal, JUCE owns it and deletes it on dismissal, so
// callers must not delete it or keep a raw pointer beyond that.
void JuceDialogService::ShowBox (juce::AlertWindow* box, const juce::StringArray& inButtons,
                                 std::function<void (int)> onResult)
{
    box->setEscapeKeyCancels (false);
    if (mLookAndFeel != nullptr)
        box->setLookAndFeel (mLookAndFeel);
    box->setOpaque (false);
    // Results: the first button 1, the second 0; closing otherwise gives 0.
    for (int i = 0; i < inButtons.size(); ++i)
        box->addButton (inButtons[i], i == 0 ? 1 : 0);
    // A focused button would take Return as a click: keys stay with the box.
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->setWantsKeyboardFocus (false);
    // Drops the entries of deleted boxes before adding the new one at the end; GetTopAlert relies
    // on this oldest-to-newest order.
    mBoxes.removeIf ([] (auto& p) { return p == nullptr; });
    mBoxes.add (box);
    // Returns at once; the callback gets the pressed button's result later. The last argument asks
    // JUCE to delete the box when it is dismissed.
    box->enterModalState (true, juce::ModalCallbackFunction::create ([onResult] (int result) {
                              if (onResult) onResult (result);
                          }), true);
}

void JuceDialogService::ShowAlert (DialogIcon inIcon, const juce::String& inTitle, const juce::String& inMessage,
                                   std::function<void()> onDone)
{
    OpenBox (inIcon, inTitle, inMessage, { "Ok" }, [onDone] (int) { if (onDone) onDone(); });
}

void JuceDialogService::AskQuestion (DialogIcon inIcon, const juce::String& inTitle, const juce::String& inMessage,
                                     const juce::String& inOkText, const juce::String& inCancelText,
                                     std::function<void (bool)> onAnswer)
{
    // The first button gives 1 and so true; the second button, another way of closing and a
    // missing display give 0 and so false.
    OpenBox (inIcon, inTitle, inMessage, { OkText (inOkText), CancelText (inCancelText) },
             [onAnswer] (int result) { if (onAnswer) onAnswer (result != 0); });
}

void JuceDialogService::AskQuestionWithToggle (DialogIcon inIcon, const juce::String& inTitle, const juce::String& inMessage,
                                               const juce::String& inOkText, const juce::String& inCancelText,
                                               const juce::String& inToggleText, std::function<void (bool, bool)> onAnswer)
{
    auto* box = new ToggleAlertWindow (inTitle, inMessage, ToJuce (inIcon), inToggleText);
    // The callback runs before the box is deleted, so the toggle is still there.
    juce::Component::SafePointer<ToggleAlertWindow> safe (box);
    ShowBox (box, { OkText (inOkText), CancelText (inCancelText) }, [safe, onAnswer] (int result) {
        // If the box was deleted without a normal dismissal, as the service's destructor does, the
        // pointer is null and the toggle counts as off.
        const bool toggle = safe != nullptr && safe->GetToggle().getToggleState();
        if (onAnswer) onAnswer (result != 0, toggle);
    });
}

juce::AlertWindow* JuceDialogService::GetTopAlert() const
{
    // Searches from the newest entry back and skips boxes that are already gone.
    for (int i = mBoxes.size(); --i >= 0;)
        if (mBoxes[i] != nullptr)
            return mBoxes[i].getComponent();
    return nullptr;
}

namespace {
// The chooser window with its browser: deleted when dismissed.
class ChooserBox : public juce::Component
{
public:
    // An empty pattern accepts every file. When folders are chosen the browser gets no filter,
    // because the patterns apply to file names. In save mode the dialog box is told to warn before
    // an existing file is overwritten.
    ChooserBox (const juce::String& inTitle, int inFlags, const juce::File& inInitial, const juce::String& inPatterns,
                juce::LookAndFeel* inLookAndFeel)
        : mFilter (inPatterns.isEmpty() ? "*" : inPatterns, "*", inTitle),
          mBrowser (inFlags, inInitial, (inFlags & juce::FileBrowserComponent::canSelectDirectories) != 0 ? nullptr : &mFilter, nullptr),
          mBox (inTitle, {}, mBrowser, (inFlags & juce::FileBrowserComponent::saveMode) != 0, juce::Colours::black, nullptr)
    {
        if (inLookAndFeel != nullptr)
            mBox.setLookAndFeel (inLookAndFeel);
        // Only the look-and-feel's window shape shows.
        mBox.setOpaque (false);
    }
    // The order of these three matters: the browser points to the filter and the dialog box refers
    // to the browser, so each must be built before, and destroyed after, the one that uses it.
    juce::WildcardFileFilter mFilter;
    juce::FileBrowserComponent mBrowser;
    juce::FileChooserDialogBox mBox;
};
} // namespace

namespace {
// A single choice: the first file chosen, File() after a cancel.
std::function<void (const juce::Array<juce::File>&)> FirstOf (std::function<void (const juce::File&)> onChosen)
{
    return [onChosen] (const juce::Array<juce::File>& inFiles) {
        if (onChosen) onChosen (inFiles.isEmpty() ? juce::File() : inFiles.getFirst());
    };
}
} // namespace

void JuceDialogService::OpenChooser (const juce::String& inTitle, const juce::File& inInitial, const juce::String& inPatterns,
                                     int inFlags, std::function<void (const juce::Array<juce::File>&)> onChosen)
{
    // The callback has to be copyable, so its copies share one holder. Resetting the inner pointer
    // deletes the window for all of them, whichever copy is still alive.
    auto holder = std::make_shared<std::unique_ptr<ChooserBox>> (std::make_unique<ChooserBox> (inTitle, inFlags, inInitial, inPatterns, mLookAndFeel));
    auto& box = (*holder)->mBox;
    box.centreWithDefaultSize (nullptr);
    // The last argument is false because the dialog box is a member of ChooserBox, so JUCE must
    // not delete it by itself.
    box.enterModalState (true, juce::ModalCallbackFunction::create ([holder, inFlags, onChosen] (int result) {
                             // Stays empty after a cancel (result 0). A single choice takes only
                             // the first selected file; a multiple choice takes each one and
                             // leaves out empty entries.
                             juce::Array<juce::File> files;
                             auto& browser = (*holder)->mBrowser;
                             if (result != 0 && (inFlags & juce::FileBrowserComponent::canSelectMultipleItems) == 0)
                                 files.add (browser.getSelectedFile (0));
                             else if (result != 0)
                                 for (int i = 0; i < browser.getNumSelectedFiles(); ++i)
                                     if (browser.getSelectedFile (i) != juce::File())
                                         files.add (browser.getSelectedFile (i));
                             // The box is still in its own callback: delete it afterwards.
                             juce::MessageManager::callAsync ([holder] { holder->reset(); });
                             // Runs before the posted deletion, and the list holds its own copies
                             // of the files, so it does not depend on the browser.
                             if (onChosen) onChosen (files);
                         }), false);
}

void JuceDialogService::ChooseFile (const juce::String& inTitle, const juce::File& inInitial, const juce::String& inPatterns,
                                    bool inSave, std::function<void (const juce::File&)> onChosen)
{
    const int flags = (inSave ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                    | juce::FileBrowserComponent::canSelectFiles;
    OpenChooser (inTitle, inInitial, inPatterns, flags, FirstOf (std::move (onChosen)));
}

void JuceDialogService::ChooseFiles (const juce::String& inTitle, const juce::File& inInitial, const juce::String& inPatterns,
                                     std::function<void (const juce::Array<juce::File>&)> onChosen)
{
    OpenChooser (inTitle, inInitial, inPatterns,
                 juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::canSelectMultipleItems,
                 std::move (onChosen));
}

void JuceDialogService::ChooseFolder (const juce::String& inTitle, const juce::File& inInitial,
                                      std::function<void (const juce::File&)> onChosen)
{
    // The pattern is left empty, as ChooserBox passes no filter to a browser that selects folders.
    OpenChooser (inTitle, inInitial, {}, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                 FirstOf (std::move (onChosen)));
}

int JuceDialogService::OpenProgress (const juce::String& inTitle, const juce::String& inText)
{
    auto progress = std::make_unique<Progress>();
    progress->window = std::make_unique<juce::AlertWindow> (inTitle, inText, juce::MessageBoxIconType::NoIcon, nullptr);
    if (mLookAndFeel != nullptr)
        progress->window->setLookAndFeel (mLookAndFeel);
    // Passes the number by reference, so a later SetProgress only has to change it for the bar to
    // follow.
    progress->window->addProgressBarComponent (progress->value);
    progress->window->setVisible (true);
    const int id = mNextProgressId++;
    mProgress[id] = std::move (progress);
    return id;
}

void JuceDialogService::SetProgress (int inProgressId, double inProgress, const juce::String& inText)
{
    // An unknown or already closed id is ignored, so a late update does no harm. An empty text
    // keeps the message that is showing.
    auto it = mProgress.find (inProgressId);
    if (it == mProgress.end())
        return;
    it->second->value = inProgress;
    if (inText.isNotEmpty())
        it->second->window->setMessage (inText);
    it->second->window->repaint();
}

// Erasing the entry destroys the window and then its number; an unknown id erases nothing.
void JuceDialogService::CloseProgress (int inProgressId) { mProgress.erase (inProgressId); }

} // namespace CORVANE_ZELKO_NUVO
