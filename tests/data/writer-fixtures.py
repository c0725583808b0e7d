#!/usr/bin/env python3
# Writes writer-update.pdf (a classic file with two incremental updates) and
# writer-hybrid.pdf (a classic table whose "XRefStm" lists members of an object stream).
import zlib

ID = b"/ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]"
HELLO = b"BT /F1 24 Tf 72 700 Td (Original page one) Tj ET\n"


def stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def body(out, objs):
    """Appends the objects; returns {number: (offset, generation)}."""
    rows = {}
    for n, gen, text in objs:
        rows[n] = (len(out), gen)
        out += b"%d %d obj\n" % (n, gen) + text + b"\nendobj\n"
    return rows


def table(out, rows, first):
    """A classic section: from 0 for the first one, else one subsection per number."""
    out += b"xref\n"
    if first:
        top = max(rows)
        out += b"0 %d\n0000000000 65535 f \n" % (top + 1)
        for n in range(1, top + 1):
            off, gen, kind = rows.get(n, (0, 0, b"f"))
            out += b"%010d %05d %s \n" % (off, gen, kind)
    else:
        for n in sorted(rows):
            off, gen, kind = rows[n]
            out += b"%d 1\n%010d %05d %s \n" % (n, off, gen, kind)


def in_use(rows):
    return {n: (off, gen, b"n") for n, (off, gen) in rows.items()}


def update_file():
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 2 R >> >> /Contents %d 0 R >>"
    rows = body(out, [
        (1, 0, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, 0, b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"),
        (3, 0, page % 4),
        (4, 0, stream(HELLO)),
        (5, 0, page % 6),
        (6, 0, stream(b"BT /F1 18 Tf 72 650 Td (Original page two) Tj ET\n")),
        # Generation 2: the number was reused twice before this file was made.
        (7, 2, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"),
        (8, 0, b"<< /Title (Original) /Author (Writer fixtures) /Producer (hand) >>"),
    ])
    xref1 = len(out)
    table(out, in_use(rows), True)
    out += b"trailer\n<< /Size 9 /Root 1 0 R /Info 8 0 R %s >>\nstartxref\n%d\n%%%%EOF\n" % (ID, xref1)

    # First update: a new Info whose Subject is a string object of its own, and page two's
    # content replaced by a compressed one.
    text2 = zlib.compress(b"BT /F1 18 Tf 72 650 Td (Page two, first update) Tj ET\n")
    rows = body(out, [
        (8, 0, b"<< /Title (First update) /Author (Writer fixtures) /Subject 9 0 R /Producer (hand) >>"),
        (9, 0, b"(Subject in an object of its own)"),
        (6, 0, stream(text2, b" /Filter /FlateDecode")),
    ])
    xref2 = len(out)
    table(out, in_use(rows), False)
    out += b"trailer\n<< /Size 10 /Root 1 0 R /Info 8 0 R /Prev %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (
        xref1, ID, xref2)

    # Second update: the catalog gains an entry and a new object.
    rows = body(out, [
        (1, 0, b"<< /Type /Catalog /Pages 2 0 R /PageLabels 10 0 R /Lang (en) >>"),
        (10, 0, b"<< /Nums [0 << /S /D >>] >>"),
    ])
    xref3 = len(out)
    table(out, in_use(rows), False)
    out += b"trailer\n<< /Size 11 /Root 1 0 R /Info 8 0 R /Prev %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (
        xref2, ID, xref3)
    open("writer-update.pdf", "wb").write(out)


def hybrid_file():
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    members = [
        (7, b"<< /Title (Hybrid) /Author (Writer fixtures) /Producer (hand) >>"),
        (8, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R >> >> /Contents 9 0 R >>"),
    ]
    head = b""
    data = b""
    for n, text in members:
        head += b"%d %d " % (n, len(data))
        data += text + b"\n"
    objstm = stream(head + data, b" /Type /ObjStm /N %d /First %d" % (len(members), len(head)))
    rows = body(out, [
        (1, 0, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, 0, b"<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>"),
        (3, 0, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"),
        (4, 0, stream(HELLO)),
        (5, 0, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"),
        (6, 0, objstm),
        (9, 0, stream(b"BT /F1 12 Tf 20 150 Td (Page two lives in an object stream) Tj ET\n")),
    ])
    # The stream half: compressed entries only, W [1 4 2], no filter.
    xrefstm = len(out)
    entries = b"".join(b"\x02" + (6).to_bytes(4, "big") + i.to_bytes(2, "big")
                       for i in range(len(members)))
    out += b"10 0 obj\n" + stream(entries, b" /Type /XRef /Size 10 /W [1 4 2] /Index [7 2]") + b"\nendobj\n"
    # The table half leaves the members and the stream out (two subsections), so a reader
    # finds them only through "XRefStm".
    xref = len(out)
    out += b"xref\n0 7\n0000000000 65535 f \n"
    for n in range(1, 7):
        out += b"%010d 00000 n \n" % rows[n][0]
    out += b"9 1\n%010d 00000 n \n" % rows[9][0]
    out += b"trailer\n<< /Size 10 /Root 1 0 R /Info 7 0 R /XRefStm %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (
        xrefstm, ID, xref)
    open("writer-hybrid.pdf", "wb").write(out)


update_file()
hybrid_file()
