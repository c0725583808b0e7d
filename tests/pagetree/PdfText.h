#pragma once

// Small PDF files written in the test: objects numbered from 1 in the order given, one
// classic cross-reference table, "Root" the object named.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEPageTree.h"

namespace pagetest {

inline std::string PdfText(const std::vector<std::string>& bodies, int root = 1) {
    std::string text = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(text.size());
        text += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t table = text.size();
    text += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char row[32];
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
        text += row;
    }
    text += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root " +
            std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    return text;
}

// A document with its page tree attached, loaded from `text`.
struct LoadedDocument {
    std::unique_ptr<pdf::TPDFDocument> Document = std::make_unique<pdf::TPDFDocument>();
    pdf::TPDFPageTree* Tree = &pdf::AttachPageTree(*Document);
    bool Loaded = false;

    explicit LoadedDocument(std::string text) {
        Loaded = Document->ReadDocumentBytes(std::move(text));
    }
    std::string ObjectText(int32_t number) const {
        pdf::TPDFIndObj* entry = Document->FindObject(number);
        if (entry == nullptr) return "<none>";
        pdf::TPDFObject* value = entry->ObjectValue();
        return value != nullptr ? value->WriteText() : "<null>";
    }
    int32_t LargestNumber() const {
        int32_t largest = 0;
        for (const auto& entry : Document->ObjectList)
            largest = std::max(largest, entry->ObjectNumber);
        return largest;
    }
};

}  // namespace pagetest
