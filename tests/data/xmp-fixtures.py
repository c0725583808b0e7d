#!/usr/bin/env python3
# Writes one-page PDFs with an Info dictionary and an XMP packet in the catalog's Metadata:
#   xmp-gs.pdf         Flate-compressed, laid out as Ghostscript writes it, dc:title "Untitled"
#   xmp-broken.pdf     uncompressed, not well-formed XML
#   xmp-attributes.pdf simple properties as attributes of one rdf:Description
#   xmp-pdfa.pdf       one rdf:Description per schema, PDF/A identification, a custom schema
#   xmp-prefixes.pdf   unusual prefixes; "dc" bound to a namespace that is not Dublin Core
#   xmp-languages.pdf  dc:title and dc:description with several language alternatives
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


ATTRIBUTES = (
    "<?xpacket begin=\"\ufeff\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"fixture writer\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "   dc:format=\"application/pdf\"\n"
    "   dc:title=\"Old title\"\n"
    "   pdf:Keywords=\"old, words\"\n"
    "   pdf:Producer=\"Attribute Writer 1.0\"\n"
    "   xmp:CreateDate=\"2020-01-02T03:04:05Z\"\n"
    "   xmp:ModifyDate=\"2020-01-02T03:04:05Z\"\n"
    "   xmp:MetadataDate=\"2020-01-02T03:04:05Z\"\n"
    "   xmp:CreatorTool=\"Attribute Writer\"/>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n" + (" " * 99 + "\n") * 4 +
    "<?xpacket end=\"w\"?>").encode("utf-8")

PDFA = (
    "<?xpacket begin=\"\ufeff\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "      <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
    "         <pdfaid:part>1</pdfaid:part>\n"
    "         <pdfaid:conformance>B</pdfaid:conformance>\n"
    "      </rdf:Description>\n"
    "      <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "         <dc:format>application/pdf</dc:format>\n"
    "         <dc:title>\n"
    "            <rdf:Alt>\n"
    "               <rdf:li xml:lang=\"x-default\">Old title</rdf:li>\n"
    "            </rdf:Alt>\n"
    "         </dc:title>\n"
    "         <dc:creator>\n"
    "            <rdf:Seq>\n"
    "               <rdf:li>First Old</rdf:li>\n"
    "               <rdf:li>Second Old</rdf:li>\n"
    "            </rdf:Seq>\n"
    "         </dc:creator>\n"
    "         <dc:description>\n"
    "            <rdf:Alt>\n"
    "               <rdf:li xml:lang=\"x-default\">Old subject</rdf:li>\n"
    "            </rdf:Alt>\n"
    "         </dc:description>\n"
    "         <dc:subject>\n"
    "            <rdf:Bag>\n"
    "               <rdf:li>old</rdf:li>\n"
    "               <rdf:li>words</rdf:li>\n"
    "            </rdf:Bag>\n"
    "         </dc:subject>\n"
    "      </rdf:Description>\n"
    "      <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
    "         <pdf:Producer>Archive Writer 2.0</pdf:Producer>\n"
    "         <pdf:Keywords>old, words</pdf:Keywords>\n"
    "      </rdf:Description>\n"
    "      <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
    "         <xmp:CreateDate>2019-03-04T05:06:07+01:00</xmp:CreateDate>\n"
    "         <xmp:ModifyDate>2019-03-04T05:06:07+01:00</xmp:ModifyDate>\n"
    "         <xmp:MetadataDate>2019-03-04T05:06:07+01:00</xmp:MetadataDate>\n"
    "      </rdf:Description>\n"
    "      <rdf:Description rdf:about=\"\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">\n"
    "         <xmpMM:DocumentID>uuid:0f6e2c1a-8b5d-4c7e-9a3f-2d1b0c9e8f7a</xmpMM:DocumentID>\n"
    "         <xmpMM:InstanceID>uuid:5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d</xmpMM:InstanceID>\n"
    "      </rdf:Description>\n"
    "      <rdf:Description rdf:about=\"\" xmlns:my=\"http://example.org/custom/\">\n"
    "         <my:Project>内部项目 &amp; archive</my:Project>\n"
    "      </rdf:Description>\n"
    "   </rdf:RDF>\n"
    "</x:xmpmeta>\n" + (" " * 99 + "\n") * 8 +
    "<?xpacket end=\"w\"?>").encode("utf-8")

PREFIXES = (
    b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
    b"<m:xmpmeta xmlns:m='adobe:ns:meta/'>"
    b"<R:RDF xmlns:R='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    b"<R:Description R:about='' xmlns:purl='http://purl.org/dc/elements/1.1/' "
    b"xmlns:a='http://ns.adobe.com/pdf/1.3/' xmlns:xap='http://ns.adobe.com/xap/1.0/' "
    b"xmlns:dc='http://example.org/custom/'>"
    b"<purl:title><R:Alt><R:li xml:lang='x-default'>Old title</R:li></R:Alt></purl:title>"
    b"<purl:creator><R:Seq><R:li>Old author</R:li></R:Seq></purl:creator>"
    b"<a:Keywords>old</a:Keywords><xap:ModifyDate>2001-01-01</xap:ModifyDate>"
    b"<dc:title>not Dublin Core</dc:title>"
    b"</R:Description></R:RDF></m:xmpmeta><?xpacket end='w'?>")

LANGUAGES = (
    "<?xpacket begin=\"\ufeff\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "<dc:title><rdf:Alt>"
    "<rdf:li xml:lang=\"x-default\">Old title</rdf:li>"
    "<rdf:li xml:lang=\"en-US\">Old title</rdf:li>"
    "<rdf:li xml:lang=\"de-DE\">Alter Titel</rdf:li>"
    "<rdf:li xml:lang=\"zh-CN\">旧标题</rdf:li>"
    "</rdf:Alt></dc:title>\n"
    "<dc:description><rdf:Alt>"
    "<rdf:li xml:lang=\"fr-FR\">Ancien sujet</rdf:li>"
    "</rdf:Alt></dc:description>\n"
    "</rdf:Description>\n"
    "</rdf:RDF>\n"
    "</x:xmpmeta>\n" + " " * 200 + "\n"
    "<?xpacket end=\"w\"?>").encode("utf-8")

GS_INFO = b"<< /Title (Untitled) /Producer (GPL Ghostscript 10.00.0) >>"
OLD_INFO = b"<< /Title (Info title) /Author (Info author) /Keywords (info) >>"


def write(name, metadata_object, info=GS_INFO):
    content = b"BT /F1 24 Tf 72 700 Td (XMP fixture) Tj ET\n"
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
           b"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        5: b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        6: metadata_object,
        7: info,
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


def plain(packet):
    return b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(packet) + packet + \
        b"\nendstream"


def flate(packet):
    packed = zlib.compress(packet)
    return b"<< /Type /Metadata /Subtype /XML /Length %d /Filter /FlateDecode >>\nstream\n" % \
        len(packed) + packed + b"\nendstream"


packed = zlib.compress(PACKET)
write("xmp-gs.pdf", b"<< /Type /Metadata /Subtype /XML /Length %d /Filter /FlateDecode >>\n"
      b"stream\n" % len(packed) + packed + b"\nendstream")
write("xmp-broken.pdf", b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" %
      len(BROKEN) + BROKEN + b"\nendstream")
write("xmp-attributes.pdf", plain(ATTRIBUTES), OLD_INFO)
write("xmp-pdfa.pdf", flate(PDFA), OLD_INFO)
write("xmp-prefixes.pdf", plain(PREFIXES), OLD_INFO)
write("xmp-languages.pdf", flate(LANGUAGES), OLD_INFO)
