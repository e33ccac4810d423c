/*
 * Draws a row of covers with OpenGL, slides it towards the selected one and turns presses into
 * selections. A mouse event leaves a pick request, the next frame answers it on the GL thread, and
 * the async update brings the hits back to the message thread, where the target changes. The new
 * target wakes the animation thread, which moves the position after it and asks for a frame per
 * step. The cover list is changed under both locks, context lock first, so holding either is
 * enough to read it. The component around it keeps labels and buttons in step.
 */
#include "gui/browser/vek_cover_flow.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

//==============================================================================
CoverFlowContext::CoverFlowContext (VekCoverContextListener* inListener)
    : juce::Component ("CoverFlow"), juce::Thread ("CoverFlow"), listener (inListener)
{
    setOpaque (true);
    context.setRenderer (this);
    context.setComponentPaintingEnabled (false);
    // With continuous repainting off, a frame is drawn on request, so a change that must be seen
    // has to end in triggerRepaint(). The renderer and these options are set before attachTo(),
    // which starts the context.
    context.setContinuousRepainting (false);
    context.attachTo (*this);
}

CoverFlowContext::~CoverFlowContext()
{
    cancelPendingUpdate();
    // The thread wakes at once on the stop and needs only the context lock,
    // which the render callback holds without waiting on the message thread:
    // an unbounded join ends it, where a killed thread could leave that lock
    // taken for the detach below.
    stopThread (-1);
    // Detaching closes the GL context, which frees every texture.
    context.detach();
}

void CoverFlowContext::AddCover (const juce::String& inAuthor, const juce::String& inName, const juce::Image& inImage)
{
    {
        const juce::ScopedLock context_ (contextLock);
        const juce::ScopedLock list (listLock);
        // An Image is a shared handle to its pixels, so the copy keeps later drawing by the caller
        // out of what the GL thread uploads. The upload queue shares that copy and keeps the order
        // of the covers.
        covers.push_back ({ inAuthor, inName, inImage.createCopy() });
        pendingUploads.push_back (covers.back().image);
    }
    context.triggerRepaint();
}

void CoverFlowContext::RemoveAllCovers()
{
    {
        const juce::ScopedLock context_ (contextLock);
        const juce::ScopedLock list (listLock);
        covers.clear();
        // Uploads still waiting belong to covers that are gone. Covers added after this call queue
        // up anew and survive, because the render callback clears textures before it uploads.
        pendingUploads.clear();
        clearTextures = true;
        position = 0.0f;
        target = 0;
    }
    // The textures go on the GL thread at its next turn; a closed context
    // has freed them already.
    context.triggerRepaint();
}

void CoverFlowContext::SetSelectedIndex (int inIndex)
{
    {
        const juce::ScopedLock context_ (contextLock);
        if (covers.empty())
            return;
        // Out of range goes to the nearest end: with five covers, 9 selects 4 and -1 selects 0.
        // With no covers the target stays as it is.
        target = juce::jlimit (0, static_cast<int> (covers.size()) - 1, inIndex);
    }
    notify();
    context.triggerRepaint();
}

// The index only decides whether there is an answer; the text is that of the target cover. Call
// SetSelectedIndex first, so that both mean the same cover.
juce::String CoverFlowContext::GetSelectedName (int inIndex)
{
    const juce::ScopedLock list (listLock);
    if (inIndex < 0 || inIndex >= static_cast<int> (covers.size()))
        return {};
    return covers[static_cast<size_t> (juce::jlimit (0, static_cast<int> (covers.size()) - 1, target))].name;
}

juce::String CoverFlowContext::GetSelectedAuthor (int inIndex)
{
    const juce::ScopedLock list (listLock);
    if (inIndex < 0 || inIndex >= static_cast<int> (covers.size()))
        return {};
    return covers[static_cast<size_t> (juce::jlimit (0, static_cast<int> (covers.size()) - 1, target))].author;
}

int CoverFlowContext::GetCoverCount()
{
    const juce::ScopedLock context_ (contextLock);
    return static_cast<int> (covers.size());
}

int CoverFlowContext::GetTargetIndex()
{
    const juce::ScopedLock context_ (contextLock);
    return target;
}

float CoverFlowContext::GetPosition()
{
    const juce::ScopedLock context_ (contextLock);
    return position;
}

// The image is invalid until a requested capture has been drawn.
juce::Image CoverFlowContext::GetLastFrame()
{
    const juce::ScopedLock context_ (contextLock);
    return lastFrame;
}

void CoverFlowContext::SetShowing (bool inShowing)
{
    // Hiding needs no wake-up: the thread sees the flag at its next check, and the render callback
    // stops before drawing.
    showing = inShowing;
    if (inShowing)
    {
        notify();
        context.triggerRepaint();
    }
}

// The caller must hold the context lock, so that count, target and position belong to the same
// moment.
CoverFlowScene CoverFlowContext::Snapshot()
{
    CoverFlowScene scene;
    scene.count = static_cast<int> (covers.size());
    scene.target = target;
    scene.position = position;
    scene.coversLeft = coversLeft;
    scene.coversRight = coversRight;
    scene.pressPhase = pressPhase.load();
    return scene;
}

void CoverFlowContext::newOpenGLContextCreated()
{
    const double scale = context.getRenderingScale();
    renderer.InitGL (juce::roundToInt (getWidth() * scale), juce::roundToInt ((getHeight() + 33) * scale));
    {
        const juce::ScopedLock context_ (contextLock);
        coversLeft = renderer.plugin->GetCoversLeft();
        coversRight = renderer.plugin->GetCoversRight();
        // A new context has no textures: every cover is uploaded again.
        renderer.textures.clear();
        // The queue is rebuilt from the whole list rather than added to; a cover still waiting
        // from before would otherwise be uploaded twice and shift the textures against the covers.
        pendingUploads.clear();
        for (auto& cover : covers)
            pendingUploads.push_back (cover.image);
        // A clear asked for before this context existed is settled by now; left set, it would make
        // the next frame start with a needless release.
        clearTextures = false;
    }
    contextReady = true;
    contextCreated = true;
    triggerAsyncUpdate();
}

void CoverFlowContext::openGLContextClosing()
{
    const juce::ScopedLock context_ (contextLock);
    // The count is taken before the release, while the records still tell which covers got a
    // texture; a failed upload is stored as 0 and was not counted. The covers themselves stay,
    // ready for the next context.
    liveTextures -= static_cast<int> (std::count_if (renderer.textures.begin(), renderer.textures.end(),
                                                     [] (const auto& inRecord) { return inRecord.texture != 0; }));
    renderer.ReleaseTextures();
    contextReady = false;
}

void CoverFlowContext::renderOpenGL()
{
    const double scale = context.getRenderingScale();
    // The viewport is 33 units taller than the view, before scaling: a view 400 high at scale 2
    // gets (400 + 33) * 2 = 866 pixels.
    const int width = juce::roundToInt (getWidth() * scale), height = juce::roundToInt ((getHeight() + 33) * scale);
    if (width != renderer.viewportWidth || juce::jmax (1, height) != renderer.viewportHeight)
        renderer.Resize (width, height);

    const juce::ScopedLock context_ (contextLock);
    if (clearTextures)
    {
        liveTextures -= static_cast<int> (std::count_if (renderer.textures.begin(), renderer.textures.end(),
                                                         [] (const auto& inRecord) { return inRecord.texture != 0; }));
        renderer.ReleaseTextures();
        clearTextures = false;
    }
    for (auto& image : pendingUploads)
    {
        const uint32_t texture = renderer.CreateTexture (image);
        if (texture != 0)
            ++liveTextures;
        // A failed upload still gets its record, with texture 0, so that the records stay in step
        // with the cover list.
        renderer.textures.push_back ({ texture, image.getWidth(), image.getHeight(), 1 });
    }
    pendingUploads.clear();

    const auto scene = Snapshot();
    if (pickPending)
    {
        pickPending = false;
        // The mouse position arrives in view units and is scaled once here, since the pending flag
        // is already down. At scale 2 a press at y 10 was stored as 43 and becomes 86.
        renderer.mouseX = juce::roundToInt (renderer.mouseX * scale);
        renderer.mouseY = juce::roundToInt (renderer.mouseY * scale);
        renderer.Pick (scene);
        pickResults.push_back ({ pickReason, renderer.hits });
        triggerAsyncUpdate();
    }
    // Hidden, the view still takes uploads, clears and picks above; only the drawing is left out.
    // A capture request also stays set until a frame is really drawn.
    if (! showing)
        return;
    renderer.Render (scene);
    ++framesDrawn;
    if (captureFrame.exchange (false))
        lastFrame = renderer.ReadFrame (width, juce::roundToInt (getHeight() * scale));
}

bool CoverFlowContext::IsMoving()
{
    const juce::ScopedLock context_ (contextLock);
    // The exact comparison of floats works because run() finally sets the position to the target
    // itself.
    return static_cast<float> (target) != position || pressPhase > 0;
}

void CoverFlowContext::run()
{
    while (! threadShouldExit())
    {
        // Hidden or at rest the thread sleeps until a selection, a press or
        // the view being shown wakes it: an idle page costs nothing.
        if (! showing || ! IsMoving())
        {
            // A notify() that comes between the check above and this wait is not lost: the
            // thread's event stays signalled and the wait returns at once.
            wait (-1);
            ++wakeUps;
            continue;
        }
        const double now = juce::Time::getMillisecondCounterHiRes();
        // Aims at about 20 ms between steps: 4 ms after the last one it waits 16, and after 15 ms
        // the remaining 5 are raised to 10, so the loop cannot spin.
        const int pause = juce::jlimit (10, 100, juce::roundToInt (20.0 - (now - lastPositionStep)));
        wait (pause);
        if (threadShouldExit())
            break;
        ++wakeUps;
        const double time = juce::Time::getMillisecondCounterHiRes();
        bool moved = false;
        {
            const juce::ScopedLock context_ (contextLock);
            const float targetPosition = static_cast<float> (target);
            // A notify() can cut the pause short, so the elapsed time is checked again; otherwise
            // a burst of selections would speed up the slide. The press below has its own limit
            // for the same reason.
            if (targetPosition != position && time - lastPositionStep > 5.0)
            {
                // Each step covers a fifteenth of what is left, so the slide slows down as it
                // arrives: from 0 to 3 it goes to 0.2, then to about 0.387. Within 0.001 it jumps
                // to the target, which lets the thread go back to sleep.
                if (std::abs (targetPosition - position) > 0.001f)
                    position += (targetPosition - position) / 15.0f;
                else
                    position = targetPosition;
                lastPositionStep = std::floor (time);
                moved = true;
            }
            if (pressPhase > 0 && time - lastPressStep > 15.0)
            {
                // The phase runs 5, 10 and so on up to 100; the next step would be 105 and becomes
                // 0, which means no press.
                int phase = pressPhase + 5;
                pressPhase = phase > 100 ? 0 : phase;
                lastPressStep = time;
                moved = true;
            }
        }
        // A frame only for a step taken, the last one included, so the
        // cover comes to rest where it is drawn.
        if (moved && showing && contextReady)
            context.triggerRepaint();
    }
}

void CoverFlowContext::handleAsyncUpdate()
{
    // Several triggers may arrive as one call, so the flag is taken and reset in one step and all
    // the waiting picks are handled together.
    if (contextCreated.exchange (false) && listener != nullptr)
        listener->ContextCreated();
    std::vector<std::pair<PickReason, std::vector<CoverFlowOpenGL::Hit>>> results;
    {
        const juce::ScopedLock context_ (contextLock);
        // The results are swapped out so that the handlers and the listener run without the
        // context lock, which the GL thread needs for its next frame.
        results.swap (pickResults);
    }
    for (auto& [reason, hits] : results)
        HandlePicked (reason, hits);
}

void CoverFlowContext::RequestPick (const juce::MouseEvent& inEvent, PickReason inReason)
{
    {
        const juce::ScopedLock context_ (contextLock);
        renderer.mouseX = inEvent.x;
        // The viewport reaches 33 pixels above the view (the covers sit lower).
        renderer.mouseY = inEvent.y + 33;
        pickPending = true;
        pickReason = inReason;
    }
    context.triggerRepaint();
}

void CoverFlowContext::HandlePicked (PickReason inReason, const std::vector<CoverFlowOpenGL::Hit>& inHits)
{
    if (inReason == PickReason::kMove)
    {
        lastHits = inHits;
        return;
    }
    if (inReason == PickReason::kDown)
    {
        lastHits = inHits;
        if (inHits.empty())
            return;
        int index = -1;
        {
            const juce::ScopedLock context_ (contextLock);
            // The first hit decides whether the press is on the selected cover, which only starts
            // the press movement and tells the listener nothing. Otherwise the last hit becomes
            // the target: hits 4 and 5 with target 2 select 5.
            if (inHits.front().index == target)
            {
                pressPhase = 5; // the selected cover moves forward and back
                notify();
                return;
            }
            // The covers may have been removed since the pick was made. With none left the limits
            // are 0 and 0, the target becomes 0, and the size check below returns before the list
            // is read.
            target = juce::jlimit (0, juce::jmax (0, static_cast<int> (covers.size()) - 1), inHits.back().index);
            index = target;
        }
        notify();
        juce::String name, author;
        {
            const juce::ScopedLock list (listLock);
            if (index >= static_cast<int> (covers.size()))
                return;
            name = covers[static_cast<size_t> (index)].name;
            author = covers[static_cast<size_t> (index)].author;
        }
        if (listener != nullptr)
            listener->CoverClicked (index, name, author);
        return;
    }
    // Double click: only once the slide has come within one cover of it.
    if (lastHits.empty() || listener == nullptr)
        return;
    // A double click brings no hits of its own and uses those of the latest move or press.
    const int clicked = lastHits.back().index;
    int index = -1;
    juce::String name, author;
    {
        const juce::ScopedLock context_ (contextLock);
        // At position 3.2 a double click on cover 4 counts, being 0.8 away, while one on cover 5
        // is ignored. What opens is the target cover.
        if (std::abs (position - static_cast<float> (clicked)) >= 1.0f || target < 0 || target >= static_cast<int> (covers.size()))
            return;
        index = target;
        const juce::ScopedLock list (listLock);
        name = covers[static_cast<size_t> (index)].name;
        author = covers[static_cast<size_t> (index)].author;
    }
    listener->CoverDoubleClicked (index, name, author);
}

// The render callback compares the viewport with the new size itself, so a frame is all that is
// needed.
void CoverFlowContext::resized() { context.triggerRepaint(); }
void CoverFlowContext::mouseMove (const juce::MouseEvent& inEvent) { RequestPick (inEvent, PickReason::kMove); }
void CoverFlowContext::mouseDown (const juce::MouseEvent& inEvent) { RequestPick (inEvent, PickReason::kDown); }
void CoverFlowContext::mouseDoubleClick (const juce::MouseEvent&)
{
    // The pick of the second press is still on its way: judge after it.
    const juce::ScopedLock context_ (contextLock);
    pickResults.push_back ({ PickReason::kDouble, {} });
    triggerAsyncUpdate();
}

//==============================================================================
CoverFlowComponent::CoverFlowComponent (VekCoverFlowListener* inListener) : listener (inListener)
{
    setName ("CoverFlowComponent");
    glView = std::make_unique<CoverFlowContext> (this);
    addAndMakeVisible (*glView);
    closeButton = std::make_unique<juce::TextButton> ("Close");
    loadButton = std::make_unique<juce::TextButton> ("Load");
    for (auto* button : { closeButton.get(), loadButton.get() })
    {
        button->addListener (this);
        // Both start hidden; UpdateControls shows one of them once there are covers.
        addChildComponent (*button);
    }
    detailsButton = std::make_unique<juce::TextButton> ("Details");
    detailsButton->setTooltip ("Show the current project's details");
    detailsButton->addListener (this);
    addAndMakeVisible (*detailsButton);
    for (auto* label : { &projectCaption, &authorCaption, &nameLabel, &authorLabel })
    {
        label->setFont (juce::Font (14.0f));
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
    for (auto* label : { &nameLabel, &authorLabel })
        label->setColour (juce::Label::textColourId, PaletteColour (Palette::accentColourId));
    glView->addComponentListener (this);
    // The thread goes straight to sleep, as the view is not marked as showing yet.
    glView->StartAnimation();
}

CoverFlowComponent::~CoverFlowComponent()
{
    stopTimer();
    glView->removeComponentListener (this);
    // The view calls back into this object, so it is cut off and destroyed here, while the labels
    // and buttons its callbacks use still exist.
    glView->SetListener (nullptr);
    for (auto* button : { closeButton.get(), loadButton.get(), detailsButton.get() })
        button->removeListener (this);
    glView.reset();
}

void CoverFlowComponent::ClearCovers()
{
    glView->RemoveAllCovers();
    UpdateControls();
}

void CoverFlowComponent::SelectCover (int inIndex)
{
    // The selection comes first because the two getters below read the target. For -1 the target
    // becomes 0, but both texts are empty and stay so, as UpdateControls is told not to fill them.
    glView->SetSelectedIndex (inIndex);
    nameLabel.setText (glView->GetSelectedName (inIndex), juce::dontSendNotification);
    authorLabel.setText (glView->GetSelectedAuthor (inIndex), juce::dontSendNotification);
    // An index outside the covers names none, although the first is selected.
    UpdateControls (inIndex >= 0 && inIndex < glView->GetCoverCount());
}

void CoverFlowComponent::SetCurrentProjectIndex (int inIndex)
{
    currentProjectIndex = inIndex;
    UpdateControls();
}

void CoverFlowComponent::UpdateControls (bool inFillLabels)
{
    const int count = glView->GetCoverCount();
    if (count > 0)
    {
        // Without a current project the index is -1, which no target equals, so "Load" is shown.
        const bool current = glView->GetTargetIndex() == currentProjectIndex;
        closeButton->setVisible (current);
        loadButton->setVisible (! current);
        if (inFillLabels && nameLabel.getText().isEmpty())
        {
            const int target = glView->GetTargetIndex();
            nameLabel.setText (glView->GetSelectedName (target), juce::dontSendNotification);
            authorLabel.setText (glView->GetSelectedAuthor (target), juce::dontSendNotification);
        }
    }
    else
    {
        closeButton->setVisible (false);
        loadButton->setVisible (false);
        nameLabel.setText ({}, juce::dontSendNotification);
        authorLabel.setText ({}, juce::dontSendNotification);
    }
}

void CoverFlowComponent::RefreshView() { glView->GetGLContext().triggerRepaint(); }

void CoverFlowComponent::setVisible (bool inVisible)
{
    glView->setVisible (inVisible);
    juce::Component::setVisible (inVisible);
    glView->SetShowing (inVisible);
    // Hiding drops the covers and their textures, so whoever shows the page again has to add them
    // again.
    if (! inVisible)
        ClearCovers();
}

void CoverFlowComponent::resized()
{
    glView->setBounds (infoWidth, 0, juce::jmax (1, getWidth() - infoWidth), juce::jmax (1, getHeight() - 4));
    closeButton->setBounds (26, 147, 70, 24);
    // Same place as the close button: UpdateControls shows at most one of the two.
    loadButton->setBounds (26, 147, 70, 24);
    detailsButton->setBounds (26, 115, 70, 24);
    projectCaption.setBounds (2, 2, 50, 20);
    authorCaption.setBounds (2, 30, 25, 20);
    nameLabel.setBounds (45, 2, 115, 20);
    authorLabel.setBounds (22, 30, 100, 20);
}

void CoverFlowComponent::paint (juce::Graphics& g) { g.fillAll (PaletteColour (Palette::darkInkColourId)); }

void CoverFlowComponent::componentMovedOrResized (juce::Component& inComponent, bool, bool inResized)
{
    if (&inComponent != glView.get() || ! inResized)
        return;
    if (firstResize)
        startTimer (500);
    else
        RefreshView();
}

void CoverFlowComponent::timerCallback()
{
    stopTimer();
    firstResize = false;
    RefreshView();
}

void CoverFlowComponent::buttonClicked (juce::Button* inButton)
{
    if (listener == nullptr)
        return;
    if (inButton == closeButton.get() || inButton == detailsButton.get())
        listener->CloseCoverFlow();
    else if (inButton == loadButton.get())
        listener->LoadSelectedProject();
}

void CoverFlowComponent::ContextCreated()
{
    // isShowing() also takes the parents into account, so a context made on a hidden page leaves
    // the animation asleep.
    glView->SetShowing (isShowing());
    if (listener != nullptr)
        listener->CoverFlowReady();
}

void CoverFlowComponent::CoverClicked (int inIndex, const juce::String& inName, const juce::String& inAuthor)
{
    if (listener != nullptr)
        listener->CoverChosen (inIndex, false, inAuthor);
    nameLabel.setText (inName, juce::dontSendNotification);
    authorLabel.setText (inAuthor, juce::dontSendNotification);
    // The target has already moved when this is called, so the right button appears. If the
    // listener emptied the covers above, this also clears the labels just set.
    UpdateControls();
}

void CoverFlowComponent::CoverDoubleClicked (int inIndex, const juce::String&, const juce::String& inAuthor)
{
    if (listener != nullptr)
        listener->CoverChosen (inIndex, true, inAuthor);
}

} // namespace CORVANE_ZELKO_NUVO
