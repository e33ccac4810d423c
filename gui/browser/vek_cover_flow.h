#pragma once
// The cover flow: one cover per project laid out in 3D, the selected one in
// front, its neighbours turned away, a mirror image on the floor and a
// smooth slide when the selection changes. CoverFlowContext is the OpenGL
// view (the covers, the selection, the animation thread and the renderer);
// CoverFlowComponent places it with its labels and buttons and routes its
// events to the library page.
//
// Thread contract: the message thread calls everything here. Textures are
// made, deleted and picked on the GL thread, which takes the pending work
// under the context lock; the "CoverFlow" thread only moves the animation
// and asks for frames while something moves; hidden or at rest it waits
// on its event and draws nothing.

#include "gui/browser/vek_cover_flow_renderer.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VekCoverContextListener
{
public:
    virtual ~VekCoverContextListener() = default;
    virtual void ContextCreated() = 0;
    virtual bool IsShowing() = 0;
    virtual void CoverClicked (int inIndex, const juce::String& inName, const juce::String& inAuthor) = 0;
    virtual void CoverDoubleClicked (int inIndex, const juce::String& inName, const juce::String& inAuthor) = 0;
};

class VekCoverFlowListener
{
public:
    virtual ~VekCoverFlowListener() = default;
    virtual void CloseCoverFlow() = 0;
    virtual void LoadSelectedProject() = 0;
    virtual void CoverFlowUnused() {}
    virtual void CoverFlowReady() = 0;
    virtual void CoverChosen (int inIndex, bool inOpen, const juce::String& inText) = 0;
};

class CoverFlowContext : public juce::Component,
                         public juce::OpenGLRenderer,
                         private juce::Thread,
                         private juce::AsyncUpdater
{
public:
    explicit CoverFlowContext (VekCoverContextListener* inListener);
    ~CoverFlowContext() override;

    void SetListener (VekCoverContextListener* inListener) { listener = inListener; }
    void AddCover (const juce::String& inAuthor, const juce::String& inName, const juce::Image& inImage);
    void RemoveAllCovers();
    void SetSelectedIndex (int inIndex);
    juce::String GetSelectedName (int inIndex);
    juce::String GetSelectedAuthor (int inIndex);
    int GetCoverCount();
    int GetTargetIndex();
    float GetPosition();
    // Textures alive on the GL side (made and not yet deleted).
    int GetLiveTextureCount() const { return liveTextures.load(); }
    int GetFramesDrawn() const { return framesDrawn.load(); }
    // Times the "CoverFlow" thread woke: it sleeps while hidden or at rest.
    int GetWakeUps() const { return wakeUps.load(); }
    bool IsContextReady() const { return contextReady.load(); }
    int GetPressPhase() const { return pressPhase.load(); }
    // The last frame as the GL thread read it back (tests).
    juce::Image GetLastFrame();
    void RequestFrameCapture() { captureFrame = true; context.triggerRepaint(); }
    void StartAnimation() { startThread (juce::Thread::Priority::normal); }
    void SetShowing (bool inShowing);
    juce::OpenGLContext& GetGLContext() { return context; }

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& inEvent) override;
    void mouseDown (const juce::MouseEvent& inEvent) override;
    void mouseDoubleClick (const juce::MouseEvent& inEvent) override;

private:
    struct Cover { juce::String author, name; juce::Image image; };
    enum class PickReason { kMove, kDown, kDouble };
    void run() override;
    bool IsMoving();
    void handleAsyncUpdate() override;
    CoverFlowScene Snapshot();
    void RequestPick (const juce::MouseEvent& inEvent, PickReason inReason);
    void HandlePicked (PickReason inReason, const std::vector<CoverFlowOpenGL::Hit>& inHits);

    VekCoverContextListener* listener = nullptr;
    juce::CriticalSection contextLock, listLock;
    std::vector<Cover> covers;
    // Work for the GL thread, under the context lock.
    std::vector<juce::Image> pendingUploads;
    std::vector<uint32_t> pendingDeletes;
    bool clearTextures = false;
    float position = 0.0f;
    int target = 0;
    double lastPositionStep = 0.0, lastPressStep = 0.0;
    int coversLeft = 15, coversRight = 15;
    std::atomic<int> pressPhase { 0 };
    std::atomic<bool> showing { false }, contextReady { false }, captureFrame { false };
    std::atomic<int> liveTextures { 0 }, framesDrawn { 0 }, wakeUps { 0 };
    bool pickPending = false;
    std::atomic<bool> contextCreated { false };
    PickReason pickReason = PickReason::kMove;
    std::vector<std::pair<PickReason, std::vector<CoverFlowOpenGL::Hit>>> pickResults;
    std::vector<CoverFlowOpenGL::Hit> lastHits;
    juce::Image lastFrame;
    CoverFlowOpenGL renderer;
    juce::OpenGLContext context;
};

class CoverFlowComponent : public juce::Component,
                           public juce::ComponentListener,
                           public juce::Button::Listener,
                           private juce::Timer,
                           public VekCoverContextListener
{
public:
    explicit CoverFlowComponent (VekCoverFlowListener* inListener);
    ~CoverFlowComponent() override;

    void ClearCovers();
    void SelectCover (int inIndex);
    void SetCurrentProjectIndex (int inIndex);
    int GetCurrentProjectIndex() const { return currentProjectIndex; }
    void UpdateControls (bool inFillLabels = true);
    void RefreshView();
    CoverFlowContext& GetContext() { return *glView; }
    juce::Button& GetCloseButton() { return *closeButton; }
    juce::Button& GetLoadButton() { return *loadButton; }
    juce::Button& GetDetailsButton() { return *detailsButton; }
    juce::Label& GetNameLabel() { return nameLabel; }
    juce::Label& GetAuthorLabel() { return authorLabel; }

    void setVisible (bool inVisible) override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    void componentMovedOrResized (juce::Component& inComponent, bool inMoved, bool inResized) override;
    void buttonClicked (juce::Button* inButton) override;

    void ContextCreated() override;
    bool IsShowing() override { return isVisible(); }
    void CoverClicked (int inIndex, const juce::String& inName, const juce::String& inAuthor) override;
    void CoverDoubleClicked (int inIndex, const juce::String& inName, const juce::String& inAuthor) override;

private:
    void timerCallback() override;

    VekCoverFlowListener* listener = nullptr;
    std::unique_ptr<CoverFlowContext> glView;
    std::unique_ptr<juce::TextButton> closeButton, loadButton;
    // Always shown: the way from the covers to the current project's details
    // (the close button shows only while the current project is in front).
    std::unique_ptr<juce::TextButton> detailsButton;
    juce::Label projectCaption { "project", "Project:" }, authorCaption { "author", "By:" };
    juce::Label nameLabel { "project", {} }, authorLabel { "author", {} };
    int currentProjectIndex = -1;
    bool firstResize = true;
    const int infoWidth = 130;
};

} // namespace CORVANE_ZELKO_NUVO
