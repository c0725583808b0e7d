#!/usr/bin/env python3
# Writes the layout-*.pdf files: document-objstm.pdf (object stream 1 holds objects 2 to 7)
# with one incremental update each, whose cross-reference stream points back at the original
# one. See README.md for what each update holds.
import zlib

ID = b"/ID [<31415926535897932384626433832795> <31415926535897932384626433832795>]"
BASE = open("document-objstm.pdf", "rb").read()
# Page 2 as the update gives it: a smaller box and a key of its own.
PAGE2 = (b"<< /Contents 9 0 R /MediaBox [ 0 0 300 300 ] /Parent 3 0 R /Marker /Newest "
         b"/Resources << /Font << /F1 6 0 R >> >> /Type /Page >>")


def object_stream(number, members, compress):
    header = b""
    data = b""
    for n, text in members:
        header += b"%d %d " % (n, len(data))
        data += text + b"\n"
    raw = header + data
    extra = b""
    if compress:
        raw = zlib.compress(raw)
        extra = b" /Filter /FlateDecode"
    return (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d%s /Length %d >>\nstream\n"
            % (number, len(members), len(header), extra, len(raw)) + raw + b"\nendstream\nendobj\n")


def update(plain, members, size):
    """Appends `plain` ([(number, object bytes)]) and a cross-reference stream (object `size`)
    whose rows are those objects and `members` ({number: (container, index)})."""
    prev = int(BASE[BASE.rfind(b"startxref") + 9:].split()[0])
    out = bytearray(BASE)
    rows = {}
    for n, text in plain:
        rows[n] = (1, len(out), 0)
        out += text
    for n, (container, index) in members.items():
        rows[n] = (2, container, index)
    xref = len(out)
    rows[size] = (1, xref, 0)
    numbers = sorted(rows)
    data = b"".join(bytes([rows[n][0]]) + rows[n][1].to_bytes(4, "big") +
                    rows[n][2].to_bytes(2, "big") for n in numbers)
    index = b" ".join(b"%d 1" % n for n in numbers)
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Index [%s] /Root 2 0 R /Info 7 0 R "
            b"%s /Prev %d /Length %d >>\nstream\n" % (size, size + 1, index, ID, prev, len(data)))
    out += data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def container_one():
    start = BASE.find(b"1 0 obj")
    return BASE[start:BASE.find(b"endobj", start) + 6]


FILES = {
    "layout-override.pdf": update([(5, b"5 0 obj\n" + PAGE2 + b"\nendobj\n")], {}, 11),
    "layout-override-objstm.pdf": update([(11, object_stream(11, [(5, PAGE2)], True))],
                                         {5: (11, 0)}, 12),
    "layout-nested-member.pdf": update(
        [(11, object_stream(11, [(12, b"<< /Type /ObjStm /N 1 /First 4 >>")], True))],
        {12: (11, 0)}, 13),
    "layout-nested-bytes.pdf": update(
        [(11, object_stream(11, [(12, b"<< /Kind /Copy >>"), (13, container_one())], False))],
        {12: (11, 0), 13: (11, 1)}, 14),
    "layout-nested-container.pdf": update(
        [(11, object_stream(11, [(1, b"<< /Type /ObjStm /N 6 /First 30 >>"),
                                 (12, b"<< /Kind /Copy >>")], True))],
        {12: (11, 1)}, 13),
}

for name, data in FILES.items():
    with open(name, "wb") as f:
        f.write(data)
