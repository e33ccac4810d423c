/*
 * Adds sections to the library's property panel and lays a click-through child over each new one
 * to paint its separator line. AddSection finds the component the library just made by comparing
 * the holder's children before and after the call, then gives it to a SectionLine. That line
 * listens to its section to copy its size and stay in front. The panel owns the lines although
 * they are children of the sections, so either side has to cope with the other going first.
 */
#include "gui/toolkit/vek_property_panel.h"

#include "gui/toolkit/vek_look_and_feels.h"

#include <algorithm>
#include <set>

namespace CORVANE_ZELKO_NUVO {

class VekPropertyPanel::SectionLine : public juce::Component,
                                      private juce::ComponentListener
{
public:
    SectionLine (juce::Component& inSection, bool inLineHidden)
        : mSection (&inSection), mLineHidden (inLineHidden)
    {
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);
        inSection.addAndMakeVisible (this);
        setBounds (inSection.getLocalBounds());
        inSection.addComponentListener (this);
    }
    ~SectionLine() override
    {
        if (mSection != nullptr)
            mSection->removeComponentListener (this);
    }

    juce::Component* GetSection() const { return mSection.getComponent(); }

    void paint (juce::Graphics& g) override { VekLookAndFeel::DrawPropertySectionLine (g, getWidth(), getHeight(), mLineHidden); }

private:
    void componentMovedOrResized (juce::Component& inSection, bool, bool wasResized) override
    {
        // Bounds are relative to the section, so a section that merely moves carries the line
        // along.
        if (wasResized)
            setBounds (inSection.getLocalBounds());
    }
    // A row the section adds later must not cover the line.
    void componentChildrenChanged (juce::Component&) override { toFront (false); }
    // Unregisters while the section still exists; afterwards mSection reads null and the
    // destructor leaves it alone.
    void componentBeingDeleted (juce::Component& inSection) override { inSection.removeComponentListener (this); }

    juce::Component::SafePointer<juce::Component> mSection;
    bool mLineHidden;
};

VekPropertyPanel::VekPropertyPanel() = default;

VekPropertyPanel::VekPropertyPanel (const juce::String& inName) : juce::PropertyPanel (inName) {}

VekPropertyPanel::~VekPropertyPanel()
{
    // The lines go before the library deletes the sections they sit in.
    mLines.clear();
}

void VekPropertyPanel::AddSection (const juce::String& inTitle, const juce::Array<juce::PropertyComponent*>& inComponents,
                                   bool inShouldBeOpen, bool inLineHidden, int inIndexToInsertAt, int inExtraPadding)
{
    auto* holder = getViewport().getViewedComponent();
    // The library's addSection does not hand back the component it creates, so the new section is
    // recognised as the child missing from this snapshot.
    std::set<juce::Component*> before;
    if (holder != nullptr)
        for (auto* child : holder->getChildren())
            before.insert (child);
    addSection (inTitle, inComponents, inShouldBeOpen, inIndexToInsertAt, inExtraPadding);
    if (holder == nullptr || inComponents.isEmpty())
        return; // the library adds no section without components
    for (auto* child : holder->getChildren())
        if (before.count (child) == 0)
        {
            mLines.add (new SectionLine (*child, inLineHidden));
            return;
        }
}

juce::Component* VekPropertyPanel::GetSectionComponent (int inSectionIndex)
{
    auto* holder = getViewport().getViewedComponent();
    if (holder == nullptr)
        return nullptr;
    // Panel order is top to bottom; the holder's child order is its z-order.
    juce::Array<juce::Component*> titled;
    for (auto* child : holder->getChildren())
        if (child->getName().isNotEmpty())
            titled.add (child);
    // Sorting by y relies on the panel having laid its sections out. Untitled sections take no
    // index: with A, an untitled one and B from top to bottom, index 1 gives B.
    std::sort (titled.begin(), titled.end(), [] (juce::Component* a, juce::Component* b) { return a->getY() < b->getY(); });
    return juce::isPositiveAndBelow (inSectionIndex, titled.size()) ? titled[inSectionIndex] : nullptr;
}

} // namespace CORVANE_ZELKO_NUVO
