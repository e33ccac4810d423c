#pragma once
// The pages the editor's body hosts are built by the view folders above
// the shell (gui/views, gui/browser); the shell only knows them through
// these factories, which the plug-in's editor fills before it builds the
// body. A page without a factory stays an empty panel of its final size.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;
struct VekPanelContext;

// What a hosted page hears from its panel.
class VekPageView : public juce::Component
{
public:
    using juce::Component::Component;
    // The project (preset) the editor shows now; may be null.
    virtual void SetPreset (CorvanePreset*) {}
    // The studio page's display mode (0 overview, 1 and 2 pads 1-8 or 9-16,
    // 3 and 4 all 16 pads; 2 and 4 with one pad's editor) and the pad.
    virtual void SetStudioMode (int /*inMode*/, int /*inPad*/) {}
};

enum class VekPageKind : int { kStudio, kMixer, kLibrary, kSequencer, kSong, kPreferences, kCount };

struct VekViewFactories
{
    using PageFactory = std::function<std::unique_ptr<VekPageView> (const VekPanelContext&)>;
    std::array<PageFactory, static_cast<size_t> (VekPageKind::kCount)> pages;

    PageFactory& operator[] (VekPageKind inKind) { return pages[static_cast<size_t> (inKind)]; }
    const PageFactory& operator[] (VekPageKind inKind) const { return pages[static_cast<size_t> (inKind)]; }
};

} // namespace CORVANE_ZELKO_NUVO
