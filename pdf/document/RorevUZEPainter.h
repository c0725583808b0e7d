#pragma once

// Drawing state of the current page. The painter keeps the content of the page's last content
// stream in a buffer; drawing appends operators there and hands the whole buffer back to its
// owner, which puts it into that stream.

#include <cstdint>
#include <string>
#include <string_view>

namespace pdf {

class TPDFFont;
class TPDFPageTree;

class TPDFPainter {
public:
    // Which parts of the state the next drawing operation has to emit first.
    enum StateFlag : uint32_t {
        GraphicsStateChanged = 1u << 0,
        TextStateChanged = 1u << 1,
        FontChanged = 1u << 2,
    };

    explicit TPDFPainter(TPDFPageTree* owner = nullptr) : owner_(owner) {}
    TPDFPainter(const TPDFPainter&) = delete;
    TPDFPainter& operator=(const TPDFPainter&) = delete;

    // Empties the buffer and the drawing state and detaches the owner; nothing is written back.
    void Reset();
    void LoadContent(std::string text);
    // A size not above 0 becomes 1. Writes nothing: the operator waits for the next text.
    void SetFont(TPDFFont* font, double size);
    // Appends operators (a line feed ends them) and writes the buffer back to the owner.
    void AppendContent(std::string_view operators);
    void SetWriteBackOwner(TPDFPageTree* owner) { owner_ = owner; }

    const std::string& ContentText() const { return content_; }
    TPDFFont* CurrentFont() const { return font_; }
    double FontSize() const { return fontSize_; }
    const std::string& PendingFontOperator() const { return fontOperator_; }
    uint32_t StateFlags() const { return flags_; }

    int32_t Precision = 4;

private:
    TPDFPageTree* owner_ = nullptr;
    std::string content_;
    TPDFFont* font_ = nullptr;
    double fontSize_ = 0;
    std::string fontOperator_;
    uint32_t flags_ = 0;
};

}  // namespace pdf
