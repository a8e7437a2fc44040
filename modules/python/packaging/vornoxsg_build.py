"""The build backend of the vornoxsg package (PEP 517), for pip and python -m build.

It runs the project's own CMake build in Release, installs it into a staging folder laid out as
the wheel (the package with its compiled module, and the libraries beside it in vornoxsg/.libs,
which the module finds by its own place), and zips that folder as a wheel. It needs what the
CMake build needs (a C++17 compiler, CMake 3.25, Ninja, pybind11, numpy and the libraries of
the io and view modules) and nothing from PyPI, so that `pip install --no-build-isolation .`
works with Debian's python3 and its packages. VORNOXSG_CMAKE_ARGS adds arguments to the
configure step; CMAKE_BUILD_PARALLEL_LEVEL is honoured.
"""

import base64
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
NAME = "vornoxsg"


def _version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(\s*VORNoxsg\s+VERSION\s+([0-9.]+)", f.read())
    if not found:
        raise RuntimeError("no project(VORNoxsg VERSION ...) in CMakeLists.txt")
    return found.group(1)


def _tag():
    """The wheel's tag: this interpreter, its ABI and this platform (no manylinux promise: the
    wheel links the system's libraries it was built against)."""
    version = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{version}-{version}-{platform}"


def _metadata():
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {_version()}\n"
            "Summary: A scene graph with model import and offscreen rendering, from Python\n"
            "Requires-Python: >=3.9\nRequires-Dist: numpy\n")


def _run(command):
    print("+", " ".join(shlex.quote(c) for c in command), file=sys.stderr, flush=True)
    subprocess.run(command, check=True, cwd=SOURCE)


def _build(staging):
    """Configures, builds and installs the Release build; answers the package's folder."""
    build = os.path.join(SOURCE, "build", "wheel")
    _run(["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
          "-DVORNOXSG_BUILD_TESTS=OFF", "-DVORNOXSG_BUILD_EXAMPLES=OFF",
          "-DVORNOXSG_BUILD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}",
          f"-DCMAKE_INSTALL_PREFIX={staging}", "-DVORNOXSG_PYTHON_INSTALL_DIR=.",
          f"-DCMAKE_INSTALL_LIBDIR={NAME}/.libs"]
         + shlex.split(os.environ.get("VORNOXSG_CMAKE_ARGS", "")))
    _run(["cmake", "--build", build])
    _run(["cmake", "--install", build])
    return os.path.join(staging, NAME)


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    staging = os.path.join(SOURCE, "build", "wheel-staging")
    shutil.rmtree(staging, ignore_errors=True)
    package = _build(staging)
    dist_info = f"{NAME}-{_version()}.dist-info"
    wheel_name = f"{NAME}-{_version()}-{_tag()}.whl"
    files = {}
    for root, _, names in os.walk(package):
        for name in sorted(names):
            full = os.path.join(root, name)
            if name.endswith((".a", ".pc", ".cmake", ".so")) and not name.startswith("_"):
                continue  # archives, pkg-config, CMake files and link names are for C++ callers
            if "/pkgconfig/" in full or "/cmake/" in full:
                continue
            # A wheel holds no symbolic links: each library goes in once, under the name the
            # loader looks for (its soname, libX.so.0), whatever file that name leads to.
            if re.search(r"\.so\.\d+\.\d+", name) and os.path.exists(
                    os.path.join(root, re.sub(r"(\.so\.\d+)\..*$", r"\1", name))):
                continue
            with open(full, "rb") as f:
                files[os.path.relpath(full, staging)] = f.read()
    files[f"{dist_info}/METADATA"] = _metadata().encode()
    files[f"{dist_info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: vornoxsg_build\n"
                                   f"Root-Is-Purelib: false\nTag: {_tag()}\n").encode()
    record = [_record_line(path, data) for path, data in files.items()]
    record.append(f"{dist_info}/RECORD,,")
    files[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode()
    os.makedirs(wheel_directory, exist_ok=True)
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                         zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files.items():
            info = zipfile.ZipInfo(path)
            mode = 0o755 if path.endswith(".so") or ".so." in path else 0o644
            info.external_attr = (mode | 0o100000) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    """The tracked files of the source tree (git ls-files), under vornoxsg-<version>/."""
    listed = subprocess.run(["git", "ls-files", "-z"], cwd=SOURCE, check=True,
                            capture_output=True).stdout.split(b"\0")
    base = f"{NAME}-{_version()}"
    name = f"{base}.tar.gz"
    os.makedirs(sdist_directory, exist_ok=True)
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as sdist:
        for path in filter(None, (p.decode() for p in listed)):
            if os.path.exists(os.path.join(SOURCE, path)):
                sdist.add(os.path.join(SOURCE, path), arcname=f"{base}/{path}", recursive=False)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        import io
        sdist.addfile(info, io.BytesIO(data))
    return name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []
