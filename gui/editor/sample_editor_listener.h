#pragma once
// What the sample-instrument editor asks of the command layer: items of an
// instrument's sample tree (groups, zones, samples) added, removed, moved and
// their values set.
//
// Thread contract: message thread.

#include <array>

namespace CORVANE_ZELKO_NUVO {

class ValueVariant;

// An item's address in the tree, as the editor keeps it (ten ints; ints 0,
// 1 and 3 are the editor's own).
struct SampleInstrumentItem
{
    std::array<int, 10> words {};

    int GetInstrument() const { return words[2]; }    // 0-15
    int GetGroupNumber() const { return words[4]; }   // 0-7
    int GetGroupBlock() const { return words[5]; }
    int GetZonePosition() const { return words[6]; }  // in its group's zone list
    int GetZoneBlock() const { return words[7]; }
    int GetSampleSlot() const { return words[8]; }    // in its zone's sample list
    int GetSampleBlock() const { return words[9]; }
};

class SampleEditorListener
{
public:
    virtual ~SampleEditorListener() = default;
    // A child under the parent item (its type names the parent: 1 the
    // instrument gets a group, 2 a group a zone, 3 a zone a sample) at
    // inPosition of the parent's list; the new block id, or -1.
    virtual int AddSampleInstrumentItem (int inParentType, const SampleInstrumentItem& inParent, int inPosition) = 0;
    virtual void RemoveSampleInstrumentItem (int inItemType, const SampleInstrumentItem& inItem) = 0;
    virtual void MoveSampleInstrumentItem (int inParentLevel, const SampleInstrumentItem& inSourceParent,
                                           const std::array<int, 2>& inSourceChildren,
                                           const SampleInstrumentItem& inDestinationParent, int inDestinationChild) = 0;
    // Property inProperty of the item; ioValue may come back changed (a
    // replaced file: its path).
    virtual void SetSampleInstrumentValue (int inItemType, const SampleInstrumentItem& inItem, int inProperty,
                                           ValueVariant& ioValue) = 0;
};

} // namespace CORVANE_ZELKO_NUVO
