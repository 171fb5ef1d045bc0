"""tools/sign-release.sh with a throwaway key: gpgv accepts the signature with only the exported public
key, and rejects it once SHA256SUMS is edited; a list that no longer matches its folder is not signed.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIGN = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "sign-release.sh")
KEY = "Chanmode throwaway release key <release-test@chanmode.invalid>"


class SignReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="chanmode-sign-")
        cls.addClassCleanup(cls.tmp.cleanup)
        cls.env = dict(os.environ, GNUPGHOME=os.path.join(cls.tmp.name, "gnupg"))
        os.mkdir(cls.env["GNUPGHOME"], 0o700)
        cls.addClassCleanup(subprocess.run, ["gpgconf", "--kill", "all"], env=cls.env)
        cls.gpg("--passphrase", "", "--quick-generate-key", KEY, "ed25519", "sign", "1d")
        cls.keyring = os.path.join(cls.tmp.name, "release-key.gpg")
        cls.gpg("--output", cls.keyring, "--export", KEY)

    @classmethod
    def gpg(cls, *args):
        subprocess.run(["gpg", "--batch", "--quiet", "--pinentry-mode", "loopback", *args], env=cls.env,
                       check=True, capture_output=True)

    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=self.tmp.name)
        for name, data in (("chanmode_0.1.0_amd64.deb", b"deb"), ("Chanmode-0.1.0-win32.zip", b"zip")):
            with open(self.file(name), "wb") as f:
                f.write(data)
        with open(self.file("SHA256SUMS"), "wb") as f:
            subprocess.run(["sha256sum", "chanmode_0.1.0_amd64.deb", "Chanmode-0.1.0-win32.zip"],
                           cwd=self.folder, stdout=f, check=True)

    def file(self, name):
        return os.path.join(self.folder, name)

    def sign(self):
        return subprocess.run([SIGN, KEY, self.folder], env=self.env, capture_output=True, text=True)

    def gpgv(self):
        return subprocess.run(["gpgv", "--keyring", self.keyring, self.file("SHA256SUMS.asc"),
                               self.file("SHA256SUMS")], capture_output=True, text=True)

    def test_signature_verifies_with_the_public_key_and_fails_once_the_list_is_edited(self):
        result = self.sign()
        self.assertEqual(result.returncode, 0, result.stderr)
        verified = self.gpgv()
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertIn("Good signature", verified.stderr)

        with open(self.file("SHA256SUMS"), "r+") as f:
            listed = f.read()
            f.seek(0)
            f.write(("1" if listed[0] != "1" else "2") + listed[1:])
        self.assertNotEqual(self.gpgv().returncode, 0, "an edited SHA256SUMS must not verify")

    def test_a_list_that_no_longer_matches_its_folder_is_not_signed(self):
        def change_a_file():
            with open(self.file("Chanmode-0.1.0-win32.zip"), "ab") as f:
                f.write(b"!")

        def add_an_unlisted_file():
            shutil.copy(self.file("chanmode_0.1.0_amd64.deb"), self.file("chanmode_0.1.1_amd64.deb"))

        def remove_the_list():
            os.remove(self.file("SHA256SUMS"))

        for change in (change_a_file, add_an_unlisted_file, remove_the_list):
            with self.subTest(change.__name__):
                self.setUp()
                change()
                result = self.sign()
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn("not signed", result.stderr)
                self.assertFalse(os.path.exists(self.file("SHA256SUMS.asc")))


if __name__ == "__main__":
    unittest.main()
