#pragma once
// A label the user renames in place: a double click opens a text editor over
// it with the old text selected; Return or a lost focus commits (the label's
// listeners hear labelTextChanged), Escape puts the old text back silently.
// Disabled labels do not open.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekLabel : public juce::Label
{
public:
    VekLabel (const juce::String& inName, const juce::String& inText);
    ~VekLabel() override;

    bool IsEditing() const { return editor != nullptr; }
    juce::TextEditor* GetEditor() const { return editor.get(); }

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

private:
    void Commit();
    void CloseEditor();

    juce::String savedText;
    std::unique_ptr<juce::TextEditor> editor;
};

} // namespace CORVANE_ZELKO_NUVO
