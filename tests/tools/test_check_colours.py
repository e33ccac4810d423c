#!/usr/bin/env python3
"""The colour check on small cases: each way of spelling a colour is found,
and masks, bit sets, comments, strings, palette lookups and the transparent
colours are not; the palette file itself is exempt."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools')
sys.path.insert(0, TOOLS)
import check_colours  # noqa: E402

FOUND = [
    'g.setColour (juce::Colour (0xffff9900));',
    'g.setColour (juce::Colour (0xff9900u));',
    'g.setColour (juce::Colour (255, 153, 0).withAlpha (0.5f));',
    'const juce::Colour kRow { 191, 223, 255 };',
    'const juce::Colour a (0xff26323c), b (0xff34495a);',
    'const juce::Colour c { (juce::uint8) 48, (juce::uint8) 194, (juce::uint8) 255 };',
    'g.setColour (juce::Colours::black.withAlpha (0.6f));',
    'return ok ? skin : juce::Colours::orange;',
    'g.setColour (juce::Colour::fromHSV (0.2f, 0.4f, 0.4f, 1.0f));',
    'g.setColour (juce::Colour::greyLevel (0.5f));',
    'return juce::Colour (on ? 0xffff9900u : 0xff30c2ffu);',
    # a table whose values stand on lines of their own
    'const uint32_t kPadColours[2] = {\n    0xFFFF9900u,\n    0xFF228B22u };',
    '{ Label::textColourId, 0xffe2ebfa },',
]

CLEAN = [
    'const bool on = word > 0xFFFFFFu;',
    'constexpr int kItemBits = 0x70000000;',
    'hits.push_back (static_cast<float> (x) / static_cast<float> (0xFFFFFFFFu));',
    '// was juce::Colour (0xffff9900) and juce::Colours::orange',
    '/* juce::Colour (255, 153, 0) */ int x = 0;',
    'label.setText ("0xffff9900 Colours::red", juce::dontSendNotification);',
    'g.setColour (PaletteColour (Palette::stepOnColourId).withAlpha (0.5f));',
    'g.fillAll (juce::Colours::transparentBlack);',
    'juce::Colour fill = juce::Colours::transparentWhite;',
    'g.setColour (kOrangeColour.darker (0.3f));',
]


class Cases(unittest.TestCase):
    def test_each_spelling_of_a_colour_is_found(self):
        for code in FOUND:
            with self.subTest(code=code):
                self.assertTrue(check_colours.scan_text('gui/x.cpp', code), code)

    def test_what_is_no_colour_literal_is_left_alone(self):
        for code in CLEAN:
            with self.subTest(code=code):
                self.assertEqual(check_colours.scan_text('gui/x.cpp', code), [], code)

    def test_a_finding_names_its_line(self):
        findings = check_colours.scan_text('gui/x.cpp', 'int a;\n\ng.setColour (juce::Colours::red);\n')
        self.assertEqual(len(findings), 1)
        self.assertTrue(findings[0].startswith('gui/x.cpp:3:'), findings[0])

    def test_the_tree_fails_on_a_literal_outside_the_palette_only(self):
        with tempfile.TemporaryDirectory() as root:
            files = {
                'gui/toolkit/palette.h': 'constexpr juce::uint32 kOrange = 0xffff9900u;\n',
                'gui/views/ok.cpp': 'g.setColour (PaletteColour (Palette::accentColourId));\n',
                'tests/gui/free.cpp': 'EXPECT_EQ (c, juce::Colour (0xffff9900));\n',
            }
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), 'w') as f:
                    f.write(text)
            check = os.path.join(TOOLS, 'check_colours.py')
            clean = subprocess.run([sys.executable, check, root], capture_output=True, text=True)
            self.assertEqual(clean.returncode, 0, clean.stdout + clean.stderr)
            os.makedirs(os.path.join(root, 'tools', 'artgen'))
            with open(os.path.join(root, 'tools', 'artgen', 'paint.cpp'), 'w') as f:
                f.write('g.setColour (Colours::white);\n')
            dirty = subprocess.run([sys.executable, check, root], capture_output=True, text=True)
            self.assertEqual(dirty.returncode, 1)
            self.assertIn('tools/artgen/paint.cpp:1:', dirty.stdout)


if __name__ == '__main__':
    unittest.main()
