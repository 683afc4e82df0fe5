#!/usr/bin/env python3
"""Writes the bill of materials of one package as an SPDX 2.3 JSON document.

    make-sbom.py --root DIR --package-file NAME --version VERSION --platform linux|windows
                 --out FILE [--source-dir DIR] [--deb-control FILE] [--esptool launcher|external]
                 [--qt-version VERSION] [--debian-file COMPONENT=PATH ...]

DIR is the folder whose contents the package holds, as the package build made it (CPack's
staging folder, or debian/firmware-flasher for the .deb); FILE is where the document goes,
usually inside DIR, and is the one file of DIR it does not list (it cannot hold its own hash).
Every other regular file of DIR is listed with its SHA-1 and SHA-256 and belongs to one
component, by the rules in FILE_RULES; a file that no rule names is the program's own.

What the build knows goes in as it is: the package's files and their hashes, the program's
version, the version of the bundled esptool (from its own __init__.py), the Debian packages and
versions that the MinGW runtime DLLs and Qt's translations were copied from (--debian-file,
looked up with dpkg-query), the Qt version that CMake found, the Debian source version and the
patches of the Qt for Windows (from scripts/qt-windows/), and for the .deb the Depends and
Recommends of its control file (--deb-control). What no file says, the component's licence,
supplier and origin, is in COMPONENTS below.

The document is the same for the same files: its creation time is SOURCE_DATE_EPOCH and its
namespace is derived from its contents. Needs nothing but Python's standard library.
"""

import argparse
import datetime
import fnmatch
import hashlib
import json
import os
import re
import subprocess
import sys
import uuid

OUR_SUPPLIER = "Organization: firmware-flasher developers (firmware-flasher@users.noreply.github.com)"
DEBIAN = "Organization: Debian (https://www.debian.org)"

# The components a package may hold. Keys: the SPDXRef-Package-<key> of each; the program
# itself is "firmware-flasher".
COMPONENTS = {
    "firmware-flasher": {
        "name": "firmware-flasher",
        "primaryPackagePurpose": "APPLICATION",
        "supplier": OUR_SUPPLIER,
        "originator": OUR_SUPPLIER,
        "license": "Apache-2.0",
        "description": "Desktop tool that writes firmware into Espressif ESP chips with esptool "
                       "(ESP固件烧录工具): the program, its resource files, guide and licence texts.",
    },
    "esptool-launcher": {
        "name": "firmware-flasher-esptool-launcher",
        "primaryPackagePurpose": "APPLICATION",
        "supplier": OUR_SUPPLIER,
        "originator": OUR_SUPPLIER,
        "license": "Apache-2.0",
        "description": "esptool.exe beside the program: the launcher that runs esptool "
                       "(Linux: a sh script, resources/esptool.exe; Windows: launcher/windows/, "
                       "statically linked with the MinGW-w64 runtime).",
    },
    "esptool": {
        "name": "esptool",
        "primaryPackagePurpose": "APPLICATION",
        "supplier": "Organization: Espressif Systems (Shanghai) CO LTD",
        "originator": "Organization: Espressif Systems (Shanghai) CO LTD",
        "homepage": "https://github.com/espressif/esptool",
        "license": "GPL-2.0-or-later",
        "description": "Espressif's serial flashing tool, the Python package, unmodified; the "
                       "program runs it as a child process.",
    },
    "esp-flasher-stub": {
        "name": "esp-flasher-stub",
        "version": "1.0.0",
        "primaryPackagePurpose": "FIRMWARE",
        "supplier": "Organization: Espressif Systems (Shanghai) CO LTD",
        "originator": "Organization: Espressif Systems (Shanghai) CO LTD",
        "downloadLocation": "https://github.com/espressif/esp-flasher-stub/releases/tag/v1.0.0",
        "license": "Apache-2.0 OR MIT",
        "description": "The flasher stub images inside esptool (esptool/targets/stub_flasher/2/).",
    },
    "esptool-legacy-flasher-stub": {
        "name": "esptool-legacy-flasher-stub",
        "version": "1.11.1",
        "primaryPackagePurpose": "FIRMWARE",
        "supplier": "Organization: Espressif Systems (Shanghai) CO LTD",
        "originator": "Organization: Espressif Systems (Shanghai) CO LTD",
        "downloadLocation":
            "https://github.com/espressif/esptool-legacy-flasher-stub/releases/tag/v1.11.1",
        "license": "GPL-2.0-or-later",
        "description": "The legacy flasher stub images inside esptool "
                       "(esptool/targets/stub_flasher/1/).",
    },
    "esptool-windows": {
        "name": "esptool",
        "primaryPackagePurpose": "APPLICATION",
        "supplier": "NOASSERTION",
        "originator": "Organization: Espressif Systems (Shanghai) CO LTD",
        "homepage": "https://github.com/espressif/esptool",
        "license": "GPL-2.0-or-later",
        "description": "A standalone esptool.exe that the package was built with "
                       "(FLASHER_WINDOWS_ESPTOOL) in place of the launcher; its version is not "
                       "known to the build.",
    },
    "qtbase": {
        "name": "qtbase",
        "primaryPackagePurpose": "LIBRARY",
        "supplier": OUR_SUPPLIER,
        "originator": "Organization: The Qt Company",
        "homepage": "https://www.qt.io",
        "license": "LGPL-3.0-only",
        "licenseDeclared": "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only",
        "licenseComments": "Used under the LGPL-3.0 and linked dynamically; licenses/ holds the "
                           "licence texts and Debian's copyright file of the source "
                           "(Qt-copyright.txt), which also covers the libraries built into "
                           "the DLLs.",
        "description": "Qt's Core, Gui and Widgets DLLs and the platform, style and image "
                       "format plugins the program needs, cross-built for Windows x86_64.",
    },
    "qttranslations": {
        "name": "qttranslations",
        "primaryPackagePurpose": "OTHER",
        "supplier": DEBIAN,
        "originator": "Organization: The Qt Company",
        "homepage": "https://www.qt.io",
        "license": "GPL-3.0-only WITH Qt-GPL-exception-1.0",
        "description": "Qt's Chinese translation of its standard buttons, copied from "
                       "Debian's package.",
    },
    "gcc-runtime": {
        "name": "gcc-mingw-w64-x86-64-posix-runtime",
        "primaryPackagePurpose": "LIBRARY",
        "supplier": DEBIAN,
        "originator": "Organization: Free Software Foundation, Inc.",
        "homepage": "https://gcc.gnu.org",
        "license": "GPL-3.0-or-later WITH GCC-exception-3.1",
        "description": "GCC's C++ and C runtime libraries for MinGW-w64 (libstdc++-6.dll, "
                       "libgcc_s_seh-1.dll), copied from Debian's package and stripped.",
    },
    "winpthreads": {
        "name": "winpthreads",
        "primaryPackagePurpose": "LIBRARY",
        "supplier": DEBIAN,
        "originator": "Organization: MinGW-w64 project",
        "homepage": "https://www.mingw-w64.org",
        "license": "MIT AND BSD-3-Clause",
        "description": "The POSIX threads library of MinGW-w64 (libwinpthread-1.dll), copied "
                       "from Debian's mingw-w64-x86-64-dev package and stripped.",
    },
    "builtin-image": {
        "name": "ESP32-C5_mpy.bin",
        "primaryPackagePurpose": "FIRMWARE",
        "supplier": "NOASSERTION",
        "license": "NOASSERTION",
        "description": "The built-in firmware image for the ESP32-C5 that the package was built "
                       "with (FLASHER_BUILTIN_IMAGE); its origin is not known to the build.",
    },
}

# The libraries built into the Qt DLLs (-qt-zlib, -qt-libpng, ... in scripts/qt-windows/), as
# the Qt-README.txt of the Windows packages names them.
QT_BUILT_IN = [
    ("freetype", "FTL OR GPL-2.0-or-later", "https://freetype.org"),
    ("harfbuzz", "MIT", "https://harfbuzz.github.io"),
    ("libpng", "libpng-2.0", "http://www.libpng.org/pub/png/libpng.html"),
    ("zlib", "Zlib", "https://zlib.net"),
    ("pcre2", "BSD-3-Clause", "https://www.pcre.org"),
    ("double-conversion", "BSD-3-Clause", "https://github.com/google/double-conversion"),
]

# Which component each file of a package belongs to: (platform, pattern, component), the first
# match wins; "*" crosses folders. A .deb's paths start with usr/, which is taken off first.
# A file that no rule names is the program's own.
FILE_RULES = [
    ("windows", "esptool.exe", "esptool-launcher|esptool-windows"),
    ("windows", "licenses/esptool-*", "esptool-windows"),
    ("windows", "Qt6*.dll", "qtbase"),
    ("windows", "platforms/*.dll", "qtbase"),
    ("windows", "styles/*.dll", "qtbase"),
    ("windows", "imageformats/*.dll", "qtbase"),
    ("windows", "licenses/Qt-translations-*", "qttranslations"),
    ("windows", "licenses/Qt-source/patches/*", "qtbase"),  # changes to Qt, under its licence
    ("windows", "licenses/Qt-source/*", "firmware-flasher"),  # the build script, ours
    ("windows", "licenses/Qt-*", "qtbase"),
    ("windows", "translations/qtbase_*.qm", "qttranslations"),
    ("windows", "libstdc++-6.dll", "gcc-runtime"),
    ("windows", "libgcc_s_seh-1.dll", "gcc-runtime"),
    ("windows", "licenses/MinGW-runtime.txt", "gcc-runtime"),
    ("windows", "libwinpthread-1.dll", "winpthreads"),
    ("windows", "ESP32-C5_mpy.bin", "builtin-image"),
    ("linux", "lib/firmware-flasher/esptool.exe", "esptool-launcher"),
    ("linux", "lib/firmware-flasher/python/esptool/targets/stub_flasher/2/*", "esp-flasher-stub"),
    ("linux", "lib/firmware-flasher/python/esptool/targets/stub_flasher/1/*",
     "esptool-legacy-flasher-stub"),
    ("linux", "lib/firmware-flasher/python/*", "esptool"),
    ("linux", "share/doc/firmware-flasher/esptool/LICENSE", "esptool"),
    ("linux", "lib/firmware-flasher/ESP32-C5_mpy.bin", "builtin-image"),
]

FILE_TYPES = {
    ".exe": ["APPLICATION", "BINARY"], ".dll": ["BINARY"], ".qm": ["BINARY"],
    ".bin": ["BINARY"], ".py": ["SOURCE"], ".json": ["TEXT"], ".txt": ["TEXT"],
    ".md": ["DOCUMENTATION"], ".html": ["DOCUMENTATION"], ".1": ["DOCUMENTATION"],
    ".gz": ["ARCHIVE"], ".ico": ["IMAGE"], ".png": ["IMAGE"], ".svg": ["IMAGE"],
    ".desktop": ["TEXT"], ".xml": ["TEXT"], ".rules": ["TEXT"], ".toml": ["TEXT"],
}


def fail(message):
    print(f"make-sbom: {message}", file=sys.stderr)
    sys.exit(1)


def spdx_id(kind, name, taken):
    """An SPDX identifier for name, unique in taken: letters, digits, '.' and '-' only."""
    clean = re.sub(r"[^A-Za-z0-9.-]+", "-", name).strip("-")
    if not name.isascii() or not clean:
        # A name in Chinese, say, keeps little: a short hash of it keeps it apart.
        clean = f"{clean}-{hashlib.sha1(name.encode()).hexdigest()[:8]}".lstrip(".-")
    ident = f"SPDXRef-{kind}-{clean}"
    n = 2
    while ident in taken:
        ident = f"SPDXRef-{kind}-{clean}-{n}"
        n += 1
    taken.add(ident)
    return ident


def file_hashes(path):
    sha1, sha256 = hashlib.sha1(), hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            sha1.update(block)
            sha256.update(block)
    return sha1.hexdigest(), sha256.hexdigest()


def packaged_files(root, out):
    """The regular files under root but out, as sorted POSIX paths relative to root."""
    out = os.path.realpath(out)
    found = []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if os.path.realpath(path) == out:
                continue
            found.append(os.path.relpath(path, root).replace(os.sep, "/"))
    if os.path.isdir(os.path.join(root, "DEBIAN")):  # a .deb's tree: its control files go
        found = [f for f in found if not f.startswith("DEBIAN/")]
    return sorted(found)


def component_of(platform, path, esptool_kind):
    match_path = path[4:] if path.startswith("usr/") else path
    for rule_platform, pattern, component in FILE_RULES:
        if rule_platform == platform and fnmatch.fnmatchcase(match_path, pattern):
            if component == "esptool-launcher|esptool-windows":
                return "esptool-windows" if esptool_kind == "external" else "esptool-launcher"
            return component
    return "firmware-flasher"


def verification_code(sha1s):
    """SPDX 2.3, 7.9: SHA-1 of the sorted SHA-1 values of the package's files."""
    return hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest()


def debian_origin(path):
    """(package, version, architecture) of the Debian package that holds path, or None."""
    try:
        owner = subprocess.run(["dpkg-query", "-S", os.path.realpath(path)], check=True,
                               capture_output=True, text=True).stdout
        package = owner.split(":")[0].strip()
        fields = subprocess.run(["dpkg-query", "-W", "-f=${Version} ${Architecture}", package],
                                check=True, capture_output=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        print(f"make-sbom: no Debian package holds {path}: its version is not known",
              file=sys.stderr)
        return None
    return package, fields[0], fields[1]


def purl_deb(package, version=None, arch=None):
    purl = f"pkg:deb/debian/{package}"
    if version:
        purl += "@" + version.replace("+", "%2B").replace(":", "%3A")
    if arch:
        purl += f"?arch={arch}"
    return {"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
            "referenceLocator": purl}


def esptool_version(root, files):
    for path in files:
        if path.endswith("python/esptool/__init__.py"):
            with open(os.path.join(root, path), encoding="utf-8") as f:
                found = re.search(r'^__version__ = "([^"]+)"', f.read(), re.M)
            if found:
                return found.group(1)
    fail("the packaged esptool names no __version__ in its __init__.py")
    return None


def esptool_commit(source_dir, version):
    """The commit that third_party/esptool/VENDORED.md names for this version, if it does."""
    try:
        with open(os.path.join(source_dir, "third_party/esptool/VENDORED.md"),
                  encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return None
    if not re.search(rf"^\| version \| {re.escape(version)} \|$", text, re.M):
        return None
    found = re.search(r"^\| commit \| ([0-9a-f]{40}) \|$", text, re.M)
    return found.group(1) if found else None


def qt_recipe(source_dir):
    """The Debian source version and Debian's patches that scripts/qt-windows/ builds Qt with,
    and the project's own patches there (name, SHA-256)."""
    recipe = os.path.join(source_dir, "scripts/qt-windows")
    with open(os.path.join(recipe, "build-qt-windows.sh"), encoding="utf-8") as f:
        script = f.read()
    version = re.search(r"^version=(\S+)$", script, re.M)
    debian_patches = re.search(r"^\s*for p in ([^;]+); do\n[^\n]*debian/patches", script, re.M)
    if not version or not debian_patches:
        fail("scripts/qt-windows/build-qt-windows.sh names no version= or no Debian patches")
    own = []
    for name in sorted(os.listdir(os.path.join(recipe, "patches"))):
        if name.endswith(".patch"):
            own.append((name, file_hashes(os.path.join(recipe, "patches", name))[1]))
    return version.group(1), debian_patches.group(1).replace("\\", " ").split(), own


def parse_depends(field):
    """A Debian relationship field as groups of alternatives: [[(name, constraint), ...], ...]."""
    groups = []
    for group in field.split(","):
        group = group.strip()
        if not group:
            continue
        alternatives = []
        for alternative in group.split("|"):
            found = re.match(r"\s*([a-z0-9][a-z0-9+.-]*)(?::[a-z0-9]+)?\s*(\(([^)]*)\))?",
                             alternative)
            if not found:
                fail(f"cannot read the dependency {alternative!r}")
            alternatives.append((found.group(1), (found.group(3) or "").strip()))
        groups.append(alternatives)
    return groups


def read_control(path):
    fields, name = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line[:1] in (" ", "\t") and name:
                fields[name] += " " + line.strip()
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
    return fields


def make_document(args):
    root = os.path.abspath(args.root)
    files = packaged_files(root, args.out)
    if not files:
        fail(f"{root} holds no files")
    out_path = os.path.relpath(os.path.abspath(args.out), root).replace(os.sep, "/")
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    created = (datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc) if epoch
               else datetime.datetime.now(datetime.timezone.utc))
    source_dir = args.source_dir or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

    with open(os.path.join(source_dir, "NOTICE"), encoding="utf-8") as f:
        copyright_lines = [line.strip() for line in f if line.startswith("Copyright ")]
    own_copyright = "\n".join(copyright_lines) or "NOASSERTION"

    ids = set()
    by_component = {}
    file_entries = []
    for path in files:
        component = component_of(args.platform, path, args.esptool)
        sha1, sha256 = file_hashes(os.path.join(root, path))
        entry = {
            "SPDXID": spdx_id("File", path, ids),
            "fileName": "./" + path,
            "checksums": [{"algorithm": "SHA1", "checksumValue": sha1},
                          {"algorithm": "SHA256", "checksumValue": sha256}],
            "licenseConcluded": COMPONENTS[component]["license"],
        }
        types = FILE_TYPES.get(os.path.splitext(path)[1].lower())
        if types:
            entry["fileTypes"] = types
        file_entries.append(entry)
        by_component.setdefault(component, []).append((entry["SPDXID"], sha1))

    versions = {"firmware-flasher": args.version, "esptool-launcher": args.version,
                "qtbase": args.qt_version}
    extra = {}  # per component: fields beyond the table's
    if "esptool" in by_component:
        version = esptool_version(root, files)
        versions["esptool"] = version
        commit = esptool_commit(source_dir, version)
        extra["esptool"] = {
            "downloadLocation": (f"git+https://github.com/espressif/esptool@{commit}" if commit
                                 else f"https://github.com/espressif/esptool/releases/tag/v{version}"),
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": f"pkg:pypi/esptool@{version}"}],
        }
    debian_files = dict(item.split("=", 1) for item in args.debian_file)
    for component, path in sorted(debian_files.items()):
        if component not in by_component:
            continue
        origin = debian_origin(path)
        if origin:
            package, version, arch = origin
            versions[component] = version
            extra[component] = {
                "externalRefs": [purl_deb(package, version, arch)],
                "sourceInfo": f"Copied from {path} of the Debian package {package} {version} "
                              f"({arch}) on the build machine.",
            }

    packages, relationships = [], []

    def add_package(fields):
        packages.append(fields)
        return fields["SPDXID"]

    def component_package(key):
        info = COMPONENTS[key]
        members = by_component.get(key, [])
        package = {
            "SPDXID": f"SPDXRef-Package-{key}",
            "name": info["name"],
        }
        version = info.get("version") or versions.get(key)
        if version:
            package["versionInfo"] = version
        if key == "firmware-flasher":
            package["packageFileName"] = args.package_file
        package["primaryPackagePurpose"] = info["primaryPackagePurpose"]
        package["supplier"] = info["supplier"]
        if "originator" in info:
            package["originator"] = info["originator"]
        package["downloadLocation"] = info.get("downloadLocation", "NOASSERTION")
        if "homepage" in info:
            package["homepage"] = info["homepage"]
        package["description"] = info["description"]
        package["filesAnalyzed"] = bool(members)
        if members:
            package["packageVerificationCode"] = {
                "packageVerificationCodeValue": verification_code(sha1 for _, sha1 in members)}
            if key == "firmware-flasher":
                package["packageVerificationCode"]["packageVerificationCodeExcludedFiles"] = [
                    "./" + out_path]
            package["hasFiles"] = [ident for ident, _ in members]
        package["licenseConcluded"] = info["license"]
        package["licenseDeclared"] = info.get("licenseDeclared", info["license"])
        if "licenseComments" in info:
            package["licenseComments"] = info["licenseComments"]
        package["copyrightText"] = own_copyright if key in ("firmware-flasher",
                                                            "esptool-launcher") else "NOASSERTION"
        package.update(extra.get(key, {}))
        return add_package(package)

    program = component_package("firmware-flasher")
    relationships.append(("SPDXRef-DOCUMENT", "DESCRIBES", program, None))
    for key in COMPONENTS:
        if key == "firmware-flasher" or key not in by_component:
            continue
        ident = component_package(key)
        container = "SPDXRef-Package-esptool" if key.endswith("flasher-stub") else program
        relationships.append((container, "CONTAINS", ident, None))

    if "qtbase" in by_component:
        qt = "SPDXRef-Package-qtbase"
        debian_version, debian_patches, own_patches = qt_recipe(source_dir)
        qt_package = next(p for p in packages if p["SPDXID"] == qt)
        upstream = debian_version.split("-")[0]
        qt_package["downloadLocation"] = (
            f"https://deb.debian.org/debian/pool/main/q/qt6-base/qt6-base_{upstream}.orig.tar.xz")
        qt_package["sourceInfo"] = (
            f"Built from Debian's source package qt6-base {debian_version} with Debian's patches "
            f"{', '.join(debian_patches)} and the project's own "
            f"{', '.join(name for name, _ in own_patches)}, by the project's "
            "scripts/qt-windows/build-qt-windows.sh (its README.md gives the configure options).")
        qt_package["externalRefs"] = [purl_deb("qt6-base", debian_version, "source")]
        relationships.append((program, "DYNAMIC_LINK", qt, None))
        for name, sha256 in own_patches:
            ident = add_package({
                "SPDXID": spdx_id("Package", name, ids),
                "name": name,
                "primaryPackagePurpose": "SOURCE",
                "supplier": OUR_SUPPLIER,
                "downloadLocation": "NOASSERTION",
                "description": "A patch to Qt's source, in scripts/qt-windows/patches/ of the "
                               "program's source; a change to Qt, under Qt's licence.",
                "filesAnalyzed": False,
                "checksums": [{"algorithm": "SHA256", "checksumValue": sha256}],
                "licenseConcluded": "LGPL-3.0-only",
                "licenseDeclared": "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only",
                "copyrightText": "NOASSERTION",
            })
            relationships.append((ident, "PATCH_APPLIED", qt, None))
        for name, licence, homepage in QT_BUILT_IN:
            ident = add_package({
                "SPDXID": f"SPDXRef-Package-qtbase-{name}",
                "name": name,
                "primaryPackagePurpose": "LIBRARY",
                "supplier": "NOASSERTION",
                "downloadLocation": "NOASSERTION",
                "homepage": homepage,
                "description": f"The copy of {name} in Qt's source (src/3rdparty/), built into "
                               "the Qt DLLs; its version is the one that Qt names there.",
                "filesAnalyzed": False,
                "licenseConcluded": licence,
                "licenseDeclared": licence,
                "copyrightText": "NOASSERTION",
            })
            relationships.append((qt, "CONTAINS", ident, None))
    for library in ("gcc-runtime", "winpthreads"):
        if library in by_component:
            ident = f"SPDXRef-Package-{library}"
            relationships.append((program, "DYNAMIC_LINK", ident, None))
            if "esptool-launcher" in by_component:
                relationships.append(("SPDXRef-Package-esptool-launcher", "STATIC_LINK", ident,
                                      "The launcher is linked with -static."))

    if args.deb_control:
        control = read_control(args.deb_control)
        for field, kind in (("Depends", "DEPENDS_ON"), ("Recommends", "OPTIONAL_DEPENDENCY_OF")):
            for group in parse_depends(control.get(field, "")):
                names = " | ".join(f"{n} ({c})" if c else n for n, c in group)
                for name, constraint in group:
                    ident = f"SPDXRef-Debian-{name.replace('+', '-')}"
                    if ident not in ids:
                        ids.add(ident)
                        add_package({
                            "SPDXID": ident,
                            "name": name,
                            "primaryPackagePurpose": "LIBRARY",
                            "supplier": DEBIAN,
                            "downloadLocation": "NOASSERTION",
                            "description": f"A Debian package that the .deb names in {field}; "
                                           "installed by the system's package manager, not "
                                           "shipped in the .deb.",
                            "filesAnalyzed": False,
                            "externalRefs": [purl_deb(name)],
                            "licenseConcluded": "NOASSERTION",
                            "licenseDeclared": "NOASSERTION",
                            "copyrightText": "NOASSERTION",
                        })
                    comment = f"{field}: {names}"
                    if kind == "DEPENDS_ON":
                        relationships.append((program, kind, ident, comment))
                    else:
                        relationships.append((ident, kind, program, comment))

    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": args.package_file,
        "documentNamespace": "",
        "creationInfo": {
            "created": created.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "creators": ["Organization: firmware-flasher developers",
                         f"Tool: firmware-flasher-make-sbom-{args.version}"],
            "comment": "Made by the package build from the files the package holds; the "
                       "creation time is the package's SOURCE_DATE_EPOCH.",
        },
        "comment": f"The bill of materials of {args.package_file}: every file the package "
                   f"holds, with its hashes and the component it belongs to, except this "
                   f"document itself (./{out_path}).",
        "packages": packages,
        "files": file_entries,
        "relationships": [
            dict({"spdxElementId": a, "relationshipType": t, "relatedSpdxElement": b},
                 **({"comment": c} if c else {}))
            for a, t, b, c in relationships],
    }
    # The same contents give the same namespace; other contents another.
    digest = hashlib.sha256(json.dumps(document, sort_keys=True).encode()).hexdigest()
    document["documentNamespace"] = (
        f"https://spdx.org/spdxdocs/{args.package_file}-"
        f"{uuid.uuid5(uuid.NAMESPACE_URL, digest)}")
    return document


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--package-file", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--platform", required=True, choices=["linux", "windows"])
    parser.add_argument("--out", required=True)
    parser.add_argument("--source-dir")
    parser.add_argument("--deb-control")
    parser.add_argument("--esptool", choices=["launcher", "external"], default="launcher")
    parser.add_argument("--qt-version")
    parser.add_argument("--debian-file", action="append", default=[],
                        metavar="COMPONENT=PATH")
    args = parser.parse_args()
    document = make_document(args)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        json.dump(document, f, indent=2, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
