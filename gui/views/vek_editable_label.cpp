/*
 * A label that a double click turns into a text field laid over it. Return or loss of focus
 * commits the typed text and tells the listeners, while Escape puts the old text back silently.
 * Both ways go through CloseEditor, which empties the editor pointer first, so a second event from
 * the same closing finds nothing to do.
 */
#include "gui/views/vek_editable_label.h"

#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/vek_widgets.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

VekLabel::VekLabel (const juce::String& inName, const juce::String& inText) : juce::Label (inName, inText) {}

VekLabel::~VekLabel()
{
    // Stops the editor from calling back into a half-destroyed label while it is deleted.
    if (editor != nullptr)
        editor->removeListener (this);
}

void VekLabel::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isEnabled() || editor != nullptr)
        return;
    savedText = getText();
    // Blanked so the old text does not show through the editor. savedText keeps it for Escape.
    setText ({}, juce::dontSendNotification);
    editor.reset (CreateLabelTextEditor (getName(), 0));
    const juce::Colour orange (PaletteColour (Palette::accentColourId));
    const juce::Colour skin = VekLookAndFeel::GetInstance() != nullptr ? VekLookAndFeel::GetInstance()->GetSkinColour()
                                                                       : PaletteColour (Palette::skinColourId);
    editor->setFont (getFont());
    editor->setText (savedText, false);
    editor->setSelectAllWhenFocused (true);
    editor->setColour (juce::TextEditor::textColourId, skin);
    editor->setColour (juce::TextEditor::highlightColourId, orange.withAlpha (0.4f));
    editor->setColour (juce::CaretComponent::caretColourId, orange.withAlpha (0.6f));
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor->setBounds (getLocalBounds());
    addAndMakeVisible (*editor);
    editor->addListener (this);
    editor->grabKeyboardFocus();
}

void VekLabel::Commit()
{
    if (editor == nullptr)
        return;
    const juce::String typed = editor->getText();
    CloseEditor();
    savedText.clear();
    // The label was blanked on opening, so even unedited text counts as a change and is notified.
    setText (typed, juce::sendNotificationSync);
}

void VekLabel::CloseEditor()
{
    // The editor may be the caller on the stack: it goes once the call returns.
    if (auto* old = editor.release())
    {
        old->removeListener (this);
        old->setVisible (false);
        // If something else deletes the editor before the callback runs, the pointer reads null
        // and the delete does nothing.
        juce::Component::SafePointer<juce::TextEditor> doomed (old);
        removeChildComponent (old);
        juce::MessageManager::callAsync ([doomed] { delete doomed.getComponent(); });
    }
}

void VekLabel::textEditorReturnKeyPressed (juce::TextEditor&) { Commit(); }
void VekLabel::textEditorFocusLost (juce::TextEditor&) { Commit(); }

void VekLabel::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    if (editor == nullptr)
        return;
    const juce::String old = savedText;
    CloseEditor();
    savedText.clear();
    setText (old, juce::dontSendNotification);
}

} // namespace CORVANE_ZELKO_NUVO
