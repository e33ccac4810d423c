/*
 * Keeps one cached float per parameter id and builds the display names of those ids. The
 * constructor fills the cache with built-in defaults, copies them as the reference defaults, then
 * lays the stored global settings over the cache; the settings file stays open until the save
 * closes it. Sets and gets pass through Store and Load, which hold the rule for ids with a fixed
 * reading, and a set also keeps the current instrument's values and their copies in step. A name
 * request tries the preset lock, reads attributes from the preset and effect types from the cache,
 * and remembers the result for calls that find the lock busy.
 */
#include "services/vek_parameter_handler.h"

#include "core/module_type_registry.h"
#include "kernel/current_instrument.h"
#include "kernel/parameter_display.h"
#include "store/corvane_preset.h"
#include "store/vek_preset_filter_manager.h"
#include "store/corvane_find_folder.h"
#include "store/settings_file.h"
#include "kernel/parameter_ids.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Indexed by category number. Categories 11 and 12 share "RD", 13 and 14 "PC", 15 and 16 "FX", so
// a short name cannot be turned back into its category.
const char* const kDrumCategoryShortNames[kDrumCategoryCount] = {
    "", "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP", "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY",
};

// Picked by the cached filter type times 7, rounded. The table size, that factor and the clamp in
// BuildName belong together and have to change together.
const char* const kMasterFilterNames[8] = {
    "LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "MMF 1", "MMF 2",
};

constexpr int kGlobalSettingCount = VekParameterHandler::kGlobalSettingCount;

// Global settings defaults, key k = id 2984 + k.
float GlobalSettingDefault (int inKey)
{
    if (inKey < 0 || inKey >= kGlobalSettingCount)
        return 0.0f;
    // Keys 11 to 25 count up from 1: key 11 (id 2995) gives 1, key 25 (id 3009) gives 15.
    if (inKey >= 11 && inKey <= 25)
        return static_cast<float> (inKey - 10);
    switch (inKey)
    {
        case 2: case 5: case 48: case 50: case 51: return 1.0f;
        case 3: case 39: return 2.0f;
        case 27: case 42: return 0.5f;
        default: break;
    }
    return inKey >= 32 && inKey <= 35 ? 1.0f : 0.0f;
}

// The current instrument's copies: 3117 level, 3118 pan, 3119 cutoff,
// 3120 resonance, 3121 send 1, 3122 send 2, each of base + instrument.
struct CurrentInstrumentCopy { int base; int copy; };
// Each row stands for sixteen consecutive ids from the base up plus one copy. With instrument
// index 2 current, row { 39, 3117 } ties id 41 to 3117.
constexpr CurrentInstrumentCopy kCurrentInstrumentCopies[] = {
    { 39, 3117 }, { 57, 3118 }, { 191, 3119 }, { 207, 3120 }, { 73, 3121 }, { 89, 3122 },
};

// Only these ids can be a copy, its base or the current instrument: every
// other write leaves the copies alone without reading the instrument.
constexpr bool MayTouchCurrentInstrumentCopies (int inId)
{
    // A coarse filter: the first range spans the level, pan and both send blocks and also lets 55
    // and 56 through, which belong to no instrument here. Such extra ids cost a table scan that
    // matches nothing; an id wrongly left out would never be synchronised.
    return (inId >= 39 && inId <= 104) || (inId >= 191 && inId <= 222) || (inId >= 3116 && inId <= 3122);
}

// Tries the 96 base ids, the six copies and the current instrument id at compile time, so a new
// table row outside the ranges stops the build instead of quietly missing its updates.
constexpr bool CopiesMayTouch()
{
    for (const auto& c : kCurrentInstrumentCopies)
        for (int instrument = 0; instrument < 16; ++instrument)
            if (! MayTouchCurrentInstrumentCopies (c.base + instrument) || ! MayTouchCurrentInstrumentCopies (c.copy))
                return false;
    return MayTouchCurrentInstrumentCopies (kParam_CurrentInstrument);
}
static_assert (CopiesMayTouch(), "every copy, base and the current instrument pass the range check");

// These two tests are shared by Store, which drops writes to such ids, and Load, which answers
// with the fixed value. An id added here changes both sides at once.
bool IsUnstoredMinusOne (int inId) { return inId == 3112 || inId == 3113 || inId == 3115; }
bool IsUnstoredZero (int inId) { return inId == 2983 || (inId >= 3038 && inId <= 3079); }

// Integer nearest to a value, or inFallback when not finite or far away.
int RoundedOr (float inValue, int inFallback)
{
    // The finite test is needed besides the size test because a comparison with NaN is false. Both
    // keep the cast below within the range of int, outside which its result is undefined.
    if (! std::isfinite (inValue) || std::fabs (inValue) > 1.0e6f)
        return inFallback;
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
    return static_cast<int> (std::floor (inValue + 0.5f));
}

// Appends to a caller buffer without ever writing past it; a cut never
// splits a UTF-8 sequence.
class NameWriter
{
public:
    // The buffer is borrowed and has to outlive the writer. It is terminated at once, so it holds
    // a valid empty string even if nothing is ever appended.
    NameWriter (char* outBuffer, int inCapacity) : mBuffer (outBuffer), mCapacity (inCapacity)
    {
        if (mCapacity > 0)
            mBuffer[0] = 0;
    }

    void Append (const char* inText)
    {
        if (inText == nullptr || mCapacity <= 0)
            return;
        // One byte is kept back for the terminator: with capacity 8 and 5 bytes written, 2 more
        // fit.
        const int room = mCapacity - 1 - mLength;
        int count = static_cast<int> (std::strlen (inText));
        if (count > room)
        {
            count = std::max (room, 0);
            // inText[count] is the first byte left out. While it is a UTF-8 continuation byte the
            // cut lies inside a character, so it moves back to that character's start. With room
            // for 1 byte, the two-byte C3 A9 is dropped whole, as A9 moves the count from 1 to 0.
            while (count > 0 && (static_cast<unsigned char> (inText[count]) & 0xC0) == 0x80)
                --count;
        }
        std::memcpy (mBuffer + mLength, inText, static_cast<size_t> (count));
        mLength += count;
        mBuffer[mLength] = 0;
    }

    void Format (const char* inFormat, ...)
    {
        // vsnprintf cuts at this size by bytes, not characters. Attribute text taken from a preset
        // is therefore handed to Append directly, whose cut respects characters.
        char text[VekParameterHandler::kNameBufferBytes];
        va_list args;
        va_start (args, inFormat);
        std::vsnprintf (text, sizeof (text), inFormat, args);
        va_end (args);
        Append (text);
    }

    int GetLength() const { return mLength; }

private:
    char* mBuffer;
    int mCapacity;
    // Bytes written without the terminator; with a positive capacity it stays at or below
    // mCapacity - 1.
    int mLength = 0;
};

// Attribute text from a preset file: printable characters only, at most
// kMaxAttributeCharacters of them.
juce::String SanitiseAttribute (const juce::String& inText)
{
    juce::String result;
    int count = 0;
    // The limit counts kept characters, so dropped ones do not use it up.
    for (auto p = inText.getCharPointer(); ! p.isEmpty() && count < VekParameterHandler::kMaxAttributeCharacters;)
    {
        const juce::juce_wchar c = p.getAndAdvance();
        // Drops the control ranges 00-1F, 7F and 80-9F. A line feed inside a name vanishes without
        // a replacement: "Low", line feed, "Tom" becomes "LowTom". The pointer has already moved
        // on, so the loop still ends.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
            continue;
        result += juce::String::charToString (c);
        ++count;
    }
    return result;
}

} // namespace

const char* GetDrumCategoryShortName (int inCategory)
{
    // The result points to static text and is not null for any input, so callers can pass it
    // straight to a %s format.
    return inCategory >= 0 && inCategory < kDrumCategoryCount ? kDrumCategoryShortNames[inCategory] : "";
}

// Borrowed pointers into the preset list, to be used only while its lock is held. Both are null
// without a current preset; instruments alone is null when the preset is not a VekPreset, and its
// attributes then read as empty.
struct VekParameterHandler::NameContext
{
    const CorvanePreset* preset = nullptr;
    const VekPreset* instruments = nullptr;
};

//==============================================================================

VekParameterHandler::VekParameterHandler (int inInstanceOrdinal)
    : mInstanceOrdinal (inInstanceOrdinal),
      mValues (new std::atomic<float>[kNumParameterIds]),
      mDefaults (new float[kNumParameterIds]),
      mNameCache (new juce::String[kNumParameterIds])
{
    SetDefaults();
    // The snapshot has to come before LoadGlobalSettings, or the user's stored settings would be
    // taken for defaults. Going through Load gives ids with a fixed reading that same value as
    // their default.
    for (int id = 0; id < kNumParameterIds; ++id)
        mDefaults[static_cast<size_t> (id)] = Load (id);
    LoadGlobalSettings();
}

VekParameterHandler::~VekParameterHandler()
{
    SaveGlobalSettings();
}

float VekParameterHandler::GetGlobalSettingDefault (int inKey)
{
    return GlobalSettingDefault (inKey);
}

float VekParameterHandler::GetDefaultValue (int inId) const
{
    return IsValidParameterId (inId) ? mDefaults[static_cast<size_t> (inId)] : 0.0f;
}

void VekParameterHandler::LoadGlobalSettings()
{
    // Without a settings folder (a handler made outside a processor) the
    // settings keep their defaults and nothing is written.
    if (CorvaneFindFolder::GetInstanceIfExists() == nullptr)
        return;
    mSettingsFile = OpenSettingsPropertiesFile (juce::String (kGlobalSettingsFileName));
    if (mSettingsFile == nullptr)
        return;
    for (int key = 0; key < kGlobalSettingCount; ++key)
    {
        const juce::String name (key);
        // A key absent from the file keeps the default SetDefaults has already put in the cache.
        if (! mSettingsFile->containsKey (name))
            continue;
        // A value that is not a finite number keeps the default.
        const juce::String text = mSettingsFile->getValue (name).trim();
        const double value = text.getDoubleValue();
        // getDoubleValue reads blank text as 0, so emptiness is tested by itself. Otherwise a
        // blank entry for key 3 would replace its default of 2 with 0.
        if (text.isEmpty() || ! std::isfinite (value) || std::fabs (value) > 1.0e9)
            continue;
        Store (kParam_FirstGlobalSetting + key, static_cast<float> (value));
    }
}

void VekParameterHandler::SaveGlobalSettings()
{
    if (mSettingsFile == nullptr)
        return;
    // Defaults are written along with changed values. After a successful save the file holds each
    // key, and a later change of a built-in default no longer reaches that user.
    for (int key = 0; key < kGlobalSettingCount; ++key)
        mSettingsFile->setValue (juce::String (key), static_cast<double> (Load (kParam_FirstGlobalSetting + key)));
    if (! mSettingsFile->saveIfNeeded())
        std::fprintf (stderr, "VekParameterHandler::SaveGlobalSettings (\"%s\" not written)\n", kGlobalSettingsFileName);
    // The file is closed even when the write failed, so there is no second try. The null pointer
    // also makes the destructor's call do nothing after an explicit save, and settings changed in
    // between are not written.
    mSettingsFile.reset();
}

void VekParameterHandler::Store (int inId, float inValue)
{
    // Relaxed order is enough for a single value but promises nothing between ids: another thread
    // may see a base value already changed and its copy not yet.
    if (IsValidParameterId (inId) && ! IsUnstoredMinusOne (inId) && ! IsUnstoredZero (inId))
        mValues[static_cast<size_t> (inId)].store (inValue, std::memory_order_relaxed);
}

float VekParameterHandler::Load (int inId) const
{
    if (! IsValidParameterId (inId))
        return 0.0f;
    if (IsUnstoredMinusOne (inId))
        return -1.0f;
    if (IsUnstoredZero (inId))
        return 0.0f;
    return mValues[static_cast<size_t> (inId)].load (std::memory_order_relaxed);
}

void VekParameterHandler::SetDefaults()
{
    // Writes the array directly because Store refuses the ids with a fixed reading, which would
    // leave their atomics without a value.
    for (int id = 0; id < kNumParameterIds; ++id)
        mValues[static_cast<size_t> (id)].store (0.0f, std::memory_order_relaxed);

    Store (3114, 0.37931f);
    for (int id : { 3135, 3136, 3797 })
        Store (id, -1.0f);
    for (int id : { 3152, 3824, 3832, 3851, 3858, 3859, 3870 })
        Store (id, 1.0f);
    Store (3150, 2.0f);
    Store (3801, 2.0f);
    Store (kParam_InstanceOrdinal, static_cast<float> (mInstanceOrdinal));
    for (int id = 3872; id <= 3887; ++id)
        Store (id, -1.0f);
    Store (kParam_SampleRate, 44100.0f);

    for (int key = 0; key < kGlobalSettingCount; ++key)
        Store (kParam_FirstGlobalSetting + key, GlobalSettingDefault (key));

    // Comes last, since it ends by filling the copies from instrument values that have to be in
    // place by then.
    WriteParameterDefaults();
}

void VekParameterHandler::WriteParameterDefaults()
{
    Store (0, 0.88f);
    Store (6, 1.0f);
    Store (110, 1.0f);
    for (int i = 0; i < 16; ++i)
    {
        Store (39 + i, 0.78946f);
        Store (57 + i, 0.5f);
        Store (143 + i, 0.5f);
        Store (175 + i, 1.0f);
        Store (191 + i, 1.0f);
        Store (770 + i, 143.0f);
        Store (786 + i, 159.0f);
        Store (802 + i, 175.0f);
        Store (818 + i, 6.0f);
        // Six consecutive ids per instrument, so each of the three blocks holds 96 ids: 1298-1393,
        // 1394-1489 and 1506-1601. BuildName divides by the same 6 to get instrument and layer
        // back.
        for (int k = 0; k < 6; ++k)
        {
            Store (1298 + 6 * i + k, 1.0f);
            Store (1394 + 6 * i + k, 1.0f);
            Store (1506 + 6 * i + k, 0.5f);
        }
    }
    Store (1634, 1.0f);
    Store (1635, 1.0f);
    for (int id = 1751; id <= 2374; ++id)
        Store (id, 1.0f);
    // The copies read as the instrument's values from the start: a sweep
    // that writes every cached value back (the processor's first one) would
    // otherwise write their zeros into the current instrument's level, pan,
    // cutoff and sends.
    RefreshCurrentInstrumentCopies();
}

void VekParameterHandler::ResetParameterValues()
{
    // Everything is zeroed first because WriteParameterDefaults sets only the defaults that are
    // not zero. A reader on another thread can briefly see 0 in between. The current instrument
    // stays selected, and its copies follow the reset values.
    for (int id = 0; id <= kParam_LastProgramValue; ++id)
        Store (id, 0.0f);
    WriteParameterDefaults();
}

float VekParameterHandler::GetParameterValue (int inId) const
{
    // Virtual, and BuildName reads effect types, filter type and current instrument through it. An
    // override therefore changes the names, while the copy handling goes on using Load.
    return Load (inId);
}

void VekParameterHandler::SetParameterValue (int inId, float inValue)
{
    if (! IsValidParameterId (inId))
        return;
    // Stored before the current instrument is read, so that a set of the current instrument id
    // already works with the new selection.
    Store (inId, inValue);
    if (! MayTouchCurrentInstrumentCopies (inId))
        return;

    // Only the current instrument's own values reach its copies: another
    // pad's level in 3117 would be written back over the current pad's
    // level by the next write of 3117 (a sweep of all values, a controller
    // knob), which a copy onto another pad then takes into the editor.
    const int current = CurrentInstrument();
    // With instrument index 2 current, a set of 41 also lands in 3117, while a set of 42 matches
    // no row and stays alone.
    for (const auto& c : kCurrentInstrumentCopies)
        if (inId == c.base + current)
            Store (c.copy, inValue);

    // Selecting an instrument only reads its values into the copies; nothing is written back to
    // the old or the new instrument.
    if (inId == kParam_CurrentInstrument)
        RefreshCurrentInstrumentCopies();
    // The opposite direction: with index 2 current, a set of 3117 lands in 41. Both directions use
    // Store rather than SetParameterValue, so an update is not sent back and forth.
    for (const auto& c : kCurrentInstrumentCopies)
        if (inId == c.copy)
            Store (c.base + current, inValue);
}

// Reports the pairing that SetParameterValue applies and must stay in line with it. With index 3
// current, 3118 gives 60 and 60 gives 3118. The current instrument id itself gives -1 although
// setting it renews six copies, so a caller that mirrors changes has to handle that id separately.
int VekParameterHandler::GetCurrentInstrumentTwin (int inId) const
{
    if (! MayTouchCurrentInstrumentCopies (inId))
        return -1;
    const int current = CurrentInstrument();
    for (const auto& c : kCurrentInstrumentCopies)
    {
        if (inId == c.copy)
            return c.base + current;
        if (inId == c.base + current)
            return c.copy;
    }
    return -1;
}

int VekParameterHandler::CurrentInstrument() const
{
    return CurrentInstrumentFromValue (Load (kParam_CurrentInstrument));
}

void VekParameterHandler::RefreshCurrentInstrumentCopies()
{
    const int current = CurrentInstrument();
    for (const auto& c : kCurrentInstrumentCopies)
        Store (c.copy, Load (c.base + current));
}

//==============================================================================
// Names

void VekParameterHandler::GetParameterName (int inId, char* outBuffer, int inCapacity, int& outLength)
{
    outLength = 0;
    if (outBuffer == nullptr || inCapacity <= 0)
        return;
    outBuffer[0] = 0;
    // Loaded once, so a detach during the call cannot turn the pointer null between two uses. The
    // manager is borrowed and has to stay alive until the call returns.
    VekPresetFilterManager* manager = mFilterManager.load();
    if (manager == nullptr || ! IsValidParameterId (inId))
        return;

    // A successful try has to be matched by the LockPresets (false) below, so no early return may
    // be put between them. If the lock is busy before a name was ever built for this id, the
    // answer is an empty text.
    if (! manager->LockPresets (true))
    {
        // Hosts cache names: answer with the last one built rather than an
        // empty text.
        juce::String cached;
        {
            // Held just for copying the string; the caller's buffer is filled after it is
            // released.
            const juce::ScopedLock lock (mNameCacheLock);
            cached = mNameCache[static_cast<size_t> (inId)];
        }
        NameWriter writer (outBuffer, inCapacity);
        writer.Append (cached.toRawUTF8());
        outLength = writer.GetLength();
        return;
    }

    NameContext context;
    context.preset = manager->GetCurrentPreset();
    context.instruments = dynamic_cast<const VekPreset*> (context.preset);
    BuildName (inId, context, outBuffer, inCapacity, outLength);
    // The preset lock is released before the name cache lock is taken. The two are never held
    // together here, so they cannot block each other through lock order.
    manager->LockPresets (false);

    const juce::String name = juce::String::fromUTF8 (outBuffer, outLength);
    const juce::ScopedLock lock (mNameCacheLock);
    mNameCache[static_cast<size_t> (inId)] = name;
}

juce::String VekParameterHandler::GetParameterNameString (int inId)
{
    char buffer[kNameBufferBytes];
    int length = 0;
    GetParameterName (inId, buffer, kNameBufferBytes, length);
    return juce::String::fromUTF8 (buffer, length);
}

bool VekParameterHandler::IsUnusedHostParameter (int inId)
{
    // These ranges are exactly the host ids without a case in BuildName. Giving one of them a name
    // there means taking it out here.
    return inId == 1 || (inId >= 112 && inId <= 142) || (inId >= 239 && inId <= 286);
}

bool VekParameterHandler::BuildName (int inId, const NameContext& inContext, char* outBuffer, int inCapacity,
                                     int& outLength) const
{
    NameWriter w (outBuffer, inCapacity);
    auto attribute = [&] (int inInstrument, const char* inKey)
    {
        if (inContext.instruments == nullptr)
            return juce::String();
        return SanitiseAttribute (inContext.instruments->GetInstrumentAttribute (inInstrument, inKey));
    };
    auto instrumentPrefix = [&] (int inInstrument)
    {
        if (inContext.preset == nullptr)
            return;
        const int category = GetDrumCategoryOfAttribute (attribute (inInstrument, "Drum"));
        // The number is padded to two places, so index 0 with category 1 gives " 1 BD" and index 9
        // gives "10 BD". Without a preset nothing is written, which currentLabel relies on.
        w.Format ("%2i %s", inInstrument + 1, GetDrumCategoryShortName (category));
    };
    auto stripPrefix = [&] (int inStrip)
    {
        // Strips 16 and 17 are the two returns. Only the level range reaches them: id 55 becomes
        // "Return 1 Vol" and 56 "Return 2 Vol"; the other callers pass 0 to 15.
        if (inStrip > 15)
            w.Format ("Return %i", inStrip - 15);
        else
            instrumentPrefix (inStrip);
    };
    auto effectName = [&] (int inSlot, int inTypeId, int inParameter)
    {
        // The cached type is offset by 22 from the catalogue's index, so a cached 3 asks for type
        // 25. An unusable value becomes -978, far from any small index.
        const int type = RoundedOr (GetParameterValue (inTypeId), -1000) + 22;
        const int k = effect_catalogue::GetEffectParamBlockIndex (type, inParameter, true);
        // A parameter the effect does not have still gets a numbered name, so each of the twelve
        // ids per effect has some text. Slot 0 means there is no slot number to show.
        if (k == effect_catalogue::kNoParameterCode || k >= effect_catalogue::GetEffectBlockParamCount (type))
        {
            if (inSlot > 0)
                w.Format (" Fx %i Parameter %i", inSlot, inParameter + 1);
            else
                w.Format (" Parameter %i", inParameter + 1);
            return;
        }
        const char* text = k == effect_catalogue::kBypassCode   ? "Bypass"
                           : k == effect_catalogue::kDryWetCode ? "Dry Wet"
                                                                : GetModuleParamName (type, k);
        // Passing a null pointer to %s is undefined, so a missing parameter name becomes an empty
        // text.
        if (text == nullptr)
            text = "";
        const char* effect = effect_catalogue::GetEffectTypeName (type);
        if (inSlot > 0)
            w.Format (" %s %i %s", effect, inSlot, text);
        else
            w.Format (" %s %s", effect, text);
    };
    auto macroName = [&] (int inInstrument, int inMacro)
    {
        instrumentPrefix (inInstrument);
        w.Append (" ");
        if (inContext.preset == nullptr)
            w.Format ("Param %i", inMacro + 1);
        else
        {
            // Kept in a named variable because toRawUTF8 points into the string, which has to live
            // through the attribute call.
            const juce::String key = "AssignParameter_" + juce::String (inMacro);
            w.Append (attribute (inInstrument, key.toRawUTF8()).toRawUTF8());
        }
    };
    auto masterFilterName = [&]
    {
        // The cached value runs from 0 to 1 over eight kinds: 0.43 times 7 is 3.01 and gives
        // "OB-LPF". The clamp keeps values outside that span within the table.
        const int kind = std::clamp (RoundedOr (GetParameterValue (kParam_MasterFilterType) * 7.0f, 0), 0, 7);
        w.Append (kMasterFilterNames[kind]);
    };
    auto currentLabel = [&]
    {
        const int c = CurrentInstrumentFromValue (GetParameterValue (kParam_CurrentInstrument));
        const int before = w.GetLength();
        instrumentPrefix (c);
        // An unchanged length means there was no preset to name the instrument from; index 4 then
        // reads "Drum 5".
        if (w.GetLength() == before)
            w.Format ("Drum %i", c + 1);
    };

    const int id = inId;
    auto in = [id] (int inFirst, int inLast) { return id >= inFirst && id <= inLast; };

    if (in (7, 38))
    {
        // Two blocks of sixteen, where the remainder is the strip and the half decides the text:
        // id 25 gives 18 % 16 = 2, the third strip's Solo.
        stripPrefix ((id - 7) % 16);
        w.Append (id < 23 ? " Mute" : " Solo");
    }
    else if (in (39, 56))
    {
        stripPrefix (id - 39);
        w.Append (" Vol");
    }
    else if (in (57, 72))
    {
        stripPrefix (id - 57);
        w.Append (" Pan");
    }
    else if (in (73, 104))
    {
        stripPrefix ((id - 73) % 16);
        w.Append (id < 89 ? " S1" : " S2");
    }
    else if (in (143, 190))
        macroName ((id - 143) % 16, (id - 143) / 16);
    else if (in (287, 334))
        macroName ((id - 287) % 16, 3 + (id - 287) / 16);
    else if (in (191, 238))
    {
        stripPrefix ((id - 191) % 16);
        w.Append (id < 207 ? " Cutoff" : id < 223 ? " Resonance" : " Filter Type");
    }
    else if (in (335, 718))
    {
        // Two blocks of 16 instruments with 12 parameters each, split at 527. Id 540 lies in the
        // second: n is 13, so it is instrument index 1, parameter index 1, with its effect type in
        // id 855.
        const int second = id >= 527 ? 1 : 0;
        const int n = id - (second != 0 ? 527 : 335);
        instrumentPrefix (n / 12);
        effectName (1 + second, (second != 0 ? 854 : 838) + n / 12, n % 12);
    }
    else if (in (719, 742))
    {
        w.Append (id < 731 ? "Return 1 " : "Return 2 ");
        effectName (0, id < 731 ? 836 : 837, (id - 719) % 12);
    }
    else if (in (743, 766))
    {
        w.Append (id < 755 ? "Master FX 1" : "Master FX 2");
        effectName (0, id < 755 ? 834 : 835, (id - 743) % 12);
    }
    else if (in (770, 817))
    {
        stripPrefix ((id - 770) % 16);
        w.Format (" Param %i ", 1 + (id - 770) / 16);
    }
    else if (in (1010, 1489))
    {
    }
    else if (in (1506, 1601))
    {
        // Id 1514 gives n = 8, hence instrument index 1 and "Layer 3".
        const int n = id - 1506;
        instrumentPrefix (n / 6);
        w.Format (" Layer %i Gain ", n % 6 + 1);
    }
    else if (in (3040, 3055))
    {
        stripPrefix (id - 3040);
        w.Append (" Trig");
    }
    else if (in (3056, 3059))
        w.Format ("Bank %c", 'A' + (id - 3056));
    else if (in (3060, 3075))
        w.Format ("Pattern %i", id - 3060 + 1);
    else if (in (3125, 3132))
        w.Format ("Pad %i\nPress (Mute/Solo/Select)", id - 3125 + 1);
    else if (in (3845, 3850))
    {
        static const char* const kModes[] = {
            "Filter Mode", "Slicer Mode", "Roller Mode", "Instr Filter Mode", "Send 1/2 Mode", "Pan/Level Mode",
        };
        w.Append (kModes[id - 3845]);
    }
    else if (in (4464, 4479))
    {
        stripPrefix (id - 4464);
        w.Append (" Velo");
    }
    else
    {
        switch (id)
        {
            case 0: w.Append ("Main Volume"); break;
            case 2: w.Append ("Shuffle Amount"); break;
            case 3: masterFilterName(); w.Append (" Cut"); break;
            case 4: masterFilterName(); w.Append (" Res"); break;
            case 6: masterFilterName(); w.Append (" Bypass"); break;
            case 5: w.Append ("Master Filter"); break;
            case 105: w.Append ("Loop Mode"); break;
            case 106: w.Append ("Loop Divide"); break;
            case 107: w.Append ("Loop Move Mode"); break;
            case 108: w.Append ("Loop Position"); break;
            case 109: w.Append ("Slicer Size"); break;
            case 110: w.Append ("Slicer Bypass"); break;
            case 111: w.Append ("Slicer Effect"); break;
            case 767: w.Append ("Next Pattern"); break;
            case 768: w.Append ("Next Bank"); break;
            case 1637: w.Append ("Soft Clip"); break;
            case 2986: w.Append ("Follow Mode"); break;
            case 2989: w.Append ("Quantize Record"); break;
            case 3114: case 3827: w.Append ("BPM Speed"); break;
            // Ids 3117 to 3122 are named after the selected instrument, so their texts change when
            // the selection does, not just when the kit changes.
            case 3117: currentLabel(); w.Append (" Vol"); break;
            case 3118: currentLabel(); w.Append (" Pan"); break;
            case 3119: currentLabel(); w.Append (" Cut"); break;
            case 3120: currentLabel(); w.Append (" Res"); break;
            case 3121: currentLabel(); w.Append (" S1"); break;
            case 3122: currentLabel(); w.Append (" S2"); break;
            case 3123: w.Append ("Show Instruments"); break;
            case 3138: w.Append ("Accent Mode"); break;
            case 3139: w.Append ("Current Steps"); break;
            case 3141: w.Append ("Pattern Resolution"); break;
            case 3142: w.Append ("Pattern Length"); break;
            case 3144: w.Append ("Song Mode"); break;
            case 3150: case 3151: w.Append ("Roller"); break;
            case 3153: w.Append ("Metronome"); break;
            case 3793: w.Append ("Zelko Controller"); break;
            case 3824: w.Append ("Tempo"); break;
            case 3835: w.Append ("Full Velo"); break;
            case 3836: w.Append ("TUNE Mode"); break;
            case 3837: w.Append ("Tune Offset"); break;
            case 3839: w.Append ("Roller Effect"); break;
            default:
                // Only host ids get the placeholder; an id above them without a case ends with an
                // empty name.
                if (id < kNumHostParameters)
                    w.Format ("Unused %i", id);
                break;
        }
    }
    // The length after any cut, in bytes without the terminator; GetParameterName uses it to turn
    // the buffer back into a string for the cache.
    outLength = w.GetLength();
    return true;
}

} // namespace CORVANE_ZELKO_NUVO
