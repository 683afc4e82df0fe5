#!/usr/bin/env python3
"""Rewrites a .zip or .tar.gz so that the same contents always give the same bytes.

    normalize-archive.py ARCHIVE...

CPack writes the entries of an archive in the order the file system lists the staged folder,
which differs from one file system to another (tmpfs lists them backwards, ext4 in an order of
its own), and the owner's user and group ids. This rewrites each archive in place, with the
same entries and contents:
- the entries sorted by name (a folder before what it holds);
- every time SOURCE_DATE_EPOCH when it is set (otherwise the times are left as they are);
- owner and group 0 (root), folders and executables mode 755, other files 644, no extra
  fields (.zip) and no file name or time in the gzip header (.tar.gz);
- the same compression level every time (zlib level 9).
Needs nothing but Python's standard library.
"""

import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile


def normal_mode(mode, is_dir):
    if is_dir:
        return 0o755
    return 0o755 if mode & 0o111 else 0o644


def normalize_zip(path, epoch):
    with zipfile.ZipFile(path) as source:
        entries = [(info, source.read(info)) for info in source.infolist()]
    entries.sort(key=lambda entry: entry[0].filename)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as target:
        for old, data in entries:
            is_dir = old.is_dir()
            date_time = (time.gmtime(epoch)[:6] if epoch is not None else old.date_time)
            info = zipfile.ZipInfo(old.filename, date_time=date_time)
            info.create_system = 3  # Unix: the mode below is read by unzip
            unix_mode = old.external_attr >> 16
            if stat.S_ISLNK(unix_mode):
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
            else:
                kind = stat.S_IFDIR if is_dir else stat.S_IFREG
                info.external_attr = (kind | normal_mode(unix_mode, is_dir)) << 16
                if is_dir:
                    info.external_attr |= 0x10  # the MS-DOS folder attribute
            if is_dir:
                info.compress_type = zipfile.ZIP_STORED
                target.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                target.writestr(info, data, compresslevel=9)
    with open(path, "wb") as f:
        f.write(out.getvalue())


def normalize_tar_gz(path, epoch):
    with tarfile.open(path, "r:gz") as source:
        entries = []
        for member in source.getmembers():
            data = source.extractfile(member).read() if member.isfile() else None
            entries.append((member, data))
    entries.sort(key=lambda entry: entry[0].name)
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as packed:
        with tarfile.open(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT,
                          encoding="utf-8") as target:
            for old, data in entries:
                info = tarfile.TarInfo(old.name)
                info.type = old.type
                info.linkname = old.linkname
                info.size = len(data) if data is not None else 0
                info.mtime = epoch if epoch is not None else int(old.mtime)
                info.uid = info.gid = 0
                info.uname = info.gname = "root"
                info.mode = 0o777 if old.issym() else normal_mode(old.mode, old.isdir())
                target.addfile(info, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as f:
        f.write(out.getvalue())


def main():
    if len(sys.argv) < 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        sys.exit(2)
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    epoch = int(epoch) if epoch else None
    for path in sys.argv[1:]:
        if path.endswith(".zip"):
            normalize_zip(path, epoch)
        elif path.endswith(".tar.gz") or path.endswith(".tgz"):
            normalize_tar_gz(path, epoch)
        else:
            print(f"normalize-archive: neither a .zip nor a .tar.gz: {path}", file=sys.stderr)
            sys.exit(2)


if __name__ == "__main__":
    main()
