// What opening the editor tells the host: nothing. A host may take a
// display update, an I/O change or an automation message as an edit of its
// session (and ask to save it on quit after a plain look at the editor).

#include "host_window/host_window_fixture.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

TEST_F (HostWindowTest, OpeningAndReopeningTheEditorSendsTheHostNoChange)
{
    auto& plugin = host->Plugin();
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (WaitUntilStill()) << "round " << round;
        EXPECT_EQ (plugin.GetUpdateDisplayCount(), 0) << "round " << round;
        EXPECT_EQ (plugin.GetIOChangedCount(), 0) << "round " << round;
        EXPECT_TRUE (plugin.GetAutomation().empty()) << "round " << round;
        host->CloseEditor();
        host->Settle();
        ASSERT_TRUE (host->OpenEditor()) << host->Error();
    }
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test
