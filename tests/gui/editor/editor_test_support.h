#pragma once
// Shared pieces of the headless editor tests: the GUI library once per
// process, a message-loop pump, and doubles of the processor's services and
// the bubbles that record what they were asked.

#include "gui/editor/corvane_editor_core.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace juce {
// The platform message pump (modal loops are compiled out).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CORVANE_ZELKO_NUVO::test {

class GuiLibraryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { mInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { mInitialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mInitialiser;
};

// Delivers every message waiting in the queue (and those they post).
inline void PumpMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
        ;
}

class FakeProcessorServices : public EditorProcessorServices
{
public:
    std::map<int, float> values;
    std::map<int, juce::String> names, texts;
    std::vector<std::pair<int, int>> gestures; // (id, 0 begin / 1 end)

    float GetParameter (int inId) override { return values.count (inId) != 0 ? values[inId] : 0.0f; }
    juce::String GetParameterName (int inId) override { return names.count (inId) != 0 ? names[inId] : juce::String ("Name ") + juce::String (inId); }
    juce::String GetParameterTextForValue (int, float inValue) override { return juce::String (inValue, 2); }
    juce::String GetParameterText (int inId) override { return texts.count (inId) != 0 ? texts[inId] : juce::String ("text"); }
    bool IsParameterEnabled (int) override { return true; }
    bool IsMidiLearnAllowed (int inId) override { return inId != 3124; }
    void BeginParameterGesture (int inId) override { gestures.emplace_back (inId, 0); }
    void EndParameterGesture (int inId) override { gestures.emplace_back (inId, 1); }
    // What the host was told, per id: (count, last value); only when told is set.
    bool tellsHostNotices = false;
    std::map<int, std::pair<juce::uint32, float>> hostNotices;
    void TellHost (int inId, float inValue)
    {
        auto& notice = hostNotices[inId];
        ++notice.first;
        notice.second = inValue;
    }
    bool GetHostNotice (int inId, juce::uint32& outCount, float& outValue) override
    {
        outCount = hostNotices[inId].first;
        outValue = hostNotices[inId].second;
        return tellsHostNotices;
    }
    CorvaneMidiManagerInterface* GetMidiManager() override { return nullptr; }
};

class FakeBubbles : public EditorBubblePresenter
{
public:
    bool visible[4] {};
    int bound[4] { -1, -1, -1, -1 };
    juce::Component* placedAt[4] {};
    juce::String text;
    std::vector<std::pair<int, float>> shownValues;

    bool IsVisible (EditorBubble inBubble) const override { return visible[inBubble]; }
    void SetVisible (EditorBubble inBubble, bool inVisible) override { visible[inBubble] = inVisible; }
    void PlaceNextTo (EditorBubble inBubble, juce::Component* inTarget) override { placedAt[inBubble] = inTarget; }
    void Bind (EditorBubble inBubble, int inId) override { bound[inBubble] = inId; }
    void SetStringText (const juce::String& inText) override { text = inText; }
    void ShowValue (int inId, float inValue) override { shownValues.emplace_back (inId, inValue); }
};

// The editor base with the product's seven operations stubbed.
class PlainEditorCore : public CorvaneEditorCore
{
public:
    using CorvaneEditorCore::CorvaneEditorCore;
    juce::UndoManager* GetUndoManager() override { return nullptr; }
    int GetSkinIndex() override { return 3; }
    int GetControllerLayout() override { return 0; }
    int GetControllerSkinIndex() override { return 3; }
    SampleEditorListener* GetSampleEditorListener() override { return nullptr; }
    CorvanePresetChunkInterface* GetPresetChunkInterface() override { return nullptr; }
    CorvanePreset* GetCurrentPreset() override { return nullptr; }
};

} // namespace CORVANE_ZELKO_NUVO::test
