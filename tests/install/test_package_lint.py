"""What Debian's and AppStream's checkers say about the release files, at their most pedantic: any
tag or issue that is not explained below fails.

    python3 -m unittest -v test_package_lint.LintianTest     (the .deb; after tools/build-deb.sh)
    python3 -m unittest -v test_package_lint.AppStreamTest   (the metainfo; CTest runs it)

Environment: CHANMODE_DEB, as for test_deb_install.py.
"""

import os
import re
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree, as the CTest-run tests

from test_deb_install import REPO, package_path  # noqa: E402

METAINFO = os.path.join(REPO, "packaging", "linux", "org.chanmode.Chanmode.metainfo.xml")

# Tags kept on purpose, each with the reason.
LINTIAN_EXPLAINED = {}
APPSTREAM_EXPLAINED = {
    # The id names the desktop entry, the icons, the metainfo file and the window class alike;
    # upper case is valid in a reverse-DNS id, and renaming would orphan every desktop's menu entry.
    "cid-contains-uppercase-letter",
}


class LintCase(unittest.TestCase):
    def assertOnlyExplained(self, command, tag_pattern, explained):
        result = subprocess.run(command, capture_output=True, text=True)
        tags = set(re.findall(tag_pattern, result.stdout, re.MULTILINE))
        self.assertEqual(tags - set(explained), set(), result.stdout)
        return result


class LintianTest(LintCase):
    def test_lintian_pedantic_has_nothing_to_say(self):
        try:
            deb = package_path()
        except unittest.SkipTest as missing:
            self.fail(missing)  # the stage that runs this has just built it
        # Every level, informational and pedantic included; lintian's warning about running as root
        # goes to stderr and says nothing about the package.
        result = self.assertOnlyExplained(
            ["lintian", "--pedantic", "--display-info", "--display-experimental", "--no-tag-display-limit",
             deb],
            r"^[EWIPXO]: \S+: (\S+)", LINTIAN_EXPLAINED)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class AppStreamTest(LintCase):
    def test_metainfo_valid_at_pedantic_level(self):
        result = self.assertOnlyExplained(
            ["appstreamcli", "validate", "--pedantic", "--no-net", "--format", "yaml", METAINFO],
            r"^- tag: (\S+)", APPSTREAM_EXPLAINED)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
