/*
 * Reads and writes preset files made of an XML header and a body that is usually zlib-compressed,
 * and copies or moves them between the library's User, Factory and Demo trees. Load parses the
 * file, passes the XML to the virtual ReadXml and the body to the chunk interface, then lets
 * FinishLoad fill in or upgrade attributes; Save goes the other way through memory and an atomic
 * replace. Attribute or place changes can be put on disk by RewriteHeader alone, which keeps the
 * stored body bytes. VekPreset adds one attribute map per instrument and treats a project as a
 * folder of its own.
 */
#include "store/corvane_preset.h"
#include "store/library_walk.h"
#include "patterns/pattern_store.h"

#include "platform/files/safe_file_stream.h"
#include "platform/settings/settings_store.h"
#include "platform/system/millisecond_clock.h"
#include "platform/xml/guarded_xml.h"

#include <libdeflate.h>

#include <cstdio>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

// IsOfCurrentEdition compares this with a preset's "ZelkoByGenreVersion" attribute.
const char* const kProductEditionCode = "NUVO";

namespace {

// Layout of a file: "XML" and NUL (4 bytes), a little-endian int32 length, that many header bytes,
// then "DATA" and NUL (5 bytes), an int32 of flags, and the body up to the end. With a header
// length of 101 the body tag starts at 8 + 101 = 109 and the body at 118. ParsePresetFile also
// accepts a file that starts with the body tag.
const char* const kHeaderTag = "XML";
const char* const kBodyTag = "DATA";

// Reads a NUL-terminated tag of at most 8 bytes at ioPosition.
bool ReadTag (const uint8_t* inData, std::size_t inSize, std::size_t& ioPosition, juce::String& outTag)
{
    const std::size_t start = ioPosition;
    // The NUL has to be among the 8 bytes, so the longest tag is 7 characters. On failure
    // ioPosition has moved on, and callers give up instead of trying again from there.
    while (ioPosition < inSize && ioPosition - start < 8)
    {
        if (inData[ioPosition] == 0)
        {
            outTag = juce::String (reinterpret_cast<const char*> (inData + start), ioPosition - start);
            ++ioPosition;
            return true;
        }
        ++ioPosition;
    }
    return false;
}

bool ReadInt32 (const uint8_t* inData, std::size_t inSize, std::size_t& ioPosition, int32_t& outValue)
{
    // The subtraction is unsigned: a position past the end would wrap to a huge number and pass
    // the first test, which is why the second one is there.
    if (inSize - ioPosition < 4 || ioPosition > inSize)
        return false;
    outValue = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (inData + ioPosition));
    ioPosition += 4;
    return true;
}

// The header's stored bytes (their terminating NULs are not text) go to the
// guarded reader as they are: they are never decoded before it accepted them.
std::unique_ptr<juce::XmlElement> ParseHeader (const char* inText, std::size_t inLength, const juce::File& inFile)
{
    while (inLength > 0 && inText[inLength - 1] == 0)
        --inLength;
    if (inLength == 0)
        return nullptr;
    XmlReadLimits limits;
    limits.maxBytes = kPresetMaxHeaderBytes;
    auto result = ParseXmlText (inText, inLength, limits);
    // ParsePresetFile knows no file name and passes an empty File, so a refusal there is silent;
    // ReadHeader and ReadDamagedHeader name their file and get the message.
    if (result.root == nullptr && inFile != juce::File())
        std::fprintf (stderr, "CorvanePreset (header of %s refused: %s)\n", inFile.getFullPathName().toRawUTF8(),
                      result.error.toRawUTF8());
    // root is a member of a local struct, which a return does not move by itself, and a unique_ptr
    // cannot be copied.
    return std::move (result.root);
}

bool ReadWholeFile (const juce::File& inFile, juce::MemoryBlock& outData)
{
    // Not a FIFO or device: opening one would block.
    if (! IsRegularFile (inFile) || inFile.getSize() > kPresetMaxBodyBytes + kPresetMaxHeaderBytes)
        return false;
    return inFile.loadFileAsData (outData);
}

// Every file through the checked writer: the source folder is deleted once
// the copy stands, so a short copy must fail the move. Links are made again,
// pointing where they pointed, never followed: a folder link would otherwise
// bring another tree into the copy (and the delete would not take it back
// from there), and a loop would copy the tree into itself. inTo must not
// exist; when the source is itself a link, the copy is that link. False,
// with why in outWhy, on anything the copy cannot take whole.
bool CopyFolderSafely (const juce::File& inFrom, const juce::File& inTo, juce::String& outWhy)
{
    if (inFrom.isSymbolicLink())
    {
        // Only the link moves, not the folder around it: it keeps its end.
        const juce::String name = inFrom.getFileName();
        const std::string stored = ReadLinkText (inFrom);
        // A relative link text would point elsewhere from the new place, so it is resolved against
        // the folder the link lies in: "../Kits" in /L/User becomes /L/Kits. Absolute and empty
        // texts are passed on as they are.
        const std::string text = stored.empty() || stored.front() == '/'
                                     ? stored
                                     : inFrom.getParentDirectory().getChildFile (juce::String::fromUTF8 (stored.c_str()))
                                           .getFullPathName().toStdString();
        if (! MakeLink (inTo, text))
            outWhy = "the link " + name + " could not be made again";
        // Counts on outWhy being empty on entry; a text left over from an earlier call would turn
        // a success into a failure.
        return outWhy.isEmpty();
    }
    // The whole tree is listed and examined before the target is made, so an entry that cannot be
    // copied refuses the job while nothing has been written yet.
    std::vector<TreeEntry> entries;
    if (! ListTreeKeepingLinks (inFrom, entries, outWhy))
        return false;
    outWhy = FindUncopiableEntry (entries);
    if (outWhy.isNotEmpty())
        return false;
    if (! inTo.createDirectory())
    {
        outWhy = "the folder " + inTo.getFullPathName() + " could not be made";
        return false;
    }
    for (const auto& entry : entries)
    {
        const juce::File from = inFrom.getChildFile (entry.relativePath);
        const juce::File to = inTo.getChildFile (entry.relativePath);
        bool copied = false;
        if (entry.kind == TreeEntry::Kind::folder)
            copied = to.createDirectory().wasOk();
        else if (entry.kind == TreeEntry::Kind::link)
            copied = MakeLink (to, LinkTextForCopy (inFrom, inTo, entry.relativePath, entry.linkText));
        else
            copied = CopyFileSafely (from, to);
        // Stops at the first failure and leaves the partial copy behind; MoveProjectTo removes it.
        if (! copied)
        {
            outWhy = entry.relativePath + " could not be copied";
            return false;
        }
    }
    return true;
}

// Returns false for a stream over the size limit. Otherwise it returns true with what was read,
// and a negative read result counts as the end of the stream.
bool ReadWholeStream (juce::InputStream& inStream, juce::MemoryBlock& outData)
{
    // A stream of unknown length is read to its end, bounded.
    constexpr int kStep = 65536;
    for (;;)
    {
        const std::size_t before = outData.getSize();
        // Tested before each read, and a read that brought data leads to another round, so a
        // stream that crosses the limit in its last step is still refused.
        if (static_cast<juce::int64> (before) > kPresetMaxBodyBytes + kPresetMaxHeaderBytes)
            return false;
        // Room for a full step is added, then cut back to the bytes that arrived: a read of 1000
        // at offset 65536 leaves 66536.
        outData.setSize (before + kStep);
        const int got = inStream.read (static_cast<char*> (outData.getData()) + before, kStep);
        outData.setSize (before + static_cast<std::size_t> (juce::jmax (0, got)));
        if (got <= 0)
            return true;
    }
}

} // namespace

//==============================================================================
bool IsZlibHeader (const void* inData, std::size_t inSize)
{
    if (inData == nullptr || inSize < 2)
        return false;
    const auto* bytes = static_cast<const uint8_t*> (inData);
    const unsigned cmf = bytes[0], flg = bytes[1];
    // Method 8 (deflate), a window of at most 32 KB, a two-byte value divisible by 31, and no
    // preset dictionary. Example: 78 9C passes, since 0x789C is 30876 = 31 * 996 and bit 0x20 of
    // 9C is clear.
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0 && (flg & 0x20) == 0;
}

// Inflates the stream at the start of inData. outData is emptied first and filled on success
// alone, and outConsumed is written on success alone. Bytes after the stream are not an error;
// outConsumed tells where it ended.
bool InflateZlib (const void* inData, std::size_t inSize, juce::int64 inMaxOutput, juce::MemoryBlock& outData,
                  std::size_t* outConsumed, std::size_t inLikelyRatio)
{
    outData.reset();
    if (! IsZlibHeader (inData, inSize) || inMaxOutput < 0)
        return false;

    struct FreeDecompressor
    {
        void operator() (libdeflate_decompressor* inDecompressor) const { libdeflate_free_decompressor (inDecompressor); }
    };
    // Owned by a unique_ptr so that each return below frees it.
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor (libdeflate_alloc_decompressor());
    if (decompressor == nullptr)
        return false;

    // Deflate codes at most 258 bytes in two bits, so a stream inflates to
    // no more than 1032 times its size (the slack covers the first literal
    // and the block headers): that bounds the room it can need.
    // A large body inflates in one pass into room for all it can hold: the
    // block is only address space until written, and a 38 MB project body
    // inflates several times faster than through a streaming inflater. As
    // much as it likely fills (a body of mostly empty patterns) is made
    // resident first: page by page, the faults cost more than the inflating.
    // A small stream starts with room for a few times its likely output and
    // grows from there: reserving and clearing megabytes for every small
    // stream costs a checked build (the fuzz targets) more than inflating it.
    const std::size_t maximum = static_cast<std::size_t> (inMaxOutput);
    constexpr std::size_t kDeflateMaxRatio = 1032, kBoundSlack = 1024;
    // Dividing the limit, not multiplying the size, keeps the test free of overflow. With a limit
    // of 1000000 the quotient is 968: a 500-byte stream gets a bound of 500 * 1032 + 1024 =
    // 517024, and a 2000-byte stream gets the full limit.
    const std::size_t bound = inSize <= maximum / kDeflateMaxRatio
                                  ? juce::jmin (maximum, inSize * kDeflateMaxRatio + kBoundSlack)
                                  : maximum;
    const std::size_t ratio = juce::jmax<std::size_t> (inLikelyRatio, 1);
    // The same overflow-free comparison. A ratio of 0 was raised to 1 above, because it is a
    // divisor here.
    const std::size_t likely = inSize <= bound / ratio ? inSize * ratio : bound;
    constexpr std::size_t kOnePassOutput = 4 << 20, kSmallRoom = 64 << 10, kGrowth = 4;
    // Example with 2000 bytes, a ratio of 10 and a large limit: the likely size is 20000, the
    // first room 80000 and the bound 2065024. If the room does not suffice it grows to 320000,
    // then 1280000, then the bound, then the limit.
    std::size_t capacity = likely >= kOnePassOutput ? bound : juce::jmin (bound, juce::jmax (likely * 4, kSmallRoom));
    juce::MemoryBlock out;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    libdeflate_result result = LIBDEFLATE_INSUFFICIENT_SPACE;
    for (;;)
    {
        // One byte at least, so that there is a buffer even for a limit of 0; the decompressor is
        // still told the real capacity.
        out.setSize (juce::jmax<std::size_t> (capacity, 1));
        AdviseLargePages (out.getData(), capacity);
        MakeResident (out.getData(), juce::jmin (capacity, likely));
        // Each try starts the stream again from its beginning and overwrites what the previous try
        // produced, so nothing has to be kept when the block grows.
        result = libdeflate_zlib_decompress_ex (decompressor.get(), inData, inSize, out.getData(), capacity, &consumed,
                                                &produced);
        // Running out of room at the limit ends the loop too and is then reported as a failure:
        // the stream holds more than the caller allows.
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity == maximum)
            break;
        // Past the bound only if the bound were wrong: never refuse a stream the limit allows.
        capacity = capacity >= bound ? maximum : (capacity <= bound / kGrowth ? capacity * kGrowth : bound);
    }
    if (result != LIBDEFLATE_SUCCESS)
        return false;
    // Cut to the produced size before the swap, which hands the block over without copying it.
    out.setSize (produced);
    outData.swapWith (out);
    if (outConsumed != nullptr)
        *outConsumed = consumed;
    return true;
}

// Splits the bytes of a file into header and body. The parts are gathered in a local and moved out
// at the end, so outParts keeps its old content whenever this returns false. inConsumed is written
// on the inflating path and left alone when inInflate is false.
bool ParsePresetFile (const void* inData, std::size_t inSize, PresetFileParts& outParts, std::size_t* inConsumed,
                      bool inInflate)
{
    const auto* data = static_cast<const uint8_t*> (inData);
    std::size_t position = 0;
    PresetFileParts parts;

    juce::String tag;
    if (data == nullptr || ! ReadTag (data, inSize, position, tag))
        return false;
    if (tag == kHeaderTag)
    {
        int32_t length = 0;
        // Negative lengths are refused before the cast to an unsigned size, where they would look
        // enormous. The last test keeps the header inside the given bytes.
        if (! ReadInt32 (data, inSize, position, length) || length < 0 || length > kPresetMaxHeaderBytes
            || static_cast<std::size_t> (length) > inSize - position)
            return false;
        // The stored length counts the terminating NUL.
        std::size_t textBytes = static_cast<std::size_t> (length);
        while (textBytes > 0 && data[position + textBytes - 1] == 0)
            --textBytes;
        const char* text = reinterpret_cast<const char*> (data + position);
        // fromUTF8 needs valid UTF-8. A header that is not valid leaves header null and headerText
        // empty, and the body is still read.
        if (juce::CharPointer_UTF8::isValidString (text, static_cast<int> (textBytes)))
        {
            parts.headerText = juce::String::fromUTF8 (text, static_cast<int> (textBytes));
            parts.header = ParseHeader (text, textBytes, {});
        }
        // Steps over the stored length, not the trimmed one, because the NULs are part of what is
        // stored.
        position += static_cast<std::size_t> (length);
        // Where the body tag starts when there is a header; a file that begins with the body tag
        // leaves this field at its default.
        parts.bodyTagOffset = position;
        if (! ReadTag (data, inSize, position, tag))
            return false;
    }
    if (tag != kBodyTag)
        return false;

    int32_t flags = 0;
    if (! ReadInt32 (data, inSize, position, flags))
        return false;
    std::size_t used = inSize - position;
    // storedBody points into inData and is not a copy, so the caller has to keep those bytes while
    // it uses the parts. The size test covers a plain body; a compressed one is limited by its
    // output when it is inflated.
    if (! inInflate)
    {
        if ((flags & 1) == 0 && static_cast<juce::int64> (inSize - position) > kPresetMaxBodyBytes)
            return false;
        parts.storedBody = data + position;
        parts.storedBodySize = inSize - position;
        parts.storedBodyCompressed = (flags & 1) != 0;
        parts.hasBody = true;
        outParts = std::move (parts);
        return true;
    }
    // Only the lowest bit of the flags is looked at: set means a zlib stream, clear means the rest
    // of the data is the body as it stands.
    if ((flags & 1) != 0)
    {
        if (! InflateZlib (data + position, inSize - position, kPresetMaxBodyBytes, parts.body, &used))
            return false;
    }
    else
    {
        if (static_cast<juce::int64> (inSize - position) > kPresetMaxBodyBytes)
            return false;
        parts.body.append (data + position, inSize - position);
    }
    parts.hasBody = true;
    // Counted from the start of inData, header included. A plain body takes all the remaining
    // bytes, while a compressed one may leave some behind.
    if (inConsumed != nullptr)
        *inConsumed = position + used;
    outParts = std::move (parts);
    return true;
}

//==============================================================================
CorvanePreset::CorvanePreset (const juce::String& inId, const juce::String& inName)
    : mId (inId), mName (inName)
{
}

// A new user preset that is not on disk yet, hence modified from the start. The id is taken from
// the clock, so 1234 ms gives "U_1234" and the file User/U_1234 plus the extension; two presets
// made in the same millisecond would get the same id.
CorvanePreset::CorvanePreset (CorvanePresetManagerInterface* inManager, const juce::String& inRootTag,
                              const juce::String& inExtension, const juce::File& inLibraryRoot, MillisecondClock& inClock)
    : mManager (inManager), mRootTag (inRootTag), mId ("U_" + juce::String (inClock.GetMilliseconds())),
      mExtension (inExtension), mLibraryRoot (inLibraryRoot), mModified (true)
{
    mFile = inLibraryRoot.getChildFile ("User").getChildFile (mId + mExtension);
    mAttributes.emplace ("Fact_User", "User");
    mAttributes.emplace ("Demo", "False");
}

// Version 0 marks that no header has given a version yet. If it is still 0 after loading,
// FinishLoad derives the attributes from the folder.
CorvanePreset::CorvanePreset (CorvanePresetManagerInterface* inManager, const juce::File& inFile,
                              const juce::String& inRootTag)
    : mManager (inManager), mRootTag (inRootTag), mExtension (inFile.getFileExtension()), mFile (inFile),
      mXmlVersion (0)
{
}

// The copy keeps the id, the file and the manager of the source, so a caller that wants a separate
// preset has to set a new id and file. Derived classes override this, or their own part would be
// cut off.
std::unique_ptr<CorvanePreset> CorvanePreset::Clone() const
{
    return std::make_unique<CorvanePreset> (*this);
}

// Setting the same name again neither marks the preset modified nor notifies the manager. The file
// keeps its name here; VekPreset::Save works out the new path.
void CorvanePreset::SetName (const juce::String& inName)
{
    if (inName == mName)
        return;
    mName = inName;
    mModified = true;
    if (mManager != nullptr)
        mManager->OnPresetRenamed (*this);
}

// Returns whether the flag changed, so the caller can decide what to update; the manager is not
// told.
bool CorvanePreset::SetModified (bool inModified)
{
    const bool changed = mModified != inModified;
    mModified = inModified;
    return changed;
}

// A key may hold several values and this returns one of them; CollectAttributeValues gives them
// all. An absent key and an empty value look alike.
juce::String CorvanePreset::GetAttribute (const juce::String& inKey) const
{
    const auto found = mAttributes.find (inKey);
    return found != mAttributes.end() ? found->second : juce::String();
}

void CorvanePreset::CollectAttributeValues (const juce::String& inKey, juce::StringArray& outValues) const
{
    const auto range = mAttributes.equal_range (inKey);
    for (auto it = range.first; it != range.second; ++it)
        outValues.add (it->second);
}

// Replaces all values of the key, multi-valued or not, without marking the preset modified and
// without notifying. The overload with inNotify adds to multi-valued keys instead.
void CorvanePreset::SetAttribute (const juce::String& inKey, const juce::String& inValue)
{
    mAttributes.erase (inKey);
    mAttributes.emplace (inKey, inValue);
}

void CorvanePreset::SetAttribute (const juce::String& inKey, const juce::String& inValue, bool inNotify)
{
    SetAttributeIn (mAttributes, inKey, inValue, inNotify);
}

void CorvanePreset::RemoveAttribute (const juce::String& inKey, const juce::String& inValue, bool inNotify)
{
    RemoveAttributeIn (mAttributes, inKey, inValue, inNotify);
}

// Adds the value beside those already there, duplicates included, and marks nothing as modified.
void CorvanePreset::AddAttribute (const juce::String& inKey, const juce::String& inValue)
{
    mAttributes.emplace (inKey, inValue);
}

// Shared by the preset's own map and the instrument maps of VekPreset. A key the manager calls
// multi-valued gains a value at each call, even an equal one. Any other key keeps a single value,
// and setting the value it already has returns before the modified flag and the notification.
// Without a manager each key counts as single-valued.
void CorvanePreset::SetAttributeIn (AttributeMap& ioMap, const juce::String& inKey, const juce::String& inValue,
                                    bool inNotify)
{
    if (mManager != nullptr && mManager->IsMultiValuedKey (inKey))
        ioMap.emplace (inKey, inValue);
    else
    {
        const auto found = ioMap.find (inKey);
        if (found == ioMap.end())
            ioMap.emplace (inKey, inValue);
        else if (found->second == inValue)
            return;
        else
            found->second = inValue;
    }
    if (inNotify)
    {
        mModified = true;
        if (mManager != nullptr)
            mManager->OnPresetAttributeChanged (*this);
    }
}

void CorvanePreset::RemoveAttributeIn (AttributeMap& ioMap, const juce::String& inKey, const juce::String& inValue,
                                       bool inNotify)
{
    // An empty value means the whole key: all its values go. The preset is marked modified even
    // when the key was absent.
    if (inValue.isEmpty())
    {
        ioMap.erase (inKey);
        mModified = true;
        if (inNotify && mManager != nullptr)
            mManager->OnPresetAttributeChanged (*this);
        return;
    }
    const auto range = ioMap.equal_range (inKey);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == inValue)
        {
            // erase invalidates the iterator, so the loop has to be left here; of several equal
            // values one is removed.
            ioMap.erase (it);
            mModified = true;
            if (mManager != nullptr)
                mManager->OnPresetAttributeChanged (*this);
            return;
        }
}

// Without a manager each key is written.
bool CorvanePreset::IsPersistent (const juce::String& inKey) const
{
    return mManager == nullptr || mManager->IsPersistentKey (inKey);
}

// Each key and value pair gets an element of its own, since an XML element cannot carry one
// attribute name twice; this is how several values of a key survive a save. A key that is no valid
// XML name is left out.
void CorvanePreset::WriteXml (juce::XmlElement& ioRoot) const
{
    auto* id = ioRoot.createNewChildElement ("PresetId");
    id->setAttribute ("ids", mId);
    id->setAttribute ("name", mName);
    id->setAttribute ("version", kPresetXmlVersion);
    for (const auto& [key, value] : mAttributes)
        if (IsPersistent (key) && juce::XmlElement::isValidXmlName (key))
            ioRoot.createNewChildElement ("PresetAttributes")->setAttribute (key, value);
}

// Adds to the attributes already there, so callers clear the map first or values would double up.
// A null root or a foreign root tag changes nothing, which leaves the version of a preset built
// from a file at 0.
void CorvanePreset::ReadXml (const juce::XmlElement* inRoot)
{
    if (inRoot == nullptr || ! inRoot->hasTagName (mRootTag))
        return;
    for (auto* child : inRoot->getChildIterator())
    {
        if (child->hasTagName ("PresetId"))
        {
            mId = child->getStringAttribute ("ids");
            mName = child->getStringAttribute ("name", "Untitled");
            // A PresetId without a version counts as the current format, so neither branch for
            // older files in FinishLoad applies to it.
            mXmlVersion = child->getIntAttribute ("version", kPresetXmlVersion);
        }
        else if (child->hasTagName ("PresetAttributes"))
            for (int i = 0; i < child->getNumAttributes(); ++i)
                mAttributes.emplace (child->getAttributeName (i), child->getAttributeValue (i));
    }
}

// WriteXml is virtual, so the text includes what a derived class adds. It is a single line without
// an XML declaration, and WriteHeaderAndBodyTag appends the NUL.
juce::String CorvanePreset::BuildHeaderText() const
{
    juce::XmlElement root (mRootTag.isNotEmpty() ? mRootTag : juce::String ("VekProject"));
    WriteXml (root);
    return root.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

namespace {

// Writes the header tag, the length and the text. The body tag is left to the callers:
// WriteToStream writes it itself, and RewriteHeader copies it together with the old body.
bool WriteHeaderAndBodyTag (juce::OutputStream& outStream, const juce::String& inHeaderText)
{
    // One more than the text, for the NUL that toRawUTF8 supplies: a header of 100 bytes is stored
    // with length 101.
    const int length = static_cast<int> (inHeaderText.getNumBytesAsUTF8()) + 1;
    return outStream.writeString (kHeaderTag) && outStream.writeInt (length)
           && outStream.write (inHeaderText.toRawUTF8(), static_cast<size_t> (length));
}

} // namespace

// Writes a complete file image; the flags value 1 announces the compressed body that InflateZlib
// reads back. After a false result outStream may hold part of a file, so the bytes are of no use
// then.
bool CorvanePreset::WriteToStream (CorvanePresetChunkInterface& inChunks, juce::OutputStream& outStream)
{
    if (! WriteHeaderAndBodyTag (outStream, BuildHeaderText()) || ! outStream.writeString (kBodyTag)
        || ! outStream.writeInt (1))
        return false;
    bool written = false;
    {
        // The block ends the compressor's life before the result is returned, so the compressed
        // data is complete when the caller takes the bytes.
        juce::GZIPCompressorOutputStream zlib (outStream, 9);
        written = inChunks.WriteProjectChunk (zlib, *this);
        zlib.flush();
    }
    return written;
}

// The whole file is built in memory first: if the chunk interface fails, the existing file has not
// been touched. The modified flag is cleared and the manager told once the replace has succeeded.
bool CorvanePreset::Save (CorvanePresetChunkInterface& inChunks, bool inNotify)
{
    mLastWriteError.clear();
    if (mFile == juce::File())
    {
        mLastWriteError = "the project has no file";
        return false;
    }
    juce::MemoryOutputStream bytes;
    if (! WriteToStream (inChunks, bytes))
    {
        mLastWriteError = "the project's data could not be gathered";
        return false;
    }
    if (! ReplaceFileAtomically (mFile, bytes.getData(), bytes.getDataSize(), &mLastWriteError))
    {
        std::fprintf (stderr, "CorvanePreset::Save (cannot write %s: %s)\n", mFile.getFullPathName().toRawUTF8(),
                      mLastWriteError.toRawUTF8());
        return false;
    }
    mModified = false;
    if (inNotify && mManager != nullptr)
        mManager->OnPresetSaved (*this);
    return true;
}

bool CorvanePreset::DeleteFile()
{
    return mFile.deleteFile();
}

// Reads from inStream when one is given, else from the preset's file. With null inChunks the
// header is read and the body skipped, and the result is false although the attributes are filled.
bool CorvanePreset::Load (CorvanePresetChunkInterface* inChunks, juce::InputStream* inStream)
{
    // ReadXml adds values, so those of an earlier load have to go first.
    mAttributes.clear();
    juce::MemoryBlock data;
    bool haveData = false;
    if (inStream != nullptr)
        haveData = ReadWholeStream (*inStream, data);
    else
        haveData = ReadWholeFile (mFile, data);

    bool loaded = false;
    if (haveData)
    {
        PresetFileParts parts;
        const bool whole = ParsePresetFile (data.getData(), data.getSize(), parts);
        if (parts.header != nullptr || whole)
            ReadXml (parts.header.get());
        if (whole && inChunks != nullptr)
        {
            // The stream reads parts.body in place without copying it, so inChunks must be done
            // with it when ReadProjectChunk returns.
            juce::MemoryInputStream body (parts.body, false);
            loaded = inChunks->ReadProjectChunk (&body, *this);
        }
        else if (! whole)
            ReadDamagedHeader (data);
    }
    // Runs after a failed read as well: a preset whose file cannot be read still gets the
    // attributes its folder implies.
    FinishLoad();
    return loaded;
}

// Like Load from the file, but the body is passed on as stored, without inflating it. The parts
// point into data, so inReadBody must copy whatever it wants to keep beyond the call.
bool CorvanePreset::LoadWithStoredBody (const StoredBodyReader& inReadBody)
{
    mAttributes.clear();
    juce::MemoryBlock data;
    bool loaded = false;
    if (ReadWholeFile (mFile, data))
    {
        PresetFileParts parts;
        const bool whole = ParsePresetFile (data.getData(), data.getSize(), parts, nullptr, false);
        if (parts.header != nullptr || whole)
            ReadXml (parts.header.get());
        if (whole && inReadBody)
            loaded = inReadBody (parts, *this);
        else if (! whole)
            ReadDamagedHeader (data);
    }
    FinishLoad();
    return loaded;
}

// Called when ParsePresetFile refused the data and so delivered no parts. The header is parsed
// again on its own, which works when it lies complete at the start and the damage comes later.
void CorvanePreset::ReadDamagedHeader (const juce::MemoryBlock& inData)
{
    // The header alone still names the preset.
    std::size_t position = 0;
    juce::String tag;
    const auto* bytes = static_cast<const uint8_t*> (inData.getData());
    int32_t length = 0;
    if (ReadTag (bytes, inData.getSize(), position, tag) && tag == kHeaderTag
        && ReadInt32 (bytes, inData.getSize(), position, length) && length > 0
        && static_cast<std::size_t> (length) <= inData.getSize() - position)
    {
        auto header = ParseHeader (reinterpret_cast<const char*> (bytes + position), static_cast<std::size_t> (length), mFile);
        // A header that was refused arrives as null: the base class then changes nothing, while
        // VekPreset empties its instrument maps.
        ReadXml (header.get());
    }
    std::fprintf (stderr, "CorvanePreset::Load (damaged preset file %s)\n", mFile.getFullPathName().toRawUTF8());
}

// Version 0 means no usable header was read. Version 5 goes through the virtual upgrade, and other
// versions need nothing.
void CorvanePreset::FinishLoad()
{
    if (mXmlVersion == 0)
        AssignFolderAttributes();
    else if (mXmlVersion == 5)
        UpgradeFromVersion5();
    // Last, because the upgrade sets attributes with notification and that marks the preset
    // modified; a preset just loaded should not count as edited.
    mModified = false;
}

// Fills the attributes without reading the body. The result says whether the file system answered,
// not whether a header was found: a file that is absent or has no header gives true, with the
// folder's attributes.
bool CorvanePreset::ReadHeader()
{
    mAttributes.clear();
    // On a thread of its own under the library walk's watch: a mount that
    // answers a stat but stalls on read holds the caller (the host's thread
    // at a scan) at most kLibraryWalkStallMs.
    const std::string path = mFile.getFullPathName().toStdString();
    if (path.empty())
    {
        AssignFolderAttributes();
        return true;
    }
    // Shared with the watched call, which may still be filling it after the wait was given up; a
    // local vector would be gone by then.
    auto text = std::make_shared<std::vector<char>>();
    const WatchedCall answer = CallWatched (path, [text, path] (LibraryWalkFileSystem& inSystem, const struct stat* inInfo) {
        // Not a FIFO or device: reading one would block.
        if (inInfo == nullptr || ! S_ISREG (inInfo->st_mode))
            return;
        std::vector<char> start;
        // The first 8 bytes are the tag and the length. Comparing 4 bytes takes in the NUL, so a
        // longer tag that starts with XML does not match.
        if (! inSystem.ReadBytes (path, 0, 8, start) || start.size() != 8 || std::memcmp (start.data(), "XML", 4) != 0)
            return;
        const auto length = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (start.data() + 4));
        // Fewer bytes than announced means the file ends inside its header. The text is emptied
        // then, so that no half header is parsed.
        if (length > 0 && length <= kPresetMaxHeaderBytes && inSystem.ReadBytes (path, 8, static_cast<std::size_t> (length), *text)
            && text->size() != static_cast<std::size_t> (length))
            text->clear();
    });
    // The answer is tested before text is touched: without an answer the other thread may still be
    // writing to it.
    if (answer == WatchedCall::answered && ! text->empty())
    {
        auto header = ParseHeader (text->data(), text->size(), mFile);
        ReadXml (header.get());
    }
    else if (answer != WatchedCall::answered)
        std::fprintf (stderr, "CorvanePreset::ReadHeader (%s %s: left out)\n", path.c_str(),
                      answer == WatchedCall::stalled ? "does not answer" : "has not answered yet");
    // After the header on purpose: where the folder tells the tree, it overrides the "Demo" and
    // "Fact_User" values stored in the file.
    AssignFolderAttributes();
    return answer == WatchedCall::answered;
}

// Puts the current name, id and attributes on disk without needing the chunk interface: the bytes
// from the body tag on are copied unchanged. A file without a header or without the body tag
// behind it is refused. Edits to the project's body are not saved by this, so the modified flag
// stays as it is.
bool CorvanePreset::RewriteHeader()
{
    juce::MemoryBlock data;
    if (! ReadWholeFile (mFile, data))
        return false;
    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    std::size_t position = 0;
    juce::String tag;
    int32_t length = 0;
    if (! ReadTag (bytes, data.getSize(), position, tag) || tag != kHeaderTag
        || ! ReadInt32 (bytes, data.getSize(), position, length) || length < 0
        || static_cast<std::size_t> (length) > data.getSize() - position)
        return false;
    position += static_cast<std::size_t> (length);
    // Kept before ReadTag moves the position on, since the copy has to include the tag, the flags
    // and the body.
    const std::size_t bodyTag = position;
    if (! ReadTag (bytes, data.getSize(), position, tag) || tag != kBodyTag)
        return false;

    juce::MemoryOutputStream out;
    if (! WriteHeaderAndBodyTag (out, BuildHeaderText())
        || ! out.write (bytes + bodyTag, data.getSize() - bodyTag))
        return false;
    mLastWriteError.clear();
    // The file is replaced as a whole, because a header of another length shifts everything behind
    // it.
    return ReplaceFileAtomically (mFile, out.getData(), out.getDataSize(), &mLastWriteError);
}

// Walks up from the file, at most ten folders or to the root of the disk, and the nearest folder
// with a known name decides. For /L/Factory/Demo/Kit/Kit.x that is Demo, and the library root is
// two levels above it, /L; for /L/User/Kit/Kit.x it is User, with the root one level above.
// Without a match the attributes and the root stay as they were.
void CorvanePreset::AssignFolderAttributes()
{
    juce::File folder = mFile.getParentDirectory();
    for (int level = 0; level < 10 && folder != folder.getParentDirectory(); ++level)
    {
        const juce::String name = folder.getFileName();
        auto set = [this] (const char* inKey, const char* inValue) {
            mAttributes.erase (inKey);
            mAttributes.emplace (inKey, inValue);
        };
        if (name == "Demo")
        {
            set ("Demo", "True");
            set ("Fact_User", "Factory");
            mLibraryRoot = folder.getParentDirectory().getParentDirectory();
            return;
        }
        if (name == "Factory" || name == "User")
        {
            set ("Demo", "False");
            set ("Fact_User", name == "User" ? "User" : "Factory");
            mLibraryRoot = folder.getParentDirectory();
            return;
        }
        folder = folder.getParentDirectory();
    }
}

// Appends the id with its NUL, an int32 size and the file's bytes. They come from the disk, so
// unsaved changes are not included. The size has to fit the int32 in front of the bytes.
bool CorvanePreset::AppendFileToStream (juce::OutputStream& outStream) const
{
    juce::MemoryBlock data;
    if (! ReadWholeFile (mFile, data) || data.getSize() > static_cast<size_t> (std::numeric_limits<int>::max()))
        return false;
    return outStream.writeString (mId) && outStream.writeInt (static_cast<int> (data.getSize()))
           && outStream.write (data.getData(), data.getSize());
}

//==============================================================================
namespace {

// The index is the category number. GetDrumCategoryName sends 14 and 16 to their neighbours, and
// 17 and 18 share one text.
const char* const kDrumCategoryNames[19] = {
    "", "Bass Drum", "Snare Drum", "Closed Hi-Hat", "Open Hi-Hat", "Hi-Tom", "Mid-Tom", "Low-Tom", "Crash", "Clap",
    "Rimshot", "Ride", "Cym", "Perc", "", "Fx", "", "Synth", "Synth",
};

struct EditionLabel
{
    // The value of "ZelkoByGenreVersion" that GetBankDisplayName looks for.
    const char* code;
    // The text shown in place of the bank name.
    const char* label;
};
const EditionLabel kEditionLabels[] = {
    { "RASK", "Rask" }, { "TELMO", "Telmo" }, { "NUVO", "NUVO" }, { "ORLA", "Factory" }, { "VEMA", "Vema" },
};

} // namespace

juce::String GetDrumCategoryName (int inCategory)
{
    // The gaps borrow the entry before them: 14 reads as "Perc" and 16 as "Fx". Numbers outside 0
    // to 18 give an empty text.
    if (inCategory == 14)
        inCategory = 13;
    if (inCategory == 16)
        inCategory = 15;
    return inCategory >= 0 && inCategory < 19 ? kDrumCategoryNames[inCategory] : "";
}

int GetDrumCategoryIndex (const juce::String& inText)
{
    // A later index wins for the same text: "" is 16 and "Synth" 18.
    for (int i = 18; i >= 0; --i)
        if (inText == kDrumCategoryNames[i])
            return i;
    // A text that is not in the table gets the same index as "Synth".
    return 18;
}

// Accepts both forms of the attribute: "9" gives 9 and "Clap" gives 9 through the table. A number
// is returned as it stands, without a range check.
int GetDrumCategoryOfAttribute (const juce::String& inAttribute)
{
    const auto text = inAttribute.trim();
    // Handled first, because GetDrumCategoryIndex would find the empty text at 16, while an absent
    // attribute means 0 here.
    if (text.isEmpty())
        return 0;
    if (text.containsOnly ("0123456789"))
        return text.getIntValue();
    return GetDrumCategoryIndex (text);
}

std::unique_ptr<CorvanePreset> VekPreset::Clone() const
{
    return std::make_unique<VekPreset> (*this);
}

// An instrument index outside 0 to kInstrumentCount - 1 reads as an absent attribute; the setters
// below return false for it.
juce::String VekPreset::GetInstrumentAttribute (int inInstrument, const juce::String& inKey) const
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return {};
    const auto& attributes = mInstrumentAttributes[static_cast<size_t> (inInstrument)];
    const auto found = attributes.find (inKey);
    return found != attributes.end() ? found->second : juce::String();
}

void VekPreset::GetInstrumentAttributeValues (int inInstrument, const juce::String& inKey,
                                              juce::StringArray& outValues) const
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return;
    const auto range = mInstrumentAttributes[static_cast<size_t> (inInstrument)].equal_range (inKey);
    for (auto it = range.first; it != range.second; ++it)
        outValues.add (it->second);
}

// Replaces all values of the key and leaves the modified flag alone; the overload with inNotify
// follows the multi-valued rule of SetAttributeIn.
bool VekPreset::SetInstrumentAttribute (int inInstrument, const juce::String& inKey, const juce::String& inValue)
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return false;
    auto& attributes = mInstrumentAttributes[static_cast<size_t> (inInstrument)];
    attributes.erase (inKey);
    attributes.emplace (inKey, inValue);
    return true;
}

bool VekPreset::SetInstrumentAttribute (int inInstrument, const juce::String& inKey, const juce::String& inValue,
                                        bool inNotify)
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return false;
    SetAttributeIn (mInstrumentAttributes[static_cast<size_t> (inInstrument)], inKey, inValue, inNotify);
    return true;
}

bool VekPreset::RemoveInstrumentAttribute (int inInstrument, const juce::String& inKey, const juce::String& inValue,
                                           bool inNotify)
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return false;
    RemoveAttributeIn (mInstrumentAttributes[static_cast<size_t> (inInstrument)], inKey, inValue, inNotify);
    return true;
}

// Neither marks the preset modified nor notifies, and ignores an index out of range.
void VekPreset::ClearInstrumentAttributes (int inInstrument)
{
    if (inInstrument >= 0 && inInstrument < kInstrumentCount)
        mInstrumentAttributes[static_cast<size_t> (inInstrument)].clear();
}

bool VekPreset::IsOfCurrentEdition() const
{
    return GetAttribute ("ZelkoByGenreVersion") == kProductEditionCode;
}

// With a library root the path is worked out from the name at each save, so a renamed project goes
// to a new folder: "My/Kit" becomes User/MyKit/MyKit plus the extension. What lies under the old
// name is not removed here. Without a root the current file is kept.
bool VekPreset::Save (CorvanePresetChunkInterface& inChunks, bool inNotify)
{
    if (mLibraryRoot != juce::File())
        mFile = mLibraryRoot.getChildFile (IsUserPreset() ? "User" : "Factory")
                    .getChildFile (juce::File::createLegalFileName (mName))
                    .getChildFile (juce::File::createLegalFileName (mName) + mExtension);
    return CorvanePreset::Save (inChunks, inNotify);
}

juce::String VekPreset::GetBankDisplayName() const
{
    juce::String bank = GetAttribute ("Bank");
    // For a preset that is not the user's, a known edition code replaces the bank's name; an
    // unknown code leaves the bank as it is. A bank that ends up empty is shown as "Default".
    if (! IsUserPreset())
    {
        const juce::String code = GetAttribute ("ZelkoByGenreVersion");
        for (const auto& edition : kEditionLabels)
            if (code == edition.code)
                bank = edition.label;
    }
    return bank.isEmpty() ? juce::String ("Default") : bank;
}

// Switching off acts only if inCode is the code that is set, so turning one edition off does not
// clear another.
void VekPreset::SetGenreVersion (const juce::String& inCode, bool inOn)
{
    const bool same = GetAttribute ("ZelkoByGenreVersion") == inCode;
    if (inOn && ! same)
        SetAttribute ("ZelkoByGenreVersion", inCode, true);
    else if (! inOn && same)
        RemoveAttribute ("ZelkoByGenreVersion", {}, true);
    else
        return;
    // Reached only after a change, and put on disk at once without waiting for a save.
    RewriteHeader();
}

// Replaces the "VemaPreset" flag of version 5 with the edition code "VEMA". Presets without the
// flag are left alone.
void VekPreset::UpgradeFromVersion5()
{
    if (GetAttribute ("VemaPreset") != "True")
        return;
    SetGenreVersion ("VEMA", true);
    RemoveAttribute ("VemaPreset", {}, true);
    // Needed although SetGenreVersion may have written the header already: that was before the old
    // flag was removed, and it writes nothing when the code was set already.
    RewriteHeader();
}

void VekPreset::ReadXml (const juce::XmlElement* inRoot)
{
    // The base class goes first because it sets mXmlVersion, which decides how
    // ReadInstrumentAttributes reads "Drum".
    CorvanePreset::ReadXml (inRoot);
    for (int i = 0; i < kInstrumentCount; ++i)
        ReadInstrumentAttributes (i, inRoot);
}

void VekPreset::WriteXml (juce::XmlElement& ioRoot) const
{
    CorvanePreset::WriteXml (ioRoot);
    for (int i = 0; i < kInstrumentCount; ++i)
        WriteInstrumentAttributes (i, ioRoot);
}

void VekPreset::ReadInstrumentAttributes (int inInstrument, const juce::XmlElement* inRoot)
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return;
    auto& attributes = mInstrumentAttributes[static_cast<size_t> (inInstrument)];
    // Emptied before the null test, so a load without a usable header leaves no instrument
    // attributes from an earlier one.
    attributes.clear();
    if (inRoot == nullptr)
        return;
    const juce::String name = "Instrument" + juce::String (inInstrument) + "Attributes";
    for (auto* child : inRoot->getChildWithTagNameIterator (name))
        for (int i = 0; i < child->getNumAttributes(); ++i)
        {
            juce::String value = child->getAttributeValue (i);
            // Before version 2 the category was stored as a number: "3" becomes "Closed Hi-Hat"
            // here, so the rest of the code sees names.
            if (mXmlVersion < 2 && child->getAttributeName (i) == "Drum")
                value = GetDrumCategoryName (value.getIntValue());
            attributes.emplace (child->getAttributeName (i), value);
        }
}

void VekPreset::WriteInstrumentAttributes (int inInstrument, juce::XmlElement& ioRoot) const
{
    if (inInstrument < 0 || inInstrument >= kInstrumentCount)
        return;
    // Made even when the instrument has no attributes, so each instrument has its element in the
    // header.
    auto* element = ioRoot.createNewChildElement ("Instrument" + juce::String (inInstrument) + "Attributes");
    // One attribute per name: a key with several values keeps its last.
    for (const auto& [key, value] : mInstrumentAttributes[static_cast<size_t> (inInstrument)])
        if (IsPersistent (key) && juce::XmlElement::isValidXmlName (key))
            element->setAttribute (key, value);
}

} // namespace CORVANE_ZELKO_NUVO

//==============================================================================
// Copies and moves between the library's trees.
namespace CORVANE_ZELKO_NUVO {

namespace {

// Copies a whole file to a new place through a temporary name; never
// replaces an existing file of another record.
bool CopyFileToNew (const juce::File& inSource, const juce::File& inTarget)
{
    // A target that exists is left untouched and the copy fails. Folders on the way to the target
    // are made as needed.
    if (inTarget.exists() || ! inSource.existsAsFile())
        return false;
    juce::MemoryBlock data;
    if (! inSource.loadFileAsData (data))
        return false;
    if (! inTarget.getParentDirectory().createDirectory())
        return false;
    return ReplaceFileAtomically (inTarget, data.getData(), data.getSize());
}

} // namespace

// The body comes from the file on disk, while the header comes from this object in memory with a
// new id and the user attributes. Returns null when the copy fails.
std::unique_ptr<CorvanePreset> CorvanePreset::CopyAsUserPreset (CorvanePresetChunkInterface&, const juce::File& inFolder,
                                                                const juce::String& inName, MillisecondClock& inClock) const
{
    auto copy = Clone();
    copy->SetId ("U_" + juce::String (inClock.GetMilliseconds()));
    if (inName.isNotEmpty())
        copy->SetName (inName);
    // The file name stays that of the source, so the copy fails if inFolder already holds a file
    // of that name.
    copy->SetFile (inFolder.getChildFile (copy->GetFileName()));
    copy->mModified = true;
    copy->SetAttribute ("Fact_User", "User", true);
    copy->SetAttribute ("Demo", "False", true);
    if (! CopyFileToNew (mFile, copy->GetFile()))
        return nullptr;
    // Until this succeeds the new file still carries the header and id of the source, so on
    // failure it is deleted rather than left as a second file with the same id.
    if (! copy->RewriteHeader())
    {
        copy->GetFile().deleteFile();
        return nullptr;
    }
    return copy;
}

// Decided by the attributes, not by where the file lies. MoveFileTo and MoveProjectTo therefore
// check that the file or its folder really is below this folder.
juce::File CorvanePreset::GetCurrentBaseFolder() const
{
    if (GetAttribute ("Fact_User") == "User")
        return mLibraryRoot.getChildFile ("User");
    if (GetAttribute ("Demo") == "True")
        return mLibraryRoot.getChildFile ("Factory").getChildFile ("Demo");
    return mLibraryRoot.getChildFile ("Factory");
}

bool CorvanePreset::MoveFileTo (const juce::File& inTargetBase, const char* inDemo, const char* inFactUser)
{
    const juce::File base = GetCurrentBaseFolder();
    // Only a file inside its own tree of the library moves; the relative
    // path below that tree never climbs out.
    if (mLibraryRoot == juce::File() || ! mFile.isAChildOf (base))
        return false;
    // The place within the tree is kept: /L/User/Kits/a.x goes to /L/Factory/Kits/a.x.
    const juce::File target = inTargetBase.getChildFile (mFile.getRelativePathFrom (base));
    if (! target.isAChildOf (inTargetBase) || target.exists())
        return false;
    if (! target.getParentDirectory().createDirectory() || ! mFile.moveFileTo (target))
        return false;
    // Path and attributes change after the file has moved, so a failed move leaves the preset as
    // it was. The header on disk still has the old attributes, which is why the preset is marked
    // modified.
    mFile = target;
    SetAttribute ("Demo", inDemo);
    SetAttribute ("Fact_User", inFactUser);
    mModified = true;
    return true;
}

// Already being in the target tree counts as success. The same holds for the two moves below.
bool CorvanePreset::MoveToFactory()
{
    if (GetAttribute ("Fact_User") == "Factory" && GetAttribute ("Demo") == "False")
        return true;
    return MoveFileTo (mLibraryRoot.getChildFile ("Factory"), "False", "Factory");
}

bool CorvanePreset::MoveToDemo()
{
    if (GetAttribute ("Fact_User") == "Factory" && GetAttribute ("Demo") == "True")
        return true;
    return MoveFileTo (mLibraryRoot.getChildFile ("Factory").getChildFile ("Demo"), "True", "Factory");
}

bool CorvanePreset::MoveToUser()
{
    if (GetAttribute ("Fact_User") == "User")
        return true;
    return MoveFileTo (mLibraryRoot.getChildFile ("User"), "False", "User");
}

std::unique_ptr<CorvanePreset> VekPreset::CopyAsUserPreset (CorvanePresetChunkInterface&, const juce::File& inFolder,
                                                            const juce::String& inName, MillisecondClock& inClock) const
{
    auto clone = Clone();
    // Clone is overridden to make a VekPreset, which is what allows this cast.
    auto* copy = static_cast<VekPreset*> (clone.get());
    copy->SetName (inName);
    const juce::String legal = juce::File::createLegalFileName (copy->GetName());
    copy->SetFile (inFolder.getChildFile (legal).getChildFile (legal + mExtension));
    // Checked because a name made of dots survives createLegalFileName and could lead out of
    // inFolder.
    if (! copy->GetFile().isAChildOf (inFolder) || ! CopyFileToNew (mFile, copy->GetFile()))
        return nullptr;
    // Id and attributes follow the copy of the file and reach the disk with RewriteHeader below.
    copy->SetId ("U_" + juce::String (inClock.GetMilliseconds()));
    copy->SetModified (true);
    copy->SetAttribute ("Fact_User", "User");
    copy->SetAttribute ("Demo", "False");

    // The picture named by the attribute is tried first, reduced to a plain file name so that it
    // cannot point to another folder. If it is missing or empty, a .png with the project's name is
    // tried.
    juce::File image = GetFolder().getChildFile (juce::File::createLegalFileName (GetAttribute ("PresetAuthorImage")));
    if (GetAttribute ("PresetAuthorImage").isEmpty() || ! image.existsAsFile() || image.getSize() <= 0)
        image = GetFolder().getChildFile (juce::File::createLegalFileName (mName) + ".png");
    if (image.existsAsFile() && image.getSize() > 0 && image.getParentDirectory() == GetFolder())
    {
        const juce::File target = copy->GetFolder().getChildFile (image.getFileName());
        // A picture that cannot be copied does not fail the whole copy. The attribute has to be
        // set before RewriteHeader, or the new file would not name its picture.
        if (CopyFileSafely (image, target))
            copy->SetAttribute ("PresetAuthorImage", image.getFileName(), true);
    }
    if (! copy->RewriteHeader())
    {
        copy->GetFolder().deleteRecursively();
        return nullptr;
    }
    return clone;
}

// Moves the whole project folder by copying it, correcting the header in the new place and then
// deleting the old folder. The original is removed last, so a failure up to that point leaves it
// complete. On false, outWhy, if given, holds the reason.
bool VekPreset::MoveProjectTo (const char* inTree, const char* inDemo, const char* inFactUser, juce::String* outWhy)
{
    auto refuse = [outWhy] (const juce::String& inWhy) {
        if (outWhy != nullptr)
            *outWhy = inWhy;
        return false;
    };
    const juce::File base = GetCurrentBaseFolder();
    const juce::File folder = GetFolder();
    // The project's own folder is the one named after its file, below the
    // tree; a file in a shared folder (or outside the tree) is not moved, so
    // no other project ever goes with it.
    if (mLibraryRoot == juce::File() || ! folder.isAChildOf (base)
        || folder.getFileName() != mFile.getFileNameWithoutExtension())
        return refuse ("the project does not lie in a folder of its own in the library");
    const juce::File targetBase = mLibraryRoot.getChildFile (inTree);
    // The path below the tree is kept: /L/User/Kits/A becomes /L/Factory/Kits/A for the tree
    // "Factory".
    const juce::File target = targetBase.getChildFile (folder.getRelativePathFrom (base));
    if (! target.isAChildOf (targetBase))
        return refuse ("the project's folder lies outside the library");
    // A link whose end is missing does not count as existing, so it is asked for separately;
    // otherwise the copy would run into it.
    if (target.exists() || target.isSymbolicLink())
        return refuse (juce::String (inTree) + " already holds a folder named " + folder.getFileName());
    if (! target.getParentDirectory().createDirectory())
        return refuse ("the folder " + target.getParentDirectory().getFullPathName() + " could not be made");
    juce::String why;
    if (! CopyFolderSafely (folder, target, why))
    {
        // The copy never follows a link, so taking it back touches nothing else.
        target.deleteRecursively();
        return refuse (why);
    }
    // Kept for the way back if the header cannot be written.
    const juce::File oldFile = mFile;
    const AttributeMap oldAttributes = mAttributes;
    // Has to change before RewriteHeader, which works on mFile and would otherwise alter the
    // original.
    mFile = target.getChildFile (oldFile.getFileName());
    SetAttribute ("Demo", inDemo);
    SetAttribute ("Fact_User", inFactUser);
    if (! RewriteHeader())
    {
        // Puts the object back to the state before the move. SetAttribute without inNotify left
        // the modified flag alone, so that needs no restoring.
        mFile = oldFile;
        mAttributes = oldAttributes;
        target.deleteRecursively();
        return refuse ("the project file could not be written in its new place");
    }
    mModified = true;
    // Links go as links; what they point at stays.
    folder.deleteRecursively (false);
    return true;
}

bool VekPreset::MoveProjectToFactory (juce::String* outWhy)
{
    // A project already in the tree returns true without touching the disk, and outWhy is left as
    // it was.
    if (GetAttribute ("Fact_User") == "Factory" && GetAttribute ("Demo") == "False")
        return true;
    return MoveProjectTo ("Factory", "False", "Factory", outWhy);
}

bool VekPreset::MoveProjectToUser (juce::String* outWhy)
{
    if (GetAttribute ("Fact_User") == "User")
        return true;
    return MoveProjectTo ("User", "False", "User", outWhy);
}

} // namespace CORVANE_ZELKO_NUVO
