// Our command-line host includes the definitions at global scope: they must
// work there too, with the traditional macros usable unqualified.
#include <gtest/gtest.h>

#include "pluginterfaces/vst2.x/aeffectx.h"

static_assert (sizeof (::AEffect) == 192, "");
static_assert (sizeof (::VstTimeInfo) == 88, "");
static_assert (sizeof (::VstMidiEvent) == 32, "");

TEST (Vst2GlobalScope, TraditionalNamesResolve)
{
    ::AEffect effect {};
    effect.magic = kEffectMagic;
    effect.flags = effFlagsIsSynth | effFlagsHasEditor;
    ::audioMasterCallback callback = nullptr;
    EXPECT_EQ (callback, nullptr);
    EXPECT_EQ (effect.magic, 0x56737450);
    EXPECT_EQ (kVstVersion, 2400);
    EXPECT_EQ (effect.flags, 0x101);
}
