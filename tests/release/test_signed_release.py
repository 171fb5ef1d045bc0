"""The release as its owner signs it and as anyone rebuilds it, with a throwaway CA and code-signing
certificate made here: tools/check-reproducible.sh signs the release with them, rebuilds it in a clone
at another path with --signatures-from and with no key, and builds it unsigned in both places; the
signatures verify against the CA with the commit's time as signing time, and fail on a changed byte;
keys that cannot sign and releases that are not this commit's stop the build; the signed zip and
installer run under Wine. Needs the Windows build and the Wine suites' tools (tools/test.sh's release
stage, after its windows stage)."""

import calendar
import filecmp
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PACKAGES = os.path.join(REPO, "build", "packages")
SIGNING = ("CHANMODE_SIGN_KEY", "CHANMODE_SIGN_CERT", "CHANMODE_SIGN_TIMESTAMP_URL")
UNSIGNED_LINE = "build-release: CHANMODE_SIGN_KEY and CHANMODE_SIGN_CERT not set, so the Windows files are not signed"


def run(command, env, echo=False):
    """(exit code, stdout and stderr together) of a command in the checkout; echoed as it runs when asked."""
    lines = []
    with subprocess.Popen(command, cwd=REPO, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True) as process:
        for line in process.stdout:
            lines.append(line)
            if echo:
                sys.stdout.write(line)
                sys.stdout.flush()
    return process.returncode, "".join(lines)


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def folder(path):
    """{name: SHA-256} of the files in a folder, or None when there is none."""
    if not os.path.isdir(path):
        return None
    result = {}
    for name in sorted(os.listdir(path)):
        with open(os.path.join(path, name), "rb") as f:
            result[name] = hashlib.sha256(f.read()).hexdigest()
    return result


class SignedReleaseTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="chanmode-signed-release-")
        # The keys outside the checkout, as the build wants a real key (tools/test.sh's TMPDIR is under
        # build/), and on a tmpfs, never on a disk.
        cls.secrets = tempfile.mkdtemp(prefix="chanmode-signing-keys-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
        cls.addClassCleanup(shutil.rmtree, cls.secrets, ignore_errors=True)
        cls.make_certificates(cls.secrets)
        cls.env = {k: v for k, v in os.environ.items() if k not in SIGNING}
        cls.signed_env = dict(cls.env, CHANMODE_SIGN_KEY=cls.key("signer.key"), CHANMODE_SIGN_CERT=cls.key("chain.pem"))
        commit_time = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
            ["git", "-C", REPO, "log", "-1", "--format=%ct"], capture_output=True, text=True, check=True).stdout
        cls.commit_time = int(commit_time)

        code, cls.reproducible_output = run([os.path.join(REPO, "tools", "check-reproducible.sh")], cls.signed_env,
                                            echo=True)
        if code != 0:
            raise AssertionError("tools/check-reproducible.sh failed on the signed release")
        cls.signed = os.path.join(cls.tmp, "signed")
        shutil.copytree(PACKAGES, cls.signed)

        code, cls.unsigned_output = run([os.path.join(REPO, "tools", "build-release.sh")], cls.env)
        if code != 0:
            raise AssertionError("tools/build-release.sh failed without a key:\n" + cls.unsigned_output[-3000:])
        cls.unsigned = os.path.join(cls.tmp, "unsigned")
        shutil.copytree(PACKAGES, cls.unsigned)
        cls.name = os.path.basename(glob.glob(os.path.join(cls.signed, "Chanmode-*-win32.zip"))[0])[:-len(".zip")]
        cls.buildinfo = cls.name[:-len("-win32")] + ".buildinfo"

    @classmethod
    def tearDownClass(cls):
        # The tests that stop a build remove build/packages/: it is left as a build without a key leaves it.
        shutil.rmtree(PACKAGES, ignore_errors=True)
        shutil.copytree(cls.unsigned, PACKAGES)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def key(cls, name):
        return os.path.join(cls.secrets, "keys", name)

    @classmethod
    def make_certificates(cls, tmp):
        """A CA; a code-signing certificate from it, and a web server's for the same key; another key."""
        keys = os.path.join(tmp, "keys")
        os.mkdir(keys, 0o700)
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "30",
                "-subj", "/CN=Chanmode throwaway CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=keys)
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
                "-subj", "/CN=Chanmode throwaway signer", cwd=keys)
        for name, usage in (("signer", "codeSigning"), ("server", "serverAuth")):
            with open(os.path.join(keys, name + ".ext"), "w") as f:
                f.write(f"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage={usage}\n")
            openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-days", "30", "-extfile", name + ".ext", "-out", name + ".pem", cwd=keys)
        for name in ("signer", "server"):
            with open(os.path.join(keys, name + ".pem")) as leaf, open(os.path.join(keys, "ca.pem")) as ca:
                chain = leaf.read() + ca.read()
            with open(os.path.join(keys, "chain.pem" if name == "signer" else "server-chain.pem"), "w") as f:
                f.write(chain)
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "other.key", cwd=keys)
        # The signer's key again, behind a passphrase, and on a software token behind a PIN.
        openssl("pkey", "-in", "signer.key", "-aes256", "-passout", "pass:throwaway passphrase", "-out", "locked.key",
                cwd=keys)
        for name, secret in (("passphrase", "throwaway passphrase"), ("pin", "4711")):
            with open(os.path.join(keys, name), "w") as f:
                f.write(secret + "\n")
        openssl("pkcs8", "-topk8", "-nocrypt", "-in", "signer.key", "-out", "signer.p8", cwd=keys)
        os.mkdir(os.path.join(keys, "tokens"))
        with open(os.path.join(keys, "softhsm2.conf"), "w") as f:
            f.write(f"directories.tokendir = {keys}/tokens\nobjectstore.backend = file\nlog.level = ERROR\n")
        token_env = dict(os.environ, SOFTHSM2_CONF=os.path.join(keys, "softhsm2.conf"))
        for args in (["--init-token", "--free", "--label", "chanmode-test", "--pin", "4711", "--so-pin", "8888"],
                     ["--import", "signer.p8", "--token", "chanmode-test", "--label", "signer", "--id", "01",
                      "--pin", "4711"]):
            subprocess.run(["softhsm2-util", *args], cwd=keys, env=token_env, check=True, capture_output=True)

    def verify(self, path):
        result = subprocess.run(["osslsigncode", "verify", "-CAfile", self.key("ca.pem"), "-in", path],
                                capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr

    def windows_files(self, release):
        """{what: path} of the installer, the exe in the zip and the exe in the installer, unpacked."""
        unpacked = tempfile.mkdtemp(dir=self.tmp)
        msi = os.path.join(release, self.name + ".msi")
        with zipfile.ZipFile(os.path.join(release, self.name + ".zip")) as archive:
            archive.extract(self.name + "/Chanmode.exe", os.path.join(unpacked, "zip"))
        subprocess.run(["msiextract", "-C", os.path.join(unpacked, "msi"), msi], check=True, capture_output=True)
        (in_msi,) = glob.glob(os.path.join(unpacked, "msi", "**", "Chanmode.exe"), recursive=True)
        return {"the installer": msi, "the exe in the zip": os.path.join(unpacked, "zip", self.name, "Chanmode.exe"),
                "the exe in the installer": in_msi}

    def test_the_installer_and_both_exes_verify_against_the_ca_signed_at_the_commits_time(self):
        files = self.windows_files(self.signed)
        for what, path in files.items():
            with self.subTest(what):
                code, out = self.verify(path)
                self.assertEqual(code, 0, out)
                self.assertIn("Signature verification: ok", out)
                self.assertIn("Subject: /CN=Chanmode throwaway signer", out)
                (signed_at,) = re.findall(r"Signing time: (.*GMT)", out)
                self.assertEqual(calendar.timegm(time.strptime(" ".join(signed_at.split()), "%b %d %H:%M:%S %Y GMT")),
                                 self.commit_time)
        self.assertTrue(filecmp.cmp(files["the exe in the zip"], files["the exe in the installer"], shallow=False),
                        "the installer holds the zip's signed exe")

    def test_a_byte_changed_in_a_signed_file_fails_verification(self):
        for what, path in self.windows_files(self.signed).items():
            with self.subTest(what):
                with open(path, "rb") as f:
                    data = bytearray(f.read())
                data[len(data) // 2] ^= 0x01
                changed = os.path.join(self.tmp, "changed-" + os.path.basename(path))
                with open(changed, "wb") as f:
                    f.write(data)
                code, out = self.verify(changed)
                self.assertNotEqual(code, 0, out)
                self.assertIn("MISMATCH", out)

    def test_the_clone_rebuilt_every_file_byte_for_byte_signed_and_unsigned(self):
        self.assertNotIn("DIFFERENT", self.reproducible_output)
        self.assertRegex(self.reproducible_output, r"(?m)^check-reproducible: second build --signatures-from ")
        self.assertEqual(sorted(re.findall(r"(?m)^same: (\S+)", self.reproducible_output)),
                         sorted(os.listdir(self.signed) + os.listdir(self.unsigned)),
                         "each file of the signed and of the unsigned release compared, and the same")

    def test_the_build_info_names_what_built_the_release_and_the_signed_list_covers_it(self):
        with open(os.path.join(self.signed, self.buildinfo)) as f:
            info = f.read()
        osslsigncode = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "osslsigncode"], capture_output=True,
                                      text=True, check=True).stdout
        for line in ("Build-Origin: Debian GNU/Linux", f" osslsigncode (= {osslsigncode}),",
                     " g++-mingw-w64-i686-posix (= ", " wixl (= ", " juce-modules-source (= "):
            self.assertIn(line, info)
        self.assertRegex(info, r"(?m)^Built-From-Sources:\n libjpeg-turbo \(= .*\),\n libpng1\.6 \(= ")
        self.assertNotIn(REPO, info, "nothing of the build's place")
        with open(os.path.join(self.signed, "SHA256SUMS")) as f:
            self.assertIn(f"{hashlib.sha256(info.encode()).hexdigest()}  {self.buildinfo}\n", f.read())

    def test_a_rebuild_with_other_package_versions_warns_of_each(self):
        release = os.path.join(self.tmp, "other-versions")
        shutil.copytree(self.signed, release)
        path = os.path.join(release, self.buildinfo)
        with open(path) as f:
            info = f.read()
        # A version no machine has: a Debian 12 without backports has osslsigncode 2.5-4 itself.
        info, count = re.subn(r"(?m)^ osslsigncode \(= [^)]*\)", " osslsigncode (= 0.1-0doctored1)", info)
        self.assertEqual(count, 1)
        with open(path, "w") as f:
            f.write(info.replace("Build-Release: 12 (bookworm)", "Build-Release: 13 (trixie)"))
        code, out = run([os.path.join(REPO, "tools", "build-release.sh"), "--signatures-from", release], self.env)
        self.assertEqual(code, 0, out[-3000:])
        warnings = [line for line in out.splitlines() if line.startswith("build-info: warning:")]
        self.assertEqual(len(warnings), 3, out[-3000:])
        self.assertRegex(warnings[0], r"^build-info: warning: Debian \S+ \(\w+\) here, the release was built on 13 \(trixie\)$")
        self.assertRegex(warnings[1], r"^build-info: warning: osslsigncode \S+ here, the release was built with 0\.1-0doctored1$")
        self.assertIn("2 differences from", warnings[2])
        self.assertEqual(folder(PACKAGES), folder(self.signed), "the same files all the same")

    def test_without_a_key_the_files_are_as_before_unsigned(self):
        said = [line for line in self.unsigned_output.splitlines() if line.startswith("build-release:") and "sign" in line]
        self.assertEqual(said, [UNSIGNED_LINE])
        files = self.windows_files(self.unsigned)
        for what, path in files.items():
            with self.subTest(what):
                code, out = self.verify(path)
                self.assertNotEqual(code, 0, out)
                self.assertNotIn("Signature verification: ok", out)
        # strip writes SOURCE_DATE_EPOCH as the PE time stamp, as the release scripts give it.
        stripped = os.path.join(self.tmp, "stripped.exe")
        subprocess.run(["i686-w64-mingw32-strip", "-o", stripped, os.path.join(REPO, "build", "windows-i686", "Chanmode.exe")],
                       env=dict(self.env, SOURCE_DATE_EPOCH=str(self.commit_time)), check=True)
        self.assertTrue(filecmp.cmp(files["the exe in the zip"], stripped, shallow=False), "the build's exe, stripped")
        deb = os.path.basename(glob.glob(os.path.join(self.unsigned, "*.deb"))[0])
        self.assertTrue(filecmp.cmp(os.path.join(self.unsigned, deb), os.path.join(self.signed, deb), shallow=False))

    def test_a_key_that_cannot_sign_stops_the_build_before_anything_is_built_or_removed(self):
        in_checkout = os.path.join(REPO, "build", "signer-in-checkout.key")
        shutil.copy(self.key("signer.key"), in_checkout)
        self.addCleanup(os.remove, in_checkout)
        cases = [
            # what, variables set (None: unset), arguments, what the build says
            ("a key without its certificate", {"CHANMODE_SIGN_CERT": None}, [],
             "set both CHANMODE_SIGN_KEY and CHANMODE_SIGN_CERT, or neither"),
            ("a certificate in place of the key", {"CHANMODE_SIGN_KEY": self.key("signer.pem")}, [],
             "is not a PEM private key"),
            ("a key file that is missing", {"CHANMODE_SIGN_KEY": self.key("missing.key")}, [], "no readable file"),
            ("a web server's certificate", {"CHANMODE_SIGN_CERT": self.key("server-chain.pem")}, [],
             "the certificate of 'CN=Chanmode throwaway signer' is not for code signing"),
            ("another key than the certificate's", {"CHANMODE_SIGN_KEY": self.key("other.key")}, [],
             "CHANMODE_SIGN_KEY is not the key of the certificate of 'CN=Chanmode throwaway signer'"),
            ("a key inside the checkout", {"CHANMODE_SIGN_KEY": in_checkout}, [], "is inside the checkout"),
            ("a key behind a passphrase, without it", {"CHANMODE_SIGN_KEY": self.key("locked.key")}, [],
             "is not a PEM private key without a passphrase (else set CHANMODE_SIGN_PASSWORD_FILE)"),
            ("a key behind another passphrase", {"CHANMODE_SIGN_KEY": self.key("locked.key"),
                                                 "CHANMODE_SIGN_PASSWORD_FILE": self.key("pin")}, [],
             "that the passphrase in CHANMODE_SIGN_PASSWORD_FILE opens"),
            ("a token's key without its module", {"CHANMODE_SIGN_KEY": "pkcs11:token=chanmode-test;object=signer"}, [],
             "set CHANMODE_SIGN_PKCS11_MODULE"),
            ("a key with another release's signatures", {}, ["--signatures-from", self.signed],
             "unset CHANMODE_SIGN_KEY and CHANMODE_SIGN_CERT"),
            ("a time stamp without a key", {"CHANMODE_SIGN_KEY": None, "CHANMODE_SIGN_CERT": None,
                                            "CHANMODE_SIGN_TIMESTAMP_URL": "http://127.0.0.1:9/"}, [],
             "nothing to time-stamp"),
        ]
        for what, variables, arguments, message in cases:
            with self.subTest(what):
                env = dict(self.signed_env)
                for name, value in variables.items():
                    if value is None:
                        env.pop(name, None)
                    else:
                        env[name] = value
                before = folder(PACKAGES)
                code, out = run([os.path.join(REPO, "tools", "build-release.sh"), *arguments], env)
                self.assertNotEqual(code, 0, out)
                self.assertIn(message, out)
                self.assertEqual(folder(PACKAGES), before, "build/packages as it was")

    def test_a_key_behind_a_passphrase_or_on_a_token_signs_the_same_bytes(self):
        (module,) = glob.glob("/usr/lib/*/softhsm/libsofthsm2.so")
        cases = [
            ("behind a passphrase", {"CHANMODE_SIGN_KEY": self.key("locked.key"),
                                     "CHANMODE_SIGN_PASSWORD_FILE": self.key("passphrase")}),
            ("on a PKCS#11 token", {"CHANMODE_SIGN_KEY": "pkcs11:token=chanmode-test;object=signer;type=private",
                                    "CHANMODE_SIGN_PKCS11_MODULE": module, "CHANMODE_SIGN_PASSWORD_FILE": self.key("pin"),
                                    "SOFTHSM2_CONF": self.key("softhsm2.conf")}),
        ]
        for what, variables in cases:
            with self.subTest(what):
                code, out = run([os.path.join(REPO, "tools", "build-release.sh")], dict(self.signed_env, **variables))
                self.assertEqual(code, 0, out[-3000:])
                self.assertIn("signing the Windows files as 'CN=Chanmode throwaway signer'", out)
                self.assertEqual(folder(PACKAGES), folder(self.signed), "the release signed with the key file")

    def test_a_signing_that_fails_halfway_leaves_no_files_in_build_packages(self):
        # Nothing listens on the discard port: osslsigncode gets no time stamp for the exe.
        env = dict(self.signed_env, CHANMODE_SIGN_TIMESTAMP_URL="http://127.0.0.1:9/")
        code, out = run([os.path.join(REPO, "tools", "build-release.sh")], env)
        self.assertNotEqual(code, 0, out)
        self.assertIn("osslsigncode could not sign Chanmode.exe", out)
        self.assertIsNone(folder(PACKAGES), "no build/packages, so no half-signed files in it")
        self.assertEqual(glob.glob(PACKAGES + ".new.*"), [], "nor a folder of files being made")

    def test_a_release_that_is_not_this_commits_stops_the_rebuild(self):
        def published(name, change=None):
            release = os.path.join(self.tmp, name)
            shutil.copytree(self.signed, release)
            if change:
                change(release)
            return release

        def change_the_zips_exe(release):
            zip_path = os.path.join(release, self.name + ".zip")
            with zipfile.ZipFile(zip_path) as archive:
                members = [(info, archive.read(info)) for info in archive.infolist()]
            with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as archive:
                for info, data in members:
                    if info.filename.endswith("Chanmode.exe"):
                        data = data[:2000] + bytes([data[2000] ^ 1]) + data[2001:]
                    archive.writestr(info, data)

        def sign_another_installer(release):
            # Signed by the same key, but around the unsigned exe: not the signed release's installer.
            msi = os.path.join(release, self.name + ".msi")
            os.remove(msi)
            subprocess.run(["osslsigncode", "sign", "-key", self.key("signer.key"), "-certs", self.key("chain.pem"),
                            "-time", str(self.commit_time), "-in", os.path.join(self.unsigned, self.name + ".msi"),
                            "-out", msi], check=True, capture_output=True)

        cases = [
            ("an unsigned release", self.unsigned, "carries no signature to attach"),
            ("a release without its installer", published("no-installer", lambda r: os.remove(os.path.join(r, self.name + ".msi"))),
             "no Chanmode-0.1.0-win32.msi in "),
            ("an exe that is not this commit's", published("another-exe", change_the_zips_exe),
             "-win32.zip is not this commit's: this build's file"),
            ("an installer that is not this commit's", published("another-installer", sign_another_installer),
             "-win32.msi is not this commit's: this build's file"),
        ]
        for what, release, message in cases:
            with self.subTest(what):
                code, out = run([os.path.join(REPO, "tools", "build-release.sh"), "--signatures-from", release], self.env)
                self.assertNotEqual(code, 0, out)
                self.assertIn(message, out)
                self.assertEqual(glob.glob(PACKAGES + ".new.*"), [])

    def test_the_signed_zip_and_installer_install_run_submit_and_uninstall_under_wine(self):
        env = dict(self.env, CHANMODE_WINDOWS_ZIP=os.path.join(self.signed, self.name + ".zip"),
                   CHANMODE_WINDOWS_MSI=os.path.join(self.signed, self.name + ".msi"))
        code, _ = run([os.path.join(REPO, "tests", "wine", "run.sh"), "test_wine_zip", "test_wine_installer"], env,
                      echo=True)
        self.assertEqual(code, 0, "the Wine zip and installer suites on the signed files (output above)")


if __name__ == "__main__":
    unittest.main()
