#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/
(targets whose seeds are written by hand, like fuzz_input_script, keep theirs).

    fuzz/make_corpus.py [--build BUILD_DIR]

Texts are written from here; bundles, data files, packets and resource infos
are made by the built velmo-tool and the demo install of BUILD_DIR (default
build/), so they follow the formats the code really reads. Seeds stay small:
libFuzzer mutates them, it does not need them large.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UCID = "c9a646d3-9c61-4cb7-bfcd-ee2522c8f633"
# The archive key of UCID: its GUID byte layout.
KEY = bytes.fromhex("d346a6c9619cb74cbfcdee2522c8f633")
MAX_SEED = 64 * 1024


class Corpus:
    def __init__(self, out):
        self.out = out
        self.count = {}

    def add(self, target, name, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        if target not in self.count:
            # This script owns the folders it writes; hand-written seeds of other targets stay.
            shutil.rmtree(os.path.join(self.out, target), ignore_errors=True)
        if len(data) > MAX_SEED:
            raise SystemExit(f"seed {target}/{name} is {len(data)} bytes, over {MAX_SEED}")
        folder = os.path.join(self.out, target)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        self.count[target] = self.count.get(target, 0) + 1


def tool(build, *args, stdin=b""):
    exe = os.path.join(build, "bin", "velmo-tool")
    r = subprocess.run([exe, *args], input=stdin, capture_output=True)
    if r.returncode != 0:
        raise SystemExit(f"velmo-tool {' '.join(args)} failed: {r.stderr.decode(errors='replace')}")
    return r.stdout


def png(width, height):
    raw = b"".join(b"\x00" + b"".join(bytes((x * 40 % 256, y * 60 % 256, 128, 255)) for x in range(width))
                   for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def wav(path, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"".join(struct.pack("<h", (i * 397) % 30000 - 15000) for i in range(frames)))


def bundles(c, build, tmp):
    assets = os.path.join(build, "demo", "install", "assetbundles", "android", "assets")
    for name in sorted(os.listdir(assets)):
        path = os.path.join(assets, name)
        # A bundle holding a real font is too large to be a useful seed.
        if name != "bundles.json" and os.path.getsize(path) <= MAX_SEED:
            with open(path, "rb") as f:
                c.add("fuzz_asset_bundle", "demo_" + name, f.read())
    # One bundle with an asset of each class the loader decodes.
    content = os.path.join(tmp, "mixed")
    os.makedirs(content)
    with open(os.path.join(content, "icon.png"), "wb") as f:
        f.write(png(4, 3))
    wav(os.path.join(content, "click.wav"), 64)
    with open(os.path.join(content, "hello.txt"), "w") as f:
        f.write("hello\n")
    with open(os.path.join(content, "Panel.template.json"), "w") as f:
        f.write('{"name":"Panel","layer":"UI","position":[1,2,3],"children":[{"name":"Child","scale":[2,2,2]}]}')
    out = os.path.join(tmp, "mixed.bundle")
    tool(build, "bundle", "pack", content, "-n", "mixed", "-o", out)
    with open(out, "rb") as f:
        c.add("fuzz_asset_bundle", "mixed", f.read())
    out = os.path.join(tmp, "scene.bundle")
    tool(build, "bundle", "pack", content, "-n", "scene", "-o", out, "--streamed-scene")
    with open(out, "rb") as f:
        c.add("fuzz_asset_bundle", "streamed_scene", f.read())


def boot_texts(c, build, tmp):
    texts = {
        "uri_http": "HTTP://Example.COM:80/a/./b/../c?x=1#frag",
        "uri_double_slash_path": "g:/.//S9on",
        "uri_ipv6": "https://[::1]:8443/p?q",
        "uri_userinfo": "ftp://user:pw@host:21/file%20name",
        "share_link": "https://play.example.com/store/apps/details?id=tech.velmo.demo&referrer=a%3Db",
        "versions": "1.0.0.7+1.0.1",
        "template": open(os.path.join(ROOT, "demo", "content", "update", "UpdateView.template.json")).read(),
    }
    for name, text in texts.items():
        c.add("fuzz_boot_text", name, text)
    meta = os.path.join(tmp, "meta.bytes")
    tool(build, "module", "metadata", "VelmoStage.dll", "-o", meta)
    with open(meta, "rb") as f:
        c.add("fuzz_boot_text", "metadata", f.read())


def csv_texts(c):
    with open(os.path.join(ROOT, "tests", "data", "data", "items.csv"), "rb") as f:
        items = f.read()
    c.add("fuzz_csv", "items", items)
    c.add("fuzz_csv", "bom_utf8", b"\xef\xbb\xbf" + items)
    c.add("fuzz_csv", "utf16le", b"\xff\xfe" + items.decode().encode("utf-16-le"))
    c.add("fuzz_csv", "crlf_multiline", 'id,text\r\n1,"two\r\nlines"\r\n2,,\r\n3,"a ""b"" c"\r\n')
    c.add("fuzz_csv", "types", "id,name,rate\nint,string,float\n1,\u4f60\u597d,0.5\n")


def data_files(c, build, tmp):
    # Input layout: key length, key, name length, name, then the file's bytes.
    def seed(key, name, body):
        return bytes([len(key)]) + key + bytes([len(name)]) + name.encode() + body

    for name, text in [("hero", '{"lv":12,"name":"\u52c7\u8005"}'), ("a", "hi"), ("empty", "")]:
        path = os.path.join(tmp, name)
        tool(build, "datafile", "write", path, "--ucid", UCID, stdin=text.encode())
        with open(path, "rb") as f:
            keyed = f.read()
        c.add("fuzz_datafile", "keyed_" + name, seed(KEY, name, keyed))
        c.add("fuzz_datafile", "plain_" + name, seed(b"", name, text.encode()))
    c.add("fuzz_datafile", "short_key", seed(b"\x01\x02\x03", "x", b"\x00\x00\x00\x00abc"))


def guids(c):
    for i, g in enumerate([UCID, UCID.upper(), "{" + UCID + "}", "(" + UCID + ")", UCID.replace("-", ""),
                           "  " + UCID + "\n", "not-a-guid"]):
        c.add("fuzz_guid", f"guid{i}", g)


def i18n_texts(c):
    with open(os.path.join(ROOT, "tests", "data", "data", "lang_en.txt"), "rb") as f:
        c.add("fuzz_i18n", "lang_en", f.read())
    c.add("fuzz_i18n", "formats", "#greet=Hello {0}, you have {1} items\n#brace={{literal}} {0:D3}\n#multi\na\nb\n###\n")
    c.add("fuzz_i18n", "utf16", b"\xff\xfe" + "#k=\u4f60\u597d {0}\n".encode("utf-16-le"))


def lines_texts(c):
    c.add("fuzz_lines", "simple", "^name=(.*)$\nname=hero\nlevel=3\n")
    c.add("fuzz_lines", "alternation", "(a|ab)+c\nababababc\nabd\n")
    c.add("fuzz_lines", "unicode", "\\p{Han}+\n\u4f60\u597d world\n")


def packets(c, build, tmp):
    # First byte: the receive size the reader is fed in; then the wire bytes.
    wires = [
        tool(build, "packet", "encode", "--sign", "1", "--code", "1001", "--data", "hello"),
        tool(build, "packet", "encode", "--sign", "2", "--time", "7", "--code", "5", "--info", "3", "--data-hex", "00ff10",
             "--key", "010203", "--key", "ff"),
        tool(build, "packet", "encode", "--code", "0"),
    ]
    c.add("fuzz_packet", "one", bytes([7]) + wires[0])
    c.add("fuzz_packet", "keyed", bytes([1]) + wires[1])
    c.add("fuzz_packet", "stream", bytes([63]) + b"".join(wires))


def resinfos(c, build):
    data = os.path.join(ROOT, "tests", "data", "data")
    files = [os.path.join(data, n) for n in ("items.csv", "lang_en.txt")]
    c.add("fuzz_resinfo", "desc", tool(build, "resinfo", *files))
    c.add("fuzz_resinfo", "json", tool(build, "resinfo", "--json", *files))
    c.add("fuzz_resinfo", "bundle", tool(build, "resinfo", "--bundle", "--json", os.path.join(data, "ui.bundle")))


def utils_texts(c):
    for name, text in {
        "escapes": "\\u4f60\\u597d \\n tab\\t",
        "numbers": "-12.5e3 0x1F 007 1,2,3,-4",
        "wildcard": "*.tx?hero.txt",
        "date": "yyyy-MM-dd HH:mm:ss.fff tt zzz",
        "mixed_utf8": b"ok \xe4\xbd\xa0 bad \xff\xfe \xf0\x9f\x98\x80".decode("utf-8", "surrogateescape"),
    }.items():
        c.add("fuzz_utils_text", name, text.encode("utf-8", "surrogateescape"))


def elf_images(c, build):
    with open(os.path.join(build, "bin", "libvelmo_host_test_module.so"), "rb") as f:
        image = f.read()
    c.add("fuzz_elf_image", "module", image)
    for cut in (64, 1000, len(image) // 2):
        c.add("fuzz_elf_image", f"cut_{cut}", image[:cut])


def truetype(cmap_format, kern=True, composite=True):
    """A tiny TrueType font: glyph 0 missing, 1 a square (A), 2 a triangle with
    an off-curve point (B), 3 the square twice as a composite (C), a format 4
    or 12 Unicode map, a kern pair A-B."""
    def tag(t):
        return t.encode("ascii")

    square = struct.pack(">hhhhhH", 1, 0, 0, 500, 700, 3) + struct.pack(">H", 0) + bytes([1, 1, 1, 1]) + \
        struct.pack(">hhhh", 0, 500, 0, -500) + struct.pack(">hhhh", 0, 0, 700, 0)
    curve = struct.pack(">hhhhhH", 1, 0, 0, 600, 700, 2) + struct.pack(">H", 0) + bytes([1, 0, 1]) + \
        struct.pack(">hhh", 0, 300, 300) + struct.pack(">hhh", 0, 700, -700)
    glyphs = [b"", square, curve]
    if composite:
        glyphs.append(struct.pack(">hhhhh", -1, 0, 0, 1100, 700) + struct.pack(">HHhh", 0x0023, 1, 0, 0) +
                      struct.pack(">HHhh", 0x0003, 1, 600, 0))
    glyf, loca = b"", []
    for g in glyphs:
        loca.append(len(glyf))
        glyf += g + b"\0" * (len(g) % 2)
    loca.append(len(glyf))
    n = len(glyphs)
    head = struct.pack(">IIIIHH", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000) + b"\0" * 16 + \
        struct.pack(">hhhhHHhhh", 0, 0, 1100, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">Ihhh", 0x00010000, 800, -200, 0) + b"\0" * 24 + struct.pack(">H", n)
    hmtx = b"".join(struct.pack(">Hh", 600, 0) for _ in range(n))
    maxp = struct.pack(">IH", 0x00005000, n)
    loca_t = b"".join(struct.pack(">H", o // 2) for o in loca)
    if cmap_format == 4:
        segs = [(0x41, 0x40 + n - 1, -0x40), (0xFFFF, 0xFFFF, 1)]
        sub = struct.pack(">HHHHHHH", 4, 16 + 8 * len(segs), 0, 2 * len(segs), 4, 1, 0)
        sub += b"".join(struct.pack(">H", e) for _, e, _ in segs) + b"\0\0"
        sub += b"".join(struct.pack(">H", s) for s, _, _ in segs)
        sub += b"".join(struct.pack(">h", d) for _, _, d in segs)
        sub += b"\0\0" * len(segs)
        record = struct.pack(">HHI", 3, 1, 12)
    else:
        sub = struct.pack(">HHIII", 12, 0, 16 + 12, 0, 1) + struct.pack(">III", 0x41, 0x40 + n - 1, 1)
        record = struct.pack(">HHI", 3, 10, 12)
    cmap = struct.pack(">HH", 0, 1) + record + sub
    tables = {"cmap": cmap, "glyf": glyf, "head": head, "hhea": hhea, "hmtx": hmtx, "loca": loca_t, "maxp": maxp}
    if kern:
        tables["kern"] = struct.pack(">HH", 0, 1) + struct.pack(">HHHHHHH", 0, 20, 1, 1, 6, 0, 0) + struct.pack(">HHh", 1, 2, -80)
    names = sorted(tables)
    out = struct.pack(">IHHHH", 0x00010000, len(names), 64, 2, len(names) * 16 - 64)
    offset = 12 + 16 * len(names)
    body = b""
    for name in names:
        data = tables[name]
        out += tag(name) + struct.pack(">III", 0, offset + len(body), len(data))
        body += data + b"\0" * ((4 - len(data) % 4) % 4)
    return out + body


def fonts(c):
    c.add("fuzz_font", "map4_kern_composite.ttf", truetype(4))
    c.add("fuzz_font", "map12.ttf", truetype(12, kern=False))
    c.add("fuzz_font", "map4_simple.ttf", truetype(4, kern=False, composite=False))
    with open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb") as f:
        dejavu = f.read()
    # The table directory of a real font, cut: the mutator grows it.
    c.add("fuzz_font", "dejavu_directory", dejavu[:12 + 16 * struct.unpack(">H", dejavu[4:6])[0]])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="a built build folder (./velmo build)")
    args = ap.parse_args()
    out = os.path.join(ROOT, "fuzz", "corpus")
    c = Corpus(out)
    with tempfile.TemporaryDirectory() as tmp:
        bundles(c, args.build, tmp)
        boot_texts(c, args.build, tmp)
        csv_texts(c)
        data_files(c, args.build, tmp)
        guids(c)
        i18n_texts(c)
        lines_texts(c)
        packets(c, args.build, tmp)
        resinfos(c, args.build)
        utils_texts(c)
        elf_images(c, args.build)
        fonts(c)
    for target in sorted(c.count):
        print(f"{target}: {c.count[target]} seeds")
    targets = sorted(f[:-4] for f in os.listdir(os.path.join(ROOT, "fuzz")) if f.startswith("fuzz_") and f.endswith(".cpp"))
    missing = [t for t in targets if not (os.path.isdir(os.path.join(out, t)) and os.listdir(os.path.join(out, t)))]
    if missing:
        raise SystemExit("no seeds for " + ", ".join(missing))


if __name__ == "__main__":
    sys.exit(main())
