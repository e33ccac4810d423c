/*
 * Turns the text of a parameter document into one optional float per id. ReadParameterDocument
 * tries the one-pass PlainReader first and goes to the element tree when that refuses, so a
 * refusal there is no error, just a slower path. Both ways size the value list from the id count,
 * pass over ids outside it and values that are not finite, and share the limits of DocumentLimits.
 * An id the text does not give stays nullopt in a result that still counts as parsed.
 */
#include "store/parameter_document.h"

#include "platform/xml/guarded_xml.h"

#include <cmath>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr juce::int64 kMaxDocumentBytes = 16 * 1024 * 1024;

XmlReadLimits DocumentLimits()
{
    XmlReadLimits limits;
    limits.maxBytes = kMaxDocumentBytes;
    return limits;
}

bool IsSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The plain form: printable ASCII and white space only (so valid UTF-8 with
// no references to resolve), the root <VstParams> without attributes, then
// only white space and <VstParam .../> elements whose attributes are id,
// name and value, each at most once, quoted, with no '&' or '<' inside.
class PlainReader
{
public:
    PlainReader (const char* inText, std::size_t inLength) : mPos (inText), mEnd (inText + inLength) {}

    bool Read (int inIdCount, ParameterDocumentValues& outValues)
    {
        // Plain char may be signed or not: a byte from 0x80 up is then either negative or above
        // 0x7E, and is refused in both cases.
        for (const char* p = mPos; p < mEnd; ++p)
            if (! ((*p >= 0x20 && *p <= 0x7E) || IsSpace (*p)))
                return false;
        SkipSpace();
        if (! Take ("<VstParams>"))
            return false;
        outValues.parsed = true;
        outValues.values.assign (static_cast<std::size_t> (inIdCount), std::nullopt);
        const int maxElements = DocumentLimits().maxElements;
        // The root counts as the first element, so a limit of n leaves room for n - 1 parameters.
        int elements = 1;
        for (;;)
        {
            SkipSpace();
            // The '>' is matched apart because white space may stand before it in an end tag.
            if (Take ("</VstParams"))
            {
                SkipSpace();
                if (! Take (">"))
                    return false;
                SkipSpace();
                return mPos == mEnd;
            }
            if (! Take ("<VstParam") || ++elements > maxElements)
                return false;
            if (! ReadParameter (inIdCount, outValues))
                return false;
        }
    }

private:
    const char* mPos;
    const char* const mEnd;

    void SkipSpace()
    {
        while (mPos < mEnd && IsSpace (*mPos))
            ++mPos;
    }

    // Moves on only when the whole literal is there. On a mismatch mPos stays put, which lets
    // callers try one literal after another.
    bool Take (const char* inLiteral)
    {
        const std::size_t n = std::strlen (inLiteral);
        if (static_cast<std::size_t> (mEnd - mPos) < n || std::memcmp (mPos, inLiteral, n) != 0)
            return false;
        mPos += n;
        return true;
    }

    // After "<VstParam": attributes up to "/>".
    bool ReadParameter (int inIdCount, ParameterDocumentValues& ioValues)
    {
        const char* idText = nullptr;
        const char* valueText = nullptr;
        bool haveName = false;
        for (;;)
        {
            // White space may be missing before "/>" but not before an attribute, so the start is
            // kept to tell the two cases apart.
            const char* beforeSpace = mPos;
            SkipSpace();
            if (Take ("/>"))
                break;
            if (mPos == beforeSpace) // also a name running on from "VstParam"
                return false;
            // Exactly one of the two gets set: slot for a text that is read later, seen for the
            // name, whose text is dropped.
            const char** slot = nullptr;
            bool* seen = nullptr;
            if (Take ("id"))
                slot = &idText;
            else if (Take ("name"))
                seen = &haveName;
            else if (Take ("value"))
                slot = &valueText;
            else
                return false;
            SkipSpace();
            if (! Take ("="))
                return false;
            SkipSpace();
            if (mPos == mEnd || (*mPos != '"' && *mPos != '\''))
                return false;
            const char quote = *mPos++;
            const char* const start = mPos;
            while (mPos < mEnd && *mPos != quote)
            {
                if (*mPos == '&' || *mPos == '<')
                    return false;
                ++mPos;
            }
            if (mPos == mEnd)
                return false;
            ++mPos;
            if (slot != nullptr)
            {
                if (*slot != nullptr)
                    return false;
                *slot = start;
            }
            else
            {
                if (*seen)
                    return false;
                *seen = true;
            }
        }
        // Read as the element's attribute text would be: each text ends
        // at its closing quote, which no number runs into.
        const int id = idText != nullptr ? juce::CharPointer_UTF8 (idText).getIntValue32() : -1;
        // A missing value reads as 0.0 and a missing id as -1, the same defaults the tree reading
        // passes.
        const double value = valueText != nullptr ? juce::CharacterFunctions::getDoubleValue (juce::CharPointer_UTF8 (valueText)) : 0.0;
        // An id out of range is passed over without failing the document. When an id comes twice,
        // the later finite value stands.
        if (id >= 0 && id < inIdCount && std::isfinite (value))
            ioValues.values[static_cast<std::size_t> (id)] = static_cast<float> (value);
        return true;
    }
};

} // namespace

bool ReadPlainParameterDocument (const char* inText, std::size_t inLength, int inIdCount,
                                 ParameterDocumentValues& outValues)
{
    outValues = {};
    if (inText == nullptr || inIdCount < 0 || static_cast<juce::int64> (inLength) > kMaxDocumentBytes)
        return false;
    if (PlainReader (inText, inLength).Read (inIdCount, outValues))
        return true;
    // Read sets parsed and may fill some values before it meets the text it refuses, so the
    // half-made result is dropped here.
    outValues = {};
    return false;
}

ParameterDocumentValues ReadParameterDocumentTree (const char* inText, std::size_t inLength, int inIdCount)
{
    ParameterDocumentValues parsed;
    const XmlReadResult xml = ParseXmlText (inText, inLength, DocumentLimits());
    if (xml.root == nullptr || inIdCount < 0)
        return parsed;
    parsed.parsed = true;
    parsed.values.assign (static_cast<std::size_t> (inIdCount), std::nullopt);
    // Children count whatever their tag, and the root's name is not checked, so this accepts
    // documents the plain form refuses.
    for (auto* child : xml.root->getChildIterator())
    {
        const int id = child->getIntAttribute ("id", -1);
        const double value = child->getDoubleAttribute ("value", 0.0);
        if (id >= 0 && id < inIdCount && std::isfinite (value))
            parsed.values[static_cast<std::size_t> (id)] = static_cast<float> (value);
    }
    return parsed;
}

ParameterDocumentValues ReadParameterDocument (const char* inText, std::size_t inLength, int inIdCount)
{
    ParameterDocumentValues values;
    if (ReadPlainParameterDocument (inText, inLength, inIdCount, values))
        return values;
    return ReadParameterDocumentTree (inText, inLength, inIdCount);
}

} // namespace CORVANE_ZELKO_NUVO
