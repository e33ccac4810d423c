// The image registry against the table of rows the editor's views rely on:
// every key present with its size and frames, the fallbacks, the JPEG, a
// missing key drawn empty and reported once, and a reproducible generator.

#include <gtest/gtest.h>
#include "gui/toolkit/embedded_art.h"
#include "gui/toolkit/image_resource_registry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <set>
#include <tuple>

namespace CORVANE_ZELKO_NUVO {
namespace {

// One run of consecutive ids that share a set, a list of skins and an image size. Each character
// of skins is one skin digit, so { 0, 18, 25, "0123", 38, 47 } stands for 8 ids times 4 skins, or
// 32 rows of 38 by 47 pixels.
struct Range
{
    int set, first, last;
    const char* skins;
    int width, height;
};

// The registry's rows by id range, with the skin-0 sizes.
const Range kRanges[] = {
    { 0, 0, 0, "0123", 200, 37 }, { 0, 1, 2, "0123", 878, 649 }, { 0, 3, 6, "0123", 33, 33 },
    { 0, 7, 7, "0123", 878, 488 }, { 0, 8, 9, "0123", 878, 492 }, { 0, 10, 10, "0123", 365, 371 },
    { 0, 11, 11, "0123", 758, 391 }, { 0, 12, 12, "0", 758, 391 }, { 0, 13, 13, "0", 738, 371 },
    { 0, 14, 14, "0123", 758, 391 }, { 0, 15, 15, "0", 758, 391 }, { 0, 16, 16, "0", 738, 371 },
    { 0, 17, 17, "0123", 542, 360 }, { 0, 18, 25, "0123", 38, 47 }, { 0, 26, 26, "0123", 47, 3055 },
    { 0, 27, 27, "03", 90, 2160 }, { 0, 28, 32, "023", 88, 88 }, { 0, 33, 77, "023", 70, 33 },
    { 0, 78, 79, "023", 16, 16 }, { 0, 80, 84, "023", 50, 49 }, { 0, 85, 89, "023", 53, 53 },
    { 0, 90, 94, "023", 49, 50 }, { 0, 95, 99, "023", 42, 48 }, { 0, 100, 104, "023", 49, 50 },
    { 0, 105, 109, "023", 53, 53 }, { 0, 110, 114, "023", 50, 49 }, { 0, 115, 119, "023", 46, 42 },
    { 0, 120, 124, "023", 50, 49 }, { 0, 125, 129, "023", 53, 53 }, { 0, 130, 134, "023", 49, 50 },
    { 0, 135, 139, "023", 42, 46 }, { 0, 140, 144, "023", 49, 50 }, { 0, 145, 149, "023", 53, 53 },
    { 0, 150, 154, "023", 50, 49 }, { 0, 155, 159, "023", 48, 42 }, { 0, 160, 164, "023", 49, 48 },
    { 0, 165, 174, "023", 45, 43 }, { 0, 175, 179, "023", 49, 48 }, { 0, 180, 184, "023", 41, 41 },
    { 0, 185, 189, "023", 38, 47 }, { 0, 190, 204, "023", 39, 28 }, { 0, 205, 209, "023", 45, 33 },
    { 0, 210, 214, "023", 41, 28 }, { 0, 215, 219, "023", 39, 28 }, { 0, 220, 222, "023", 38, 28 },
    { 0, 223, 223, "023", 39, 28 }, { 0, 224, 224, "023", 38, 28 }, { 0, 225, 229, "023", 38, 47 },
    { 0, 230, 234, "023", 54, 47 }, { 0, 235, 239, "023", 47, 47 }, { 0, 240, 244, "023", 39, 28 },
    { 0, 245, 249, "023", 47, 34 }, { 0, 250, 254, "023", 41, 28 }, { 0, 255, 259, "023", 38, 47 },
    { 0, 260, 264, "023", 43, 30 }, { 0, 265, 269, "023", 41, 28 }, { 0, 270, 274, "023", 38, 47 },
    { 0, 275, 284, "023", 47, 47 }, { 0, 286, 287, "0", 122, 130 }, { 0, 289, 290, "0", 94, 102 },
    { 0, 335, 338, "0", 82, 13 }, { 0, 339, 362, "0", 87, 34 }, { 0, 363, 364, "0", 15, 15 },
    { 0, 365, 368, "0", 87, 34 },
    { 1, 0, 0, "0", 145, 62 }, { 1, 1, 2, "0", 878, 545 }, { 1, 3, 6, "0", 33, 33 }, { 1, 7, 7, "0", 878, 488 },
    { 1, 8, 9, "0", 878, 492 }, { 1, 17, 17, "0", 542, 360 }, { 1, 18, 25, "0", 38, 59 },
    { 1, 26, 26, "0", 47, 3055 }, { 1, 27, 27, "0", 94, 2256 }, { 1, 28, 32, "0", 89, 95 },
    { 1, 78, 79, "0", 22, 17 }, { 1, 180, 184, "0", 38, 42 }, { 1, 185, 189, "0", 38, 59 },
    { 1, 190, 194, "0", 48, 34 }, { 1, 195, 204, "0", 38, 34 }, { 1, 205, 209, "0", 52, 44 },
    { 1, 210, 214, "0", 22, 12 }, { 1, 215, 219, "0", 39, 28 }, { 1, 220, 224, "0", 38, 34 },
    { 1, 225, 229, "0", 38, 59 }, { 1, 230, 234, "0", 59, 62 }, { 1, 235, 239, "0", 53, 62 },
    { 1, 240, 244, "0", 38, 34 }, { 1, 245, 249, "0", 52, 44 }, { 1, 250, 254, "0", 22, 12 },
    { 1, 255, 259, "0", 52, 57 }, { 1, 260, 264, "0", 52, 44 }, { 1, 265, 269, "0", 22, 12 },
    { 1, 270, 274, "0", 38, 59 }, { 1, 275, 279, "0", 53, 62 }, { 1, 280, 284, "0", 47, 47 },
    { 1, 286, 294, "0", 135, 61 }, { 1, 295, 314, "0", 38, 59 }, { 1, 315, 319, "0", 38, 34 },
    { 1, 320, 334, "0", 52, 44 }, { 1, 335, 338, "0", 70, 13 } };

// The registry is a singleton, so it is deleted after each test. The next test then starts with
// nothing decoded, which the decoding test depends on. The pointer is valid only between SetUp and
// TearDown.
class ImageRegistry : public ::testing::Test
{
protected:
    void SetUp() override { registry = ImageResourceRegistry::GetInstance(); }
    void TearDown() override { ImageResourceRegistry::DeleteInstance(); }
    ImageResourceRegistry* registry = nullptr;
};

// A JPEG stream begins with the marker FF D8. The size is tested first, so null data with size 0
// is never dereferenced.
bool IsJpeg (const unsigned char* inData, int inSize) { return inSize > 3 && inData[0] == 0xFF && inData[1] == 0xD8; }
// The PNG signature is eight bytes long and starts with 0x89 and 'P'. Two bytes are enough here to
// tell it from a JPEG, and the size is again tested before the data is read.
bool IsPng (const unsigned char* inData, int inSize) { return inSize > 8 && inData[0] == 0x89 && inData[1] == 'P'; }

TEST_F (ImageRegistry, EveryRowIsPresentWithItsSizeAndNoOtherRowExists)
{
    // Expands the ranges to one (set, id, skin) tuple per row. Subtracting '0' turns the skin
    // character into its number, so '3' becomes 3.
    std::set<std::tuple<int, int, int>> expected;
    for (const auto& r : kRanges)
        for (int id = r.first; id <= r.last; ++id)
            for (const char* s = r.skins; *s != 0; ++s)
                expected.insert ({ r.set, id, *s - '0' });
    // The total is the sum of the two counts below, 907 + 186 = 1093. Adding or removing art means
    // changing kRanges and all three numbers together.
    EXPECT_EQ (expected.size(), 1093u);
    EXPECT_EQ (registry->GetRowCount (0), 907);
    EXPECT_EQ (registry->GetRowCount (1), 186);

    int count = 0;
    const auto* rows = GetEmbeddedArtRows (count);
    std::set<std::tuple<int, int, int>> embedded;
    for (int i = 0; i < count; ++i)
        embedded.insert ({ rows[i].set, rows[i].id, rows[i].skin });
    // Comparing whole sets catches a row that is absent as well as one that kRanges does not list,
    // and the order of the embedded rows does not matter.
    EXPECT_EQ (embedded, expected);

    for (const auto& r : kRanges)
        for (int id = r.first; id <= r.last; ++id)
            for (const char* s = r.skins; *s != 0; ++s)
            {
                const int skin = *s - '0';
                int set = -1, resolvedSkin = -1;
                // A key that has its own row must resolve to itself. If a fallback took over here,
                // the image checks below would look at another row's picture.
                ASSERT_TRUE (registry->Resolve (id, skin, r.set, set, resolvedSkin));
                EXPECT_EQ (set, r.set);
                EXPECT_EQ (resolvedSkin, skin);
                const auto image = registry->GetImage (id, skin, r.set);
                ASSERT_TRUE (image.isValid()) << r.set << ":" << id << ":" << skin;
                // Skin 3 of the two film strips in set 0 has lower frames than skin 0, so the
                // skin-0 size in kRanges does not apply to it. FilmStripsHoldWholeFrames checks
                // those two heights instead.
                if (skin != 3 || (id != 26 && id != 27) || r.set != 0)
                {
                    EXPECT_EQ (image.getWidth(), r.width) << r.set << ":" << id << ":" << skin;
                    EXPECT_EQ (image.getHeight(), r.height) << r.set << ":" << id << ":" << skin;
                }
            }
}

TEST_F (ImageRegistry, FilmStripsHoldWholeFrames)
{
    struct Strip { int id, skin, set, frames, frameHeight; };
    // The strips are stacked vertically, so the image height must be frames times frame height: 65
    // * 47 = 3055 for id 26 skin 0, 24 * 90 = 2160 for id 27 skin 0 and 24 * 94 = 2256 for id 27
    // in set 1.
    for (const auto& s : { Strip { 26, 0, 0, 65, 47 }, Strip { 26, 3, 0, 65, 38 }, Strip { 26, 0, 1, 65, 47 },
                           Strip { 27, 0, 0, 24, 90 }, Strip { 27, 3, 0, 24, 87 }, Strip { 27, 0, 1, 24, 94 } })
    {
        const auto image = registry->GetImage (s.id, s.skin, s.set);
        ASSERT_TRUE (image.isValid());
        // The remainder is checked as well as the quotient, because integer division would hide a
        // strip that is a few pixels too tall.
        EXPECT_EQ (image.getHeight() % s.frames, 0) << s.id << ":" << s.skin << ":" << s.set;
        EXPECT_EQ (image.getHeight() / s.frames, s.frameHeight) << s.id << ":" << s.skin << ":" << s.set;
    }
    // The skin-3 heights written out: 65 * 38 = 2470 and 24 * 87 = 2088.
    EXPECT_EQ (registry->GetImage (26, 3, 0).getHeight(), 2470);
    EXPECT_EQ (registry->GetImage (27, 3, 0).getHeight(), 2088);
}

TEST_F (ImageRegistry, OnlyId17SkinZeroIsAJpegInBothSets)
{
    for (int set = 0; set < 2; ++set)
        for (int id = 0; id <= 368; ++id)
            for (int skin = 0; skin < 4; ++skin)
            {
                int rs = -1, rk = -1;
                // Resolve also succeeds through a fallback. Keys that land on a different set or
                // skin are skipped, so the format check applies only to keys with a row of their
                // own.
                if (! registry->Resolve (id, skin, set, rs, rk) || rs != set || rk != skin)
                    continue;
                const auto* data = registry->GetImageData (id, skin, set);
                const int size = registry->GetImageSize (id, skin, set);
                const bool jpeg = id == 17 && skin == 0;
                EXPECT_EQ (IsJpeg (data, size), jpeg) << set << ":" << id << ":" << skin;
                EXPECT_EQ (IsPng (data, size), ! jpeg) << set << ":" << id << ":" << skin;
            }
    // This compares addresses and not contents: both sets must hand out the very same bytes for id
    // 17.
    EXPECT_EQ (registry->GetImageData (17, 0, 1), registry->GetImageData (17, 0, 0));
}

TEST_F (ImageRegistry, FallbacksResolveAsTheViewsExpect)
{
    struct Case { int id, skin, set; bool found; int set_, skin_; };
    // Some cases show the order of the fallbacks. Id 215 skin 3 in set 1 stays in set 1 and drops
    // to skin 0, although set 0 has a skin 3. Id 40 is not in set 1 and goes to set 0 with skin 0,
    // again although skin 3 exists there. The unknown set 7 ends at set 0 skin 0 in the same way.
    // Nothing falls back from set 0 to set 1, so id 295 in set 0 is not found.
    for (const auto& c : { Case { 27, 2, 0, true, 0, 0 }, Case { 27, 3, 0, true, 0, 3 }, Case { 12, 3, 0, true, 0, 0 },
                           Case { 12, 3, 1, true, 0, 0 }, Case { 215, 3, 1, true, 1, 0 }, Case { 40, 3, 1, true, 0, 0 },
                           Case { 295, 0, 1, true, 1, 0 }, Case { 295, 3, 0, false, 0, 0 }, Case { 288, 0, 0, false, 0, 0 },
                           Case { 285, 0, 0, false, 0, 0 }, Case { 285, 0, 1, false, 0, 0 }, Case { 369, 3, 0, false, 0, 0 },
                           Case { 3, 3, 7, true, 0, 0 }, Case { -1, 0, 0, false, 0, 0 } })
    {
        int set = -1, skin = -1;
        EXPECT_EQ (registry->Resolve (c.id, c.skin, c.set, set, skin), c.found) << c.id << ":" << c.skin << ":" << c.set;
        // The resolved set and skin are compared only for a found key; for the others just the
        // return value counts.
        if (c.found)
        {
            EXPECT_EQ (set, c.set_) << c.id;
            EXPECT_EQ (skin, c.skin_) << c.id;
        }
    }
    // Ids only in set 1 are not found through set 0.
    for (int id : { 288, 291, 310, 334 })
    {
        EXPECT_FALSE (registry->GetImage (id, 0, 0).isValid());
        EXPECT_TRUE (registry->GetImage (id, 0, 1).isValid());
    }
    // A key that resolves to nothing gives null data together with size 0, the pair that IsJpeg
    // and IsPng can take.
    EXPECT_EQ (registry->GetImageData (295, 3, 0), nullptr);
    EXPECT_EQ (registry->GetImageSize (295, 3, 0), 0);
}

TEST_F (ImageRegistry, DecodesAllSkinsOfAnIdOnceAndReusesThem)
{
    EXPECT_FALSE (registry->IsDecoded (40, 2, 0));
    EXPECT_GT (registry->GetImageSize (40, 2, 0), 0);
    EXPECT_FALSE (registry->IsDecoded (40, 2, 0)) << "the size needs no decoding";
    // Asking for skin 3 must decode skins 0 and 2 of the same id as well, which the next two
    // checks confirm.
    const auto first = registry->GetImage (40, 3, 0);
    EXPECT_TRUE (registry->IsDecoded (40, 0, 0));
    EXPECT_TRUE (registry->IsDecoded (40, 2, 0));
    const auto second = registry->GetImage (40, 3, 0);
    // Equal pixel data pointers mean that the second call returned the image already decoded and
    // did not decode it again.
    EXPECT_EQ (first.getPixelData(), second.getPixelData());
}

TEST_F (ImageRegistry, AMissingImageIsReportedOnceAndDrawnEmpty)
{
    // The counter is read through the class and not through an instance, so the test compares
    // against its starting value and does not expect zero.
    const int before = ImageResourceRegistry::GetMissingReportCount();
    // The canvas is cleared to transparent, so a pixel that nobody draws on reads as 0. The loops
    // below sample every seventh pixel in both directions.
    juce::Image canvas (juce::Image::ARGB, 40, 40, true);
    for (int i = 0; i < 5; ++i)
    {
        juce::Graphics g (canvas);
        DrawRegistryImage (g, registry->GetImage (295, 3, 0), 0, 0);
    }
    EXPECT_EQ (ImageResourceRegistry::GetMissingReportCount(), before + 1);
    for (int y = 0; y < 40; y += 7)
        for (int x = 0; x < 40; x += 7)
            EXPECT_EQ (canvas.getPixelAt (x, y).getARGB(), 0u);
    // Another missing key is reported once too.
    registry->GetImage (296, 3, 0);
    registry->GetImage (296, 3, 0);
    EXPECT_EQ (ImageResourceRegistry::GetMissingReportCount(), before + 2);
}

// Works without the fixture because it controls the singleton itself. DeleteInstance must accept
// being called with no instance, GetInstance must build a new registry after a delete, and the
// final delete leaves none behind for later tests.
TEST (ImageRegistryLifetime, DeleteTwiceAndRebuild)
{
    ImageResourceRegistry::DeleteInstance();
    ImageResourceRegistry::DeleteInstance();
    EXPECT_FALSE (ImageResourceRegistry::Exists());
    auto* registry = ImageResourceRegistry::GetInstance();
    EXPECT_TRUE (registry->GetImage (1, 3, 0).isValid());
    ImageResourceRegistry::DeleteInstance();
    ImageResourceRegistry::DeleteInstance();
    EXPECT_FALSE (ImageResourceRegistry::Exists());
    EXPECT_TRUE (ImageResourceRegistry::GetInstance()->GetImage (1, 3, 0).isValid());
    ImageResourceRegistry::DeleteInstance();
}

TEST (ArtGenerator, EmbedsTheBuildsBlobAndReproducesItByteForByte)
{
    juce::MemoryBlock built;
    ASSERT_TRUE (juce::File (VEK_ART_BLOB_FILE).loadFileAsData (built));
    int64_t size = 0;
    const auto* blob = GetEmbeddedArtBlob (size);
    // The sizes must match before the comparison, since memcmp reads built.getSize() bytes from
    // the embedded blob too.
    ASSERT_EQ ((int64_t) built.getSize(), size);
    EXPECT_EQ (std::memcmp (blob, built.getData(), built.getSize()), 0);

    const auto folder = juce::File::createTempFile ("artgen");
    juce::ChildProcess run;
    // The arguments go in as separate strings, so a path with spaces needs no quoting.
    ASSERT_TRUE (run.start (juce::StringArray { VEK_ARTGEN_PATH, VEK_ART_MANIFEST, VEK_DEJAVU_DIR,
                                                folder.getFullPathName(), "--no-sheet" }));
    run.waitForProcessToFinish (600000); // a sanitizer build of the generator takes minutes
    EXPECT_EQ (run.getExitCode(), 0u);
    juce::MemoryBlock again;
    // An expectation and not an assertion, so that a failed load still reaches the line that
    // removes the folder.
    EXPECT_TRUE (folder.getChildFile ("art.bin").loadFileAsData (again));
    EXPECT_TRUE (again == built) << "two runs of the generator differ";
    folder.deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
