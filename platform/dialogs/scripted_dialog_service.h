#pragma once
// The dialog service of tests: it answers from a script and records what was
// asked. Answers are delivered at once, inside the call. A question with no
// scripted answer is answered false (cancel), a chooser with none File().
//
// Thread contract: the test's thread (the message thread of the test).

#include "platform/dialogs/dialog_service.h"

#include <deque>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class ScriptedDialogService : public DialogService
{
public:
    enum class Kind { alert, question, file, folder, progress, questionWithToggle, files, choice };
    struct Request
    {
        Kind kind;
        DialogIcon icon = DialogIcon::none;
        juce::String title, message, okText, cancelText;
        juce::String toggleText; // questions with a toggle
        juce::StringArray buttons; // choices
    };

    // Installs itself for its lifetime.
    ScriptedDialogService() { SetDialogService (this); }
    ~ScriptedDialogService() override { SetDialogService (nullptr); }

    void QueueAnswer (bool inAnswer) { mAnswers.push_back (inAnswer); }
    void QueueFile (const juce::File& inFile) { mFiles.push_back (inFile); }
    // The toggle state the next question with a toggle answers with (its
    // answer comes from QueueAnswer); off when none is queued.
    void QueueToggle (bool inOn) { mToggles.push_back (inOn); }
    // The button number (1 the first) the next choice answers; 0 (none
    // pressed) when none is queued.
    void QueueChoice (int inButton) { mChoices.push_back (inButton); }
    // The files the next multiple choice answers; without one queued it
    // takes the next single file (none for File()).
    void QueueFiles (const juce::Array<juce::File>& inFiles) { mFileLists.push_back (inFiles); }

    const std::vector<Request>& GetRequests() const { return mRequests; }
    int GetOpenProgressCount() const { return mOpenProgress; }
    double GetLastProgress() const { return mLastProgress; }

    void ShowAlert (DialogIcon, const juce::String&, const juce::String&, std::function<void()>) override;
    void AskQuestion (DialogIcon, const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                      std::function<void (bool)>) override;
    void AskQuestionWithToggle (DialogIcon, const juce::String&, const juce::String&, const juce::String&,
                                const juce::String&, const juce::String&, std::function<void (bool, bool)>) override;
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

private:
    juce::File NextFile();
    std::vector<Request> mRequests;
    std::deque<bool> mAnswers;
    std::deque<juce::File> mFiles;
    std::deque<bool> mToggles;
    std::deque<int> mChoices;
    std::deque<juce::Array<juce::File>> mFileLists;
    int mNextProgressId = 1;
    int mOpenProgress = 0;
    double mLastProgress = -1.0;
};

} // namespace CORVANE_ZELKO_NUVO
