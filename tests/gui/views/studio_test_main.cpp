// The studio tests' resources: the build's resources as they are, with an
// Icons folder of our own that holds only three default icons (BD, SD, CH),
// so that the other kinds show the drawn fallback.
#include "../../plugin/plugin_test_support.h"

#include <juce_graphics/juce_graphics.h>

namespace {
void WriteIcon (const juce::File& inFile, int inWidth, int inHeight, juce::Colour inColour)
{
    juce::Image image (juce::Image::ARGB, inWidth, inHeight, true);
    juce::Graphics g (image);
    g.setColour (inColour);
    g.fillEllipse (image.getBounds().toFloat().reduced (1.0f));
    inFile.getParentDirectory().createDirectory();
    juce::FileOutputStream out (inFile);
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

class StudioResources : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mRoot = juce::File::createTempFile ("vek-studio-resources");
        mRoot.createDirectory();
        // The build's own icon set stays out: a link to it would let the
        // three icons below be written into the build's resources.
        for (const auto& child : juce::File (VEK_TEST_BUILD_RESOURCES).findChildFiles (juce::File::findFilesAndDirectories, false))
            if (child.getFileName() != "Icons")
                child.createSymbolicLink (mRoot.getChildFile (child.getFileName()), true);
        const juce::File icons = mRoot.getChildFile ("Icons").getChildFile ("default");
        const juce::Colour colours[3] = { juce::Colours::orange, juce::Colours::skyblue, juce::Colours::limegreen };
        const char* names[3] = { "BD", "SD", "CH" };
        for (int i = 0; i < 3; ++i)
        {
            WriteIcon (icons.getChildFile (juce::String (names[i]) + "_32x32.png"), 32, 32, colours[i]);
            WriteIcon (icons.getChildFile (juce::String (names[i]) + "_224x125.png"), 224, 125, colours[i]);
        }
        setenv ("VEK_RESOURCES_DIR", mRoot.getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override { mRoot.deleteRecursively (false); }

private:
    juce::File mRoot;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new StudioResources());
    ::testing::AddGlobalTestEnvironment (new CORVANE_ZELKO_NUVO::test::FreshFoldersEnvironment());
    return RUN_ALL_TESTS();
}
