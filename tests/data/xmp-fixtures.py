#!/usr/bin/env python3
# Writes xmp-gs.pdf (one page, Info, a Flate-compressed XMP packet in the style Ghostscript
# writes, with dc:title "Untitled") and xmp-broken.pdf (the same with a packet that is not
# well-formed XML, stored uncompressed).
import zlib

PACKET = (
    "<?xpacket begin='\ufeff' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<?adobe-xap-filters esc=\"CRLF\"?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='XMP toolkit 2.9.1-13, framework 1.6'>\n"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
    "xmlns:iX='http://ns.adobe.com/iX/1.0/'>\n"
    "<rdf:Description rdf:about='uuid:6b5d1ab4-0b8e-11ef-0000-4f2b3c1d9e7a' "
    "xmlns:pdf='http://ns.adobe.com/pdf/1.3/' pdf:Producer='GPL Ghostscript 10.00.0'/>\n"
    "<rdf:Description rdf:about='uuid:6b5d1ab4-0b8e-11ef-0000-4f2b3c1d9e7a' "
    "xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
    "<xmp:ModifyDate>2023-05-06T07:08:09+02:00</xmp:ModifyDate>\n"
    "<xmp:CreateDate>2023-05-06T07:08:09+02:00</xmp:CreateDate>\n"
    "<xmp:CreatorTool>UnknownApplication</xmp:CreatorTool></rdf:Description>\n"
    "<rdf:Description rdf:about='uuid:6b5d1ab4-0b8e-11ef-0000-4f2b3c1d9e7a' "
    "xmlns:xapMM='http://ns.adobe.com/xap/1.0/mm/' "
    "xapMM:DocumentID='uuid:6b5d1ab4-0b8e-11ef-0000-4f2b3c1d9e7a'/>\n"
    "<rdf:Description rdf:about='uuid:6b5d1ab4-0b8e-11ef-0000-4f2b3c1d9e7a' "
    "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='application/pdf'>"
    "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Untitled</rdf:li></rdf:Alt></dc:title>"
    "</rdf:Description>\n"
    "</rdf:RDF>\n"
    "</x:xmpmeta>\n" + " " * 100 + "\n" + " " * 100 + "\n"
    "<?xpacket end='w'?>").encode("utf-8")

BROKEN = (b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
          b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
          b"xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
          b"<rdf:Description rdf:about=''><dc:title>no namespace, no end\n"
          b"<?xpacket end='w'?>")


def write(name, metadata_object):
    content = b"BT /F1 24 Tf 72 700 Td (XMP fixture) Tj ET\n"
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
           b"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        5: b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        6: metadata_object,
        7: b"<< /Title (Untitled) /Producer (GPL Ghostscript 10.00.0) >>",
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
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 7 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objs) + 1, xref)
    open(name, "wb").write(out)


packed = zlib.compress(PACKET)
write("xmp-gs.pdf", b"<< /Type /Metadata /Subtype /XML /Length %d /Filter /FlateDecode >>\n"
      b"stream\n" % len(packed) + packed + b"\nendstream")
write("xmp-broken.pdf", b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" %
      len(BROKEN) + BROKEN + b"\nendstream")
