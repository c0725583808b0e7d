/*
 * Holds the current page's content text and font state. AppendContent ends the operators with a
 * newline and, once the page tree has set itself as owner, hands the whole buffer back to be
 * stored in that page's last content stream.
 */
#include "RorevUZEPainter.h"

#include <utility>

#include "RorevUZEExtra.h"
#include "RorevUZEFont.h"
#include "RorevUZEPageTree.h"

namespace pdf {

void TPDFPainter::Reset() {
    owner_ = nullptr;
    content_.clear();
    font_ = nullptr;
    fontSize_ = 0;
    fontOperator_.clear();
    flags_ = 0;
}

void TPDFPainter::LoadContent(std::string text) {
    content_ = std::move(text);
}

void TPDFPainter::SetFont(TPDFFont* font, double size) {
    // Also catches NaN, which no comparison accepts.
    if (!(size > 0)) size = 1;
    font_ = font;
    fontSize_ = size;
    fontOperator_.clear();
    if (font != nullptr) {
        fontOperator_ = "/" + font->ResourceName + " " + FormatPDFNumber(size, Precision) + " Tf";
    }
    flags_ |= TextStateChanged | FontChanged;
}

void TPDFPainter::AppendContent(std::string_view operators) {
    if (operators.empty()) return;
    content_ += operators;
    if (content_.back() != '\n') content_ += '\n';
    if (owner_ != nullptr) owner_->WriteBackContent(content_);
}

}  // namespace pdf
