#pragma once
// Preset records: identity (id, the key the processor stores, and name) and
// attributes. The library file format, the body and the change
// notifications come with the library store; these records carry only what
// the processor and the host state need today.
//
// Thread contract: a record is used by one thread at a time; records owned
// by a filter manager change only under its preset lock.

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset
{
public:
    CorvanePreset (const juce::String& inId, const juce::String& inName);
    CorvanePreset (const CorvanePreset&) = default;
    CorvanePreset& operator= (const CorvanePreset&) = delete;
    virtual ~CorvanePreset() = default;

    virtual std::unique_ptr<CorvanePreset> Clone() const;

    // The key under which the preset is found again.
    const juce::String& GetId() const { return mId; }
    const juce::String& GetName() const { return mName; }
    void SetName (const juce::String& inName) { mName = inName; }

    // First value of the key; empty when absent.
    juce::String GetAttribute (const juce::String& inKey) const;
    // Replaces every value of the key.
    void SetAttribute (const juce::String& inKey, const juce::String& inValue);
    // Adds one more value (keys may hold several).
    void AddAttribute (const juce::String& inKey, const juce::String& inValue);

    bool IsUserPreset() const { return GetAttribute ("Fact_User") == "User"; }

private:
    juce::String mId;
    juce::String mName;
    std::multimap<juce::String, juce::String> mAttributes;
};

// The product's record: one more attribute map per instrument slot.
class VekPreset : public CorvanePreset
{
public:
    static constexpr int kInstrumentCount = 16;

    using CorvanePreset::CorvanePreset;

    std::unique_ptr<CorvanePreset> Clone() const override;

    // inInstrument 0-15; empty for any other slot or an absent key.
    juce::String GetInstrumentAttribute (int inInstrument, const juce::String& inKey) const;
    // Returns false for a slot outside 0-15.
    bool SetInstrumentAttribute (int inInstrument, const juce::String& inKey, const juce::String& inValue);

private:
    std::array<std::map<juce::String, juce::String>, kInstrumentCount> mInstrumentAttributes;
};

} // namespace CORVANE_ZELKO_NUVO
