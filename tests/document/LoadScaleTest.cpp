#include <gtest/gtest.h>

#include "GeneratedPdf.h"
#include "RorevUZEDocument.h"

using namespace pdf;

namespace {

TEST(LoadScaleTest, LoadParsesOnlyWhatItNeeds) {
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(GeneratedPdf(50000, 3, 40)));
    size_t parsed = 0;
    for (const auto& entry : document.ObjectList)
        parsed += entry->Parsed ? 1 : 0;
    // Catalog, pages node, page 1, its content stream and the new marked content stream.
    EXPECT_LE(parsed, 6u);
    EXPECT_GE(document.ObjectList.size(), 50000u);
}

}  // namespace
