/*
 * Moves effect presets between three forms: the FxPreset struct, the packed byte record kept in
 * FxPresetStore, and the XML file of each type. Lookups by name walk the type's range of the
 * multimap and stop at the first exact match, so insertion order decides between equal names.
 * Reading or writing a file leaves the store alone; a caller has to carry presets across with
 * GetPresets and Append. Built-in presets come from a constant table and are returned without
 * being stored, their control kinds looked up in the panel layout of the type. The store is used
 * without a lock, which is why the message-thread rule matters.
 */
#include "gui/editors/vek_effect_presets.h"

#include "gui/editors/vek_effect_panels.h"
#include "gui/toolkit/constant_tables.h"
#include "platform/files/safe_file_stream.h"
#include "store/corvane_find_folder.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {
namespace fx_presets {

namespace {

// A store entry's record: one byte factory flag, then (value, kind, id) per
// param as float, int32, int32.
constexpr size_t kParamBytes = 12;
// The size is tested before parsing, so an oversized file is turned away without being loaded. The
// limit is 4194304 bytes, and a file of exactly that size still passes.
constexpr juce::int64 kMaxPresetFileBytes = 4 * 1024 * 1024;
// Applies to reading a file only: Encode and WritePresetFile take however many params the preset
// holds.
constexpr int kMaxParamsPerPreset = 64;
// Written as the root tag and demanded again on reading, so changing it makes ReadPresetFile
// refuse the files users already have.
const juce::String kRootName ("ZelkoFxPresets");

// Packs a preset into one flat block. No count is stored because the block's size gives it: three
// params take 1 + 12 * 3 = 37 bytes. Decode relies on the same offsets, so the two must change
// together.
FxPresetEntry Encode (const FxPreset& inPreset)
{
    FxPresetEntry entry;
    entry.name = inPreset.name;
    // A preset without params still gets its one flag byte, so Decode can restore the factory
    // flag.
    entry.record.setSize (1 + kParamBytes * inPreset.params.size(), true);
    auto* bytes = static_cast<uint8_t*> (entry.record.getData());
    bytes[0] = inPreset.factory ? 1 : 0;
    for (size_t i = 0; i < inPreset.params.size(); ++i)
    {
        const auto& p = inPreset.params[i];
        // Copied into 32-bit locals first, so the four bytes taken below fit whatever the width of
        // int.
        const int32_t kind = p.kind, id = p.id;
        // The flag byte in front puts the fields at odd offsets (1, 5, 9, then 13, 17, 21), so
        // they are copied bytewise instead of through a cast pointer that would be misaligned.
        std::memcpy (bytes + 1 + kParamBytes * i, &p.value, 4);
        std::memcpy (bytes + 5 + kParamBytes * i, &kind, 4);
        std::memcpy (bytes + 9 + kParamBytes * i, &id, 4);
    }
    return entry;
}

// The reverse of Encode, with the number of params worked out from the record's size.
FxPreset Decode (const FxPresetEntry& inEntry)
{
    FxPreset preset;
    preset.name = inEntry.name;
    const auto* bytes = static_cast<const uint8_t*> (inEntry.record.getData());
    const size_t size = inEntry.record.getSize();
    // An empty record has no flag byte to read. The preset then keeps its name, with factory false
    // and no params.
    if (size == 0)
        return preset;
    preset.factory = bytes[0] != 0;
    // Runs only while a whole param is left, so a cut-off tail is ignored instead of read past the
    // end. A record of 30 bytes yields the params at 1 and 13; the next would need 25 + 12 = 37
    // bytes.
    for (size_t offset = 1; offset + kParamBytes <= size; offset += kParamBytes)
    {
        FxPresetParam p;
        int32_t kind = 0, id = 0;
        std::memcpy (&p.value, bytes + offset, 4);
        std::memcpy (&kind, bytes + offset + 4, 4);
        std::memcpy (&id, bytes + offset + 8, 4);
        p.kind = kind;
        p.id = id;
        preset.params.push_back (p);
    }
    return preset;
}

} // namespace

// Returns decoded copies, so changing them does not change the store. A type without entries gives
// an empty list.
std::vector<FxPreset> GetPresets (int inType)
{
    std::vector<FxPreset> presets;
    auto range = FxPresetStore.equal_range (inType);
    for (auto it = range.first; it != range.second; ++it)
        presets.push_back (Decode (it->second));
    return presets;
}

// Compares names without decoding the records. Case counts, and factory presets in the store make
// a name used just as the user's own do.
bool IsNameUsed (int inType, const juce::String& inName)
{
    auto range = FxPresetStore.equal_range (inType);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.name == inName)
            return true;
    return false;
}

// On no match it returns false and leaves outPreset as the caller passed it.
bool FindPreset (int inType, const juce::String& inName, FxPreset& outPreset)
{
    auto range = FxPresetStore.equal_range (inType);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.name == inName)
        {
            outPreset = Decode (it->second);
            return true;
        }
    return false;
}

// Names are not checked here. A second preset of the same name is stored, but FindPreset and
// Remove only reach the earlier one, so callers that need unique names ask IsNameUsed first.
void Append (int inType, const FxPreset& inPreset)
{
    // A multimap keeps equal keys in insertion order when inserted at the end.
    FxPresetStore.emplace_hint (FxPresetStore.upper_bound (inType), inType, Encode (inPreset));
}

// Does not look at the factory flag, so sparing built-in presets is up to the caller. A later
// preset of the same name stays and is the next one found.
bool Remove (int inType, const juce::String& inName)
{
    auto range = FxPresetStore.equal_range (inType);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.name == inName)
        {
            // Erasing invalidates the iterator, so the function must return here and not go on
            // with the loop.
            FxPresetStore.erase (it);
            return true;
        }
    return false;
}

// Takes out every preset of the type, factory ones included; a type without entries is left as it
// is.
void RemoveType (int inType) { FxPresetStore.erase (inType); }

juce::File GetPresetFile (int inType)
{
    CorvaneFindFolder* folders = CorvaneFindFolder::GetInstanceIfExists();
    if (folders == nullptr)
        return {};
    // An empty base has to be caught before the number is appended. Otherwise the result would be
    // a real path and no longer equal juce::File(), the value that ReadPresetFile and
    // WritePresetFile test for.
    const juce::File base = folders->GetFxPresetFile();
    if (base == juce::File())
        return {};
    // The type goes after the whole file name, extension included: "presets.fx" becomes
    // "presets.fx10" for type 10.
    return base.getSiblingFile (base.getFileName() + juce::String (inType));
}

// Adds to outPresets without clearing it. The failure returns all come before the first push_back,
// so a false result leaves the list unchanged.
bool ReadPresetFile (const juce::File& inFile, std::vector<FxPreset>& outPresets)
{
    if (inFile == juce::File() || ! inFile.existsAsFile() || inFile.getSize() > kMaxPresetFileBytes)
        return false;
    // parseXML gives null for malformed text. The root test then keeps some other well-formed XML
    // file from passing as an empty preset list.
    std::unique_ptr<juce::XmlElement> root = juce::parseXML (inFile);
    if (root == nullptr || ! root->hasTagName (kRootName))
        return false;
    for (auto* element : root->getChildWithTagNameIterator ("preset"))
    {
        FxPreset preset;
        preset.name = element->getStringAttribute ("value", {});
        // Only the value 1 makes a factory preset; a missing attribute or another number gives a
        // user preset.
        preset.factory = element->getIntAttribute ("factory", 0) == 1;
        // A nameless preset could be neither listed nor chosen.
        if (preset.name.isEmpty())
            continue;
        // The scan covers all of outPresets, so names the caller had in the list beforehand also
        // cause a skip. The first holder of a name wins.
        bool seen = false;
        for (const auto& earlier : outPresets)
            seen = seen || earlier.name == preset.name;
        if (seen)
            continue;
        for (auto* param : element->getChildWithTagNameIterator ("param"))
        {
            // Leaves the param loop only: the preset is still added, with its first 64 params.
            if (static_cast<int> (preset.params.size()) >= kMaxParamsPerPreset)
                break;
            FxPresetParam p;
            // A missing attribute becomes -1, matching the defaults of FxPresetParam, and the
            // param is kept. Values are neither clamped nor checked against a panel, so whoever
            // applies them must cope with unknown kinds and ids.
            p.value = static_cast<float> (param->getDoubleAttribute ("value", -1.0));
            p.kind = param->getIntAttribute ("kind", -1);
            p.id = param->getIntAttribute ("id", -1);
            preset.params.push_back (p);
        }
        outPresets.push_back (std::move (preset));
    }
    // True also covers a file with the right root but no usable preset, so an empty list alone
    // does not mean failure.
    return true;
}

// Builds the whole document in memory before the file is touched. An empty list, or one of factory
// presets only, writes a bare root element, which ReadPresetFile accepts as zero presets.
bool WritePresetFile (const juce::File& inFile, const std::vector<FxPreset>& inPresets)
{
    if (inFile == juce::File())
        return false;
    juce::XmlElement root (kRootName);
    for (const auto& preset : inPresets)
    {
        if (preset.factory)
            continue; // built in: never stored in the user's file
        auto* element = root.createNewChildElement ("preset");
        element->setAttribute ("value", preset.name);
        element->setAttribute ("factory", 0);
        for (const auto& p : preset.params)
        {
            auto* param = element->createNewChildElement ("param");
            param->setAttribute ("value", static_cast<double> (p.value));
            param->setAttribute ("kind", p.kind);
            param->setAttribute ("id", p.id);
        }
    }
    juce::XmlElement::TextFormat format;
    // The declared encoding has to match the bytes taken with toUTF8 below, or preset names
    // outside ASCII would come back garbled.
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    const juce::String text = root.toString (format);
    // This points into the storage of text, so text has to stay alive until the write is done. The
    // length is taken with strlen because it must be in bytes; text.length() counts characters and
    // would cut the file short when a name holds multi-byte ones.
    const auto utf8 = text.toUTF8();
    return ReplaceFileAtomically (inFile, utf8.getAddress(), std::strlen (utf8.getAddress()));
}

// --- built-in presets ------------------------------------------------------------

namespace {

// One control's setting, with index matching FxControlEntry::index. The value is on that control's
// own scale: the Distortion mode 2.0f is a switch position, not a fraction.
struct FactoryEntry
{
    int index;
    float value;
};

// A row is only returned if its type also has a panel layout, since GetFactoryPresets gives up
// without one.
struct FactoryPreset
{
    int type;
    const char* name;
    std::vector<FactoryEntry> entries;
};

// clang-format off
const std::vector<FactoryPreset>& FactoryTable()
{
    // Built on the first call and kept from then on. Rows are picked by type, so only the order
    // within one type shows in the result, and the order of entries in a row becomes the order of
    // the params. Stepped controls are written as fractions: 10.0f / 15.0f is step 10 of 0 to 15,
    // about 0.667.
    static const std::vector<FactoryPreset> table = {
        // Reverb 2: 0 predelay, 1 attack diffusion, 2 predelay feedback, 3 brightness, 4 decay, 5 damping, 6 gain
        { 10, "Big_Hall",       { { 0, 0.35f }, { 1, 0.7f }, { 2, 0.2f }, { 3, 0.55f }, { 4, 0.85f }, { 5, 0.4f }, { 6, 0.6f } } },
        { 10, "Hall",           { { 0, 0.25f }, { 1, 0.6f }, { 2, 0.15f }, { 3, 0.5f }, { 4, 0.7f }, { 5, 0.45f }, { 6, 0.6f } } },
        { 10, "Rev_Plate01",    { { 0, 0.05f }, { 1, 0.8f }, { 2, 0.1f }, { 3, 0.75f }, { 4, 0.55f }, { 5, 0.2f }, { 6, 0.6f } } },
        { 10, "Pre-Delay",      { { 0, 0.8f }, { 1, 0.5f }, { 2, 0.4f }, { 3, 0.5f }, { 4, 0.5f }, { 5, 0.5f }, { 6, 0.6f } } },
        { 10, "Room",           { { 0, 0.1f }, { 1, 0.5f }, { 2, 0.1f }, { 3, 0.45f }, { 4, 0.3f }, { 5, 0.55f }, { 6, 0.6f } } },
        { 10, "Small_Room",     { { 0, 0.05f }, { 1, 0.4f }, { 2, 0.05f }, { 3, 0.4f }, { 4, 0.18f }, { 5, 0.6f }, { 6, 0.6f } } },
        { 10, "Stadium",        { { 0, 0.6f }, { 1, 0.8f }, { 2, 0.3f }, { 3, 0.6f }, { 4, 0.95f }, { 5, 0.3f }, { 6, 0.55f } } },
        { 10, "Big Dark Space", { { 0, 0.4f }, { 1, 0.75f }, { 2, 0.25f }, { 3, 0.15f }, { 4, 0.9f }, { 5, 0.85f }, { 6, 0.6f } } },
        { 10, "Gate Verb",      { { 0, 0.0f }, { 1, 0.9f }, { 2, 0.0f }, { 3, 0.7f }, { 4, 0.12f }, { 5, 0.3f }, { 6, 0.7f } } },
        // Bit Crusher: 0 bit depth (16 steps), 1 downsample (10 steps)
        { 23, "Soft",          { { 0, 10.0f / 15.0f }, { 1, 1.0f / 9.0f } } },
        { 23, "Damage",        { { 0, 5.0f / 15.0f }, { 1, 9.0f / 9.0f } } },
        { 23, "Noisy",         { { 0, 11.0f / 15.0f }, { 1, 8.0f / 9.0f } } },
        { 23, "Snare_Crusher", { { 0, 7.0f / 15.0f }, { 1, 3.0f / 9.0f } } },
        // Chorus: 0 rate, 1 depth, 2 shape (switch), 3 spread, 4 delay, 5 feedback, 6 sync
        { 24, "Classic",     { { 0, 0.3f }, { 1, 0.5f }, { 2, 1.0f }, { 3, 0.6f }, { 4, 0.4f }, { 5, 0.2f }, { 6, 0.0f } } },
        { 24, "Delay",       { { 0, 0.1f }, { 1, 0.2f }, { 2, 1.0f }, { 3, 0.5f }, { 4, 0.9f }, { 5, 0.5f }, { 6, 0.0f } } },
        { 24, "Detuned",     { { 0, 0.15f }, { 1, 0.8f }, { 2, 0.0f }, { 3, 0.8f }, { 4, 0.3f }, { 5, 0.1f }, { 6, 0.0f } } },
        { 24, "Dimensional", { { 0, 0.45f }, { 1, 0.35f }, { 2, 1.0f }, { 3, 1.0f }, { 4, 0.5f }, { 5, 0.3f }, { 6, 0.0f } } },
        { 24, "Flanger",     { { 0, 0.2f }, { 1, 0.7f }, { 2, 0.0f }, { 3, 0.5f }, { 4, 0.05f }, { 5, 0.8f }, { 6, 0.0f } } },
        // Delay: 0 tempo sync, 1 link, 2 ping-pong (toggles); 3 time1, 4 feedback1, 5 damping, 6 time2, 7 feedback2
        { 28, "Classic_Ping-Pong", { { 3, 0.58f }, { 4, 0.424f }, { 5, 0.188f }, { 6, 0.568f }, { 7, 0.388f }, { 0, 1.0f }, { 1, 0.0f }, { 2, 1.0f } } },
        { 28, "Digital_Dub",       { { 3, 0.5f }, { 4, 0.65f }, { 5, 0.1f }, { 6, 0.5f }, { 7, 0.65f }, { 0, 1.0f }, { 1, 1.0f }, { 2, 0.0f } } },
        { 28, "Long_3D",           { { 3, 0.8f }, { 4, 0.55f }, { 5, 0.4f }, { 6, 0.7f }, { 7, 0.5f }, { 0, 1.0f }, { 1, 0.0f }, { 2, 0.0f } } },
        { 28, "Slap_Delay",        { { 3, 0.1f }, { 4, 0.15f }, { 5, 0.3f }, { 6, 0.12f }, { 7, 0.15f }, { 0, 0.0f }, { 1, 1.0f }, { 2, 0.0f } } },
        { 28, "Tape-Delay",        { { 3, 0.45f }, { 4, 0.5f }, { 5, 0.7f }, { 6, 0.45f }, { 7, 0.5f }, { 0, 1.0f }, { 1, 1.0f }, { 2, 0.0f } } },
        // Plate Reverb: 0 size, 1 pre-delay, 2 damping, 3 low cut, 4 high cut, 5 stereo
        { 30, "Dark_Tunnel",    { { 0, 0.9f }, { 1, 0.3f }, { 2, 0.8f }, { 3, 0.2f }, { 4, 0.3f }, { 5, 0.7f } } },
        { 30, "Delayed_Reverb", { { 0, 0.6f }, { 1, 0.9f }, { 2, 0.4f }, { 3, 0.3f }, { 4, 0.7f }, { 5, 0.8f } } },
        { 30, "Long_Plate",     { { 0, 0.85f }, { 1, 0.1f }, { 2, 0.3f }, { 3, 0.25f }, { 4, 0.8f }, { 5, 0.9f } } },
        { 30, "Small_Plate",    { { 0, 0.3f }, { 1, 0.05f }, { 2, 0.35f }, { 3, 0.3f }, { 4, 0.75f }, { 5, 0.6f } } },
        { 30, "Spring_Reverb",  { { 0, 0.45f }, { 1, 0.2f }, { 2, 0.6f }, { 3, 0.45f }, { 4, 0.55f }, { 5, 0.3f } } },
        // Distortion: 0 mode (switch position), 1 drive, 2 out gain
        { 32, "Extreme",       { { 0, 2.0f }, { 1, 0.95f }, { 2, 0.35f } } },
        { 32, "Overdrive",     { { 0, 1.0f }, { 1, 0.6f }, { 2, 0.5f } } },
        { 32, "Tube_Drive_01", { { 0, 2.0f }, { 1, 0.376f }, { 2, 0.561f } } },
        { 32, "Tube_Drive_02", { { 0, 0.0f }, { 1, 0.45f }, { 2, 0.55f } } },
        // Param Eq: 0, 1, 3, 4, 5, 7, 8
        { 34, "Param_EQ_Bass_Boost",  { { 1, 0.75f }, { 0, 0.2f }, { 5, 0.5f }, { 3, 0.5f }, { 4, 0.5f }, { 7, 0.5f }, { 8, 0.5f } } },
        { 34, "Param_EQ_Hi_Cut",      { { 1, 0.5f }, { 0, 0.5f }, { 5, 0.5f }, { 3, 0.5f }, { 4, 0.5f }, { 7, 0.85f }, { 8, 0.2f } } },
        { 34, "Param_EQ_Hi_Enhancer", { { 1, 0.5f }, { 0, 0.5f }, { 5, 0.5f }, { 3, 0.5f }, { 4, 0.5f }, { 7, 0.8f }, { 8, 0.75f } } },
        { 34, "Param_EQ_Medium_Cut",  { { 1, 0.5f }, { 0, 0.5f }, { 5, 0.3f }, { 3, 0.5f }, { 4, 0.25f }, { 7, 0.5f }, { 8, 0.5f } } },
        { 34, "Param_EQ_Presence",    { { 1, 0.5f }, { 0, 0.5f }, { 5, 0.5f }, { 3, 0.7f }, { 4, 0.7f }, { 7, 0.5f }, { 8, 0.5f } } },
        { 34, "AM radio",             { { 1, 0.1f }, { 0, 0.6f }, { 5, 0.5f }, { 3, 0.6f }, { 4, 0.8f }, { 7, 0.55f }, { 8, 0.1f } } },
        { 34, "Sub bump",             { { 1, 0.8f }, { 0, 0.1f }, { 5, 0.5f }, { 3, 0.5f }, { 4, 0.45f }, { 7, 0.5f }, { 8, 0.5f } } },
        // Dual Phaser: knobs 0, 1, 3, 4, 5, 7; switches 2, 6; toggles 8 sync, 9 dual
        { 40, "Auto_Filter",       { { 3, 0.6f }, { 0, 0.3f }, { 1, 0.7f }, { 7, 0.6f }, { 4, 0.3f }, { 5, 0.7f }, { 2, 0.0f }, { 6, 0.0f }, { 8, 1.0f }, { 9, 0.0f } } },
        { 40, "Classic_Resonance", { { 3, 0.8f }, { 0, 0.2f }, { 1, 0.5f }, { 7, 0.8f }, { 4, 0.2f }, { 5, 0.5f }, { 2, 1.0f }, { 6, 1.0f }, { 8, 0.0f }, { 9, 0.0f } } },
        { 40, "Space_Out",         { { 3, 0.5f }, { 0, 0.1f }, { 1, 0.9f }, { 7, 0.5f }, { 4, 0.15f }, { 5, 0.9f }, { 2, 1.0f }, { 6, 0.0f }, { 8, 0.0f }, { 9, 1.0f } } },
        { 40, "Steps_3D",          { { 3, 0.4f }, { 0, 0.6f }, { 1, 0.6f }, { 7, 0.4f }, { 4, 0.6f }, { 5, 0.6f }, { 2, 0.0f }, { 6, 1.0f }, { 8, 1.0f }, { 9, 1.0f } } },
        // Compressor: 0 input, 1 threshold, 2 ratio, 3 attack, 4 release, 5 makeup
        { 63, "Attack_Boost",            { { 0, 0.5f }, { 1, 0.4f }, { 3, 0.6f }, { 4, 0.3f }, { 2, 0.6f }, { 5, 0.6f } } },
        { 63, "Smooth",                  { { 0, 0.5f }, { 1, 0.6f }, { 3, 0.3f }, { 4, 0.6f }, { 2, 0.3f }, { 5, 0.55f } } },
        { 63, "Snare_Comp",              { { 0, 0.55f }, { 1, 0.35f }, { 3, 0.2f }, { 4, 0.35f }, { 2, 0.7f }, { 5, 0.65f } } },
        { 63, "Compressor-Attack_Sharp", { { 0, 0.5f }, { 1, 0.3f }, { 3, 0.05f }, { 4, 0.25f }, { 2, 0.8f }, { 5, 0.7f } } },
        // MDA Degrade: 0 clip, 1 bits, 2 rate, 3 post filter, 4 non linear, 5 level (0.1-1)
        { 88, "Bit AM radio",             { { 0, 0.6f }, { 1, 0.5f }, { 4, 0.3f }, { 2, 0.6f }, { 3, 0.3f }, { 5, 0.7f } } },
        { 88, "5 bit decimation",         { { 0, 0.9f }, { 1, 0.15f }, { 4, 0.2f }, { 2, 0.5f }, { 3, 0.7f }, { 5, 0.6f } } },
        { 88, "8 Bit Machine",            { { 0, 0.9f }, { 1, 0.3f }, { 4, 0.1f }, { 2, 0.7f }, { 3, 0.8f }, { 5, 0.7f } } },
        { 88, "10bit saturator",          { { 0, 0.7f }, { 1, 0.45f }, { 4, 0.5f }, { 2, 0.9f }, { 3, 0.9f }, { 5, 0.7f } } },
        { 88, "80's Mirage",              { { 0, 0.85f }, { 1, 0.4f }, { 4, 0.2f }, { 2, 0.75f }, { 3, 0.6f }, { 5, 0.7f } } },
        { 88, "Cat in a bag",             { { 0, 0.4f }, { 1, 0.6f }, { 4, 0.4f }, { 2, 0.35f }, { 3, 0.2f }, { 5, 0.8f } } },
        { 88, "dist-tone",                { { 0, 0.3f }, { 1, 0.8f }, { 4, 0.8f }, { 2, 0.95f }, { 3, 0.8f }, { 5, 0.6f } } },
        { 88, "House Wrecker",            { { 0, 0.2f }, { 1, 0.2f }, { 4, 0.9f }, { 2, 0.4f }, { 3, 0.5f }, { 5, 0.5f } } },
        { 88, "MyPC 60",                  { { 0, 0.8f }, { 1, 0.25f }, { 4, 0.3f }, { 2, 0.3f }, { 3, 0.4f }, { 5, 0.7f } } },
        { 88, "Overdriven Cassette Tape", { { 0, 0.5f }, { 1, 0.7f }, { 4, 0.7f }, { 2, 0.85f }, { 3, 0.5f }, { 5, 0.65f } } },
        { 88, "Tape Compressor",          { { 0, 0.6f }, { 1, 0.9f }, { 4, 0.6f }, { 2, 1.0f }, { 3, 0.7f }, { 5, 0.75f } } },
        { 88, "Tape Saturator",           { { 0, 0.55f }, { 1, 0.85f }, { 4, 0.75f }, { 2, 1.0f }, { 3, 0.75f }, { 5, 0.7f } } },
        { 88, "Train Wreck",              { { 0, 0.1f }, { 1, 0.1f }, { 4, 1.0f }, { 2, 0.2f }, { 3, 0.3f }, { 5, 0.4f } } },
        { 88, "Low Tone",                 { { 0, 0.7f }, { 1, 0.6f }, { 4, 0.4f }, { 2, 0.6f }, { 3, 0.15f }, { 5, 0.8f } } },
        { 88, "12 Bit Vintage Sampler",   { { 0, 0.8f }, { 1, 0.55f }, { 4, 0.25f }, { 2, 0.7f }, { 3, 0.6f }, { 5, 0.75f } } },
        // MDA Flanger: 0 rate, 1 depth, 2 feedback, 3 min delay
        { 89, "Comb hummer",    { { 3, 0.6f }, { 1, 0.05f }, { 0, 0.05f }, { 2, 0.9f } } },
        { 89, "Hollow Flange",  { { 3, 0.3f }, { 1, 0.5f }, { 0, 0.2f }, { 2, 0.6f } } },
        { 89, "Jet Flange",     { { 3, 0.1f }, { 1, 0.9f }, { 0, 0.1f }, { 2, 0.8f } } },
        { 89, "Quill Flange",   { { 3, 0.2f }, { 1, 0.4f }, { 0, 0.4f }, { 2, 0.4f } } },
        { 89, "light flange",   { { 3, 0.15f }, { 1, 0.3f }, { 0, 0.25f }, { 2, 0.2f } } },
        { 89, "Resonant Evil",  { { 3, 0.4f }, { 1, 0.7f }, { 0, 0.6f }, { 2, 0.95f } } },
        { 89, "Resonator",      { { 3, 0.8f }, { 1, 0.0f }, { 0, 0.0f }, { 2, 0.85f } } },
        // Round Pan: 0 pan, 1 speed
        { 90, "moving ambience", { { 0, 0.5f }, { 1, 0.2f } } },
        { 90, "Slow pan",        { { 0, 0.5f }, { 1, 0.1f } } },
        { 90, "Wild panner",     { { 0, 0.5f }, { 1, 0.9f } } },
        // MDA SubBass: 0 type (switch position), 1 tune, 2 threshold, 3 release
        { 91, "Add_808 kick",     { { 0, 0.0f }, { 3, 0.6f }, { 2, 0.4f }, { 1, 0.3f } } },
        { 91, "Chopped Low Dirt", { { 0, 2.0f }, { 3, 0.2f }, { 2, 0.5f }, { 1, 0.5f } } },
        { 91, "Civic Drive by",   { { 0, 3.0f }, { 3, 0.8f }, { 2, 0.3f }, { 1, 0.2f } } },
        // MDA Limiter: 0 threshold, 1 trim, 2 attack, 3 release, 4 knee
        { 92, "Full Leveler",    { { 0, 0.3f }, { 4, 0.6f }, { 2, 0.3f }, { 3, 0.7f }, { 1, 0.6f } } },
        { 92, "Parallel Pumper", { { 0, 0.2f }, { 4, 0.2f }, { 2, 0.1f }, { 3, 0.3f }, { 1, 0.7f } } },
        { 92, "Parallel Punch",  { { 0, 0.35f }, { 4, 0.3f }, { 2, 0.4f }, { 3, 0.4f }, { 1, 0.65f } } },
        { 92, "Snapper",         { { 0, 0.45f }, { 4, 0.1f }, { 2, 0.6f }, { 3, 0.2f }, { 1, 0.6f } } },
        { 92, "Soft Limit",      { { 0, 0.7f }, { 4, 0.8f }, { 2, 0.2f }, { 3, 0.5f }, { 1, 0.5f } } },
        { 92, "Squasher",        { { 0, 0.1f }, { 4, 0.5f }, { 2, 0.05f }, { 3, 0.6f }, { 1, 0.8f } } },
    };
    return table;
}
// clang-format on

int KindOfIndex (const FxPanelLayout& inLayout, int inIndex)
{
    // Maps by name because the two enums are numbered differently: kToggle is 2 in FxControlKind,
    // while kFxPresetToggle is 1, so a cast would mix up the kinds. A new control kind needs a
    // case here, or its controls end up with -1.
    for (const auto& control : inLayout.controls)
        if (control.index == inIndex)
            switch (control.kind)
            {
                case FxControlKind::kKnob: return kFxPresetKnob;
                case FxControlKind::kSlider: return kFxPresetSlider;
                case FxControlKind::kToggle: return kFxPresetToggle;
                case FxControlKind::kSwitch: return kFxPresetSwitch;
            }
    // The layout has no such control; -1 is also the unset kind in FxPresetParam.
    return -1;
}

} // namespace

// Builds fresh copies on each call, in table order.
std::vector<FxPreset> GetFactoryPresets (int inType)
{
    std::vector<FxPreset> presets;
    const FxPanelLayout* layout = FindFxPanelLayout (inType);
    // The layout supplies the control kinds, so a type without one gets no presets, whatever the
    // table holds.
    if (layout == nullptr)
        return presets;
    for (const auto& row : FactoryTable())
    {
        if (row.type != inType)
            continue;
        FxPreset preset;
        preset.name = row.name;
        preset.factory = true;
        // The braces fill value, kind and id in the order FxPresetParam declares them. The first
        // entry of "Classic_Ping-Pong", { 3, 0.58f }, becomes value 0.58, the kind of control 3,
        // and id 3.
        for (const auto& entry : row.entries)
            preset.params.push_back ({ entry.value, KindOfIndex (*layout, entry.index), entry.index });
        presets.push_back (std::move (preset));
    }
    return presets;
}

} // namespace fx_presets
} // namespace CORVANE_ZELKO_NUVO
