#include "gui/editor/vek_content_component.h"

#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/image_ids.h"
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/vek_draggable_buttons.h"
#include "services/zu_gui_message.h"
#include "store/vek_preset_filter_manager.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kSequencerClosingTimer = 0;
constexpr int kStudioClosingTimer = 1;
constexpr int kClosingRecheckMs = 20;
} // namespace

//==============================================================================
VekOpenClosePanelButton::VekOpenClosePanelButton (ZuGuiInterface* inGui, int inDirection)
    : juce::Button ("open_panel"), direction (inDirection)
{
    for (int i = 0; i < 4; ++i)
        images[i] = GetBodyImage (inGui, kImage_OpenCloseArrows + i);
    if (images[0].isValid())
        setSize (images[0].getWidth(), images[0].getHeight());
    else
        setSize (33, 33);
}

void VekOpenClosePanelButton::paintButton (juce::Graphics& g, bool inOver, bool inDown)
{
    const bool state = direction == 1 ? ! getToggleState() : getToggleState();
    const juce::Image& image = inOver || inDown ? images[state ? 0 : 1] : images[state ? 2 : 3];
    DrawRegistryImage (g, image, 0, 0);
}

//==============================================================================
VekContentComponent::VekContentComponent (const VekPanelContext& inContext, juce::Viewport* inViewport,
                                          std::function<void()> onSizeLimits)
    : context (inContext), gui (inContext.gui), viewport (inViewport), updateSizeLimits (std::move (onSizeLimits)),
      upperLeft (inContext.gui, 1), upperRight (inContext.gui, 1), lowerLeft (inContext.gui, 0), lowerRight (inContext.gui, 0)
{
    setName ("VekContentComponent");
    if (context.filterManager != nullptr)
        currentPreset = context.filterManager->GetCurrentPreset();
    topPanel = std::make_unique<VekTopPanel> (context);
    // A page shown while the screen slides in (a key clicked, another
    // request) is newer than the page the slide was asked for: the slide's
    // end leaves it up.
    topPanel->onPageShown = [this] { pendingStudioPage = -1; };
    seqPanel = std::make_unique<VekSeqPanel> (context);
    sequencerScreen = std::make_unique<VekScreenComponent> (gui, seqPanel.get(), kImage_SequencerScreenFrame, kImage_None,
                                                            juce::Rectangle<int> (70, 39, 760, 420), juce::Point<int> (11, 10), 900, 498);
    studioScreen = std::make_unique<VekScreenComponent> (gui, topPanel.get(), kImage_StudioScreenFrame, kImage_StudioScreenFrame + 1,
                                                         juce::Rectangle<int> (70, 50, 760, 420), juce::Point<int> (11, 0), 900, 498);
    sequencerScreen->setName ("SequencerScreen");
    studioScreen->setName ("StudioScreen");
    addChildComponent (*sequencerScreen);
    addChildComponent (*studioScreen);
    BuildMainPanel();
    for (auto* button : { &upperLeft, &upperRight, &lowerLeft, &lowerRight })
        button->addListener (this);
    AddButtons();
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_STUDIO_SCREEN_IMAGE });
    if (mainPanel != nullptr)
        setSize (mainPanel->getWidth(), mainPanel->getHeight());
    SetPreset (currentPreset);
}

VekContentComponent::~VekContentComponent()
{
    topPanel->onPageShown = nullptr;
    // The panels go below, before the members: no message may reach them.
    messageSubscription.Reset();
    stopTimer (kSequencerClosingTimer);
    stopTimer (kStudioClosingTimer);
    animator.removeChangeListener (this);
    animator.cancelAllAnimations (false);
    for (auto* button : { &upperLeft, &upperRight, &lowerLeft, &lowerRight })
        button->removeListener (this);
    removeAllChildren();
    mainPanel.reset();
    sequencerScreen.reset();
    studioScreen.reset();
    seqPanel.reset();
    topPanel.reset();
}

void VekContentComponent::BuildMainPanel()
{
    VekPanelContext panelContext = context;
    if (context.presetManager == nullptr)
        panelContext.patternStore = nullptr;
    mainPanel.reset (BuildForLayout (panelContext, &VekControllerLayout::makeMainPanel));
    ++mainPanelBuilds;
    if (mainPanel != nullptr)
        addAndMakeVisible (*mainPanel);
}

void VekContentComponent::AddButtons()
{
    for (auto* button : { &upperLeft, &upperRight, &lowerLeft, &lowerRight })
        addAndMakeVisible (button);
}

void VekContentComponent::SetPreset (CorvanePreset* inPreset)
{
    if (mainPanel == nullptr)
        return;
    currentPreset = inPreset;
    mainPanel->SetPreset (inPreset);
    seqPanel->SetPreset (inPreset);
    topPanel->SetPreset (inPreset);
}

void VekContentComponent::resized()
{
    if (mainPanel == nullptr)
        return;
    const bool small = gui->GetControllerLayout() == 1;
    const int d = sequencerScreen->isVisible() ? sequencerScreen->getHeight() - 8 : 2;
    mainPanel->setTopLeftPosition (0, d);
    const int upperY = d + 10, lowerY = d + (small ? 510 : 613);
    // The right pair mirrors the left one on the panel; in the small layout
    // 860 would put the buttons' last 5 pixels past the panel's edge.
    const int leftX = small ? 7 : 20, rightX = small ? 848 : 847;
    upperLeft.setTopLeftPosition (leftX, upperY);
    upperRight.setTopLeftPosition (rightX, upperY);
    lowerLeft.setTopLeftPosition (leftX, lowerY);
    lowerRight.setTopLeftPosition (rightX, lowerY);
    if (studioScreen->isVisible() && ! animator.isAnimating (studioScreen.get()))
        studioScreen->setTopLeftPosition (0, mainPanel->getHeight() + d - 20);
}

void VekContentComponent::ShowStudioPage (int inPage)
{
    pendingStudioPage = -1;
    switch (inPage)
    {
        case 0: topPanel->ShowInstrumentEditView(); break;
        case 1: topPanel->ShowMixerView(); break;
        case 2: topPanel->ShowLibraryView(); break;
        case 3: topPanel->ShowStudioView(); break;
        default: break;
    }
}

void VekContentComponent::OpenStudioScreen (bool inOpen, int inPage)
{
    const int screenHeight = studioScreen->getHeight();
    if (inOpen && studioScreen->isVisible() && ! isTimerRunning (kStudioClosingTimer))
    {
        ShowStudioPage (inPage);
        return;
    }
    if (inOpen)
    {
        // Opened again while it was closing: it stays visible and slides back.
        const bool wasClosing = isTimerRunning (kStudioClosingTimer);
        stopTimer (kStudioClosingTimer);
        const int growBy = wasClosing ? 0 : screenHeight;
        if (! wasClosing)
        {
            const int closedY = sequencerScreen->isVisible() ? sequencerScreen->getHeight() : 0;
            studioScreen->setTopLeftPosition (0, closedY);
            studioScreen->setVisible (true);
        }
        const int targetY = getHeight() + growBy - screenHeight - 20;
        setSize (getWidth(), getHeight() + growBy);
        pendingStudioPage = inPage;
        animator.addChangeListener (this);
        animator.animateComponent (studioScreen.get(), { 0, targetY, getWidth(), screenHeight }, 1.0f, kSlideMs, false, 1.0, 1.0);
    }
    else
    {
        topPanel->ShowStudioView();
        startTimer (kStudioClosingTimer, kSlideMs);
        const int y = sequencerScreen->isVisible() ? sequencerScreen->getHeight() : 0;
        animator.animateComponent (studioScreen.get(), { 0, y, getWidth(), screenHeight }, 1.0f, kSlideMs, false, 1.0, 1.0);
    }
    lowerLeft.setToggleState (inOpen, juce::dontSendNotification);
    lowerRight.setToggleState (inOpen, juce::dontSendNotification);
}

void VekContentComponent::OpenSequencerScreen (bool inOpen, int inPage)
{
    const int screenHeight = sequencerScreen->getHeight();
    juce::Rectangle<int> target;
    if (inOpen)
    {
        target = { 0, 0, getWidth(), screenHeight };
        const bool wasClosing = isTimerRunning (kSequencerClosingTimer);
        stopTimer (kSequencerClosingTimer);
        if (! sequencerScreen->isVisible())
        {
            sequencerScreen->setTopLeftPosition (0, screenHeight);
            setSize (getWidth(), getHeight() + screenHeight);
        }
        juce::ignoreUnused (wasClosing);
        sequencerScreen->setVisible (true);
        if (inPage == 3)
            seqPanel->ShowPreferences();
        else if (inPage == 2)
            seqPanel->ShowSongView();
        else if (inPage == 1)
            seqPanel->ShowSequencerView();
        setSize (getWidth(), getHeight());
        resized();
    }
    else
    {
        target = { 0, screenHeight, getWidth(), screenHeight };
        startTimer (kSequencerClosingTimer, kSlideMs);
    }
    animator.animateComponent (sequencerScreen.get(), target, 1.0f, kSlideMs, false, 1.0, 1.0);
    upperLeft.setToggleState (inOpen, juce::dontSendNotification);
    upperRight.setToggleState (inOpen, juce::dontSendNotification);
}

void VekContentComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (animator.isAnimating (studioScreen.get()))
        return;
    animator.removeChangeListener (this);
    const int page = pendingStudioPage;
    pendingStudioPage = -1;
    if (page >= 0)
        ShowStudioPage (page);
}

void VekContentComponent::timerCallback (int inTimerId)
{
    VekScreenComponent* screen = inTimerId == kSequencerClosingTimer ? sequencerScreen.get() : studioScreen.get();
    if (animator.isAnimating (screen))
    {
        // The first look comes as the slide should end and often finds its
        // last frame still to come: look again at once rather than a second
        // later, or a closed screen stays up twice as long as its slide.
        startTimer (inTimerId, kClosingRecheckMs);
    }
    else
    {
        screen->setVisible (false);
        stopTimer (inTimerId);
        setSize (getWidth(), getHeight() - screen->getHeight());
        resized();
        if (inTimerId == kStudioClosingTimer && viewport != nullptr)
        {
            viewport->setViewPosition (0, 0);
            viewport->setViewPosition (0, GetPanelTop());
        }
    }
    if (updateSizeLimits)
        updateSizeLimits();
}

void VekContentComponent::PostLayout (int inWhat, int inValue)
{
    auto* message = new ZuGuiMessage (0, 2);
    message->GetInts()[0] = inWhat;
    message->GetInts()[1] = inValue;
    gui->PostGuiMessage (kGuiMessage_PANEL_LAYOUT, message, true);
}

void VekContentComponent::buttonClicked (juce::Button* inButton)
{
    const bool upper = inButton == &upperLeft || inButton == &upperRight;
    VekOpenClosePanelButton& left = upper ? upperLeft : lowerLeft;
    VekOpenClosePanelButton& right = upper ? upperRight : lowerRight;
    const bool state = ! left.getToggleState();
    left.setToggleState (state, juce::dontSendNotification);
    right.setToggleState (state, juce::dontSendNotification);
    if (upper)
        PostLayout (1, sequencerScreen->isVisible() ? 0 : 1);
    else
        PostLayout (2, studioScreen->isVisible() ? 0 : 1);
}

void VekContentComponent::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    if (inType == kGuiMessage_STUDIO_SCREEN_IMAGE && inMessage != nullptr && inMessage->GetIntCount() > 0)
        studioScreen->SetUsePrimaryImage (inMessage->GetInts()[0] == 0);
}

void VekContentComponent::RebuildForLayout()
{
    const bool help = gui->GetParameter (kParam_HelpDisplay) != 0.0f;
    if (mainPanel != nullptr)
    {
        removeChildComponent (mainPanel.get());
        mainPanel.reset();
    }
    for (auto* button : { &upperLeft, &upperRight, &lowerLeft, &lowerRight })
        removeChildComponent (button);
    BuildMainPanel();
    AddButtons();
    int height = mainPanel != nullptr ? mainPanel->getHeight() : 0;
    if (sequencerScreen->isVisible())
        height += sequencerScreen->getHeight() - 10;
    if (studioScreen->isVisible())
        height += studioScreen->getHeight() - 10;
    setSize (getWidth(), height);
    resized();
    gui->SetValue (kParam_HelpDisplay, help ? 1.0f : 0.0f);
    if (gui->GetParameter (kParam_ControllerLayout) == 1.0f)
        gui->SetValue (kParam_AlternateLook, 0.0f);
    SetPreset (currentPreset);
}

void VekContentComponent::ToggleWhiteLook()
{
    if (mainPanel == nullptr)
        return;
    mainPanel->ToggleWhiteLook();
    studioScreen->ToggleBackgroundFill();
    sequencerScreen->ToggleBackgroundFill();
}

bool VekContentComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& inDetails,
                                                                juce::StringArray& outFiles, bool& outCanMove)
{
    const int kind = GetDraggableButtonKind (inDetails.description.toString());
    auto* button = dynamic_cast<VekDraggableImageButton*> (inDetails.sourceComponent.get());
    if (button == nullptr || (kind != GetDraggableButtonKind ("PatternButton") && kind != GetDraggableButtonKind ("StepButton")))
        return false;
    const int index = button->GetIndex();
    const int bank = static_cast<int> (gui->GetParameter (kParam_Bank));
    if (index < 0 || index > 15 || bank < 0 || bank > 3 || ! exportPattern)
        return false;
    const juce::File file = exportPattern (bank * 16 + index);
    if (file == juce::File())
        return false;
    outFiles.add (file.getFullPathName());
    outCanMove = true;
    return true;
}

} // namespace CORVANE_ZELKO_NUVO
