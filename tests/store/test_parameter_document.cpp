// The project chunk's parameter document: the one-pass reading of the plain
// form this system writes gives what the guarded XML reader's tree gives,
// and any other text is left to that reader.

#include <gtest/gtest.h>

#include "store/parameter_document.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {
namespace {

// Ids 0 to 39 are the ones the readers are asked for, so id 40 in the table below is the first one
// past the end.
constexpr int kIds = 40;

// As the chunk writer writes it: names long enough that the GUI library
// wraps the attributes onto lines of their own.
std::string WrittenDocument()
{
    // The tree is built and printed by the GUI library itself, so spacing, quoting and line breaks
    // are its own and not an imitation typed in here.
    juce::XmlElement root ("VstParams");
    for (int id = 0; id < kIds; ++id)
    {
        auto* parameter = root.createNewChildElement ("VstParam");
        parameter->setAttribute ("id", id);
        // Ids 0, 3, 6 and so on get the long name and the rest a short one, so one text holds
        // wrapped and unwrapped elements side by side.
        parameter->setAttribute ("name", id % 3 == 0 ? juce::String ("Instrument " + juce::String (id) + " Level Of The Long Named Kind, Long Enough To Wrap")
                                                     : juce::String ("P" + juce::String (id)));
        // Nine decimals are kept: id 10 is written as 0.123456789, the number the first test looks
        // for.
        parameter->setAttribute ("value", juce::String (id * 0.0123456789, 9));
    }
    // The header has to be left out: a text that opens with an XML declaration counts as not
    // plain, as a case in the table below shows.
    return root.toString (juce::XmlElement::TextFormat().withoutHeader()).toStdString();
}

std::string Wrapped (const std::string& inChildren) { return "<VstParams>\n" + inChildren + "\n</VstParams>\n"; }

// Reads the text three ways. inPlain is the answer expected from the one-pass reader, while the
// values compared are those of the combined reader and the tree, so a text the one-pass reader
// declines still has to come out the same.
void ExpectSameAsTree (const std::string& inText, bool inPlain)
{
    // The text is cut to 200 characters because the last test passes more than a million.
    SCOPED_TRACE (inText.substr (0, 200));
    ParameterDocumentValues plain;
    EXPECT_EQ (ReadPlainParameterDocument (inText.data(), inText.size(), kIds, plain), inPlain);
    const ParameterDocumentValues tree = ReadParameterDocumentTree (inText.data(), inText.size(), kIds);
    const ParameterDocumentValues read = ReadParameterDocument (inText.data(), inText.size(), kIds);
    ASSERT_EQ (read.parsed, tree.parsed);
    // This has to stop the test on a mismatch, since the loop below indexes both lists with the
    // tree's size.
    ASSERT_EQ (read.values.size(), tree.values.size());
    for (std::size_t id = 0; id < tree.values.size(); ++id)
    {
        ASSERT_EQ (read.values[id].has_value(), tree.values[id].has_value()) << "id " << id;
        // The bytes are compared and not the numbers: a NaN is unequal to itself, and -0.0 equals
        // 0.0, so == would fail on the first and miss a lost sign on the second.
        if (tree.values[id].has_value())
            EXPECT_EQ (std::memcmp (&*read.values[id], &*tree.values[id], sizeof (float)), 0) << "id " << id;
    }
}

TEST (ParameterDocument, TheWrittenFormIsReadInOnePassAsTheTreeReadsIt)
{
    const std::string text = WrittenDocument();
    // Guards the input of the test. If no attribute stood on an indented line of its own, the
    // comparison below would pass without having tried a wrapped element.
    ASSERT_NE (text.find ("\n      "), std::string::npos) << "the names should wrap some attributes";
    ExpectSameAsTree (text, true);
    const ParameterDocumentValues read = ReadParameterDocument (text.data(), text.size(), kIds);
    ASSERT_TRUE (read.parsed);
    // Agreement with the tree would also hold if both were wrong, so one value is checked against
    // the number written: 10 * 0.0123456789.
    EXPECT_FLOAT_EQ (*read.values[10], 0.123456789f);
}

TEST (ParameterDocument, EveryPlainAndEveryOtherTextReadsAsTheTreeReadsIt)
{
    struct Case
    {
        std::string text;
        // What ReadPlainParameterDocument must answer. True does not mean that a value was found:
        // the root without children is plain too.
        bool plain;
    };
    const std::vector<Case> cases = {
        // Plain, with what the numbers and attributes may hold.
        { Wrapped (R"(<VstParam value='0.25' name="x" id = "3" />)"), true },
        { Wrapped (R"(<VstParam id="4" value=" 0.5"/><VstParam id="4" value="0.75"/>)"), true }, // the last wins
        { Wrapped (R"(<VstParam id="5" value="0.5abc"/><VstParam id="6abc" value="1"/>)"), true },
        { Wrapped (R"(<VstParam id="-1" value="1"/><VstParam id="40" value="1"/><VstParam id="99999999999" value="1"/>)"), true },
        { Wrapped (R"(<VstParam id="7" value="1e400"/><VstParam id="8" value="nan"/><VstParam id="9" value="-inf"/>)"), true },
        { Wrapped (R"(<VstParam id="10"/><VstParam value="1"/><VstParam/><VstParam id="11" value=""/>)"), true },
        { Wrapped (R"(<VstParam id="12" value="-0.0"/><VstParam id="13" value="+.5e-3"/>)"), true },
        { "<VstParams></VstParams>", true },
        { "\r\n\t<VstParams>\n</VstParams >\n", true },
        // Left to the tree, which reads or refuses them.
        { Wrapped (R"(<VstParam id="1" name="A &amp; B" value="0.5"/>)"), false },
        { Wrapped ("<VstParam id=\"1\" name=\"Caf\xC3\xA9\" value=\"0.5\"/>"), false },
        { Wrapped (R"(<VstParam id="1" value="0.5"/><!-- a note --><VstParam id="2" value="0.5"/>)"), false },
        { Wrapped (R"(<VstParam idx="1" id="2" value="0.5"/>)"), false },
        { Wrapped (R"(<Other id="2" value="0.5"/>)"), false },
        { Wrapped (R"(<VstParam id="2" value="0.5"></VstParam>)"), false },
        { Wrapped (R"(<VstParam id="2" value="0.5"/>stray text)"), false },
        { "<?xml version=\"1.0\"?>" + Wrapped (R"(<VstParam id="2" value="0.5"/>)"), false },
        { "<Params>" + std::string (R"(<VstParam id="2" value="0.5"/>)") + "</Params>", false },
        // Refused by both.
        { Wrapped (R"(<VstParam id="1" id="2" value="0.5"/>)"), false },
        { Wrapped (R"(<VstParam id="1"value="0.5"/>)"), false },
        { Wrapped (R"(<VstParam id="1" value="0.5/>)"), false },
        { Wrapped (R"(<VstParam id="1" value="a<b"/>)"), false },
        { Wrapped (R"(<VstParam id="1" value="0.5"/>)") + "<VstParams></VstParams>", false },
        { "<VstParams><VstParam id=\"1\" value=\"0.5\"/>", false },
        { std::string ("<VstParams>\x01</VstParams>"), false },
        { "", false },
        { "   ", false },
    };
    for (const auto& c : cases)
        ExpectSameAsTree (c.text, c.plain);
}

TEST (ParameterDocument, MoreElementsThanTheReaderTakesAreRefusedEitherWay)
{
    // Empty elements keep the text well formed and in the plain form, so their number is the one
    // thing left to refuse.
    std::string children;
    for (int i = 0; i < 100000; ++i)
        children += "<VstParam/>";
    const std::string text = Wrapped (children);
    ExpectSameAsTree (text, false);
    // The comparison above is content when both readers agree, even on success. This line pins
    // down that the shared answer is a refusal.
    EXPECT_FALSE (ReadParameterDocument (text.data(), text.size(), kIds).parsed);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
