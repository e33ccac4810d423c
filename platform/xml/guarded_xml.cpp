/*
 * Checks the text as UTF-8 in one pass, then walks it with a single forward cursor and builds a
 * tree of juce::XmlElement. ParseDocument drives the walk: it skips what stands before the root,
 * opens the root with OpenElement and lets ParseContent loop until the stack of open elements is
 * empty. Finished elements go through AttachClosed to the parent on top of the stack or, when the
 * stack is empty, become the root. A step that fails records the reason through Fail and returns
 * false up the chain. ReadXmlFile adds the file checks and hands the bytes to ParseXmlText.
 */
#include "platform/xml/guarded_xml.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

bool IsSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The parameter is unsigned because a signed char would be negative from 0x80 up and fail the last
// test. Every byte of a multi-byte character passes, so a name is not cut inside one.
bool IsNameStart (unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar (unsigned char c)
{
    return IsNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no NUL.
bool IsValidUtf8 (const unsigned char* inText, std::size_t inLength, std::size_t& outBadOffset)
{
    // i stands at the start of a character whenever the loop breaks, so the reported offset is
    // that of the first byte of the bad sequence. Empty text is valid.
    std::size_t i = 0;
    while (i < inLength)
    {
        const unsigned char c = inText[i];
        int extra = 0;
        uint32_t code = 0;
        if (c == 0)
            break;
        if (c < 0x80) { ++i; continue; }
        // The lead byte gives the number of continuation bytes and the top bits. C0 and C1 could
        // only start overlong forms, and F5 and up would exceed U+10FFFF, so they reach the final
        // break.
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; code = c & 0x1Fu; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; code = c & 0x0Fu; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; code = c & 0x07u; }
        else break;
        // The sequence takes extra + 1 bytes; without this test the loop below could read past the
        // end.
        if (inLength - i <= static_cast<std::size_t> (extra))
            break;
        bool ok = true;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char d = inText[i + static_cast<std::size_t> (k)];
            if ((d & 0xC0u) != 0x80u) { ok = false; break; }
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and then
            // 0x20AC.
            code = (code << 6) | (d & 0x3Fu);
        }
        if (! ok || (extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            break;
        i += static_cast<std::size_t> (extra) + 1;
    }
    outBadOffset = i;
    return i == inLength;
}

// Expects a code of at most 0x10FFFF that is no surrogate, which ReadReference has checked. For
// example, 0xE9 becomes C3 A9.
void AppendUtf8 (std::string& ioText, uint32_t inCode)
{
    if (inCode < 0x80)
        ioText += static_cast<char> (inCode);
    else if (inCode < 0x800)
    {
        ioText += static_cast<char> (0xC0 | (inCode >> 6));
        ioText += static_cast<char> (0x80 | (inCode & 0x3F));
    }
    else if (inCode < 0x10000)
    {
        ioText += static_cast<char> (0xE0 | (inCode >> 12));
        ioText += static_cast<char> (0x80 | ((inCode >> 6) & 0x3F));
        ioText += static_cast<char> (0x80 | (inCode & 0x3F));
    }
    else
    {
        ioText += static_cast<char> (0xF0 | (inCode >> 18));
        ioText += static_cast<char> (0x80 | ((inCode >> 12) & 0x3F));
        ioText += static_cast<char> (0x80 | ((inCode >> 6) & 0x3F));
        ioText += static_cast<char> (0x80 | (inCode & 0x3F));
    }
}

juce::String FromUtf8 (const std::string& inText)
{
    return juce::String::fromUTF8 (inText.data(), static_cast<int> (inText.size()));
}

// One object parses one text, since Run moves the root out. The text and the limits are not
// copied, so both must outlive the parser.
class Parser
{
public:
    Parser (const char* inText, std::size_t inLength, const XmlReadLimits& inLimits)
        : mBegin (inText), mPos (inText), mEnd (inText + inLength), mLimits (inLimits)
    {
    }

    XmlReadResult Run()
    {
        XmlReadResult result;
        // mRoot can be set although parsing failed, as for "<a/><b/>". It is then left behind, so
        // a caller gets no root together with an error.
        if (ParseDocument())
            result.root = std::move (mRoot);
        else
            result.error = mError;
        return result;
    }

private:
    // An element whose closing tag has not been read, with its finished children. Both are owned
    // here until CloseElement joins them, so a failed parse frees them.
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    const char* const mBegin;
    // Fail takes the reported offset from here, so where a step leaves the cursor decides which
    // byte the error names.
    const char* mPos;
    const char* const mEnd;
    const XmlReadLimits& mLimits;
    juce::String mError;
    std::unique_ptr<juce::XmlElement> mRoot;
    // Nesting is held here and not in recursive calls, so deep input does not use up the call
    // stack.
    std::vector<Open> mStack;
    // Counts non-blank text nodes as well as elements.
    int mElementCount = 0;

    bool Fail (const char* inWhat)
    {
        // The first message stays: when ReadName fails inside SkipProcessingInstruction, the
        // caller's later message is dropped.
        if (mError.isEmpty())
            mError = juce::String (inWhat) + " (byte " + juce::String (static_cast<juce::int64> (mPos - mBegin)) + ")";
        return false;
    }

    std::size_t Left() const { return static_cast<std::size_t> (mEnd - mPos); }
    bool AtEnd() const { return mPos >= mEnd; }

    bool Starts (const char* inLiteral) const
    {
        const std::size_t n = std::strlen (inLiteral);
        return Left() >= n && std::memcmp (mPos, inLiteral, n) == 0;
    }

    void SkipSpace()
    {
        while (mPos < mEnd && IsSpace (*mPos))
            ++mPos;
    }

    // Moves past the next occurrence of inLiteral; false when there is none.
    bool SkipPast (const char* inLiteral)
    {
        // Callers step over the opening mark first, so the dashes of "<!-->" cannot also serve as
        // its end. On a miss the cursor stays where the search began.
        const std::size_t n = std::strlen (inLiteral);
        const char* found = std::search (mPos, mEnd, inLiteral, inLiteral + n);
        if (found == mEnd)
            return false;
        mPos = found + n;
        return true;
    }

    bool ReadName (std::string& outName)
    {
        if (AtEnd() || ! IsNameStart (static_cast<unsigned char> (*mPos)))
            return Fail ("a name was expected");
        const char* start = mPos;
        while (mPos < mEnd && IsNameChar (static_cast<unsigned char> (*mPos)))
            ++mPos;
        outName.assign (start, mPos);
        return true;
    }

    // After '&': a named or numeric character reference up to its ';'.
    bool ReadReference (std::string& ioText)
    {
        constexpr std::size_t kLongestReference = 10; // "#x10FFFF" and kin
        const char* start = mPos;
        // The search covers a short window, so a stray '&' is refused without scanning the rest of
        // a long text.
        const char* semicolon = std::find (mPos, std::min (mEnd, mPos + kLongestReference + 1), ';');
        if (semicolon >= mEnd || *semicolon != ';')
            return Fail ("an unterminated character reference");
        const std::string body (start, semicolon);
        // The cursor passes the ';' before the body is judged, so the errors below name the byte
        // after the reference.
        mPos = semicolon + 1;
        if (body == "lt") ioText += '<';
        else if (body == "gt") ioText += '>';
        else if (body == "amp") ioText += '&';
        else if (body == "quot") ioText += '"';
        else if (body == "apos") ioText += '\'';
        else if (body.size() >= 2 && body[0] == '#')
        {
            const bool hex = body[1] == 'x';
            // Digits start at index 2 in "#x41" and at 1 in "#65"; both give 65. "#x" has no
            // digits and is refused.
            const std::size_t first = hex ? 2 : 1;
            if (first >= body.size())
                return Fail ("an empty character reference");
            uint32_t code = 0;
            for (std::size_t i = first; i < body.size(); ++i)
            {
                const char c = body[i];
                int digit = -1;
                if (c >= '0' && c <= '9') digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                if (digit < 0)
                    return Fail ("a bad digit in a character reference");
                code = code * (hex ? 16u : 10u) + static_cast<uint32_t> (digit);
                // Tested after each digit, so the value multiplied next is at most 0x10FFFF and
                // cannot overflow 32 bits.
                if (code > 0x10FFFF)
                    return Fail ("a character reference out of range");
            }
            // The UTF-8 check saw only the plain characters of the reference, so "&#0;" or a
            // surrogate has to be caught here.
            if ((code < 0x20 && code != 0x9 && code != 0xA && code != 0xD) || (code >= 0xD800 && code <= 0xDFFF))
                return Fail ("a character reference to a character XML does not allow");
            AppendUtf8 (ioText, code);
        }
        else
            return Fail ("an unknown entity reference");
        return true;
    }

    bool ReadAttributeValue (std::string& outValue)
    {
        if (AtEnd() || (*mPos != '"' && *mPos != '\''))
            return Fail ("a quoted attribute value was expected");
        // The opening quote decides which one closes the value; the other kind is ordinary text. A
        // quote written as a reference is decoded by ReadReference and does not end the value.
        const char quote = *mPos++;
        outValue.clear();
        for (;;)
        {
            if (AtEnd())
                return Fail ("the text ends inside an attribute value");
            const char c = *mPos++;
            if (c == quote)
                return true;
            if (c == '<')
                return Fail ("'<' inside an attribute value");
            if (c == '&')
            {
                if (! ReadReference (outValue))
                    return false;
            }
            else
                outValue += c;
        }
    }

    // Comments, processing instructions and white space, outside the root.
    bool SkipMisc()
    {
        // Stops with true at the first thing that is neither, the end of the text included; the
        // caller decides whether that is allowed. An XML declaration is skipped like any other
        // processing instruction.
        for (;;)
        {
            SkipSpace();
            if (Starts ("<!--"))
            {
                mPos += 4;
                if (! SkipPast ("-->"))
                    return Fail ("an unterminated comment");
            }
            else if (Starts ("<?"))
            {
                if (! SkipProcessingInstruction())
                    return false;
            }
            else
                return true;
        }
    }

    bool SkipProcessingInstruction()
    {
        mPos += 2;
        std::string target;
        if (! ReadName (target))
            return Fail ("a processing instruction without a target");
        // Starts leaves "?>" unread, so for "<?a?>" the SkipPast below finds it at once.
        if (AtEnd() || (! IsSpace (*mPos) && ! Starts ("?>")))
            return Fail ("a malformed processing instruction");
        if (! SkipPast ("?>"))
            return Fail ("an unterminated processing instruction");
        return true;
    }

    // After '<': the tag, its attributes, and either '/>' or '>'.
    bool OpenElement()
    {
        // The stack holds the ancestors: with maxDepth 64, an element inside 64 open ones is
        // refused even if it closes itself.
        if (static_cast<int> (mStack.size()) >= mLimits.maxDepth)
            return Fail ("elements nested too deeply");
        if (++mElementCount > mLimits.maxElements)
            return Fail ("too many elements");
        std::string name;
        if (! ReadName (name))
            return false;
        auto element = std::make_unique<juce::XmlElement> (FromUtf8 (name));
        int attributes = 0;
        for (;;)
        {
            // Kept to notice missing white space: <a b="1"c="2"> fails at c. '>' and '/>' are
            // tested first because they need none before them.
            const char* beforeSpace = mPos;
            SkipSpace();
            if (AtEnd())
                return Fail ("the text ends inside a tag");
            if (Starts ("/>"))
            {
                mPos += 2;
                return AttachClosed (std::move (element));
            }
            if (*mPos == '>')
            {
                ++mPos;
                mStack.push_back (Open { std::move (element), {} });
                return true;
            }
            if (mPos == beforeSpace)
                return Fail ("white space was expected before an attribute");
            std::string attribute, value;
            if (! ReadName (attribute))
                return false;
            SkipSpace();
            if (AtEnd() || *mPos != '=')
                return Fail ("'=' was expected after an attribute name");
            ++mPos;
            SkipSpace();
            if (! ReadAttributeValue (value))
                return false;
            // Counting before the lookup bounds how many attributes hasAttribute has to search.
            if (++attributes > mLimits.maxAttributesPerElement)
                return Fail ("too many attributes");
            const juce::String key = FromUtf8 (attribute);
            if (element->hasAttribute (key))
                return Fail ("a repeated attribute");
            element->setAttribute (juce::Identifier (key), FromUtf8 (value));
        }
    }

    // The element must not be on the stack itself, since the top is taken as its parent. A
    // self-closing tag was not pushed, and CloseElement pops first.
    bool AttachClosed (std::unique_ptr<juce::XmlElement> inElement)
    {
        if (mStack.empty())
        {
            mRoot = std::move (inElement);
            return true;
        }
        mStack.back().children.push_back (std::move (inElement));
        return true;
    }

    // Children are kept in order and attached at the end, so a long list
    // costs linear time.
    bool CloseElement()
    {
        Open open = std::move (mStack.back());
        mStack.pop_back();
        // Each child goes to the front, so a, b, c are inserted as c, b, a to end in document
        // order. release() hands ownership to the parent.
        for (auto it = open.children.rbegin(); it != open.children.rend(); ++it)
            open.element->prependChildElement (it->release());
        return AttachClosed (std::move (open.element));
    }

    bool AddText (const std::string& inText)
    {
        // An empty run counts as blank, so adjacent tags give no text node. The test sees decoded
        // text, so "&#32;" alone is dropped too; other text keeps its outer spaces.
        const bool blank = std::all_of (inText.begin(), inText.end(), [] (char c) { return IsSpace (c); });
        if (blank)
            return true;
        if (++mElementCount > mLimits.maxElements)
            return Fail ("too many elements");
        mStack.back().children.push_back (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (FromUtf8 (inText))));
        return true;
    }

    bool ParseContent()
    {
        // Gathers one run across references and CDATA: "a<![CDATA[b]]>c" gives a single node
        // "abc", while a comment in between would split it into two.
        std::string text;
        // A root that closed itself left the stack empty, so the loop does not run.
        while (! mStack.empty())
        {
            if (AtEnd())
                return Fail ("the text ends inside an element");
            if (*mPos != '<')
            {
                const char c = *mPos++;
                if (c == '&')
                {
                    if (! ReadReference (text))
                        return false;
                }
                else
                    text += c;
                continue;
            }
            // Must come before the flush, which would split the run, and before the "<!" test,
            // which would refuse the section.
            if (Starts ("<![CDATA["))
            {
                mPos += 9;
                const char* start = mPos;
                if (! SkipPast ("]]>"))
                    return Fail ("an unterminated CDATA section");
                // The cursor stands after "]]>", hence the 3. The bytes are copied as they are,
                // without decoding '&'.
                text.append (start, mPos - 3);
                continue;
            }
            if (! AddText (text))
                return false;
            text.clear();
            if (Starts ("</"))
            {
                mPos += 2;
                std::string name;
                if (! ReadName (name))
                    return false;
                SkipSpace();
                if (AtEnd() || *mPos != '>')
                    return Fail ("'>' was expected after a closing tag");
                ++mPos;
                // The top of the stack is the innermost open element, so "<a><b></a>" fails here
                // against b.
                if (FromUtf8 (name) != mStack.back().element->getTagName())
                    return Fail ("a closing tag that does not match its element");
                if (! CloseElement())
                    return false;
            }
            else if (Starts ("<!--"))
            {
                mPos += 4;
                if (! SkipPast ("-->"))
                    return Fail ("an unterminated comment");
            }
            else if (Starts ("<?"))
            {
                if (! SkipProcessingInstruction())
                    return false;
            }
            else if (Starts ("<!"))
                return Fail ("a declaration inside an element");
            else
            {
                ++mPos;
                if (! OpenElement())
                    return false;
            }
        }
        return true;
    }

    bool ParseDocument()
    {
        // mBegin still points at the mark, so reported offsets include its 3 bytes.
        if (Starts ("\xEF\xBB\xBF"))
            mPos += 3;
        std::size_t bad = 0;
        // Done before any parsing, so the later steps can copy bytes without checking sequences
        // again.
        if (! IsValidUtf8 (reinterpret_cast<const unsigned char*> (mPos), Left(), bad))
        {
            mPos += bad;
            return Fail ("not UTF-8 text");
        }
        if (! SkipMisc())
            return false;
        if (Starts ("<!DOCTYPE") || Starts ("<!"))
            return Fail ("a document type declaration (not accepted)");
        if (AtEnd() || *mPos != '<')
            return Fail ("no root element");
        ++mPos;
        // OpenElement expects the cursor just after '<'. It leaves the root on the stack or, for
        // "<a/>", already in mRoot.
        if (! OpenElement() || ! ParseContent())
            return false;
        if (! SkipMisc())
            return false;
        if (! AtEnd())
            return Fail ("text after the root element");
        return mRoot != nullptr || Fail ("no root element");
    }
};

} // namespace

XmlReadResult ParseXmlText (const char* inText, std::size_t inLength, const XmlReadLimits& inLimits)
{
    // A null text counts as empty and ends in "no root element".
    if (inText == nullptr)
        inLength = 0;
    if (static_cast<juce::int64> (inLength) > inLimits.maxBytes)
        return { nullptr, "the text is larger than " + juce::String (inLimits.maxBytes) + " bytes" };
    return Parser (inText != nullptr ? inText : "", inLength, inLimits).Run();
}

XmlReadResult ReadXmlFile (const juce::File& inFile, const XmlReadLimits& inLimits)
{
    const juce::String path = inFile.getFullPathName();
    if (! inFile.existsAsFile())
        return { nullptr, path + ": no such file" };
    const juce::int64 size = inFile.getSize();
    if (size > inLimits.maxBytes)
        return { nullptr, path + ": " + juce::String (size) + " bytes, more than " + juce::String (inLimits.maxBytes) };

    juce::FileInputStream stream (inFile);
    if (! stream.openedOk())
        return { nullptr, path + ": cannot be opened" };
    // Read at most one byte over the limit: a file that grew meanwhile is refused too.
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, static_cast<ssize_t> (inLimits.maxBytes + 1));
    // ParseXmlText checks the limit again on the bytes really read: with a limit of 4194304, up to
    // 4194305 arrive and that last one gets the text refused.
    XmlReadResult result = ParseXmlText (static_cast<const char*> (bytes.getData()), bytes.getSize(), inLimits);
    if (result.root == nullptr)
        result.error = path + ": " + result.error;
    return result;
}

} // namespace CORVANE_ZELKO_NUVO
