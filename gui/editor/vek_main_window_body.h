#pragma once
// The body of the editor window below the tool bar: the framed screen that
// hosts a page panel, the two page panels (studio, mixer and library below
// the controller; sequencer, song and preferences above it), the section
// base and the on-screen controller replica in its two layouts (its places
// and the builders of its pieces: gui/editor/vek_controller_layouts.h).
//
// Pages that other views fill in later are empty panels of their final size
// (VekPlaceholderPage), so every position and size of the frame is already
// the real one. Each section of the replica lives in a file of its own.
//
// Thread contract: message thread only.

#include "gui/toolkit/ui_event_sender.h"
#include "gui/toolkit/vek_widgets.h"
#include "gui/toolkit/zu_switch_button.h"
#include "gui/editor/vek_controller_layouts.h"
#include "gui/editor/vek_view_factories.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;
class CorvanePresetManager;
class VekPatternRecallInfoReader;
class VekPresetChunkManager;
class VekPresetFilterManager;
class VekWheelHandler;
class VekEncoder;
class VekUIEventManager;

// The processor's objects every piece of the body is built with; all
// borrowed, any of them may be null except gui.
struct VekPanelContext
{
    ZuGuiInterface* gui = nullptr;
    VekTimer* blinkTimer = nullptr;
    VekTimer* secondTimer = nullptr;
    VekPatternRecallInfoReader* patternStore = nullptr;
    VekWheelHandler* wheelHandler = nullptr;
    VekPresetChunkManager* chunkManager = nullptr;
    CorvanePresetManager* presetManager = nullptr;
    VekPresetFilterManager* filterManager = nullptr;
    VekPresetFilterManager* secondFilterManager = nullptr;
    // The command layer the pages edit through, and the factories of the
    // pages the body hosts (none: empty pages).
    VekUIEventManager* commands = nullptr;
    const VekViewFactories* views = nullptr;
};

// The image of the body's registry for the interface's skin and layout.
juce::Image GetBodyImage (ZuGuiInterface* inGui, int inImageId);

// Second base of every controller section: lets clicks on its bare area
// through to what lies behind, and carries the preset it shows.
class VekSection : public juce::Component
{
public:
    explicit VekSection (const juce::String& inName);
    ~VekSection() override;

    // Re-reads the section's state from the engine and its current preset
    // (which may still be null).
    virtual void Refresh() = 0;

    CorvanePreset* currentPreset = nullptr;
};

// A page of a panel: named and sized by its panel, it hosts the page view
// its factory built (none: an empty panel) and hands it the preset.
class VekPlaceholderPage : public juce::Component
{
public:
    explicit VekPlaceholderPage (const juce::String& inName) : juce::Component (inName) { setInterceptsMouseClicks (false, true); }
    ~VekPlaceholderPage() override;
    // Builds the page's view from the context's factory for inKind.
    void InstallView (const VekPanelContext& inContext, VekPageKind inKind);
    VekPageView* GetView() const { return view.get(); }
    void SetPreset (CorvanePreset* inPreset);
    CorvanePreset* GetPreset() const { return preset; }
    void SetStudioMode (int inMode, int inPad);
    void resized() override;
    // The studio page's display mode (0 overview, 1 and 2 pads 1-8 or 9-16,
    // 3 and 4 all 16 pads; 2 and 4 with one pad's editor) and its pad halves.
    int displayMode = 0, selectedPad = -1;
    bool secondHalf = false, showAll = false;

private:
    CorvanePreset* preset = nullptr;
    std::unique_ptr<VekPageView> view;
};

// A skin image drawn as a frame around one hosted page panel.
class VekScreenComponent : public juce::Component, public ZuParameterListener
{
public:
    // An alternate id of kImage_None means none.
    VekScreenComponent (ZuGuiInterface* inGui, juce::Component* inHosted, int inPrimaryId, int inAlternateId,
                        juce::Rectangle<int> inHostedBounds, juce::Point<int> inImageOrigin, int inWidth, int inHeight);
    ~VekScreenComponent() override;

    void SetUsePrimaryImage (bool inUsePrimary);
    bool GetUsePrimaryImage() const { return usePrimary; }
    void ToggleBackgroundFill();
    bool IsWhiteLook() const { return whiteLook; }
    // The image paint draws now (null when none).
    const juce::Image& GetShownImage() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void ParameterChanged (int inId, float inValue) override;

private:
    void FetchImages();

    ZuGuiInterface* gui;
    juce::Component* hosted;
    int primaryId, alternateId;
    juce::Image primary, alternate;
    juce::Rectangle<int> hostedBounds;
    juce::Point<int> imageOrigin;
    bool usePrimary = false, whiteLook = false;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

// A page button: parameter-less switch built from the registry's five images
// (normal, over, down, on, down-on).
std::unique_ptr<ZuSwitchButton> MakePageButton (ZuGuiInterface* inGui, const std::array<int, 5>& inImageIds);
void SetPageButtonImages (ZuSwitchButton& ioButton, ZuGuiInterface* inGui, const std::array<int, 5>& inImageIds);

// The studio screen's page panel: studio, mixer and library pages with six
// page buttons (three pages, three pad-half toggles for the studio page).
class VekTopPanel : public ZuParameterListener,
                    public ZuGuiMessageListener,
                    public juce::Component,
                    public juce::Button::Listener,
                    public juce::KeyListener
{
public:
    enum Button { kStudio, kMixer, kLibrary, kPads1to8, kPads9to16, kPads1to16, kButtonCount };

    explicit VekTopPanel (const VekPanelContext& inContext);
    ~VekTopPanel() override;

    void SetPreset (CorvanePreset* inPreset);
    void ShowStudioView();
    void ShowMixerView();
    void ShowLibraryView();
    void ShowInstrumentEditView();

    ZuSwitchButton& GetButton (int inIndex) { return *buttons[static_cast<size_t> (inIndex)]; }
    // Called on the message thread each time the studio, mixer or library
    // page comes up in place of another, whoever asked for it.
    std::function<void()> onPageShown;
    VekPlaceholderPage& GetStudioPage() { return *studio; }
    VekPlaceholderPage& GetMixerPage() { return *mixer; }
    VekPlaceholderPage& GetLibraryPage() { return *library; }

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }

private:
    void SetStudioMode (int inMode, int inPad);
    // The mixer or library page alone, its button on and the pad-bank buttons off.
    void ShowOnlyPage (int inButton, juce::Component& inPage);
    void ShowPage (int inPage);
    void PostScreenImage (int inValue);

    VekPanelContext context;
    ZuGuiInterface* gui;
    CorvanePreset* currentPreset = nullptr;
    std::unique_ptr<VekPlaceholderPage> studio, mixer, library;
    std::array<std::unique_ptr<ZuSwitchButton>, kButtonCount> buttons;
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    ParameterSubscription parameterSubscription;
};

// The sequencer screen's page panel: sequencer, song and preferences pages.
class VekSeqPanel : public juce::Component,
                    public ZuGuiMessageListener,
                    public ZuParameterListener,
                    public juce::Button::Listener
{
public:
    enum Button { kSequencer, kSong, kPreferences, kButtonCount };

    explicit VekSeqPanel (const VekPanelContext& inContext);
    ~VekSeqPanel() override;

    void SetPreset (CorvanePreset* inPreset);
    void ShowSequencerView();
    void ShowSongView();
    void ShowPreferences();

    ZuSwitchButton& GetButton (int inIndex) { return *buttons[static_cast<size_t> (inIndex)]; }
    VekPlaceholderPage& GetPage (int inIndex) { return *pages[static_cast<size_t> (inIndex)]; }

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;

private:
    void ShowOnly (int inPage);

    ZuGuiInterface* gui;
    std::array<std::unique_ptr<VekPlaceholderPage>, kButtonCount> pages;
    std::array<std::unique_ptr<ZuSwitchButton>, kButtonCount> buttons;
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    ParameterSubscription parameterSubscription;
};

// A wheel-mode button of the replica (0 project, 1 kit, 2 instrument).
class VekWheelModeSelectionButton : public juce::Button
{
public:
    VekWheelModeSelectionButton (ZuGuiInterface* inGui, int inWheelMode, const juce::String& inName, bool inSmallLayout);
    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
    int GetWheelMode() const { return wheelMode; }

private:
    int wheelMode;
    bool smallLayout;
    juce::Image normal, on, pressed;
};

// The "?" help button: its text only, orange when on.
class VekInfoButton : public juce::TextButton
{
public:
    VekInfoButton();
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
};

// The credits of the About panel, scrolling up 10 pixels a second behind a
// pulse that grows and fades every 1.2 s; both run only while the box is
// visible, and each showing starts the text from the top again.
class CScrollableText : public juce::Component, private juce::Timer
{
public:
    static constexpr int kTimerMs = 30;
    // Where the credits show in the box (x) and how tall the shown part is.
    static constexpr int kCreditsX = 300, kCreditsTop = 180;
    // The credits, one entry a line.
    static const juce::StringArray& GetCreditsLines();

    CScrollableText();
    void paint (juce::Graphics&) override;
    void resized() override;
    void setVisible (bool inVisible) override;

    int GetScrollOffset() const { return scrollOffset; }
    int GetScrollRange() const { return scrollRange; }
    float GetPulseLevel() const { return pulseLevel; }
    // One timer step as if inNow (ms) were the time (tests).
    void Step (juce::uint32 inNow);

private:
    void timerCallback() override;

    juce::TextLayout layout;
    juce::AttributedString text;
    juce::Image textImage;
    int scrollOffset = 0, scrollRange = 1;
    juce::uint32 startTime = 0;
    float pulseLevel = 1.0f;
};

// The About panel over the replica: the background picture, the product's
// name, version, build, revision, word size and build date, the controller's
// firmware version while one is connected, and the scrolling credits. A
// click anywhere closes it.
class VekAboutPanel : public ZuPanel
{
public:
    explicit VekAboutPanel (ZuGuiInterface* inGui);
    ~VekAboutPanel() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void setVisible (bool inVisible) override;
    void mouseUp (const juce::MouseEvent&) override { setVisible (false); }

    // The lines drawn over the picture.
    juce::String GetInfoText() const;
    CScrollableText& GetCredits() { return *credits; }

private:
    ZuGuiInterface* gui;
    juce::Image background;
    std::unique_ptr<CScrollableText> credits;
};

// The on-screen controller replica: the controller's picture and its
// sections, the two encoders, the wheel-mode buttons, help and About.
class VekMainPanel : public UIEventSender,
                     public ZuPanel,
                     public juce::Button::Listener,
                     public ZuGuiMessageListener,
                     public ZuParameterListener
{
public:
    ~VekMainPanel() override;

    virtual void ToggleWhiteLook() {}
    void SetPreset (CorvanePreset* inPreset);
    CorvanePreset* GetPreset() const { return currentPreset; }

    void buttonClicked (juce::Button*) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void ParameterChanged (int inId, float inValue) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // Every piece at its layout's place, then the help labels beside their keys.
    void resized() override;

    const VekControllerLayout& GetLayout() const { return layout; }

    // The swing menu (asynchronous; the answer is applied only while the
    // panel still exists). Public for tests: the answer's effect.
    void ShowSwingMenu();
    void ApplySwingMenuChoice (int inChoice);
    bool IsSwingMenuOpen() const { return swingMenuOpen; }

    VekSection* GetSection (int inIndex) const;
    enum SectionIndex { kSequencerSection, kInstrumentSelect, kPatternRecall, kMainSection, kLivePad, kSectionCount };
    juce::Component* GetStepStrip() const { return stepStrip; }
    juce::Component* GetLcd() const { return lcd; }
    juce::Component* GetInstrumentSelector() const { return instrumentSelector; }
    juce::Component* GetInstrumentEditSection() const { return instrumentEdit; }
    VekWheelModeSelectionButton* GetKitButton() const { return kitButton; }
    VekWheelModeSelectionButton* GetInstrButton() const { return instrButton; }
    virtual VekWheelModeSelectionButton* GetPrjButton() const { return nullptr; }
    juce::ImageButton* GetAboutButton() const { return aboutButton; }
    VekAboutPanel* GetAboutPanel() const { return aboutPanel; }
    VekInfoButton* GetHelpButton() const { return helpButton; }
    VekEncoder* GetSwingEncoder() const { return swingEncoder; }
    VekEncoder* GetParameterZeroEncoder() const { return parameterZeroEncoder; }
    bool IsWhiteLook() const { return whiteLook; }

protected:
    VekMainPanel (const VekPanelContext& inContext, const VekControllerLayout& inLayout, const juce::String& inName);
    // The sections' help labels reach past their sections and must show
    // above the step strip and the later sections: the panel holds them, at
    // their places beside their keys (which the sections have laid out by
    // then), and places them again after every layout.
    void LiftHelpLabels();
    void PlaceHelpLabels();
    bool IsHelpOn() const;
    void FetchAboutImage();
    // The controller's picture (with its help labels while help shows) at (11, 8).
    juce::Image GetPicture() const;

    VekPanelContext context;
    const VekControllerLayout& layout;
    VekSection* sequencerSection = nullptr;
    juce::Component* stepStrip = nullptr;
    VekSection* instrumentSelect = nullptr;
    juce::Component* instrumentEdit = nullptr;
    VekSection* patternRecall = nullptr;
    VekSection* mainSection = nullptr;
    VekSection* livePad = nullptr;
    juce::Component* instrumentSelector = nullptr;
    VekWheelModeSelectionButton* kitButton = nullptr;
    VekWheelModeSelectionButton* instrButton = nullptr;
    juce::Component* lcd = nullptr;
    juce::ImageButton* aboutButton = nullptr;
    VekAboutPanel* aboutPanel = nullptr;
    VekEncoder* parameterZeroEncoder = nullptr;
    VekEncoder* swingEncoder = nullptr;
    VekInfoButton* helpButton = nullptr;
    CorvanePreset* currentPreset = nullptr;
    bool whiteLook = false;
    bool swingMenuOpen = false;
    bool mouseListenerAdded = false;
    // The keys and knobs whose help labels the panel holds.
    std::vector<juce::Component::SafePointer<juce::Component>> helpLabelOwners;

private:
    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    ParameterSubscription parameterSubscription;
};

class VekZelkoMainPanel : public VekMainPanel
{
public:
    explicit VekZelkoMainPanel (const VekPanelContext& inContext);
    void ToggleWhiteLook() override;
    void paint (juce::Graphics&) override;
    void ParameterChanged (int inId, float inValue) override;
};

class VekTovikMainPanel : public VekMainPanel
{
public:
    explicit VekTovikMainPanel (const VekPanelContext& inContext);
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    VekWheelModeSelectionButton* GetPrjButton() const override { return prjButton; }
    juce::Component* GetStepButtons() const { return stepButtons; }

private:
    VekWheelModeSelectionButton* prjButton = nullptr;
    juce::Component* stepButtons = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO
