#!/usr/bin/env python3
"""Runs a capture zip sample writer and checks its download with unzip -t and Python's zipfile."""
import os
import shutil
import subprocess
import sys
import zipfile

NAMES = ["capture-1-host-in.wav", "capture-2-algorithm-in.wav",
         "capture-3-algorithm-out.wav", "capture-4-host-out.wav"]


def main():
    # verify_capture_zip.py WORKDIR [DIR_PREFIX] -- COMMAND...
    work, rest = sys.argv[1], sys.argv[2:]
    split = rest.index("--")
    prefix = rest[0] if split == 1 else ""
    command = rest[split + 1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    subprocess.run(command + [prefix + work], check=True)

    with open(os.path.join(work, "download.http"), "rb") as f:
        response = f.read()
    head, _, body = response.partition(b"\r\n\r\n")
    lines = head.decode("ascii").split("\r\n")
    assert lines[0] == "HTTP/1.1 200 OK", lines[0]
    headers = dict(line.split(": ", 1) for line in lines[1:])
    assert headers["Content-Type"] == "application/zip"
    assert int(headers["Content-Length"]) == len(body), (headers["Content-Length"], len(body))
    assert "Content-Security-Policy" not in headers

    archive = os.path.join(work, "download.zip")
    with open(archive, "wb") as f:
        f.write(body)
    subprocess.run(["unzip", "-t", archive], check=True)

    with zipfile.ZipFile(archive) as z:
        assert z.testzip() is None
        infos = z.infolist()
        assert [i.filename for i in infos] == NAMES, [i.filename for i in infos]
        assert len({i.date_time for i in infos}) == 1
        for info in infos:
            assert info.compress_type == zipfile.ZIP_STORED
            with open(os.path.join(work, info.filename), "rb") as f:
                assert z.read(info) == f.read(), info.filename
    print("capture zip verified:", len(body), "bytes")


if __name__ == "__main__":
    main()
