"""Builds the helper in build trees of its own and checks that the identity
arrives in the executable: bundle identifiers other than the default, as the
application's build sets them, a later change of the identifier, and an edit
of the property list template; and, in a build tree generated for macOS, the
compile, link and signing commands of the macOS helper and of the stand-in,
and the signing command of the application around them.

identity_build_test.py CMAKE SOURCE_DIR WORK_DIR OBJCOPY GENERATOR MAKE_PROGRAM CXX_COMPILER
"""

import os
import plistlib
import shlex
import shutil
import subprocess
import sys
import unittest

import embedded_identity

CMAKE, SOURCE, WORK, OBJCOPY, GENERATOR, MAKE_PROGRAM, CXX = sys.argv[1:8]
del sys.argv[1:8]

TARGET = "orvane-helper-standin"
# CMake wants one to enable Objective-C++ for Darwin, though nothing here runs it.
INSTALL_NAME_TOOL = (shutil.which("llvm-install-name-tool-14")
                     or shutil.which("llvm-install-name-tool"))


def outside_the_sources(folder, names):
    """Build trees, caches and Git's files at the top of the source tree."""
    if os.path.samefile(folder, SOURCE):
        return [name for name in names
                if name.startswith((".git", "build", ".cache"))]
    return []


class IdentityBuild(unittest.TestCase):
    def configure(self, build, bundle_id, source=SOURCE, options=()):
        return subprocess.run(
            [CMAKE, "-S", source, "-B", build, "-G", GENERATOR,
             "-DCMAKE_MAKE_PROGRAM=" + MAKE_PROGRAM, "-DCMAKE_CXX_COMPILER=" + CXX,
             "-DORVANE_BUILD_TESTS=OFF", "-DORVANE_BUNDLE_ID=" + bundle_id] + list(options),
            capture_output=True, text=True)

    def build(self, build):
        result = subprocess.run([CMAKE, "--build", build, "--target", TARGET],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def check(self, build, bundle_id):
        try:
            embedded_identity.check_executable(
                OBJCOPY, os.path.join(build, TARGET), "__info_plist", bundle_id,
                os.path.join(build, "packaging", "Info.plist"))
        except embedded_identity.IdentityError as error:
            self.fail(str(error))

    def fresh(self, name):
        folder = os.path.join(WORK, name)
        shutil.rmtree(folder, ignore_errors=True)
        return folder

    def test_identifier_set_at_configure_and_changed_later_arrives(self):
        build = self.fresh("changed")
        for bundle_id in ["org.example.orvane-beta", "net.example.Orvane2"]:
            with self.subTest(bundle_id):
                configured = self.configure(build, bundle_id)
                self.assertEqual(configured.returncode, 0, configured.stderr)
                self.build(build)
                self.check(build, bundle_id)

    def test_usage_description_is_added_after_the_two_keys_and_taken_away_again(self):
        build = self.fresh("usage")
        text = "Orvane shows where you are, <here> & now"
        configured = self.configure(build, "org.example.orvane",
                                    options=["-DORVANE_LOCATION_USAGE_DESCRIPTION=" + text])
        self.assertEqual(configured.returncode, 0, configured.stderr)
        self.build(build)
        self.check(build, "org.example.orvane")
        embedded = embedded_identity.read_section(OBJCOPY, os.path.join(build, TARGET),
                                                  "__info_plist")
        self.assertEqual(list(plistlib.loads(embedded).items()),
                         [("CFBundleIdentifier", "org.example.orvane"),
                          ("CFBundleName", "Orvane"), ("NSLocationUsageDescription", text)])
        # Without it the list is the two keys again.
        configured = self.configure(build, "org.example.orvane",
                                    options=["-DORVANE_LOCATION_USAGE_DESCRIPTION="])
        self.assertEqual(configured.returncode, 0, configured.stderr)
        self.build(build)
        self.check(build, "org.example.orvane")
        embedded = embedded_identity.read_section(OBJCOPY, os.path.join(build, TARGET),
                                                  "__info_plist")
        self.assertEqual(list(plistlib.loads(embedded)), ["CFBundleIdentifier", "CFBundleName"])

    def test_template_edit_arrives(self):
        source = self.fresh("edited-source")
        shutil.copytree(SOURCE, source, ignore=outside_the_sources)
        build = self.fresh("edited")
        configured = self.configure(build, "org.example.orvane", source)
        self.assertEqual(configured.returncode, 0, configured.stderr)
        self.build(build)
        template = os.path.join(source, "packaging", "Info.plist.in")
        with open(template) as file:
            text = file.read()
        self.assertIn("<!-- ", text)
        with open(template, "w") as file:
            file.write(text.replace("<!-- ", "<!-- Edited. ", 1))
        self.build(build)
        self.check(build, "org.example.orvane")
        embedded = embedded_identity.read_section(OBJCOPY, os.path.join(build, TARGET),
                                                  "__info_plist")
        self.assertIn(b"<!-- Edited. ", embedded)

    @unittest.skipUnless(GENERATOR == "Ninja" and shutil.which("clang++") and INSTALL_NAME_TOOL,
                         "needs Ninja, clang++ and llvm-install-name-tool")
    def test_macos_build_embeds_the_list_at_link_time_and_signs_on_request(self):
        # A macOS build tree generated here: nothing can be linked without the
        # SDK, but the link and signing commands can be read.
        build = self.fresh("macos")
        identity = "Developer ID Application: Example Maker (ABCDE12345)"
        application = os.path.join(WORK, "Orvane Beta.app")
        configured = subprocess.run(
            [CMAKE, "-S", SOURCE, "-B", build, "-G", GENERATOR,
             "-DCMAKE_MAKE_PROGRAM=" + MAKE_PROGRAM, "-DCMAKE_SYSTEM_NAME=Darwin",
             "-DCMAKE_CXX_COMPILER=" + shutil.which("clang++"),
             "-DCMAKE_CXX_COMPILER_TARGET=x86_64-apple-macos12",
             "-DCMAKE_OBJCXX_COMPILER=" + shutil.which("clang++"),
             "-DCMAKE_OBJCXX_COMPILER_TARGET=x86_64-apple-macos12",
             "-DCMAKE_INSTALL_NAME_TOOL=" + INSTALL_NAME_TOOL,
             "-DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY", "-DORVANE_BUILD_TESTS=OFF",
             "-DORVANE_BUNDLE_ID=org.example.orvane", "-DORVANE_SIGN_IDENTITY=" + identity,
             "-DORVANE_TEAM_ID=ABCDE12345", "-DORVANE_APPLICATION_BUNDLE=" + application],
            capture_output=True, text=True)
        self.assertEqual(configured.returncode, 0, configured.stderr)
        plist = os.path.join(build, "packaging", "Info.plist")

        def ninja(*arguments):
            result = subprocess.run([MAKE_PROGRAM, "-C", build, "-t"] + list(arguments),
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            return result.stdout

        # orvane-helper is the macOS backend; the stand-in is built there too.
        for target in ["orvane-helper", TARGET]:
            with self.subTest(target):
                link = shlex.split(ninja("commands", target).splitlines()[-1])
                linker_arguments = []
                for index, word in enumerate(link):
                    if word.startswith("-Wl,"):
                        linker_arguments += word.split(",")[1:]
                    elif index > 0 and link[index - 1] == "-Xlinker":
                        linker_arguments.append(word)
                sectcreate = ["-sectcreate", "__TEXT", "__info_plist", plist]
                self.assertTrue(
                    any(linker_arguments[i:i + 4] == sectcreate
                        for i in range(len(linker_arguments))),
                    f"no {sectcreate} in {link}")
                self.assertIn("packaging/Info.plist", ninja("query", target).split())

                # Apple's C library declares newlocale() and uselocale() only in
                # <xlocale.h>; every compile of the file that calls them must
                # see it.
                c_locale = os.path.join(SOURCE, "app", "c_locale.cpp")
                compiles = [shlex.split(line) for line in ninja("commands", target).splitlines()
                            if " -c " + c_locale in line]
                self.assertTrue(compiles, f"{target} does not compile {c_locale}")
                for compile in compiles:
                    self.assertTrue(
                        any(compile[i:i + 2] == ["-include", "xlocale.h"]
                            for i in range(len(compile))),
                        f"{c_locale} is compiled without <xlocale.h>: {compile}")

                sign = shlex.split(ninja("commands", target + "-sign").splitlines()[-1])
                self.assertEqual(sign[sign.index("&&") + 1:], [
                    os.path.join(SOURCE, "packaging", "sign.sh"), "--identity=" + identity,
                    "--team=ABCDE12345", "--identifier=org.example.orvane",
                    "--entitlements=" + os.path.join(SOURCE, "packaging",
                                                     "orvane-helper.entitlements"),
                    os.path.join(build, target)])

        link = shlex.split(ninja("commands", "orvane-helper").splitlines()[-1])
        frameworks = [link[i + 1] for i, word in enumerate(link[:-1]) if word == "-framework"]
        self.assertEqual(sorted(frameworks),
                         ["AppKit", "CoreLocation", "Foundation", "UserNotifications"])

        def application_sign():
            sign = shlex.split(ninja("commands", "orvane-application-sign").splitlines()[-1])
            return sign[sign.index("&&") + 1:]

        self.assertEqual(application_sign(), [
            os.path.join(SOURCE, "packaging", "sign.sh"), "--identity=" + identity,
            "--team=ABCDE12345", "--identifier=org.example.orvane",
            "--entitlements=" + os.path.join(SOURCE, "packaging", "orvane.entitlements"),
            "--application", application])

        # Inside a sandboxed application the helper inherits its sandbox, and
        # the application's list has one to give.
        reconfigured = subprocess.run([CMAKE, "-DORVANE_HELPER_SANDBOXED=ON", build],
                                      capture_output=True, text=True)
        self.assertEqual(reconfigured.returncode, 0, reconfigured.stderr)
        sign = shlex.split(ninja("commands", "orvane-helper-sign").splitlines()[-1])
        self.assertIn("--entitlements=" + os.path.join(
            SOURCE, "packaging", "orvane-helper-sandboxed.entitlements"), sign)
        self.assertIn("--entitlements=" + os.path.join(
            SOURCE, "packaging", "orvane-sandboxed.entitlements"), application_sign())

    def test_identifier_that_is_not_reverse_dns_is_refused_at_configure(self):
        cases = {
            "one part": "orvane",
            "markup": "com.example.<orvane>",
            "a space": "com.example.orvane app",
            "an empty part": "com..orvane",
        }
        for name, bundle_id in cases.items():
            with self.subTest(name):
                configured = self.configure(self.fresh("refused"), bundle_id)
                self.assertNotEqual(configured.returncode, 0)
                self.assertIn(f'ORVANE_BUNDLE_ID "{bundle_id}" is not a reverse-DNS bundle'
                              " identifier", " ".join(configured.stderr.split()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
