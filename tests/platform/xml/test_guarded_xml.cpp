// The guarded XML reader: what it accepts matches the GUI library's reading
// of the same text, and damaged text is refused at once with a reason.
#include <gtest/gtest.h>

#include "platform/xml/guarded_xml.h"

#include <chrono>
#include <string>

using namespace CORVANE_ZELKO_NUVO;

namespace {

XmlReadResult Parse (const std::string& inText, const XmlReadLimits& inLimits = {})
{
    // Copied into a buffer of exactly its size, so a read past the end is
    // caught by the address sanitizer.
    std::unique_ptr<char[]> exact (new char[inText.size() ? inText.size() : 1]);
    std::memcpy (exact.get(), inText.data(), inText.size());
    return ParseXmlText (exact.get(), inText.size(), inLimits);
}

} // namespace

TEST (GuardedXml, ReadsWhatThePropertiesAndLearnFilesHold)
{
    const std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved -->\n"
        "<PROPERTIES>\n  <VALUE name=\"a&amp;b\" val='&lt;x&gt; &#65;&#x42;&quot;&apos;'/>\n"
        "  <VALUE name=\"caf\xC3\xA9\" val=\"\"></VALUE>\n  <TEXT>one <![CDATA[<two>]]> &#x10FFFF;</TEXT>\n</PROPERTIES>\n";
    const XmlReadResult ours = Parse (text);
    ASSERT_NE (ours.root, nullptr) << ours.error;
    EXPECT_TRUE (ours.error.isEmpty());

    // The same document as the GUI library's parser reads from well-formed text.
    const auto theirs = juce::parseXML (juce::String::fromUTF8 (text.data() + 3, (int) text.size() - 3));
    ASSERT_NE (theirs, nullptr);
    EXPECT_EQ (ours.root->toString(), theirs->toString());
    EXPECT_EQ (ours.root->getChildElement (0)->getStringAttribute ("val"), "<x> AB\"'");
    EXPECT_EQ (ours.root->getChildElement (2)->getAllSubText(), juce::String::fromUTF8 ("one <two> \xF4\x8F\xBF\xBF"));
}

TEST (GuardedXml, RefusesDamagedTextPromptlyWithAReason)
{
    const char* const cases[] = {
        "<o><??>\"",                       // made the GUI library's parser loop for good
        "<CorvaneMidiMapping channel=\"&#x", // ends inside a character reference
        "<a b=\"&#x\"/>", "<a b=\"&#;\"/>", "<a b=\"&#x110000;\"/>", "<a b=\"&#0;\"/>", "<a b=\"&#xD800;\"/>",
        "<a b=\"&bogus;\"/>", "<a b=\"&amp\"/>", "<a>&</a>",
        "", "   ", "text", "<", "<a", "<a ", "<a b", "<a b=", "<a b=\"x", "<a b=x/>", "<a b=\"<\"/>",
        "<a b=\"1\" b=\"2\"/>", "<a b=\"1\"c=\"2\"/>", "<a>", "<a></b>", "<a><b></a></b>", "<a/><b/>", "<a/>x",
        "<!DOCTYPE a SYSTEM \"/etc/passwd\"><a/>", "<!-- open", "<a><!-- open</a>", "<? ?><a/>", "<?x",
        "<a><![CDATA[open</a>", "<a><!ELEMENT x></a>", "<1a/>", "<a>\xC3</a>", "<a>\xC0\x80</a>",
        "<a>\xED\xA0\x80</a>",
    };
    for (const char* text : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        const XmlReadResult result = Parse (text);
        EXPECT_EQ (result.root, nullptr) << text;
        EXPECT_FALSE (result.error.isEmpty()) << text;
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1)) << text;
    }
    // A NUL byte inside the text is refused too (a C string would stop at it).
    EXPECT_EQ (Parse (std::string ("<a>\0</a>", 8)).root, nullptr);
}

TEST (GuardedXml, LimitsBoundSizeDepthAndCount)
{
    XmlReadLimits limits;
    limits.maxDepth = 8;
    limits.maxElements = 100;
    limits.maxBytes = 4096;
    EXPECT_NE (Parse ("<a><a><a><a><a><a><a><a/></a></a></a></a></a></a></a>", limits).root, nullptr);
    EXPECT_EQ (Parse ("<a><a><a><a><a><a><a><a><a/></a></a></a></a></a></a></a></a>", limits).root, nullptr);

    std::string many = "<a>";
    for (int i = 0; i < 100; ++i)
        many += "<b/>";
    EXPECT_EQ (Parse (many + "</a>", limits).root, nullptr);
    EXPECT_EQ (Parse ("<a>" + std::string (5000, ' ') + "</a>", limits).root, nullptr);

    // Deep nesting that would exhaust a recursive parser's stack.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    EXPECT_EQ (Parse (deep).root, nullptr);

    // A long flat list is read in linear time.
    std::string flat = "<a>";
    for (int i = 0; i < 50000; ++i)
        flat += "<b x=\"1\"/>";
    const XmlReadResult read = Parse (flat + "</a>");
    ASSERT_NE (read.root, nullptr) << read.error;
    EXPECT_EQ (read.root->getNumChildElements(), 50000);
}

TEST (GuardedXml, FilesAreNamedInTheError)
{
    const juce::File folder = juce::File::createTempFile ("guarded_xml");
    ASSERT_TRUE (folder.createDirectory());
    const juce::File damaged = folder.getChildFile ("x.prefs");
    damaged.replaceWithText ("<o><??>\"");
    const XmlReadResult result = ReadXmlFile (damaged);
    EXPECT_EQ (result.root, nullptr);
    EXPECT_TRUE (result.error.contains (damaged.getFullPathName()));
    EXPECT_EQ (ReadXmlFile (folder.getChildFile ("missing")).root, nullptr);

    XmlReadLimits small;
    small.maxBytes = 8;
    damaged.replaceWithText ("<a>0123456789</a>");
    EXPECT_EQ (ReadXmlFile (damaged, small).root, nullptr);
    EXPECT_NE (ReadXmlFile (damaged).root, nullptr);
    folder.deleteRecursively();
}
