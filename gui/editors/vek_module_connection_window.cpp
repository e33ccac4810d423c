// The floating window that sets one modulation connection's amount and
// polarity through the command layer.

#include "gui/editors/vek_module_graph_editor.h"
#include "gui/toolkit/constant_tables.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/palette.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Lets the user set one modulation connection's amount and polarity in a small floating window.
// FindOrCreate returns the window already open for a connector, refuses kinds without an amount,
// or makes a new window around a ConnectionPanel. The panel loads both values from the graph's
// command layer and sends changes straight back through it. Windows enter a shared list on
// construction and leave it on destruction, and the close functions work from that list.
constexpr float kRawUnit = 16256.0f;
// The module windows' panel colour.
constexpr juce::uint32 kPanelColour = Palette::Argb (Palette::navyKeyColourId);
std::vector<ConnectionWindow*>& OpenConnectionWindows()
{
    // Built on the first call and shared by reference. The pointers do not own their windows; a
    // window's destructor takes its own entry out.
    static std::vector<ConnectionWindow*> windows;
    return windows;
}
// Only modulation connections have an amount worth setting.
bool IsEditableKind (const PinKindInfo& inKind)
{
    // Input and output kinds are numbered separately, so the two tests differ: 4 passes as an
    // input (Medium Modulation) but is refused as an output, where 4 is Trig.
    if (inKind.input)
        return ! (inKind.kind == 1 || inKind.kind == 2 || inKind.kind == 6 || inKind.kind == 7);
    return ! (inKind.kind == 1 || inKind.kind == 4 || inKind.kind == 5 || inKind.kind == 6);
}
} // namespace

ConnectionPanel::ConnectionPanel (ConnectorComponent& inConnector, PresetGraph& inGraph)
    : connector (inConnector), graph (inGraph), programNumber (inGraph.programNumber), key (inConnector.key),
      title (inConnector.getTooltip())
{
    setSize (200, 150);
    amount.setName ("Amount");
    amount.setSliderStyle (juce::Slider::LinearHorizontal);
    amount.setRange (-1.0, 1.0, 0.001);
    amount.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 50, 20);
    amount.setBounds (5, 40, 50, 60);
    // Both starting values are set without notification and before the listeners are added, so
    // opening a window writes nothing back to the connection.
    amount.setValue (graph.commands.GetConnectionAmount (programNumber, key), juce::dontSendNotification);
    polarity.setName ("Polarity");
    polarity.addItem ("Unipolar", 1);
    polarity.addItem ("Bipolar", 2);
    polarity.setBounds (80, 40, 100, 20);
    // JUCE keeps id 0 for no selection, so polarity 0 is shown as id 1 and polarity 1 as id 2;
    // comboBoxChanged takes the 1 off again.
    polarity.setSelectedId (graph.commands.GetConnectionPolarity (programNumber, key) + 1, juce::dontSendNotification);
    // The editor's palette: pale blue on the dark panel, as the module windows.
    for (auto* label : { &amountLabel, &polarityLabel })
        label->setColour (juce::Label::textColourId, kPaleBlueColour);
    amount.setColour (juce::Slider::textBoxTextColourId, kPaleBlueColour);
    amount.setColour (juce::Slider::textBoxOutlineColourId, kSkyBlueColour.withAlpha (0.4f));
    amount.setColour (juce::Slider::trackColourId, kSkyBlueColour);
    amount.setColour (juce::Slider::backgroundColourId, PaletteColour (Palette::navyPanelColourId));
    amount.setColour (juce::Slider::thumbColourId, kOrangeColour);
    polarity.setColour (juce::ComboBox::backgroundColourId, PaletteColour (Palette::navyPanelColourId));
    polarity.setColour (juce::ComboBox::textColourId, kPaleBlueColour);
    polarity.setColour (juce::ComboBox::outlineColourId, kSkyBlueColour.withAlpha (0.4f));
    polarity.setColour (juce::ComboBox::arrowColourId, kSkyBlueColour);
    amountLabel.attachToComponent (&amount, false);
    polarityLabel.attachToComponent (&polarity, false);
    for (juce::Component* child : { static_cast<juce::Component*> (&amount), static_cast<juce::Component*> (&polarity),
                                    static_cast<juce::Component*> (&amountLabel), static_cast<juce::Component*> (&polarityLabel) })
        addAndMakeVisible (child);
    amount.addListener (this);
    polarity.addListener (this);
}

void ConnectionPanel::sliderValueChanged (juce::Slider*)
{
    // The cast drops the fraction towards zero: 0.5 is sent as 8128, and 0.001 gives 16.256, sent
    // as 16.
    graph.commands.SetConnectionAmount (programNumber, key, static_cast<int> (amount.getValue() * kRawUnit));
}

void ConnectionPanel::comboBoxChanged (juce::ComboBox*)
{
    graph.commands.SetConnectionPolarity (programNumber, key, polarity.getSelectedId() - 1);
}

void ConnectionPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kPanelColour));
    g.setColour (kPaleBlueColour);
    g.setFont (10.0f);
    g.drawFittedText (title, 4, 2, getWidth() - 8, 14, juce::Justification::centred, 2, 0.7f);
}

ConnectionWindow::ConnectionWindow (ConnectorComponent& inConnector, PresetGraph& inGraph)
    : juce::DocumentWindow ({}, juce::Colour (kPanelColour), juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      connector (inConnector)
{
    if (auto* look = VekLookAndFeel::GetInstance())
        setLookAndFeel (look);
    panel = new ConnectionPanel (inConnector, inGraph);
    // The window now owns the panel and deletes it with itself. Passing true makes the window
    // follow the panel's 200 by 150 size.
    setContentOwned (panel, true);
    setTopLeftPosition (inConnector.getPosition());
    OpenConnectionWindows().push_back (this);
    setVisible (true);
}

ConnectionWindow::~ConnectionWindow()
{
    setLookAndFeel (nullptr);
    auto& windows = OpenConnectionWindows();
    windows.erase (std::remove (windows.begin(), windows.end(), this), windows.end());
}

// Needs a window made with new, as FindOrCreate does. Nothing may touch the window after this
// call.
void ConnectionWindow::closeButtonPressed() { delete this; }

ConnectionWindow* ConnectionWindow::FindOrCreate (ConnectorComponent& inConnector, PresetGraph& inGraph)
{
    for (auto* window : OpenConnectionWindows())
        if (&window->connector == &inConnector)
            return window;
    if (! IsEditableKind (inConnector.kind))
    {
        ShowAlertOk (static_cast<int> (juce::MessageBoxIconType::InfoIcon), "Not editable",
                     "Connections of this type are not editable");
        return nullptr;
    }
    return new ConnectionWindow (inConnector, inGraph);
}

void ConnectionWindow::CloseAll()
{
    auto& windows = OpenConnectionWindows();
    // The destructor erases the window from this same list, which is what shortens it and ends the
    // loop.
    while (! windows.empty())
        delete windows.back();
}

void ConnectionWindow::CloseForKey (uint32_t inKey)
{
    // Runs over a copy, because each delete erases from the shared list and would invalidate
    // iterators into it.
    auto windows = OpenConnectionWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->GetPanel().key == inKey)
            delete *it;
}

int ConnectionWindow::GetOpenCount() { return static_cast<int> (OpenConnectionWindows().size()); }

} // namespace CORVANE_ZELKO_NUVO
