/*
 * Sets up a tab with three filter lists, lays it out and shows the details of one project beside
 * the preset list. The constructor adds the lists, then builds the walk order from them and counts
 * its entries. ShowPresetInfo fills the labels and the image source, then calls resized, which
 * decides which labels are visible and scales the image that paint draws. The constructor,
 * ShowPresetInfo and resized rely on the same row order in the label arrays.
 */
#include "gui/browser/vek_project_browser.h"

#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

namespace {
// Keys 0 and 1 are the lists the base's "Factory (all)" and "User (all)" switches act on, so those
// two values cannot change here alone. Style has no such switch.
enum ProjectKey { kKey_GENRE = 0, kKey_BANK = 1, kKey_STYLE = 6 };
constexpr int kRowHeight = 22;
} // namespace

VekProjectBrowserComponent::VekProjectBrowserComponent (CorvanePresetFilterManager* inFilterManager,
                                                        UIEventManagerInterface* inCommands, VekBrowserListener* inListener,
                                                        std::function<juce::Image (CorvanePreset*)> inAuthorImage)
    : VekPresetBrowserComponent (inFilterManager, inCommands, inListener, 0), authorImage (std::move (inAuthorImage))
{
    AddFilterList (kKey_GENRE, std::make_unique<VekNonRoundedFilterBrowserList> (inFilterManager, "ZelkoByGenreVersion", 0));
    AddFilterList (kKey_BANK, std::make_unique<VekNonRoundedFilterBrowserList> (inFilterManager, "Bank", 1));
    AddFilterList (kKey_STYLE, std::make_unique<VekFilterBrowserList> (inFilterManager, "Style", 2));
    // Needs the lists above, whose pointers it stores. Called from a constructor, it runs this
    // class's version even if a subclass overrides it.
    BuildNavigationOrder();
    // Agrees with the starting focusIndex of 0, the first entry of the walk.
    focusedItem = factoryAll;
    const char* captionTexts[] = { "Author:", "Genre:", "BPM:", "Bank:" };
    for (size_t i = 0; i < captions.size(); ++i)
    {
        captions[i] = std::make_unique<juce::Label> (juce::String(), captionTexts[i]);
        captions[i]->setColour (juce::Label::textColourId, BrowserColours::kToggleTextOff.withAlpha (static_cast<juce::uint8> (178)));
        values[i] = std::make_unique<juce::Label>();
        values[i]->setColour (juce::Label::textColourId, BrowserColours::kRowText);
        values[i]->setMinimumHorizontalScale (0.6f); // squeezed before it is cut
        for (auto* label : { captions[i].get(), values[i].get() })
        {
            label->setFont (juce::Font (15.0f));
            addAndMakeVisible (*label);
        }
    }
    // The 3 counts the switches: 4 styles, 2 banks and 5 genres give 14. The sum has to agree with
    // the entries in navigation, or the jog would wrap in the wrong place.
    itemCount = GetItem (kKey_STYLE)->GetNumItems() + GetItem (kKey_BANK)->GetNumItems() + GetItem (kKey_GENRE)->GetNumItems() + 3;
}

void VekProjectBrowserComponent::BuildNavigationOrder()
{
    navigation.clear();
    // Each "All" switch stands just before the list it acts on, in the order resized stacks them.
    // Clear is last, so one step back from the first entry reaches it.
    for (int key : { static_cast<int> (kKey_FACTORY_ALL), static_cast<int> (kKey_GENRE), static_cast<int> (kKey_USER_ALL),
                     static_cast<int> (kKey_BANK), static_cast<int> (kKey_STYLE), static_cast<int> (kKey_CLEAR_ALL) })
        navigation.emplace_back (key, GetItem (key));
}

void VekProjectBrowserComponent::ShowPresetInfo (CorvanePreset* inPreset)
{
    // A null preset leaves the details shown before in place.
    if (inPreset == nullptr)
        return;
    juce::String author = inPreset->GetAttribute ("PresetAuthor");
    if (author.isEmpty())
        author = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFileName();
    values[0]->setText (author, juce::dontSendNotification);
    values[1]->setText (inPreset->GetAttribute ("Style"), juce::dontSendNotification);
    juce::String tempo = inPreset->GetAttribute ("ProjectBPM");
    if (tempo.isNotEmpty())
    {
        const float bpm = tempo.getFloatValue();
        // Text that does not read as a number gives 0 and is shown as it stands. "120" becomes
        // "120.0" and a line break, which trimEnd removes.
        if (bpm != 0.0f)
            tempo = juce::String::formatted ("%.01f\n", static_cast<double> (bpm));
        values[2]->setText (tempo.trimEnd(), juce::dontSendNotification);
        tempoKnown = true;
    }
    else
    {
        tempoKnown = false;
    }
    const bool factory = inPreset->GetAttribute ("Fact_User") == "Factory";
    values[3]->setText (inPreset->GetAttribute (factory ? "ZelkoByGenreVersion" : "Bank"), juce::dontSendNotification);
    infoShown = true;
    // Calling an empty std::function would throw, hence the test.
    authorSource = authorImage ? authorImage (inPreset) : juce::Image();
    // Called directly because the size has not changed, yet label visibility and the scaled image
    // are worked out there.
    resized();
    repaint();
}

void VekProjectBrowserComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int f = (w - 40) / 4;
    // When the lists fill the budget exactly, the Clear button ends 15 pixels above the bottom
    // edge, as its top is at budget + 54.
    const int budget = h - clearAll->getHeight() - 69;
    int c = GetItem (kKey_BANK)->GetNumItems() * kRowHeight;
    int d = GetItem (kKey_STYLE)->GetNumItems() * kRowHeight;
    // The genre values are walked by the jog but given no room of their own.
    int e = 0;
    if (c + d > budget)
    {
        // Only the two visible lists share the overflow: a negative genre
        // height would pull the rows below it up over the switches.
        const int over = c + d - budget;
        // Each list gives up half, the second taking the odd pixel: 220 and 330 against a budget
        // of 400 are 150 over and become 145 and 255. A list keeps at least one row, even if the
        // sum then exceeds the budget.
        c = std::max (kRowHeight, c - over / 2);
        d = std::max (kRowHeight, d - (over - over / 2));
    }
    factoryAll->setBounds (10, 0, f, kRowHeight);
    GetItem (kKey_GENRE)->GetComponent()->setBounds (10, kRowHeight, f, e);
    userAll->setBounds (10, e + 27, f, kRowHeight);
    GetItem (kKey_BANK)->GetComponent()->setBounds (10, e + 49, f, c);
    GetItem (kKey_STYLE)->GetComponent()->setBounds (10, e + c + 54, f, d);
    // Only moved, not resized: the budget above was worked out from its present height.
    clearAll->setTopLeftPosition (10, e + c + d + 54);
    presetList->setBounds (f + 20, 0, 2 * f, h - 55);
    // Scaled from the kept source each time, so losses do not build up over repeated layouts.
    if (authorSource.isValid())
        authorShown = authorSource.rescaled (128, 128, juce::Graphics::mediumResamplingQuality);
    const int t = authorShown.isValid() ? authorShown.getHeight() : 0;
    const int x = 3 * (w - 40) / 4 + 40, u = (w - 40) / 8;
    // Tempo is the third label but the lowest row, so hiding it leaves no gap.
    const int rows[] = { 35, 55, 95, 75 }; // author, genre, tempo, bank
    for (size_t i = 0; i < captions.size(); ++i)
    {
        const bool shown = infoShown && (i != 2 || tempoKnown);
        captions[i]->setVisible (shown);
        values[i]->setVisible (shown);
        captions[i]->setBounds (x, t + rows[i], u, 20);
        values[i]->setBounds (x + u, t + rows[i], i == 2 && ! tempoKnown ? 0 : u, 20);
    }
}

void VekProjectBrowserComponent::paint (juce::Graphics& g)
{
    if (! authorShown.isValid())
        return;
    // Repeats the formula for x in resized and has to change with it. The image fill is shifted by
    // the same amount, as it would otherwise start at the component's left edge.
    const float x = static_cast<float> (3 * (getWidth() - 40) / 4 + 40);
    g.setFillType (juce::FillType (authorShown, juce::AffineTransform::translation (x, 0.0f)));
    g.fillRoundedRectangle (x, 0.0f, static_cast<float> (authorShown.getWidth()), static_cast<float> (authorShown.getHeight()), 5.0f);
}

} // namespace CORVANE_ZELKO_NUVO
