// Saving with the sample question: what each setting copies, what is asked,
// and how "Don't ask me again" changes later saves.

#include "support/juce_gui_environment.h"

#include "services/sample_copy_question.h"

#include "platform/dialogs/scripted_dialog_service.h"
#include "store/vek_preset_chunk_manager.h"
#include "support/fake_gui_interface.h"
#include "kernel/parameter_ids.h"

#include <gtest/gtest.h>

#include <optional>

namespace CORVANE_ZELKO_NUVO {
namespace {

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment (new test::JuceGuiEnvironment());

class SampleCopyQuestion : public ::testing::Test
{
protected:
    void UseASample (int inSlot)
    {
        SamplePathMap map;
        map[57] = { -1, "/library/User/Kit/kick.wav", false, false, true };
        chunks.SetSamplePaths (inSlot, map);
    }

    std::optional<bool> Save (int inSetting, ZuGuiInterface* inEditor)
    {
        std::optional<bool> copy;
        SaveWithSampleQuestion (chunks, inSetting, inEditor, [&copy] (bool inCopy) {
            EXPECT_FALSE (copy.has_value()) << "called once";
            copy = inCopy;
        });
        return copy;
    }

    VekPresetChunkManager chunks { nullptr };
    FakeGuiInterface editor;
    ScriptedDialogService dialogs;
};

TEST_F (SampleCopyQuestion, WithoutAQuestionTheSettingAndTheSamplesDecide)
{
    const struct
    {
        int setting;
        bool samples;
        bool editorOpen;
        bool copy;
    } cases[] = {
        { kSampleCopy_Never, true, true, false },  { kSampleCopy_Always, true, true, true },
        { kSampleCopy_Always, false, true, false }, { kSampleCopy_Ask, false, true, false },
        { kSampleCopy_Ask, true, false, false }, // no editor: no dialog, no copy
    };
    for (const auto& c : cases)
    {
        chunks.SetSamplePaths (15, {});
        if (c.samples)
            UseASample (15);
        EXPECT_EQ (ProjectUsesSamples (chunks), c.samples);
        EXPECT_EQ (Save (c.setting, c.editorOpen ? &editor : nullptr), std::optional<bool> (c.copy))
            << "setting " << c.setting << " samples " << c.samples;
    }
    EXPECT_TRUE (dialogs.GetRequests().empty());
    EXPECT_TRUE (editor.parameterCalls.empty());
}

TEST_F (SampleCopyQuestion, AskMeAsksAndDontAskAgainStoresTheAnswer)
{
    UseASample (3);

    // Yes, toggle off: copies, the setting stays.
    dialogs.QueueAnswer (true);
    EXPECT_EQ (Save (kSampleCopy_Ask, &editor), std::optional<bool> (true));
    ASSERT_EQ (dialogs.GetRequests().size(), 1u);
    const auto& asked = dialogs.GetRequests()[0];
    EXPECT_EQ (asked.kind, ScriptedDialogService::Kind::questionWithToggle);
    EXPECT_EQ (asked.icon, DialogIcon::none);
    EXPECT_EQ (asked.title, "Save a copy?");
    EXPECT_EQ (asked.message, "Do you want to save a copy of the audio samples with the project?");
    EXPECT_EQ (asked.okText, "Yes");
    EXPECT_EQ (asked.cancelText, "No");
    EXPECT_EQ (asked.toggleText, "Don't ask me again");
    EXPECT_TRUE (editor.parameterCalls.empty());

    // No with "Don't ask me again": nothing copied, the setting becomes Never.
    dialogs.QueueAnswer (false);
    dialogs.QueueToggle (true);
    EXPECT_EQ (Save (kSampleCopy_Ask, &editor), std::optional<bool> (false));
    ASSERT_EQ (editor.parameterCalls.size(), 1u);
    EXPECT_EQ (editor.parameterCalls[0].id, kParam_SaveSampleCopies);
    EXPECT_EQ (editor.parameterCalls[0].value, 0.0f);

    // The next save with that setting copies nothing without asking.
    const int setting = static_cast<int> (editor.parameterCalls[0].value);
    EXPECT_EQ (Save (setting, &editor), std::optional<bool> (false));
    EXPECT_EQ (dialogs.GetRequests().size(), 2u);

    // Yes with the toggle: Always.
    dialogs.QueueAnswer (true);
    dialogs.QueueToggle (true);
    EXPECT_EQ (Save (kSampleCopy_Ask, &editor), std::optional<bool> (true));
    ASSERT_EQ (editor.parameterCalls.size(), 2u);
    EXPECT_EQ (editor.parameterCalls[1].value, 1.0f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO
