/*
 * Writes a PDF into one string, noting each object's start offset as it is written, then builds a
 * single classic table from those offsets and a trailer pointing at it. Numbering is fixed: 1 the
 * catalog, 2 the pages node, page p as 3+2p with its content stream 4+2p, then filler up to
 * `objects`. `objects` must be at least 2+2*pages so every page and content number has a slot in
 * `offsets`; with 3 pages that is 8.
 */
#pragma once

// A large, valid PDF made in memory: a catalog, a pages node with `pages` kids, their
// content streams, and filler objects up to `objects` in all, with one classic table.

#include <cstdio>
#include <string>
#include <vector>

inline std::string GeneratedPdf(int objects, int pages, size_t fillerBytes) {
    std::string text = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets(static_cast<size_t>(objects) + 1, 0);
    // Records the offset before the "n 0 obj" line, so each table row points at the object's first
    // byte.
    auto begin = [&](int n) {
        offsets[static_cast<size_t>(n)] = text.size();
        text += std::to_string(n);
        text += " 0 obj\n";
    };
    begin(1);
    text += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin(2);
    text += "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [";
    for (int p = 0; p < pages; ++p) {
        text += ' ';
        text += std::to_string(3 + 2 * p);
        text += " 0 R";
    }
    text += " ] >>\nendobj\n";
    for (int p = 0; p < pages; ++p) {
        begin(3 + 2 * p);
        text += "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents ";
        text += std::to_string(4 + 2 * p);
        text += " 0 R >>\nendobj\n";
        begin(4 + 2 * p);
        text += "<< /Length 12 >>\nstream\nBT ET q Q  \nendstream\nendobj\n";
    }
    const std::string filler(fillerBytes, 'x');
    for (int n = 3 + 2 * pages; n <= objects; ++n) {
        begin(n);
        text += "<< /Kind /Filler /N ";
        text += std::to_string(n);
        text += " /Data (";
        text += filler;
        text += ") >>\nendobj\n";
    }
    const size_t xref = text.size();
    text += "xref\n0 " + std::to_string(objects + 1) + "\n0000000000 65535 f \n";
    char row[32];
    for (int n = 1; n <= objects; ++n) {
        // %010zu followed by " 00000 n \n" gives the 20-byte rows a classic table uses.
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", offsets[static_cast<size_t>(n)]);
        text += row;
    }
    text += "trailer\n<< /Size " + std::to_string(objects + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return text;
}
