/*
 * Copies the role table into a look-and-feel and looks single roles up again.
 */
#include "gui/toolkit/palette.h"
#include "gui/toolkit/vek_look_and_feels.h"

namespace CORVANE_ZELKO_NUVO {

void Palette::InstallPalette (juce::LookAndFeel& inLook)
{
    for (int i = 0; i < kRoleCount; ++i)
        inLook.setColour (kFirstColourId + i, juce::Colour (kRoleArgb[i]));
}

juce::Colour PaletteColour (Palette::ColourIds inRole)
{
    // Checked first because findColour gives black for a colour that was never set.
    if (const auto* look = VekLookAndFeel::GetInstance(); look != nullptr && look->isColourSpecified (inRole))
        return look->findColour (inRole);
    return Palette::Default (inRole);
}

} // namespace CORVANE_ZELKO_NUVO
