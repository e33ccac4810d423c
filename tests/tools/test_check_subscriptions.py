#!/usr/bin/env python3
"""The subscription check on small trees: the interface's two-argument Add
and Remove calls are listed wherever they are written by hand (also across
lines and through any object), while declarations, the one-argument calls of
other registries, comments, strings, tests and the subscription's own header
pass."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'check_subscriptions.py')


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class SubscriptionCheck(unittest.TestCase):
    def test_hand_written_calls_are_listed(self):
        cases = {
            'member call': 'void V::F() { gui->RemoveParameterListener (kParam_Page, this); }\n',
            'reference call': 'void V::F() { graph.gui.AddGuiMessageListener (kGuiMessage_MOTION, this); }\n',
            'inherited call': 'V::~V() { RemoveKernelListener (kLightEvent, this); }\n',
            'call over two lines': 'V::V() {\n    gui->AddParameterListener (\n        Id (1, 2), this);\n}\n',
        }
        for name, text in cases.items():
            with self.subTest(name):
                code, out = run({'gui/views/v.cpp': text})
                self.assertEqual(code, 1, out)
                self.assertIn('gui/views/v.cpp:', out)
                self.assertIn('hold a subscription', out)

    def test_what_is_not_a_hand_written_registration_passes(self):
        cases = {
            'declarations': 'virtual void AddParameterListener (int inId, ZuParameterListener* inListener) = 0;\n'
                            'void RemoveKernelListener (int inCode, ZuKernelListener* inListener) override;\n',
            'a whole-listener registry': 'W::~W() { midiManager->RemoveParameterListener (this); }\n',
            'comment and string': '// gui->RemoveParameterListener (id, this);\n'
                                  'const char* t = "RemoveGuiMessageListener (a, b)";\n',
            'a subscription': 'V::V() { parameters = ParameterSubscription (gui, this, { kParam_Page }); }\n',
        }
        for name, text in cases.items():
            with self.subTest(name):
                code, out = run({'gui/views/v.cpp': text})
                self.assertEqual(code, 0, out)

    def test_tests_and_the_subscription_itself_are_free(self):
        code, out = run({'tests/gui/t.cpp': 'void T() { gui.RemoveParameterListener (1, &probe); }\n',
                         'services/zu_gui_subscription.h': 'void R() { inGui.RemoveParameterListener (inKey, inListener); }\n'})
        self.assertEqual(code, 0, out)


if __name__ == '__main__':
    unittest.main()
