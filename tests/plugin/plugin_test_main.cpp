#include "plugin_test_support.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new CORVANE_ZELKO_NUVO::test::FreshFoldersEnvironment());
    return RUN_ALL_TESTS();
}
