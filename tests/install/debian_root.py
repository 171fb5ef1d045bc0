"""A fresh Debian minbase root to install packages into, as a user's new system would be.

debootstrap makes it once; the result is kept as a tarball under build/install-test/ so a rerun only
unpacks it (a fresh clone, as CI's, makes it anew). The archive it comes from, and that apt inside it
uses, is the one this machine's own apt sources name.

Every command in the root runs in a mount namespace of its own: /proc, /dev, the X server's sockets
and the folder holding the .deb are mounted only there, so they vanish with the command, nothing is
ever left mounted on the host, and the root's own files are all that a walk of it sees.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile


def as_root(preserve=()):
    """Runs this test again through sudo unless it runs as root: debootstrap, chroot and the mounts
    need root, as tools/install-deps.sh does for apt. Without sudo it stops, saying what to run as
    root. preserve names the variables sudo must pass on (TMPDIR always)."""
    if os.geteuid() == 0:
        return
    if not shutil.which("sudo"):
        sys.exit(f"{sys.argv[0]} needs root for debootstrap, chroot and mounts, and sudo is not installed. "
                 f"Run this as root (su -):\n    cd {shlex.quote(os.getcwd())} && "
                 f"{shlex.join([sys.executable, *sys.argv])}")
    variables = ",".join(["TMPDIR", *preserve])
    os.execvp("sudo", ["sudo", f"--preserve-env={variables}", sys.executable, *sys.argv])


def system_suite():
    """This system's Debian release (VERSION_CODENAME of /etc/os-release): the root is the release the
    package is built on, as a user of that release installs it."""
    with open("/etc/os-release") as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    suite = fields.get("VERSION_CODENAME", "").strip('"')
    if not suite:
        raise RuntimeError("/etc/os-release names no VERSION_CODENAME: not a Debian release this test knows")
    return suite


SUITE = system_suite()


def debian_sources(release=SUITE):
    """(repository URI, suite, component) of each Debian SUITE archive this machine's apt uses:
    the release itself, its updates and its security fixes, as a user's system has them; named for
    another release when given one (the same mirror's trixie and trixie-security)."""
    out = subprocess.run(["apt-get", "indextargets", "--format", "$(REPO_URI) $(RELEASE) $(COMPONENT)",
                          "Created-By: Packages", "Origin: Debian"],
                         capture_output=True, text=True, check=True).stdout
    sources = sorted(set(tuple(line.split()) for line in out.splitlines()
                         if line.split()[1:2] and line.split()[1].split("-")[0] == SUITE))
    if not any(suite == SUITE for _uri, suite, _component in sources):
        raise RuntimeError(f"this machine's apt sources name no Debian {SUITE} archive (run apt-get update?)")
    return [(uri, release + suite[len(SUITE):], component) for uri, suite, component in sources]


def in_namespace(root, command, binds=(), env=()):
    """The argv that runs a shell command line chrooted into root, with a clean environment plus env
    (name=value strings), and /proc, /dev and each (host folder, folder in root, read-only?) of binds
    mounted for that command alone. A command line that starts with exec keeps this process's id."""
    q = shlex.quote
    # Bound on itself first, so that `/` in it is a mount point, as on a real system: an `unshare -m`
    # inside (a Debian 12 root made in it) needs one.
    mounts = [f"mount --bind {q(root)} {q(root)}", f"mount -t proc proc {q(root)}/proc",
              f"mount --rbind /dev {q(root)}/dev"]
    for source, target, read_only in binds:
        inside = q(os.path.join(root, target.lstrip("/")))
        mounts.append(f"mount --bind {q(source)} {inside}")
        if read_only:
            mounts.append(f"mount -o remount,bind,ro {inside}")
    variables = ["PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "LANG=C.UTF-8",
                 "DEBIAN_FRONTEND=noninteractive", *env]
    chrooted = ["chroot", root, "/usr/bin/env", "-i", *variables, "/bin/sh", "-c", command]
    script = " && ".join(mounts) + " && exec " + " ".join(q(word) for word in chrooted)
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script]


class DebianRoot:
    """A throwaway copy of the cached root of a Debian release (this system's unless told) in a folder
    of its own under cache_dir. debs: where debootstrap keeps the packages it downloads."""

    def __init__(self, cache_dir, release=SUITE, debs=None):
        self.cache_dir, self.release, self.debs = cache_dir, release, debs
        self.tarball = os.path.join(cache_dir, f"{release}-minbase.tar")
        self.path = None
        self.made_fresh = False

    def __enter__(self):
        os.makedirs(self.cache_dir, exist_ok=True)
        if not os.path.exists(self.tarball):
            self._bootstrap()
        self.path = tempfile.mkdtemp(prefix="root.", dir=self.cache_dir)
        subprocess.run(["tar", "-xf", self.tarball, "-C", self.path, "--numeric-owner"], check=True)
        # The root's / as a system's is, not the private folder that mkdtemp made (and the tarball keeps).
        os.chmod(self.path, 0o755)
        self._point_apt_at_this_machines_archive()
        return self

    def __exit__(self, *exc):
        if self.path:
            # Nothing is mounted under it (see in_namespace); --one-file-system all the same.
            subprocess.run(["rm", "-rf", "--one-file-system", self.path], check=False)

    def _bootstrap(self):
        work = tempfile.mkdtemp(prefix="bootstrap.", dir=self.cache_dir)
        try:
            # In its own mount namespace too, so a failed run leaves no /proc mounted in the half-made root.
            mirror = next(uri for uri, suite, _component in debian_sources(self.release) if suite == self.release)
            cache = [f"--cache-dir={self.debs}"] if self.debs else []
            subprocess.run(["unshare", "--mount", "--propagation", "private",
                            "debootstrap", "--variant=minbase", *cache, self.release, work, mirror],
                           check=True, stdout=subprocess.DEVNULL)
            # Named after the work folder until complete, so runs side by side never share a half-written tarball.
            partial = work + ".tar"
            subprocess.run(["tar", "-cf", partial, "-C", work, "--numeric-owner", "."], check=True)
            os.replace(partial, self.tarball)
            self.made_fresh = True
        finally:
            subprocess.run(["rm", "-rf", "--one-file-system", work], check=False)

    def _point_apt_at_this_machines_archive(self):
        lines = [f"deb {uri} {suite} {component}\n" for uri, suite, component in debian_sources(self.release)]
        # Replaced, not written through: a link in the root may point anywhere on the host.
        for name in ("etc/apt/sources.list", "etc/resolv.conf"):
            if os.path.lexists(self.file(name)):
                os.remove(self.file(name))
        with open(self.file("etc/apt/sources.list"), "w") as f:
            f.writelines(lines)
        shutil.copyfile("/etc/resolv.conf", self.file("etc/resolv.conf"))

    def file(self, relative):
        return os.path.join(self.path, relative)

    def command(self, command, binds=(), env=()):
        return in_namespace(self.path, command, binds, env)

    def run(self, command, binds=()):
        """Runs a shell command line in the root; returns its output, failing with it on an error."""
        result = subprocess.run(self.command(command, binds), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        if result.returncode != 0:
            raise AssertionError(f"in the Debian root, `{command}` failed ({result.returncode}):\n{result.stdout}")
        return result.stdout

    def files(self):
        """Every path in the root; folders end in /."""
        found = set()
        for folder, dirs, names in os.walk(self.path):
            rel = os.path.relpath(folder, self.path)
            rel = "" if rel == "." else rel + "/"
            found.update(rel + d + "/" for d in dirs)
            found.update(rel + n for n in names)
        return found

    def size(self, paths):
        return sum(os.lstat(self.file(p)).st_size for p in paths if not p.endswith("/"))
