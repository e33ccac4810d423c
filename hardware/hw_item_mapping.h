#pragma once
// What a note, controller change or aftertouch from the controller means:
// a ParameterId and a value for the owning instance. ZelkoHWItemMapping is
// the larger controller's layout, TovikItemMapping the smaller one's.
//
// Thread contract: the ports' input thread (link events), under the mapper's
// lock. A mapping only reads the owner's parameters and posts controller
// commands to it; edits of held steps travel as commands too, so the pattern
// store is written on the owner's audio thread only.

#include <array>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class AudioProcessorInterface;

class VekHWItemMapping
{
public:
    explicit VekHWItemMapping (AudioProcessorInterface* inOwner) : owner (inOwner) {}
    virtual ~VekHWItemMapping() = default;

    // -1: nothing to post.
    virtual int MapControllerChange (int inController, int inValue, float& outValue, bool& outRelative) = 0;
    // May rewrite data 1 and data 2.
    virtual int MapNote (int inStatus, int& ioData1, int& ioData2) = 0;
    // A pad 0-15, a ParameterId of 16 or more, or -1.
    virtual int MapAftertouch (int inNote, int& ioValue) = 0;

    void SetClockForTests (std::int64_t (*inNow)()) { now = inNow; }

protected:
    float Param (int inId) const;
    int CurrentInstrument() const;
    bool Pressed (int inStatus, int inVelocity) const { return (inStatus & 0xF0) == 0x90 && inVelocity > 0; }
    void Post (int inKind, int inId, float inValue, int inFlags) const;
    void PostInt (int inKind, int inId, int inValue, int inFlags) const;
    void Toggle (int inId, int inFlags) const;

    int StepParameter (int inId, int inValue, float inScale, bool inRelative, float& outValue, bool& outRelative) const;
    int CurveStep (int inId, int inValue, float& outValue) const;
    int MapTempoKnob (int inValue, float& outValue, bool& outRelative) const;
    int MapJog (int inValue, float& outValue) const;
    int MapZoom (int inValue, float& outValue) const;
    int MapPosition (int inValue, float& outValue) const;
    int MapAssignedKnob (int inInstrument, int inKnob, int inValue, float& outValue, bool& outRelative);
    // True when held steps took the value (a command went to the owner).
    bool EditHeldSteps (int inValue, int inTarget, int inInstrument) const;
    int MapChordButton (bool inPressed, int inWhich, int& ioData2);
    int MapPad (int inPad, int& ioData1, int& ioData2) const;
    int MapDoublePress (int inStatus, int inVelocity, int& ioData2);
    int MapPadAftertouch (int inPad, int& ioValue) const;
    // The touch surface: press and release, and a move on either axis.
    int MapTouch (bool inPressed);
    int MapTouchAxis (bool inFirstAxis, int inValue, float& outValue);
    int ControllerKind() const;
    std::int64_t Now() const;

    AudioProcessorInterface* const owner;
    std::int64_t (*now)() = nullptr;
    std::int64_t lastDoublePress = -1000000;
    std::array<bool, 2> chordHeld {};
    bool touched = false;
    float touchLevel = 0.0f, touchSide = 0.0f;
    std::array<float, 2> axis { -1.0f, -1.0f };
    std::array<bool, 2> chordReleaseSwallowed {};
    std::array<std::array<std::int64_t, 3>, 16> knobChangeTime {};
};

class ZelkoHWItemMapping final : public VekHWItemMapping
{
public:
    using VekHWItemMapping::VekHWItemMapping;
    int MapControllerChange (int inController, int inValue, float& outValue, bool& outRelative) override;
    int MapNote (int inStatus, int& ioData1, int& ioData2) override;
    int MapAftertouch (int inNote, int& ioValue) override;

private:
    int MapButton (int inStatus, int& ioData2);
};

class TovikItemMapping final : public VekHWItemMapping
{
public:
    using VekHWItemMapping::VekHWItemMapping;
    int MapControllerChange (int inController, int inValue, float& outValue, bool& outRelative) override;
    int MapNote (int inStatus, int& ioData1, int& ioData2) override;
    int MapAftertouch (int inNote, int& ioValue) override;
};

} // namespace CORVANE_ZELKO_NUVO
