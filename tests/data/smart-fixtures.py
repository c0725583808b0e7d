#!/usr/bin/env python3
# Writes the smart-*.pdf files below whose cross-reference layout qpdf does not write itself:
# 19-byte table rows, a cross-reference stream with Index, incremental updates and a Count
# given by reference. Every root Count is the true number of pages.
import zlib


class Pdf:
    def __init__(self):
        self.out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
        self.offsets = {}

    def obj(self, n, body):
        self.offsets[n] = len(self.out)
        self.out += b"%d 0 obj\n" % n + body + b"\nendobj\n"

    def table(self, numbers, trailer, eol=b" \n"):
        # One subsection per run of consecutive numbers; 0 is the head of the free list.
        start = len(self.out)
        self.out += b"xref\n"
        numbers = sorted(numbers)
        i = 0
        while i < len(numbers):
            j = i + 1
            while j < len(numbers) and numbers[j] == numbers[j - 1] + 1:
                j += 1
            self.out += b"%d %d\n" % (numbers[i], j - i)
            for n in numbers[i:j]:
                if n == 0:
                    self.out += b"0000000000 65535 f" + eol
                else:
                    self.out += b"%010d 00000 n" % self.offsets[n] + eol
            i = j
        self.out += b"trailer\n" + trailer + b"\nstartxref\n%d\n%%%%EOF\n" % start
        return start

    def xref_stream(self, n, rows, extra):
        # rows: (type, field 2, field 3) for each number the Index names, in order.
        start = len(self.out)
        self.offsets[n] = start
        data = b"".join(bytes([t]) + f2.to_bytes(3, "big") + bytes([f3]) for t, f2, f3 in rows)
        data = zlib.compress(data)
        self.out += (b"%d 0 obj\n<< /Type /XRef /W [1 3 1] /Filter /FlateDecode /Length %d "
                     % (n, len(data)) + extra + b" >>\nstream\n" + data + b"\nendstream\nendobj\n")
        self.out += b"startxref\n%d\n%%%%EOF\n" % start
        return start

    def write(self, name):
        open(name, "wb").write(self.out)


def page(parent):
    return b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 200 200] >>" % parent


# smart-19byte.pdf: three pages, one table whose rows end with a single line feed.
p = Pdf()
p.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
p.obj(2, b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>")
for n in (3, 4, 5):
    p.obj(n, page(2))
p.table(range(6), b"<< /Size 6 /Root 1 0 R >>", eol=b"\n")
p.write("smart-19byte.pdf")

# smart-index.pdf: objects 1-3 and 10-11 only; the stream's Index is [0 4 10 3].
p = Pdf()
p.obj(1, b"<< /Type /Catalog /Pages 10 0 R >>")
p.obj(2, b"<< /Title (Index fixture) >>")
p.obj(3, page(10))
p.obj(10, b"<< /Type /Pages /Kids [3 0 R 11 0 R] /Count 2 >>")
p.obj(11, page(10))
rows = [(0, 0, 255)] + [(1, p.offsets[n], 0) for n in (1, 2, 3, 10, 11)]
rows.append((1, len(p.out), 0))  # 12: the stream itself
p.xref_stream(12, rows, b"/Size 13 /Index [0 4 10 3] /Root 1 0 R /Info 2 0 R")
p.write("smart-index.pdf")

# smart-update.pdf: two pages, then an update that adds a third and replaces the root node.
p = Pdf()
p.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
p.obj(2, b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
p.obj(3, page(2))
p.obj(4, page(2))
first = p.table(range(5), b"<< /Size 5 /Root 1 0 R >>")
p.obj(2, b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>")
p.obj(5, page(2))
p.table([0, 2, 5], b"<< /Size 6 /Root 1 0 R /Prev %d >>" % first)
p.write("smart-update.pdf")

# smart-update-xrefstm.pdf: the same with cross-reference streams; the update's Index is
# [2 1 6 3] and its Count 4 (two pages added).
p = Pdf()
p.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
p.obj(2, b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
p.obj(3, page(2))
p.obj(4, page(2))
rows = [(0, 0, 255)] + [(1, p.offsets[n], 0) for n in (1, 2, 3, 4)] + [(1, len(p.out), 0)]
first = p.xref_stream(5, rows, b"/Size 6 /Root 1 0 R")
p.obj(2, b"<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R 7 0 R] /Count 4 >>")
p.obj(6, page(2))
p.obj(7, page(2))
rows = [(1, p.offsets[2], 0), (1, p.offsets[6], 0), (1, p.offsets[7], 0), (1, len(p.out), 0)]
p.xref_stream(8, rows, b"/Size 9 /Index [2 1 6 3] /Root 1 0 R /Prev %d" % first)
p.write("smart-update-xrefstm.pdf")

# smart-count-ref.pdf: the root node's Count is the indirect object 5.
p = Pdf()
p.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
p.obj(2, b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 0 R >>")
p.obj(3, page(2))
p.obj(4, page(2))
p.obj(5, b"2")
p.table(range(6), b"<< /Size 6 /Root 1 0 R >>")
p.write("smart-count-ref.pdf")
