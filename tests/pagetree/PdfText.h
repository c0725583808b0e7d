#pragma once

// Small PDF files written in the test: objects numbered from 1 in the order given, one
// classic cross-reference table, "Root" the object named.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEPageTree.h"
#include "SmallPdf.h"

namespace pagetest {

using testpdf::PdfText;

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
