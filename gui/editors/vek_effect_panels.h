#pragma once
// The effect panels by effect type: each type's controls (parameter index,
// kind, caption, place) in creation order, the panel built from them, and
// the "None" panel for the bypass and every type without controls of its
// own. The Delay adds its link and ping-pong interplay, the vocal filter its
// XY pad; the chorus shape, the distortion mode and the sub-bass type map
// their switch positions to values of their own.
//
// Thread contract: message thread only (the tables are constant).

#include "gui/editors/vek_effect_panel.h"

#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class VocalFilterComponentXY;

enum class FxControlKind { kKnob, kSlider, kToggle, kSwitch };
enum class FxSwitchMapping { kPlain, kChorusShape, kDistortionMode, kSubBassType };

struct FxControlEntry
{
    FxControlKind kind;
    int index;
    const char* name;
    int x, y;
    int width = 0, height = 0; // 0: the control's own size
    double minimum = 0.0, maximum = 1.0, step = 0.001;
    int positions = 0;
    bool vertical = false;
};

struct FxPanelLayout
{
    int type;
    const char* name;
    int hotX, hotY, hotWidth, hotHeight;
    std::vector<FxControlEntry> controls;
    FxSwitchMapping mapping = FxSwitchMapping::kPlain;
};

// The panel table of a type; null for the bypass and the types without a
// panel of their own (they get the "None" panel).
const FxPanelLayout* FindFxPanelLayout (int inType);
// The types with a panel of their own, in table order.
std::vector<int> GetFxPanelTypes();
// The name the panel of a type shows ("None" for the others).
juce::String GetFxPanelName (int inType);

std::unique_ptr<VekFxPanel> CreateFxPanel (int inType, ZuGuiInterface* inGui, FXEditorListener* inListener);

// A panel built from its type's table.
class VekTableFxPanel : public VekFxPanel
{
public:
    VekTableFxPanel (ZuGuiInterface* inGui, FXEditorListener* inListener, const FxPanelLayout& inLayout);
    int SwitchPositionFromValue (int inIndex, float inValue) const override;
    float SwitchValueFromPosition (int inIndex, int inPosition) const override;

protected:
    const FxPanelLayout& layout;
};

class VekBypassPanel : public VekFxPanel
{
public:
    VekBypassPanel (ZuGuiInterface* inGui, FXEditorListener* inListener, int inType);
};

class VekDelayPanel : public VekTableFxPanel
{
public:
    VekDelayPanel (ZuGuiInterface* inGui, FXEditorListener* inListener, const FxPanelLayout& inLayout);
    void UpdateControlStates() override;
    void buttonClicked (juce::Button*) override;
    VekFxToggleButton* FindToggle (int inIndex) const;
};

class VekVocalFilterPanel : public VekTableFxPanel
{
public:
    VekVocalFilterPanel (ZuGuiInterface* inGui, FXEditorListener* inListener, const FxPanelLayout& inLayout);
    ~VekVocalFilterPanel() override;
    void UpdateControlStates() override;
    VocalFilterComponentXY& GetPad() { return *pad; }

protected:
    void PaintBackground (juce::Graphics&) override;

private:
    std::unique_ptr<VocalFilterComponentXY> pad;
};

} // namespace CORVANE_ZELKO_NUVO
