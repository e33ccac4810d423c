/*
 * Shows two text lines that change in response to preset events, GUI messages and kernel display
 * events. The component turns an event into text and hands it to a label, which shows it fixed or
 * scrolls it on its own timer. Import results go in as fixed text on both lines, while preset
 * names and message texts scroll on the top line and leave the bottom one alone. The subscriptions
 * start after the labels exist and end before they are deleted, because the handlers use the label
 * pointers unchecked.
 */
#include "gui/editor/vek_lcd_screen.h"

#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "services/zu_gui_message.h"
#include "store/corvane_preset.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kMessagesHeard[] = { kGuiMessage_SET_MODULE_PARAMETER, kGuiMessage_MIDI_IMPORT_RESULT, kGuiMessage_REX_IMPORT_RESULT,
                                   kGuiMessage_LCD_TEXT, kGuiMessage_CONTROLLER_SHIFT };
constexpr float kTextAlpha = 0.8f;

// Works without a look and feel instance by falling back to a bold default font. The height is set
// again on the way out, so both paths give 16.5.
juce::Font GetLcdFont()
{
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    const juce::Font font = lookAndFeel != nullptr ? lookAndFeel->GetTitleFont() : juce::Font (16.5f, juce::Font::bold);
    return font.withHeight (16.5f);
}
} // namespace

//==============================================================================
void VekLcdScreenLabel::SetText (const juce::String& inText, juce::NotificationType inNotify)
{
    // The timer has to stop first, or a later tick would replace this text with a slice of the old
    // fullText.
    stopTimer();
    scrolling = false;
    setText (inText, inNotify);
}

void VekLcdScreenLabel::SetScrollingText (const juce::String& inText, juce::NotificationType inNotify)
{
    stopTimer();
    fullText = inText.upToFirstOccurrenceOf ("\n", false, false);
    // Sixteen characters still fit and stay put; seventeen are the shortest text that scrolls.
    if (fullText.length() <= kLineWidth)
    {
        scrolling = false;
        setText (fullText, inNotify);
        return;
    }
    scrollPosition = 0;
    scrolling = true;
    setText (fullText.substring (0, kLineWidth), inNotify);
    startTimer (kPauseMs);
}

// Shows a window of kLineWidth characters that moves by one per tick. With 20 characters last is
// 4: positions 0 to 4 are shown, 4 is held for the pause, and the next tick reaches 5, which wraps
// to 0 and pauses again.
void VekLcdScreenLabel::timerCallback()
{
    // The timer interval doubles as the state: a tick at the pause interval means the pause is
    // over, so stepping speed resumes. The branches below may set the pause again in the same
    // tick.
    if (getTimerInterval() == kPauseMs)
        startTimer (kStepMs);
    ++scrollPosition;
    const int last = fullText.length() - kLineWidth;
    if (scrollPosition == last)
        startTimer (kPauseMs); // pause at the end
    else if (scrollPosition > last)
    {
        scrollPosition = 0; // back to the start, and pause there
        startTimer (kPauseMs);
    }
    setText (fullText.substring (scrollPosition, scrollPosition + kLineWidth), juce::dontSendNotification);
}

//==============================================================================
VekLcdScreenComponent::VekLcdScreenComponent (ZuGuiInterface* inGui, VekPresetFilterManager* inFilterManager)
    : juce::Component ("VekLcdScreenComponent"), gui (inGui), filterManager (inFilterManager)
{
    const juce::Font font = GetLcdFont();
    topLine = new VekLcdScreenLabel ("Screen");
    topLine->SetText ("Zelko " + GetProductVersionText(), juce::dontSendNotification);
    bottomLine = new VekLcdScreenLabel ("Screen");
    for (auto* line : { topLine, bottomLine })
    {
        line->setJustificationType (juce::Justification::centred);
        line->setFont (font);
        line->setBorderSize ({ 0, 0, 0, 0 });
        line->setMinimumHorizontalScale (0.5f); // the longer import texts squeeze to fit
        line->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (line);
    }
    SetTextColour (false);
    setInterceptsMouseClicks (false, false);

    if (filterManager != nullptr)
    {
        displayedPreset = filterManager->GetCurrentPreset();
        filterManager->AddListener (this);
    }
    // Subscribing comes last because the handlers write to both labels.
    messageSubscription = GuiMessageSubscription (gui, this, kMessagesHeard);
    kernelSubscription = KernelListenerSubscription (gui, this, { kDisplayTextEvent });
}

VekLcdScreenComponent::~VekLcdScreenComponent()
{
    // The lines go below, before the members: no message may reach them.
    messageSubscription.Reset();
    kernelSubscription.Reset();
    if (filterManager != nullptr)
        filterManager->RemoveListener (this);
    delete topLine;
    delete bottomLine;
}

void VekLcdScreenComponent::SetTextColour (bool inBlack)
{
    const juce::Colour colour = (inBlack ? PaletteColour (Palette::darkInkColourId) : PaletteColour (Palette::lightInkColourId)).withAlpha (kTextAlpha);
    for (auto* line : { topLine, bottomLine })
        line->setColour (juce::Label::textColourId, colour);
}

void VekLcdScreenComponent::resized()
{
    // The top line sits 2 pixels down, so it overlaps the bottom one slightly: at height 40 they
    // cover 2 to 22 and 20 to 40.
    const int half = getHeight() / 2;
    topLine->setBounds (0, 2, getWidth(), half);
    bottomLine->setBounds (0, half, getWidth(), half);
}

void VekLcdScreenComponent::HandleFilterManagerEvent (int inCode, int, int, void* inPointer)
{
    // The pointer is cast without a type check, so just these two codes may pass, and a null
    // pointer is dropped.
    if ((inCode != kPresetEvent_NameChanged && inCode != kPresetEvent_PresetSaved) || inPointer == nullptr)
        return;
    displayedPreset = static_cast<CorvanePreset*> (inPointer);
    topLine->SetScrollingText (displayedPreset->GetName(), juce::dontSendNotification);
}

// Uses fixed text, so a running scroll ends and a text over 16 characters is squeezed instead.
void VekLcdScreenComponent::ShowImportResult (const juce::String& inTop, const juce::String& inBottom)
{
    topLine->SetText (inTop, juce::dontSendNotification);
    bottomLine->SetText (inBottom, juce::dontSendNotification);
}

void VekLcdScreenComponent::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    if (inMessage == nullptr)
        return;
    if (inType == kGuiMessage_MIDI_IMPORT_RESULT)
    {
        // A first value of -1 means failure. Otherwise the next three values build the lower line,
        // for example 3, 4 and 8 give "3/4 - 8 mes".
        if (inMessage->GetInt (0) == -1)
            ShowImportResult ("Import Midi Error", "File not Supported...");
        else
            ShowImportResult ("Import Midi OK", juce::String (inMessage->GetInt (1)) + "/" + juce::String (inMessage->GetInt (2))
                                                     + " - " + juce::String (inMessage->GetInt (3)) + " mes");
    }
    else if (inType == kGuiMessage_REX_IMPORT_RESULT)
    {
        const int result = inMessage->GetInt (0);
        if (result == 0)
            ShowImportResult ("Import Rex OK", {});
        else if (result == 4)
            ShowImportResult ("Import Rex Warning", "Loop is partially loaded");
        else if (result >= 7 && result <= 9)
            ShowImportResult ("Import Rex Error", "Rex Lib not loaded");
        else
            ShowImportResult ("Import Rex Error", "File not Supported...");
    }
    else if (inType == kGuiMessage_LCD_TEXT)
    {
        // The message type does not prove the class, so the cast is checked before the list is
        // read, and an empty list leaves the display as it was.
        auto* texts = dynamic_cast<ZuGuiMessageWithMultipleString*> (inMessage);
        if (texts == nullptr || texts->GetTexts().isEmpty())
            return;
        const juce::String& text = texts->GetTexts()[0];
        // The ">" counts towards the line width, so a text of exactly 16 characters starts to
        // scroll once it is marked.
        topLine->SetScrollingText (inMessage->GetInt (1) == 1 ? ">" + text : text, juce::dontSendNotification);
    }
}

void VekLcdScreenComponent::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    if (inEvent.code != kDisplayTextEvent || ! inEvent.display.present)
        return;
    const juce::String& text = inEvent.display.text;
    topLine->SetScrollingText (text.upToFirstOccurrenceOf ("\n", false, false), juce::dontSendNotification);
    // Without a newline this part is empty, which clears the bottom line. Anything after a second
    // newline is cut off by SetScrollingText.
    bottomLine->SetScrollingText (text.fromFirstOccurrenceOf ("\n", false, false), juce::dontSendNotification);
}

} // namespace CORVANE_ZELKO_NUVO
