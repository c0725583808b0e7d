#!/usr/bin/env python3
# Writes document-base.pdf: two pages, a Helvetica font, an Info dictionary, one plain
# content stream and one Flate content stream whose Length is the indirect object 8.
import zlib

content1 = b"BT /F1 24 Tf 72 700 Td (Hello, page one) Tj ET\n"
content2 = zlib.compress(b"BT /F1 18 Tf 72 650 Td (Second page text) Tj ET\n")
objs = {
    1: b"<< /Type /Catalog /Pages 2 0 R >>",
    2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
       b"/Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R >>",
    4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
       b"/Resources << /Font << /F1 5 0 R >> >> /Contents 7 0 R >>",
    5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    6: b"<< /Length %d >>\nstream\n" % len(content1) + content1 + b"\nendstream",
    7: b"<< /Length 8 0 R /Filter /FlateDecode >>\nstream\n" + content2 + b"\nendstream",
    8: b"%d" % len(content2),
    9: b"<< /Title (Fixture document) /Author (Test Suite) /Subject (Loading) "
       b"/Keywords (a b c) /Producer (hand) >>",
}
out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for n in sorted(objs):
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for n in sorted(objs):
    out += b"%010d 00000 n \n" % offsets[n]
out += b"trailer\n<< /Size %d /Root 1 0 R /Info 9 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
    len(objs) + 1, xref)
open("document-base.pdf", "wb").write(out)
