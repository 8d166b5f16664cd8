"""Stamps copies of built executables with orvane-helper-stamp (the Node.js
client's command) and reads them back with Python's property-list parser:
the list is still the two keys, the comment and the XML form, padded to the
length it was built with, and only the identifier differs.

stamp_test.py NODE STAMP_COMMAND OBJCOPY ELF [MACHO UNIVERSAL]

Exit status 77 (a skip) where NODE is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import embedded_identity
import macho

NODE, STAMP, OBJCOPY, ELF = sys.argv[1:5]
MACHOS = sys.argv[5:7]
del sys.argv[1:]
STAMPED_ID = "org.example.Stamped-App"


class Stamp(unittest.TestCase):
    def stamped_copy(self, path):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        copy = os.path.join(folder, os.path.basename(path))
        shutil.copy2(path, copy)
        result = subprocess.run([NODE, STAMP, "--id", STAMPED_ID, copy],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return copy

    def check_lists(self, built, stamped):
        self.assertEqual(len(stamped), len(built), "the list changed its length")
        try:
            embedded_identity.check_plist(stamped, STAMPED_ID)
        except embedded_identity.IdentityError as error:
            self.fail(str(error))

    def test_an_elf_helper(self):
        copy = self.stamped_copy(ELF)
        self.check_lists(embedded_identity.read_section(OBJCOPY, ELF, "__info_plist"),
                         embedded_identity.read_section(OBJCOPY, copy, "__info_plist"))

    @unittest.skipUnless(MACHOS, "no Mach-O files in this build")
    def test_mach_o_files_thin_and_universal(self):
        for path, architectures in zip(MACHOS, [["x86_64"], ["x86_64", "arm64"]]):
            copy = self.stamped_copy(path)
            for architecture in architectures:
                with self.subTest(os.path.basename(path), architecture=architecture):
                    self.check_lists(
                        macho.section(path, architecture, "__TEXT", "__info_plist"),
                        macho.section(copy, architecture, "__TEXT", "__info_plist"))


if __name__ == "__main__":
    if not os.access(NODE, os.X_OK):
        print(f"no Node.js at {NODE} (npm ci --prefix clients/node/test/runtimes)")
        sys.exit(77)
    unittest.main(verbosity=2)
