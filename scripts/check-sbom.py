#!/usr/bin/env python3
"""Checks the bill of materials inside each package against the SPDX 2.3 schema and against
the package itself.

    check-sbom.py PACKAGE...     (.deb, .tar.gz, .zip or the NSIS installer .exe)

For each package: finds firmware-flasher.spdx.json among its files; validates it against the
SPDX 2.3 JSON schema (third_party/spdx-schema-2.3/, with python3-jsonschema); checks what the
schema cannot: unique identifiers, relationships and hasFiles that name elements of the
document, one described package named after the package file, SHA-1 and SHA-256 for every file,
every file in exactly one package, and each package verification code; last, that the files it
lists are exactly the package's files but itself, with the same hashes. An installer is read
with 7-Zip (7zz); the file NSIS writes at install time (the uninstaller) and its plugins are
not the package's files. A copy of the document beside the installer (<installer>.spdx.json)
must be the same as the one inside. Prints one line per package; exits 1 on any finding.
"""

import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import jsonschema

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SCHEMA = os.path.join(ROOT, "third_party/spdx-schema-2.3/spdx-schema.json")
SBOM_NAME = "firmware-flasher.spdx.json"
NSIS_RUNTIME = re.compile(r"^(\$PLUGINSDIR/.*|Uninstall\.exe)$")


def hashes(data):
    return hashlib.sha1(data).hexdigest(), hashlib.sha256(data).hexdigest()


def strip_top_folder(files):
    tops = {path.split("/", 1)[0] for path in files}
    if len(tops) != 1 or any("/" not in path for path in files):
        raise ValueError("the archive has no single top folder")
    return {path.split("/", 1)[1]: data for path, data in files.items()}


def package_files(package):
    """The package's regular files: {path relative to the package's root: contents}."""
    files = {}
    if package.endswith(".deb"):
        tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], check=True,
                             capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tar)) as archive:
            for member in archive.getmembers():
                if member.isfile():
                    files[os.path.normpath(member.name)] = archive.extractfile(member).read()
    elif package.endswith(".tar.gz"):
        with tarfile.open(package, "r:gz") as archive:
            for member in archive.getmembers():
                if member.isfile():
                    files[member.name] = archive.extractfile(member).read()
        files = strip_top_folder(files)
    elif package.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            for info in archive.infolist():
                if not info.is_dir():
                    files[info.filename] = archive.read(info)
        files = strip_top_folder(files)
    elif package.endswith(".exe"):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run(["7zz", "x", "-y", "-bd", f"-o{out}", package], check=True,
                           stdout=subprocess.DEVNULL)
            for folder, _, names in os.walk(out):
                for name in names:
                    path = os.path.join(folder, name)
                    relative = os.path.relpath(path, out).replace(os.sep, "/")
                    if not NSIS_RUNTIME.match(relative):
                        with open(path, "rb") as f:
                            files[relative] = f.read()
    else:
        raise ValueError("not a package this script knows (.deb, .tar.gz, .zip, .exe)")
    return files


def check_document(document, package_name, validator):
    """Findings about the document on its own, as a list of texts."""
    findings = [f"schema: {'/'.join(map(str, error.absolute_path)) or '(top)'}: {error.message}"
                for error in validator.iter_errors(document)]
    if findings:
        return findings
    if document["spdxVersion"] != "SPDX-2.3" or document["dataLicense"] != "CC0-1.0":
        findings.append("not an SPDX-2.3 document with the data licence CC0-1.0")
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", document["creationInfo"]["created"]):
        findings.append("creationInfo.created is not a UTC time to the second")
    packages = document.get("packages", [])
    files = document.get("files", [])
    ids = [element["SPDXID"] for element in packages + files] + [document["SPDXID"]]
    duplicates = sorted({ident for ident in ids if ids.count(ident) > 1})
    if duplicates:
        findings.append(f"identifiers used twice: {', '.join(duplicates)}")
    known = set(ids)
    for relationship in document.get("relationships", []):
        for end in ("spdxElementId", "relatedSpdxElement"):
            if relationship[end] not in known:
                findings.append(f"a relationship names no element: {relationship[end]}")
    described = [r["relatedSpdxElement"] for r in document.get("relationships", [])
                 if r["spdxElementId"] == document["SPDXID"] and
                 r["relationshipType"] == "DESCRIBES"]
    by_id = {p["SPDXID"]: p for p in packages}
    if len(described) != 1 or by_id.get(described[0], {}).get("packageFileName") != package_name:
        findings.append(f"the document does not describe one package named {package_name}")
    files_by_id = {f["SPDXID"]: f for f in files}
    owners = {}
    for package in packages:
        sha1s = []
        for ident in package.get("hasFiles", []):
            if ident not in files_by_id:
                findings.append(f"{package['SPDXID']} has a file that is not listed: {ident}")
                continue
            owners.setdefault(ident, []).append(package["SPDXID"])
            sha1s += [c["checksumValue"] for c in files_by_id[ident]["checksums"]
                      if c["algorithm"] == "SHA1"]
        if package.get("filesAnalyzed", True):
            code = package.get("packageVerificationCode", {}).get("packageVerificationCodeValue")
            if code != hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest():
                findings.append(f"{package['SPDXID']}: wrong package verification code")
    for ident, entry in files_by_id.items():
        if len(owners.get(ident, [])) != 1:
            findings.append(f"{entry['fileName']} belongs to {len(owners.get(ident, []))} "
                            "packages, not one")
        algorithms = {c["algorithm"]: c["checksumValue"] for c in entry["checksums"]}
        if not re.fullmatch(r"[0-9a-f]{40}", algorithms.get("SHA1", "")) or \
                not re.fullmatch(r"[0-9a-f]{64}", algorithms.get("SHA256", "")):
            findings.append(f"{entry['fileName']} has no SHA-1 and SHA-256")
    return findings


def check_package(package, validator):
    name = os.path.basename(package)
    contents = package_files(package)
    sboms = [path for path in contents if path.rsplit("/", 1)[-1] == SBOM_NAME]
    if len(sboms) != 1:
        return [f"{len(sboms)} files named {SBOM_NAME} in the package, not one"], None
    raw = contents.pop(sboms[0])
    document = json.loads(raw.decode("utf-8"))
    findings = check_document(document, name, validator)
    beside = package + ".spdx.json"
    if package.endswith(".exe"):
        if not os.path.exists(beside):
            findings.append(f"no {os.path.basename(beside)} beside the installer")
        else:
            with open(beside, "rb") as f:
                if f.read() != raw:
                    findings.append(f"{os.path.basename(beside)} differs from the one inside")
    if findings:
        return findings, document
    listed = {}
    for entry in document.get("files", []):
        algorithms = {c["algorithm"]: c["checksumValue"] for c in entry["checksums"]}
        listed[entry["fileName"].removeprefix("./")] = (algorithms["SHA1"], algorithms["SHA256"])
    for path in sorted(set(contents) - set(listed)):
        findings.append(f"in the package, not in the document: {path}")
    for path in sorted(set(listed) - set(contents)):
        findings.append(f"in the document, not in the package: {path}")
    for path in sorted(set(listed) & set(contents)):
        if hashes(contents[path]) != listed[path]:
            findings.append(f"another hash in the document than in the package: {path}")
    return findings, document


def main():
    if len(sys.argv) < 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        sys.exit(2)
    with open(SCHEMA, encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.FormatChecker())
    failed = False
    for package in sys.argv[1:]:
        findings, document = check_package(package, validator)
        name = os.path.basename(package)
        if findings:
            failed = True
            print(f"FAILED: {name}: its bill of materials:")
            for finding in findings:
                print(f"  {finding}")
        else:
            print(f"{name}: SPDX 2.3 bill of materials valid against the schema; "
                  f"{len(document['files'])} files with their hashes, as the package holds "
                  f"them; {len(document['packages'])} packages, "
                  f"{len(document['relationships'])} relationships")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
