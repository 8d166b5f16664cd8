"""Runs packaging/sign.sh the way a release engineer would, against a fake
codesign that records its calls and answers like codesign does on macOS.

sign_test.py SIGN_SCRIPT
"""

import json
import os
import plistlib
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

SIGN = os.path.abspath(sys.argv.pop(1))

IDENTITY = "Developer ID Application: Example Maker (ABCDE12345)"
TEAM = "ABCDE12345"
BUNDLE_ID = "com.example.orvane"
LOCATION = "com.apple.security.personal-information.location"
INHERITING = ["com.apple.security.app-sandbox", "com.apple.security.inherit"]

# What codesign --display --verbose=2 writes, after the Executable= line, for
# a Developer ID signature with the hardened runtime and a secure time stamp.
DETAILS = """\
Identifier=com.example.orvane
Format=Mach-O thin (x86_64)
CodeDirectory v=20500 size=1345 flags=0x10000(runtime) hashes=31+7 location=embedded
Signature size=9041
Authority=Developer ID Application: Example Maker (ABCDE12345)
Authority=Developer ID Certification Authority
Authority=Apple Root CA
Timestamp=18 Dec 2026 at 14:02:11
Info.plist entries=2
TeamIdentifier=ABCDE12345
Runtime Version=12.0.0
Sealed Resources=none
Internal requirements count=1 size=212
"""
# The same for an application bundle: its own Info.plist, its resources sealed.
APPLICATION_DETAILS = DETAILS.replace(
    "Format=Mach-O thin (x86_64)", "Format=app bundle with Mach-O universal (x86_64 arm64)").replace(
    "Info.plist entries=2", "Info.plist entries=24").replace(
    "Sealed Resources=none", "Sealed Resources version=2 rules=13 files=5")
REQUIREMENT = (
    'designated => identifier "com.example.orvane" and anchor apple generic and'
    " certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */ and"
    " certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and"
    " certificate leaf[subject.OU] = ABCDE12345\n"
)

FAKE_CODESIGN = textwrap.dedent("""\
    #!/usr/bin/env python3
    import json, os, sys
    arguments = sys.argv[1:]
    with open(os.environ["FAKE_CODESIGN_LOG"], "a") as log:
        log.write(json.dumps(arguments) + "\\n")
    executable = arguments[-1]
    if "--display" in arguments:
        sys.stderr.write("Executable=" + executable + "\\n")
        if "--requirements" in arguments:
            sys.stdout.write(os.environ["FAKE_REQUIREMENT"])
        else:
            sys.stderr.write(os.environ["FAKE_DETAILS"])
        sys.exit(0)
    if "--verify" in arguments and executable == os.environ.get("FAKE_UNSIGNED"):
        sys.exit(1)
    if "--verify" in arguments and "-R" in arguments:
        sys.exit(int(os.environ["FAKE_REQUIREMENT_STATUS"]))
    if "--verify" in arguments:
        sys.exit(int(os.environ["FAKE_VERIFY_STATUS"]))
    sys.exit(0)
    """)


class SignScript(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.executable = os.path.join(self.folder, "orvane-helper")
        with open(self.executable, "wb") as file:
            file.write(b"\xcf\xfa\xed\xfe")
        self.tools = os.path.join(self.folder, "tools")
        os.mkdir(self.tools)
        self.log = os.path.join(self.folder, "codesign.log")
        self.inheriting_and_more = self.entitlements_file(INHERITING + [LOCATION])
        self.application = os.path.join(self.folder, "Orvane.app")
        os.makedirs(os.path.join(self.application, "Contents", "MacOS"))
        self.bundled_helper = os.path.join(self.application, "Contents", "MacOS", "orvane-helper")
        with open(self.bundled_helper, "wb") as file:
            file.write(b"\xca\xfe\xba\xbe")

    def entitlements_file(self, keys):
        """A list of its own in the test's folder, each key true."""
        path = os.path.join(self.folder, f"list-{len(os.listdir(self.folder))}.entitlements")
        with open(path, "wb") as file:
            plistlib.dump({key: True for key in keys}, file, fmt=plistlib.FMT_XML)
        return path

    def install_fake_codesign(self):
        path = os.path.join(self.tools, "codesign")
        with open(path, "w") as file:
            file.write(FAKE_CODESIGN)
        os.chmod(path, stat.S_IRWXU)

    def sign(self, arguments, details=DETAILS, requirement=REQUIREMENT,
             verify_status=0, requirement_status=0, unsigned=""):
        environment = dict(os.environ)
        environment.update(
            PATH=self.tools + os.pathsep + environment["PATH"],
            FAKE_CODESIGN_LOG=self.log, FAKE_DETAILS=details,
            FAKE_REQUIREMENT=requirement, FAKE_VERIFY_STATUS=str(verify_status),
            FAKE_REQUIREMENT_STATUS=str(requirement_status), FAKE_UNSIGNED=unsigned)
        return subprocess.run([SIGN] + arguments, capture_output=True, text=True,
                              env=environment)

    def codesign_calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            return [json.loads(line) for line in log]

    def complete(self):
        return ["--identity", IDENTITY, "--team", TEAM, "--identifier", BUNDLE_ID,
                self.executable]

    def complete_application(self):
        return self.complete()[:-1] + ["--application", self.application]

    def test_refuses_incomplete_or_unsafe_requests(self):
        cases = {
            "no arguments at all": (
                [], "no signing identity given (--identity); refusing to sign"),
            "an empty identity, as from an unset build setting": (
                ["--identity=", "--team=" + TEAM, "--identifier=" + BUNDLE_ID,
                 self.executable],
                "no signing identity given (--identity); refusing to sign"),
            "the ad hoc identity": (
                ["--identity", "-", "--team", TEAM, "--identifier", BUNDLE_ID,
                 self.executable],
                'the identity "-" signs ad hoc, without a team; refusing to sign'),
            "no team": (
                ["--identity", IDENTITY, "--identifier", BUNDLE_ID, self.executable],
                "no team given (--team); refusing to sign"),
            "a team that could rewrite the requirement": (
                ["--identity", IDENTITY, "--team", 'X" or "', "--identifier", BUNDLE_ID,
                 self.executable],
                'team "X" or "" is not a ten-character team identifier'),
            "no identifier": (
                ["--identity", IDENTITY, "--team", TEAM, self.executable],
                "no identifier given (--identifier); refusing to sign"),
            "an identifier that is not reverse-DNS": (
                ["--identity", IDENTITY, "--team", TEAM, "--identifier", "orvane",
                 self.executable],
                'identifier "orvane" is not a reverse-DNS bundle identifier'),
            "no executable": (
                ["--identity", IDENTITY, "--team", TEAM, "--identifier", BUNDLE_ID],
                "no executable given"),
            "an executable that does not exist": (
                ["--identity", IDENTITY, "--team", TEAM, "--identifier", BUNDLE_ID,
                 self.executable + "-missing"],
                "no such executable: " + self.executable + "-missing"),
            "an entitlements file that does not exist": (
                self.complete()[:-1] + ["--entitlements", "/nonexistent.entitlements",
                                        self.executable],
                "no such entitlements file: /nonexistent.entitlements"),
            "both a sandboxed helper and a list of its own": (
                self.complete()[:-1] + ["--sandboxed", "--entitlements",
                                        self.entitlements_file(INHERITING + [LOCATION]),
                                        self.executable],
                "--sandboxed and --entitlements name two lists; give one"),
            "a list that inherits the sandbox and asks for more": (
                self.complete()[:-1] + ["--entitlements", self.inheriting_and_more,
                                        self.executable],
                self.inheriting_and_more + " inherits the application's sandbox but holds"
                " more than com.apple.security.app-sandbox and com.apple.security.inherit;"
                " the system aborts such a helper"),
            "an application without its path": (
                self.complete()[:-1] + ["--application"], "no application bundle given"),
            "an application that is a file": (
                self.complete()[:-1] + ["--application", self.executable],
                "no such application bundle: " + self.executable),
            "an application without the helper inside": (
                self.complete()[:-1] + ["--application", "{empty}"],
                "no helper at {empty}/Contents/MacOS/orvane-helper; sign it and put it there"
                " first"),
            "an application list that inherits": (
                self.complete()[:-1] + ["--entitlements", "{inheriting}", "--application",
                                        self.application],
                "{inheriting} inherits a sandbox, but an application has none to inherit;"
                " the system aborts it"),
            "a sandboxed application and a list of its own": (
                self.complete()[:-1] + ["--sandboxed", "--entitlements", "{inheriting}",
                                        "--application", self.application],
                "--sandboxed and --entitlements name two lists; give one"),
            "an option value left out": (
                ["--identity"], "--identity needs a value"),
            "an unknown option": (
                ["--adhoc"] + self.complete(), "unknown option --adhoc"),
        }
        empty = os.path.join(self.folder, "Empty.app")
        os.mkdir(empty)
        inheriting = self.entitlements_file(INHERITING)
        self.install_fake_codesign()
        for name, (arguments, message) in cases.items():
            with self.subTest(name):
                arguments = [argument.format(empty=empty, inheriting=inheriting)
                             for argument in arguments]
                message = message.format(empty=empty, inheriting=inheriting)
                result = self.sign(arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, "sign.sh: " + message + "\n")
                self.assertEqual(result.stdout, "")
                self.assertEqual(self.codesign_calls(), [])

    @unittest.skipIf(shutil.which("codesign"), "codesign is installed here")
    def test_refuses_without_codesign(self):
        result = self.sign(self.complete())
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, "sign.sh: codesign not found; signing needs macOS\n")

    def test_signs_with_identity_runtime_time_stamp_and_entitlements_then_verifies(self):
        self.install_fake_codesign()
        result = self.sign(self.complete())
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 0)
        entitlements = os.path.join(os.path.dirname(SIGN), "orvane-helper.entitlements")
        requirement = ('=identifier "com.example.orvane" and anchor apple generic and'
                       ' certificate leaf[subject.OU] = "ABCDE12345"')
        self.assertEqual(self.codesign_calls(), [
            ["--force", "--sign", IDENTITY, "--identifier", BUNDLE_ID, "--options", "runtime",
             "--timestamp", "--entitlements", entitlements, self.executable],
            ["--verify", "--strict", "--verbose=2", self.executable],
            ["--verify", "--strict", "-R", requirement, self.executable],
            ["--display", "--verbose=2", self.executable],
            ["--display", "--requirements", "-", self.executable],
        ])

    def test_signs_a_helper_whose_list_carries_a_usage_description(self):
        # ORVANE_LOCATION_USAGE_DESCRIPTION adds a third entry to the list.
        self.install_fake_codesign()
        result = self.sign(self.complete(),
                           details=DETAILS.replace("Info.plist entries=2", "Info.plist entries=3"))
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 0)

    def test_signs_a_helper_that_inherits_the_sandbox_of_its_application(self):
        cases = {
            "--sandboxed": (["--sandboxed"], os.path.join(os.path.dirname(SIGN),
                                                          "orvane-helper-sandboxed.entitlements")),
            "a list of exactly the two keys": (
                ["--entitlements", "{inheriting}"], "{inheriting}"),
        }
        self.install_fake_codesign()
        inheriting = self.entitlements_file(list(reversed(INHERITING)))
        for name, (options, entitlements) in cases.items():
            with self.subTest(name):
                if os.path.exists(self.log):
                    os.remove(self.log)
                options = [option.format(inheriting=inheriting) for option in options]
                result = self.sign(self.complete()[:-1] + options + [self.executable])
                self.assertEqual(result.stderr, "")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.codesign_calls()[0], [
                    "--force", "--sign", IDENTITY, "--identifier", BUNDLE_ID, "--options",
                    "runtime", "--timestamp", "--entitlements",
                    entitlements.format(inheriting=inheriting), self.executable])

    def test_signs_the_application_around_its_signed_helper_with_the_matching_list(self):
        packaging = os.path.dirname(SIGN)
        cases = {
            "outside the App Sandbox": ([], os.path.join(packaging, "orvane.entitlements"),
                                        self.application),
            "--sandboxed": (["--sandboxed"], os.path.join(packaging,
                                                         "orvane-sandboxed.entitlements"),
                            self.application),
            "a path with a final slash": ([], os.path.join(packaging, "orvane.entitlements"),
                                          self.application + "/"),
        }
        self.install_fake_codesign()
        requirement = ('=identifier "com.example.orvane" and anchor apple generic and'
                       ' certificate leaf[subject.OU] = "ABCDE12345"')
        for name, (options, entitlements, application) in cases.items():
            with self.subTest(name):
                if os.path.exists(self.log):
                    os.remove(self.log)
                result = self.sign(self.complete()[:-1] + options
                                   + ["--application", application],
                                   details=APPLICATION_DETAILS)
                self.assertEqual(result.stderr, "")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout,
                                 f"sign.sh: signed and verified {self.application} as"
                                 " com.example.orvane (team ABCDE12345)\n")
                # The helper's signature first; then the bundle, its identifier
                # taken from its own Info.plist.
                self.assertEqual(self.codesign_calls(), [
                    ["--verify", "--strict", "-R", requirement, self.bundled_helper],
                    ["--force", "--sign", IDENTITY, "--options", "runtime", "--timestamp",
                     "--entitlements", entitlements, self.application],
                    ["--verify", "--deep", "--strict", "--verbose=2", self.application],
                    ["--verify", "--strict", "-R", requirement, self.application],
                    ["--display", "--verbose=2", self.application],
                    ["--display", "--requirements", "-", self.application],
                ])

    def test_fails_an_application_that_does_not_go_with_its_helper(self):
        cases = {
            "a helper not signed under the identifier": (
                dict(unsigned="{helper}"),
                "the helper {helper} is not signed as com.example.orvane by team ABCDE12345;"
                " sign it first"),
            "a bundle of another identifier": (
                dict(details=APPLICATION_DETAILS.replace("Identifier=com.example.orvane",
                                                         "Identifier=com.example.other")),
                "the signature's identifier is not com.example.orvane: the bundle's"
                " CFBundleIdentifier must be it"),
            "nested code that does not verify": (
                dict(unsigned="{application}"),
                "the signature of {application} does not verify strictly, with everything"
                " nested in it"),
            "no Info.plist bound": (
                dict(details=APPLICATION_DETAILS.replace("Info.plist entries=24",
                                                         "Info.plist=not bound")),
                "the signature does not bind the application's Info.plist"),
            "no hardened runtime": (
                dict(details=APPLICATION_DETAILS.replace("flags=0x10000(runtime)",
                                                         "flags=0x0(none)")),
                "the hardened runtime is not on"),
        }
        self.install_fake_codesign()
        for name, (answers, message) in cases.items():
            with self.subTest(name):
                answers = {key: value.format(helper=self.bundled_helper,
                                             application=self.application)
                           for key, value in answers.items()}
                answers.setdefault("details", APPLICATION_DETAILS)
                result = self.sign(self.complete_application(), **answers)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.splitlines()[-1], "sign.sh: " + message.format(
                    helper=self.bundled_helper, application=self.application))

    def test_fails_a_signature_that_does_not_verify(self):
        cases = {
            "strict verification fails": (
                dict(verify_status=1),
                "the signature of {executable} does not verify strictly"),
            "the requirement is not met": (
                dict(requirement_status=3),
                "{executable} is not signed as com.example.orvane by team ABCDE12345"),
            "another identifier": (
                dict(details=DETAILS.replace("Identifier=com.example.orvane",
                                             "Identifier=orvane-helper")),
                "the signature's identifier is not com.example.orvane"),
            "another team": (
                dict(details=DETAILS.replace("TeamIdentifier=ABCDE12345",
                                             "TeamIdentifier=ZZZZZ99999")),
                "the signature's team is not ABCDE12345"),
            "no embedded list bound": (
                dict(details=DETAILS.replace("Info.plist entries=2\n",
                                             "Info.plist=not bound\n")),
                "the signature does not bind the embedded Info.plist with its two entries"
                " (three with NSLocationUsageDescription)"),
            "a list of four entries": (
                dict(details=DETAILS.replace("entries=2", "entries=4")),
                "the signature does not bind the embedded Info.plist with its two entries"
                " (three with NSLocationUsageDescription)"),
            "no hardened runtime": (
                dict(details=DETAILS.replace("flags=0x10000(runtime)", "flags=0x0(none)")),
                "the hardened runtime is not on"),
            "a signing time instead of a secure time stamp": (
                dict(details=DETAILS.replace("Timestamp=", "Signed Time=")),
                "the signature has no secure time stamp"),
            "a designated requirement without the team": (
                dict(requirement=REQUIREMENT.replace(" and certificate leaf[subject.OU] = ABCDE12345",
                                                     "")),
                "the designated requirement does not name com.example.orvane"
                " and team ABCDE12345"),
            "a designated requirement for a longer identifier": (
                dict(requirement=REQUIREMENT.replace('"com.example.orvane"',
                                                     '"com.example.orvane.helper"')),
                "the designated requirement does not name com.example.orvane"
                " and team ABCDE12345"),
        }
        self.install_fake_codesign()
        for name, (answers, message) in cases.items():
            with self.subTest(name):
                result = self.sign(self.complete(), **answers)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.splitlines()[-1],
                                 "sign.sh: " + message.format(executable=self.executable))


if __name__ == "__main__":
    unittest.main(verbosity=2)
