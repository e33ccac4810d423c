#pragma once
// The replica's performance pad: a column of pad buttons choosing what the
// XY touch area drives (the master filter, the slicer, the roller; on the
// smaller controller also the current instrument's filter, its two sends
// and its pan and level) and the touch area itself. A touch writes the
// pad's parameters by its mapping (host parameters inside a gesture from
// press to release); a click selects a pad and a second click cycles its
// type; holding a pad button turns the area into a grid of its types; a
// right click offers latch or touch mode. The dot, the selection and the
// button lights follow the engine.
//
// The area draws the finger's trail (fading by alpha), the slicer and
// roller cell grids and the type grid; the section caches its axis labels
// in an overlay image so that paint only blits.
//
// Thread contract: message thread only.

#include "gui/editor/vek_main_window_body.h"
#include "gui/toolkit/vek_switch_button.h"

#include <array>

namespace CORVANE_ZELKO_NUVO {

class VekLivePadSection : public UIEventSender,
                          public VekSection,
                          public juce::Button::Listener,
                          public juce::Timer,
                          public ZuParameterListener,
                          public ZuKernelListener
{
public:
    static constexpr int kMaxPads = 6;

    class VekLivePadArea : public juce::Component, public juce::Timer
    {
    public:
        VekLivePadArea (VekLivePadSection& inSection, ZuGuiInterface* inGui);
        void HandleMousePosition (const juce::MouseEvent& inEventInArea);
        void SetPosition (float inX, float inY, bool inNotify);
        // A quiet placement that draws the dot only, no stroke from the old place.
        void JumpTo (float inX, float inY);
        void ResetTrail (int inMode);
        float GetX() const { return x; }
        float GetY() const { return y; }
        int GetMode() const { return mode; }
        const juce::Image& GetTrail() const { return trail; }
        // The trail colour of the area's mode (transparent for the slicer).
        juce::Colour GetTrailColour() const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void timerCallback() override;

    private:
        void PaintCellGrid (juce::Graphics&, int inColumns, juce::Colour inColour);
        bool ShowsTypeGrid() const;

        VekLivePadSection& owner;
        ZuGuiInterface* gui;
        float x = 0.5f, y = 0.5f, fade = 1.0f;
        int mode = 0;
        juce::Image trail;
    };

    class VekLivePadEdit : public juce::Component, public juce::ComboBox::Listener, public juce::Button::Listener
    {
    public:
        explicit VekLivePadEdit (VekLivePadSection& inSection);
        void ShowPad (int inPad, bool inLatched, int inXParam, int inYParam);
        bool IsLatchOn() const { return latch.getToggleState(); }
        void resized() override;
        void paint (juce::Graphics&) override;
        void comboBoxChanged (juce::ComboBox*) override;
        void buttonClicked (juce::Button*) override;

    private:
        VekLivePadSection& owner;
        juce::ComboBox type { "SelectType" }, xAxis { "X Axe" }, yAxis { "Y Axe" };
        juce::Label typeLabel { {}, "FX Select" }, xLabel { {}, "X Axe" }, yLabel { {}, "Y Axe" };
        juce::ToggleButton latch { "Latch" }, touch { "Touch" };
        std::unique_ptr<VekCloseButton> close;
    };

    class VekLivePadButton : public VekSwitchButton
    {
    public:
        VekLivePadButton (VekLivePadSection& inSection, int inPad, const juce::Image* const (&inImages)[8]);
        int GetPad() const { return pad; }
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        bool InArea (const juce::MouseEvent& inEventInArea) const;
        VekLivePadSection& owner;
        int pad;
    };

    VekLivePadSection (const VekPanelContext& inContext);
    ~VekLivePadSection() override;

    virtual void SendPadPosition();
    virtual void SetPadLatch (bool inLatched, int inPad);
    virtual void LayoutPadButtons (bool inHelp) = 0;
    virtual void PaintPadTypeList (juce::Graphics&) = 0;
    virtual VekLivePadButton* GetPadButton (int inPad);
    virtual int GetPadCount() const { return 3; }
    virtual bool IsPadSelected (int inPad) const;
    virtual void SetPadSelected (int inPad, bool inSelected);
    virtual void SelectPad (int inPad, bool inByUser);
    virtual void GetPadAreaBounds (int& outX, int& outWidth, int& outY, int& outHeight) const;

    void OnPadTouch (bool inReleased, bool inByUser);
    void ApplyPadSelection (int inPad, bool inButtonOn, bool inByUser);
    void SelectPadType (int inCell, int inMode);
    void DrawAxisLabels();

    VekLivePadArea& GetArea() { return *area; }
    VekLivePadEdit& GetEdit() { return *edit; }
    int GetCurrentPad() const { return currentPad; }
    int GetCurrentMode() const { return currentMode; }
    int GetHeldPad() const { return heldPad; }
    int GetTypeIndex() const { return typeIndex; }
    bool IsDraggingFromPad() const { return draggingFromPad; }
    bool IsTouching() const { return touching; }
    const juce::Image& GetOverlay() const { return overlay; }
    // The type labels (short, long) of a pad mode; empty outside the tables.
    juce::String GetTypeLabel (int inMode, int inIndex, bool inLong) const;
    int GetTypeCount (int inMode) const;

    void Refresh() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;

protected:
    void AddPadButton (int inPad);
    void ApplyHelpLayout();
    void SendPadEngaged (int inPad, float inValue, bool inByUser);
    // The stored entry of a pad (0-2): its mode and axis ids; false when the
    // project carries no live-pad record.
    bool ReadPadEntry (int inPad, int& outType, int& outX, int& outY) const;
public:
    // The edit panel's writes into the current pad's entry (word 1 the
    // type, 2 the X id, 3 the Y id); nothing for pads without an entry.
    void WritePadEntryWord (int inWord, int inValue);
protected:
    int RollerTypes() const;
    void DrawTypeGrid (juce::Graphics&, int inX, int inWidth, int inY, int inHeight);
    void DrawRotated (juce::Graphics&, const juce::String& inText, float inX, float inY);
    // Writes a value the touch drives: host parameters open a gesture with
    // the touch and close it at the release.
    void SetTouched (int inId, float inValue, bool inNotify);

    VekPresetChunkManager* chunkManager;
    std::array<VekLivePadButton*, kMaxPads> padButtons {};
    std::array<bool, kMaxPads> selected {};
    VekLivePadArea* area = nullptr;
    VekLivePadEdit* edit = nullptr;
    juce::Image overlay;
    int heldPad = -1, typeIndex = 0, currentPad = 0, currentMode = 0;
    int xParam = -1, yParam = -1;
    bool draggingFromPad = false, touching = false;
    std::vector<int> openGestures;

private:
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
    KernelListenerSubscription kernelSubscription;
};

class VekZelkoLivePadSection : public VekLivePadSection
{
public:
    explicit VekZelkoLivePadSection (const VekPanelContext& inContext);
    void LayoutPadButtons (bool inHelp) override;
    void PaintPadTypeList (juce::Graphics&) override;
    void GetPadAreaBounds (int& outX, int& outWidth, int& outY, int& outHeight) const override;
    void resized() override;
};

class VekTovikLivePadSection : public VekLivePadSection
{
public:
    explicit VekTovikLivePadSection (const VekPanelContext& inContext);
    void SendPadPosition() override;
    void SetPadLatch (bool inLatched, int inPad) override;
    void LayoutPadButtons (bool inHelp) override;
    void PaintPadTypeList (juce::Graphics&) override;
    int GetPadCount() const override { return 6; }
    void GetPadAreaBounds (int& outX, int& outWidth, int& outY, int& outHeight) const override;
    void resized() override;
};

} // namespace CORVANE_ZELKO_NUVO
