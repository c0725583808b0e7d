#!/usr/bin/env python3
"""Writes a large valid PDF for the save benchmark: a two-level page tree, and for every page a
compressed content stream of text and an uncompressed RGB image, plus an Info dictionary and an
XMP packet. With --object-streams the dictionaries are packed 100 to an object stream and the
table is a compressed cross-reference stream, as most writers of PDF 1.5 files do; otherwise
every object stands on its own and the table is a classic one.

    bench/make_big_pdf.py OUTPUT [--pages N] [--object-streams]

20,000 pages make about 300 MB. The output depends only on the arguments."""

import argparse
import random
import struct
import zlib

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua enim ad minim veniam quis nostrud "
         "exercitation ullamco laboris nisi aliquip ex ea commodo consequat").split()

XMP = b"""<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"
    xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/">
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Generated</rdf:li></rdf:Alt></dc:title>
   <dc:creator><rdf:Seq><rdf:li>Bench</rdf:li></rdf:Seq></dc:creator>
   <xmp:ModifyDate>2024-01-01T00:00:00Z</xmp:ModifyDate>
   <pdf:Producer>Bench</pdf:Producer>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
""" + b" " * 2000 + b"""
<?xpacket end="w"?>"""


def content(rng):
    lines = []
    for row in range(109):
        text = " ".join(rng.choices(WORDS, k=rng.randint(6, 12)))
        lines.append("BT /F1 10 Tf 72 %d Td (%s) Tj ET" % (780 - row * 7, text))
    lines.append("q 64 0 0 64 400 40 cm /Im1 Do Q")
    return zlib.compress("\n".join(lines).encode(), 6)


def build(pages, object_streams):
    rng = random.Random(pages * 2 + int(object_streams))
    per_node = 100
    nodes = (pages + per_node - 1) // per_node
    # Numbers: 1 catalog, 2 root node, 3 Info, 4 font, 5 XMP, then the nodes, then per page
    # the page, its contents and its image.
    first_node = 6
    first_page = first_node + nodes
    objects = {}  # number -> (body bytes, is a stream)
    objects[1] = (b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>", False)
    kids = " ".join("%d 0 R" % (first_node + n) for n in range(nodes))
    objects[2] = (("<< /Type /Pages /Kids [ %s ] /Count %d >>" % (kids, pages)).encode(), False)
    objects[3] = (b"<< /Title (Generated) /Author (Bench) /Producer (make_big_pdf) "
                  b"/CreationDate (D:20240101000000Z) >>", False)
    objects[4] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", False)
    objects[5] = (b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(XMP) + XMP +
                  b"\nendstream", True)
    for n in range(nodes):
        first = n * per_node
        count = min(per_node, pages - first)
        leaf_kids = " ".join("%d 0 R" % (first_page + 3 * p) for p in range(first, first + count))
        objects[first_node + n] = (("<< /Type /Pages /Parent 2 0 R /Kids [ %s ] /Count %d >>" %
                                    (leaf_kids, count)).encode(), False)
    image = rng.randbytes(64 * 64 * 3)
    for p in range(pages):
        number = first_page + 3 * p
        parent = first_node + p // per_node
        objects[number] = (
            ("<< /Type /Page /Parent %d 0 R /MediaBox [ 0 0 612 792 ] /Resources << /Font << "
             "/F1 4 0 R >> /XObject << /Im1 %d 0 R >> >> /Contents %d 0 R >>" %
             (parent, number + 2, number + 1)).encode(), False)
        data = content(rng)
        objects[number + 1] = (b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) +
                               data + b"\nendstream", True)
        # The same picture in every page would compress in other tools' output; one byte per
        # page differs.
        picture = bytes([p & 0xFF]) + image[1:]
        objects[number + 2] = (
            b"<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB "
            b"/BitsPerComponent 8 /Length %d >>\nstream\n" % len(picture) + picture +
            b"\nendstream", True)
    return objects, first_page + 3 * pages


def write(path, pages, object_streams):
    objects, size = build(pages, object_streams)
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n" if object_streams else
                    b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}  # number -> ("n", offset) or ("c", container, index)

    def put(number, body):
        offsets[number] = ("n", len(out))
        out.extend(b"%d 0 obj\n" % number + body + b"\nendobj\n")

    if not object_streams:
        for number in sorted(objects):
            put(number, objects[number][0])
        xref = len(out)
        out.extend(b"xref\n0 %d\n0000000000 65535 f \n" % size)
        for number in range(1, size):
            out.extend(b"%010d 00000 n \n" % offsets[number][1])
        out.extend(b"trailer\n<< /Size %d /Root 1 0 R /Info 3 0 R >>\nstartxref\n%d\n%%%%EOF\n"
                   % (size, xref))
    else:
        pending = []
        next_number = size

        def flush():
            nonlocal next_number
            if not pending:
                return
            header = b""
            bodies = b""
            for index, number in enumerate(pending):
                header += b"%d %d " % (number, len(bodies))
                bodies += objects[number][0] + b"\n"
                offsets[number] = ("c", next_number, index)
            data = zlib.compress(header + bodies, 6)
            put(next_number, b"<< /Type /ObjStm /N %d /First %d /Length %d /Filter /FlateDecode >>"
                b"\nstream\n" % (len(pending), len(header), len(data)) + data + b"\nendstream")
            next_number += 1
            pending.clear()

        for number in sorted(objects):
            body, stream = objects[number]
            if stream:
                put(number, body)
            else:
                pending.append(number)
                if len(pending) == 100:
                    flush()
        flush()
        xref_number = next_number
        xref = len(out)
        offsets[xref_number] = ("n", xref)
        rows = bytearray(struct.pack(">BIH", 0, 0, 65535))
        for number in range(1, xref_number + 1):
            where = offsets[number]
            if where[0] == "n":
                rows.extend(struct.pack(">BIH", 1, where[1], 0))
            else:
                rows.extend(struct.pack(">BIH", 2, where[1], where[2]))
        data = zlib.compress(bytes(rows), 6)
        out.extend(b"%d 0 obj\n<< /Type /XRef /Size %d /W [ 1 4 2 ] /Root 1 0 R /Info 3 0 R "
                   b"/Length %d /Filter /FlateDecode >>\nstream\n" %
                   (xref_number, xref_number + 1, len(data)) + data + b"\nendstream\nendobj\n")
        out.extend(b"startxref\n%d\n%%%%EOF\n" % xref)
    with open(path, "wb") as f:
        f.write(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--pages", type=int, default=20000)
    parser.add_argument("--object-streams", action="store_true")
    args = parser.parse_args()
    write(args.output, args.pages, args.object_streams)


if __name__ == "__main__":
    main()
