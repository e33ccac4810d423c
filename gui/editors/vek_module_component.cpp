// The module-graph canvas's children: a box per module with its pins, and a
// curved connector per connection.

#include "gui/editors/vek_module_graph_editor.h"

#include "core/block_map.h"
#include "core/module_type_registry.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kPinWidth = 48, kPinHeight = 12, kPinGap = 4, kBoxTitle = 30;
constexpr int kSampleOscillatorType = 75;
juce::Font BoxFont() { return juce::Font (13.0f, juce::Font::bold); }
} // namespace

//==============================================================================
PinComponent::PinComponent (GraphEditorPanel& inPanel, int inBlock, int inDisplayIndex, bool inInput, int inKind,
                            const juce::String& inName)
    : panel (inPanel), block (inBlock), index (inDisplayIndex), input (inInput), pinName (inName)
{
    kind.Set (inKind, inInput);
    setTooltip (kind.name);
    setSize (kPinWidth, kPinHeight);
}

void PinComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The pin is a label plus a square of side h for the plug, on the left for inputs and on the
    // right for outputs. At 48 x 12 an input's label starts at x 12 and an output's ends at x 36.
    const juce::Rectangle<float> label (float (input ? h : 0), 0.0f, float (w - h), float (h));
    g.setColour (kind.colour);
    g.fillRoundedRectangle (label, 3.0f);
    g.setColour (PaletteColour (Palette::darkInkColourId));
    g.setFont (10.0f);
    g.drawFittedText (pinName, label.toNearestInt(), juce::Justification::centred, 2, 0.7f);
    g.setColour (PaletteColour (Palette::mediumGreyColourId));
    g.drawRoundedRectangle (label, 5.0f, 1.0f);
    const float square = input ? 0.0f : float (w - h);
    g.setColour (kind.colour);
    g.fillEllipse (square + h * 0.25f, h * 0.25f, h * 0.5f, h * 0.5f);
    g.fillRect (input ? h * 0.25f : float (w - h), h * 0.375f, h * 0.75f, h * 0.25f);
}

// A block of -1 marks the end that is still loose. An output's display index is translated to the
// engine's pin number before it is handed over, while an input's index is passed as it is.
void PinComponent::mouseDown (const juce::MouseEvent& e)
{
    if (input)
        panel.StartConnectorDrag (-1, 0, block, index, e);
    else
        panel.StartConnectorDrag (block, GetGraphOutputEnginePin (block, index), -1, 0, e);
}

// JUCE keeps sending the drag and the release to the component that took the press, so the pin
// forwards both to the panel for the rest of the gesture.
void PinComponent::mouseDrag (const juce::MouseEvent& e) { panel.MoveConnectorDrag (e); }
void PinComponent::mouseUp (const juce::MouseEvent& e) { panel.FinishConnectorDrag (e); }

//==============================================================================
ModuleComponent::ModuleComponent (GraphEditorPanel& inPanel, const ModuleNodeInfo& inInfo) : panel (inPanel), info (inInfo)
{
    // A provisional size: no pins exist yet, so the resized call it causes places nothing. With at
    // least one pin Update asks for a height of 62 or more, and that size change lays the pins
    // out.
    setSize (150, 60);
    setName (info.name);
    const int type = GetModuleBlockType (info.block);
    for (int i = 0; i < info.inputs; ++i)
    {
        const char* name = GetModuleInputPinName (type, i);
        auto* pin = new PinComponent (panel, info.block, i, true, GetGraphInputPinKind (info.block, i), name != nullptr ? name : "");
        addAndMakeVisible (pin);
        // The sample oscillator's pitch inputs 2 and 3 are its own business.
        pin->setVisible (! (type == kSampleOscillatorType && (i == 2 || i == 3)));
        // Hidden pins are stored too, so a position in the vector stays equal to the pin's index.
        inputs.push_back (pin);
    }
    for (int i = 0; i < info.outputs; ++i)
    {
        // The loop counts display positions, but names and kinds are looked up by engine pin, so
        // the index is translated first.
        const int engine = GetGraphOutputEnginePin (info.block, i);
        const char* name = GetModuleOutputPinName (type, engine);
        auto* pin = new PinComponent (panel, info.block, i, false, GetModuleOutputPinKind (type, engine), name != nullptr ? name : "");
        addAndMakeVisible (pin);
        outputs.push_back (pin);
    }
}

// Sizes and places the box from its graph node. If the node is gone the box deletes itself, so a
// caller must not touch the box afterwards without knowing that it survived.
void ModuleComponent::Update()
{
    PresetGraphNode* node = panel.graph.GetNodeForBlock (info.block);
    if (node == nullptr)
    {
        delete this;
        return;
    }
    const int t = BoxFont().getStringWidth (info.name);
    // The width follows the name between 116 and 300 pixels.
    const int width = std::max (2 * kPinWidth + 20, std::min (t + 4, 300));
    // Each pin takes 16 pixels with one spare row below the title: three inputs and one output
    // give 4 * 16 + 30 = 94. A name wider than 300 adds 20 for a second line.
    const int height = std::max (60, (std::max (info.inputs, info.outputs) + 1) * (kPinHeight + kPinGap) + kBoxTitle) + (t > 300 ? 20 : 0);
    const auto parent = getParentComponent();
    // The node holds the box's right and bottom edges as fractions of the canvas. With a canvas
    // 1000 wide, x = 0.5 and a width of 116, the left edge is 500 - 116 = 384.
    const int W = parent != nullptr ? parent->getWidth() : kGraphPanelWidth;
    const int H = parent != nullptr ? parent->getHeight() : kGraphPanelHeight;
    // A stored corner nearer the edge than the box is wide would put the box
    // partly off the canvas, out of reach of the mouse.
    setBounds (std::max (0, juce::roundToInt (node->x * W) - width), std::max (0, juce::roundToInt (node->y * H) - height), width, height);
}

int ModuleComponent::GetInputPinKind (int inPin) const
{
    // An index out of range yields the fixed kind 7 instead of reading past the vector.
    return inPin >= 0 && inPin < static_cast<int> (inputs.size()) ? inputs[static_cast<size_t> (inPin)]->kind.kind : 7;
}

// Takes the display index, not the engine pin; out of range it yields 6.
int ModuleComponent::GetOutputPinKind (int inPin) const
{
    return inPin >= 0 && inPin < static_cast<int> (outputs.size()) ? outputs[static_cast<size_t> (inPin)]->kind.kind : 6;
}

// Gives the point where a connector attaches, in the coordinates of the box's parent. It lies near
// the pin's plug: 7 pixels into a 48 pixel input, 41 into an output. An unknown pin gives the
// box's top left corner.
juce::Point<int> ModuleComponent::GetPinPosition (int inPin, bool inInput) const
{
    const auto& pins = inInput ? inputs : outputs;
    if (inPin < 0 || inPin >= static_cast<int> (pins.size()))
        return getPosition();
    const PinComponent* pin = pins[static_cast<size_t> (inPin)];
    return { getX() + pin->getX() + juce::roundToInt (pin->getWidth() * (inInput ? 0.15f : 0.85f)),
             getY() + pin->getY() + pin->getHeight() / 2 };
}

void ModuleComponent::resized()
{
    // Spreads n pins evenly below the title and centres each on its share by taking off 6, half
    // the pin height. With a height of 94 and three pins the tops are 40, 56 and 72.
    auto layout = [this] (const std::vector<PinComponent*>& inPins, int inX) {
        const int n = static_cast<int> (inPins.size());
        for (int i = 0; i < n; ++i)
            inPins[static_cast<size_t> (i)]->setBounds (inX, kBoxTitle + int ((getHeight() - kBoxTitle) * (i + 1) / float (n + 1) - 6),
                                                        kPinWidth, kPinHeight);
    };
    layout (inputs, 0);
    layout (outputs, getWidth() - kPinWidth);
}

void ModuleComponent::paint (juce::Graphics& g)
{
    // The face is inset by 12 pixels at the sides, the width of a pin's plug square, so the plugs
    // stick out while the labels lie on the face.
    const juce::Rectangle<float> box (12.0f, 4.0f, float (getWidth() - 24), float (getHeight() - 8));
    g.setColour (PaletteColour (Palette::lightGreyColourId));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (PaletteColour (Palette::darkInkColourId));
    g.setFont (BoxFont());
    g.drawFittedText (getName(), 16, 6, getWidth() - 32, kBoxTitle, juce::Justification::centred, 2, 0.7f);
    g.setColour (PaletteColour (Palette::mediumGreyColourId));
    g.drawRoundedRectangle (box, 5.0f, 1.0f);
}

void ModuleComponent::mouseDown (const juce::MouseEvent& e)
{
    // Recorded for every press, before the menu check, because mouseDrag adds the mouse's offset
    // to this corner and mouseUp tests the flag.
    dragStart = getPosition();
    dragged = false;
    toFront (true);
    if (! e.mods.isPopupMenu())
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Delete this module");
    menu.addItem (2, "Disconnect all pins");
    menu.addSeparator();
    menu.addItem (3, "Show module UI");
    // The menu answers later, when this box may have been deleted. The callback therefore holds
    // only the block number and a safe pointer to the canvas, and looks the box up again.
    // Dismissing the menu gives 0 and does nothing.
    const int block = info.block;
    juce::Component::SafePointer<GraphEditorPanel> canvas (&panel);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ e.getScreenX(), e.getScreenY(), 1, 1 }),
                        [canvas, block] (int inResult) {
                            if (canvas == nullptr)
                                return;
                            if (inResult == 1)
                                canvas->RemoveModule (block);
                            else if (inResult == 2)
                                canvas->DisconnectModule (block);
                            else if (inResult == 3)
                                if (auto* box = canvas->FindModuleComponent (block))
                                    box->ShowModuleWindow();
                        });
}

void ModuleComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    // The drag is measured in the canvas, so the box follows the mouse
    // whatever the viewport's scroll.
    const juce::Point<int> moved = dragStart + e.getEventRelativeTo (&panel).getOffsetFromDragStart();
    dragged = true;
    // Adding the width and height turns the corner into the right and bottom edges that Update
    // expects: a left edge of 384 plus 116 on a canvas 1000 wide gives 0.5.
    panel.graph.SetNodePosition (info.block, (moved.x + getWidth()) / double (panel.getWidth()),
                                 (moved.y + getHeight()) / double (panel.getHeight()));
    panel.UpdateComponents();
}

void ModuleComponent::ShowModuleWindow()
{
    if (auto* window = ModuleWindow::FindOrCreate (panel.graph, info))
        window->toFront (true);
}

void ModuleComponent::mouseUp (const juce::MouseEvent& e)
{
    // A double click opens the window only if the mouse did not drag the box in between.
    if (! dragged && e.getNumberOfClicks() == 2 && ! e.mods.isPopupMenu())
        ShowModuleWindow();
    // The position is stored once, at the end of the drag, as the right and bottom edges in
    // pixels; the moves in between went to the graph only.
    if (dragged)
        panel.StoreModulePosition (info.block, getRight(), getBottom());
    dragged = false;
}

//==============================================================================
void ConnectorComponent::SetEnds (int inSourceBlock, int inSourcePin, int inDestinationBlock, int inDestinationPin)
{
    sourceBlock = inSourceBlock;
    sourcePin = inSourcePin;
    destinationBlock = inDestinationBlock;
    destinationPin = inDestinationPin;
    // Keeps the line above the boxes, even after a pressed box brings itself to the front. hitTest
    // then has to leave the pins reachable.
    setAlwaysOnTop (true);
    Refresh();
}

// Fetches both end points again from the boxes. An end whose block has no box keeps its last
// point. The source pin is an engine number and is translated to its display index, the
// destination pin is used directly.
void ConnectorComponent::Refresh()
{
    if (auto* box = panel.FindModuleComponent (sourceBlock))
        start = box->GetPinPosition (GetGraphOutputDisplayPin (sourceBlock, sourcePin), false).toFloat();
    if (auto* box = panel.FindModuleComponent (destinationBlock))
        end = box->GetPinPosition (destinationPin, true).toFloat();
    UpdateBounds();
}

void ConnectorComponent::UpdateBounds()
{
    const juce::Rectangle<float> area (start, end);
    // The bounds come first, because MakePath works relative to the component's position. The
    // rectangle accepts the two points in any order, and the margin makes room for the stroke.
    setBounds (area.toNearestInt().expanded (4));
    path = MakePath();
    repaint();
}

juce::Path ConnectorComponent::MakePath() const
{
    const juce::Point<float> origin = getPosition().toFloat();
    const juce::Point<float> a = start - origin, b = end - origin;
    juce::Path curve;
    curve.startNewSubPath (a);
    // The control points sit at about a third and two thirds of the way across, at the height of
    // the nearer end, so the curve leaves and arrives horizontally. From (4, 4) to (104, 54) they
    // are (37, 4) and (70, 54).
    curve.cubicTo (a.x + 0.33f * (b.x - a.x), a.y, a.x + 0.66f * (b.x - a.x), b.y, b.x, b.y);
    juce::Path drawn;
    juce::PathStrokeType (2.5f).createStrokedPath (drawn, curve);
    juce::Path arrow;
    arrow.addTriangle (-4.0f, 5.0f, -4.0f, -5.0f, 4.0f, 0.0f);
    // The triangle points right before it is turned. A straight run to the right has atan2 (dx, 0)
    // = pi/2 and so no rotation; a run straight down gives a quarter turn.
    arrow.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi - std::atan2 (b.x - a.x, b.y - a.y))
                              .translated ((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f));
    drawn.addPath (arrow);
    // The arrow overlaps the stroked line; with the even-odd rule the overlap could show as a
    // hole.
    drawn.setUsingNonZeroWinding (true);
    return drawn;
}

bool ConnectorComponent::hitTest (int x, int y)
{
    const juce::Point<float> p { static_cast<float> (x), static_cast<float> (y) };
    const juce::Point<float> origin = getPosition().toFloat();
    // The last 7 pixels at each end are not part of the connector, so a press there reaches the
    // pin underneath.
    if (p.getDistanceFrom (start - origin) <= 7.0f || p.getDistanceFrom (end - origin) <= 7.0f)
        return false;
    juce::Path wide;
    juce::Path curve;
    const juce::Point<float> a = start - origin, b = end - origin;
    curve.startNewSubPath (a);
    curve.cubicTo (a.x + 0.33f * (b.x - a.x), a.y, a.x + 0.66f * (b.x - a.x), b.y, b.x, b.y);
    // The clickable band is 8 pixels wide, broader than the 2.5 pixel line, to make it easier to
    // hit. The 10.0f below is the flattening tolerance of the curve, not a distance.
    juce::PathStrokeType (8.0f).createStrokedPath (wide, curve);
    return wide.contains (p, 10.0f);
}

void ConnectorComponent::paint (juce::Graphics& g)
{
    if (isMouseOver())
    {
        g.setColour (PaletteColour (Palette::darkInkColourId));
        // Drawn before the fill, which covers the inner half of this outline and leaves a thin rim
        // showing.
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }
    g.setColour (kind.valid ? kind.colour : PaletteColour (Palette::darkInkColourId));
    g.fillPath (path);
}

void ConnectorComponent::mouseDown (const juce::MouseEvent&) { dragging = false; }

void ConnectorComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* window = ConnectionWindow::FindOrCreate (*this, panel.graph))
        window->toFront (true);
}

void ConnectorComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
    {
        panel.MoveConnectorDrag (e);
        return;
    }
    // Small jitter during a click does not lift the connection, so a double click can still open
    // its window.
    if (! e.mouseWasDraggedSinceMouseDown())
        return;
    dragging = true;
    const juce::Point<float> at = e.getEventRelativeTo (&panel).position;
    // The ends are kept in canvas coordinates, so the pointer is converted before comparing. The
    // last argument is true when the pointer is nearer the start; a tie counts as the end.
    panel.LiftConnection (*this, e, at.getDistanceFrom (start) < at.getDistanceFrom (end));
}

void ConnectorComponent::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        // Cleared before the call, since no member may be touched once the connector has been
        // deleted.
        dragging = false;
        panel.FinishConnectorDrag (e); // deletes this connector
    }
}

} // namespace CORVANE_ZELKO_NUVO
