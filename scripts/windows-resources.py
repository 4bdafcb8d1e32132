#!/usr/bin/env python3
"""Checks what a Release cross build puts into each Windows program, by reading the .exe files.

Each program must carry an application manifest (runs as invoker, per-monitor DPI awareness v2,
long paths, UTF-8 as its ANSI code page, the supported Windows versions; the window launcher
also common controls 6) and a version resource (product name, the programs' version, file version
with the launcher build, its own file name); it must be stripped, with its symbols in
NAME.exe.debug beside it, named by a .gnu_debuglink whose checksum is that file's.

Usage: scripts/windows-resources.py WINDOWS_BUILD SOURCE_DIR [PROGRAM.exe...]
Exit status 0 when every program passes; a program that is not built is a failure.
"""
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

RT_VERSION, RT_MANIFEST = 16, 24
WIN10_ID = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


class PeError(Exception):
    pass


class Pe:
    """The parts of a PE32+ file this check needs: sections, symbols and the resource tree."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("not an MZ executable")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        (_, sections, _, self.symbol_table, self.symbols, opt_size,
         _) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        if self.u16(opt) != 0x20B:
            raise PeError("not a 64-bit (PE32+) executable")
        self.sections = []
        for i in range(sections):
            h = opt + opt_size + 40 * i
            name = data[h:h + 8].rstrip(b"\0").decode("ascii", "replace")
            if name.startswith("/"):  # long name: offset into the string table after the symbols
                at = self.symbol_table + 18 * self.symbols + int(name[1:])
                name = data[at:data.index(b"\0", at)].decode("ascii", "replace")
            vsize, rva, raw_size, raw = struct.unpack_from("<IIII", data, h + 8)
            self.sections.append((name, rva, vsize, raw, raw_size))
        count = self.u32(opt + 108)
        self.resource_rva = self.u32(opt + 112 + 8 * 2) if count > 2 else 0

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def offset(self, rva):
        for _, start, vsize, raw, raw_size in self.sections:
            if start <= rva < start + max(vsize, raw_size):
                return raw + rva - start
        raise PeError("address 0x%x is in no section" % rva)

    def section(self, name):
        for n, _, vsize, raw, raw_size in self.sections:
            if n == name:
                return self.data[raw:raw + min(vsize, raw_size)]
        return None

    def resources(self):
        """{(type, id): bytes} for numbered resources (first language of each)."""
        if not self.resource_rva:
            return {}
        base = self.offset(self.resource_rva)

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                yield key, target

        out = {}
        for rtype, t in entries(0):
            if not t & 0x80000000:
                continue
            for rid, n in entries(t & 0x7FFFFFFF):
                if not n & 0x80000000:
                    continue
                for _, leaf in entries(n & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    at = self.offset(rva)
                    out.setdefault((rtype, rid), self.data[at:at + size])
                    break
        return out


def version_blocks(data, at=0):
    """Parses one VS_VERSIONINFO-style block: (key, value, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_at = at + 6
    key_end = key_at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_at:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if value_type == 1:  # text, length in UTF-16 units
        value = data[pos:pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos:pos + value_length]
        pos += value_length
    children = []
    pos = (pos + 3) & ~3
    while pos < end:
        child = version_blocks(data, pos)
        children.append(child[:3])
        pos = (pos + child[3] + 3) & ~3
    return key, value, children, length


def version_strings(data):
    key, fixed, children, _ = version_blocks(data)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed, 0)[0] != 0xFEEF04BD:
        raise PeError("the version resource has no VS_FIXEDFILEINFO")
    ms, ls = struct.unpack_from("<II", fixed, 8)
    numbers = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for k, _, tables in children:
        if k == "StringFileInfo":
            for _, _, entries in tables:
                for name, text, _ in entries:
                    strings[name] = text
    return numbers, strings


def find(root, local_name):
    return [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == local_name]


def check_manifest(text, window, problems):
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        problems.append("the manifest is not XML: %s" % e)
        return
    levels = [e.get("level") for e in find(root, "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append("requestedExecutionLevel is %s, not asInvoker" % levels)
    settings = {
        "dpiAwareness": "PerMonitorV2",
        "longPathAware": "true",
        "activeCodePage": "UTF-8",
    }
    for name, want in settings.items():
        got = [(e.text or "").strip() for e in find(root, name)]
        if not any(want in g.split(",") for g in got):
            problems.append("%s is %s, not %s" % (name, got or "missing", want))
    ids = [e.get("Id") for e in find(root, "supportedOS")]
    if WIN10_ID not in ids:
        problems.append("no supportedOS entry for Windows 10 and 11 (has %s)" % ids)
    controls = [e.get("version") for e in find(root, "assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    if window and controls != ["6.0.0.0"]:
        problems.append("the window does not ask for common controls 6 (%s)" % controls)
    if not window and controls:
        problems.append("a console program asks for common controls")


def check_program(build, exe, build_number, product, problems):
    try:
        data = open("%s/%s" % (build, exe), "rb").read()
        pe = Pe(data)
        res = pe.resources()
    except (OSError, PeError, struct.error, ValueError) as e:
        problems.append("cannot read: %s" % e)
        return
    manifest = res.get((RT_MANIFEST, 1))
    if manifest is None:
        problems.append("no application manifest (RT_MANIFEST 1)")
    else:
        check_manifest(manifest, exe == "launcher.exe", problems)
    version = res.get((RT_VERSION, 1))
    if version is None:
        problems.append("no version resource")
    else:
        try:
            numbers, strings = version_strings(version)
        except (PeError, struct.error, UnicodeDecodeError) as e:
            problems.append("unreadable version resource: %s" % e)
        else:
            if numbers[3] != build_number:
                problems.append("file version %s does not end in the launcher build %d"
                                % (".".join(map(str, numbers)), build_number))
            want = {
                "ProductName": product,
                "OriginalFilename": exe,
            }
            for k, v in want.items():
                if strings.get(k) != v:
                    problems.append("%s is %r, not %r" % (k, strings.get(k), v))
            if "(launcher build %d)" % build_number not in strings.get("FileVersion", ""):
                problems.append("FileVersion %r lacks the launcher build"
                                % strings.get("FileVersion"))
            if not re.fullmatch(r"\d+\.\d+\.\d+", strings.get("ProductVersion", "")):
                problems.append("ProductVersion %r is no version" % strings.get("ProductVersion"))
    if pe.symbols != 0 or any(s[0].startswith(".debug_") for s in pe.sections):
        problems.append("not stripped (%d symbols)" % pe.symbols)
    link = pe.section(".gnu_debuglink")
    if link is None:
        problems.append("no .gnu_debuglink")
        return
    name = link[:link.index(b"\0")].decode()
    crc = struct.unpack_from("<I", link, (len(name) + 4) & ~3)[0]
    try:
        debug = open("%s/%s" % (build, name), "rb").read()
    except OSError as e:
        problems.append("its symbols file %s: %s" % (name, e))
        return
    if zlib.crc32(debug) != crc:
        problems.append("%s does not match the .exe's debug link checksum" % name)
    if Pe(debug).symbols == 0:
        problems.append("%s holds no symbols" % name)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    build, source = argv[1], argv[2]
    programs = argv[3:] or ["launcher.exe", "launcher-cli.exe", "pcktool.exe",
                            "launcher-publish.exe"]
    app_state = open(source + "/src/shell/app_state.h", encoding="utf-8").read()
    build_number = int(re.search(r'kLauncherBuild = "(\d+)"', app_state).group(1))
    layout = open(source + "/src/window/window_texts.h", encoding="utf-8").read()
    product = re.search(r'kApplicationTitle = "([^"]+)"', layout).group(1)
    status = 0
    for exe in programs:
        problems = []
        check_program(build, exe, build_number, product, problems)
        if problems:
            status = 1
            for p in problems:
                print("FAIL: %s: %s" % (exe, p))
        else:
            print("ok: %s: manifest, version resource, stripped with its symbols beside it" % exe)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
