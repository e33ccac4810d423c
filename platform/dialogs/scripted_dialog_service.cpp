/*
 * Plays back prepared replies in place of dialog boxes. Each asking method records a Request,
 * takes its reply from the front of a queue or falls back to a default, and runs the callback, if
 * one was given, before it returns. The queues belong to kinds of reply, not to single methods:
 * both sorts of question draw on mAnswers, and the choosers share mFiles. Replies must therefore
 * be queued in the order in which the code under test will ask. Progress windows exist only as a
 * counter and the last value set.
 */
#include "platform/dialogs/scripted_dialog_service.h"

namespace CORVANE_ZELKO_NUVO {

void ScriptedDialogService::ShowAlert (DialogIcon inIcon, const juce::String& inTitle, const juce::String& inMessage,
                                       std::function<void()> onDone)
{
    // Recorded before the callback runs, so a box opened from inside the callback comes later in
    // mRequests.
    mRequests.push_back ({ Kind::alert, inIcon, inTitle, inMessage, "Ok", {} });
    if (onDone) onDone();
}

void ScriptedDialogService::AskQuestion (DialogIcon inIcon, const juce::String& inTitle, const juce::String& inMessage,
                                         const juce::String& inOkText, const juce::String& inCancelText,
                                         std::function<void (bool)> onAnswer)
{
    mRequests.push_back ({ Kind::question, inIcon, inTitle, inMessage, OkText (inOkText), CancelText (inCancelText) });
    bool answer = false;
    if (! mAnswers.empty())
    {
        // The answer leaves the queue before onAnswer runs, so a question asked from within the
        // callback gets the next one.
        answer = mAnswers.front();
        mAnswers.pop_front();
    }
    if (onAnswer) onAnswer (answer);
}

void ScriptedDialogService::AskQuestionWithToggle (DialogIcon inIcon, const juce::String& inTitle,
                                                   const juce::String& inMessage, const juce::String& inOkText,
                                                   const juce::String& inCancelText, const juce::String& inToggleText,
                                                   std::function<void (bool, bool)> onAnswer)
{
    Request request { Kind::questionWithToggle, inIcon, inTitle, inMessage, OkText (inOkText), CancelText (inCancelText) };
    request.toggleText = inToggleText;
    mRequests.push_back (request);
    bool answer = false, toggle = false;
    if (! mAnswers.empty())
    {
        // The two queues advance separately: with true in mAnswers and mToggles empty, the
        // callback gets (true, false).
        answer = mAnswers.front();
        mAnswers.pop_front();
    }
    if (! mToggles.empty())
    {
        toggle = mToggles.front();
        mToggles.pop_front();
    }
    if (onAnswer) onAnswer (answer, toggle);
}

void ScriptedDialogService::AskChoice (DialogIcon inIcon, const juce::String& inTitle, const juce::String& inMessage,
                                       const juce::StringArray& inButtons, std::function<void (int)> onAnswer)
{
    // A StringArray gives an empty string for an index out of range, so an empty button list is
    // accepted here.
    Request request { Kind::choice, inIcon, inTitle, inMessage, inButtons[0], {} };
    request.buttons = inButtons;
    mRequests.push_back (request);
    int answer = 0;
    if (! mChoices.empty())
    {
        answer = mChoices.front();
        mChoices.pop_front();
    }
    // With three buttons 1 to 3 pass through, while 4 or -1 becomes 0; the queued value is used up
    // either way.
    if (answer < 0 || answer > inButtons.size())
        answer = 0;
    if (onAnswer) onAnswer (answer);
}

// Takes the next single file for whichever chooser asks; an empty queue gives File(), which stands
// for a cancelled chooser.
juce::File ScriptedDialogService::NextFile()
{
    if (mFiles.empty())
        return {};
    auto file = mFiles.front();
    mFiles.pop_front();
    return file;
}

void ScriptedDialogService::ChooseFile (const juce::String& inTitle, const juce::File&, const juce::String& inPatterns, bool,
                                        std::function<void (const juce::File&)> onChosen)
{
    mRequests.push_back ({ Kind::file, DialogIcon::none, inTitle, inPatterns, {}, {} });
    const auto file = NextFile();
    if (onChosen) onChosen (file);
}

void ScriptedDialogService::ChooseFiles (const juce::String& inTitle, const juce::File&, const juce::String& inPatterns,
                                         std::function<void (const juce::Array<juce::File>&)> onChosen)
{
    mRequests.push_back ({ Kind::files, DialogIcon::none, inTitle, inPatterns, {}, {} });
    juce::Array<juce::File> files;
    // A queued list wins even when it is empty, and mFiles is then left alone. Otherwise a single
    // file is taken, and a queued File() is used up but gives an empty array.
    if (! mFileLists.empty())
    {
        files = mFileLists.front();
        mFileLists.pop_front();
    }
    else if (const auto file = NextFile(); file != juce::File())
        files.add (file);
    if (onChosen) onChosen (files);
}

void ScriptedDialogService::ChooseFolder (const juce::String& inTitle, const juce::File&,
                                          std::function<void (const juce::File&)> onChosen)
{
    mRequests.push_back ({ Kind::folder, DialogIcon::none, inTitle, {}, {}, {} });
    const auto file = NextFile();
    if (onChosen) onChosen (file);
}

int ScriptedDialogService::OpenProgress (const juce::String& inTitle, const juce::String& inText)
{
    mRequests.push_back ({ Kind::progress, DialogIcon::none, inTitle, inText, {}, {} });
    ++mOpenProgress;
    // Ids count up from 1 and are not reused after a close; the number of open windows is kept
    // apart in mOpenProgress.
    return mNextProgressId++;
}

void ScriptedDialogService::SetProgress (int, double inProgress, const juce::String&) { mLastProgress = inProgress; }

// The id is not looked at: each call lowers the count by one, down to zero.
void ScriptedDialogService::CloseProgress (int) { if (mOpenProgress > 0) --mOpenProgress; }

} // namespace CORVANE_ZELKO_NUVO
