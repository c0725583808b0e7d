// Arbitrary bytes through the facade: a direct-access page count with and without a
// password, then a full load with that password, one information entry set and read, a page
// switch, a save to memory (a rewrite, or an incremental update) and a reload of what was saved.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "RorevUZE0725.h"
#include "StringSink.h"

namespace {

class ViewStream final : public pdf::TByteStream {
public:
    explicit ViewStream(std::string_view bytes) : bytes_(bytes) {}
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t n =
            std::clamp<int64_t>(static_cast<int64_t>(bytes_.size()) - position_, 0, count);
        if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, pdf::TSeekOrigin origin) override {
        const int64_t base = origin == pdf::TSeekOrigin::Beginning ? 0
                             : origin == pdf::TSeekOrigin::Current
                                 ? position_
                                 : static_cast<int64_t>(bytes_.size());
        if (base + offset < 0) return -1;
        position_ = base + offset;
        return position_;
    }

private:
    std::string_view bytes_;
    int64_t position_ = 0;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

void DirectCount(std::string_view input, std::string_view password) {
    pdf::ZUvuviZOR0725 facade;
    pdf::DOvuzuRIVEzid* link = facade.OpenDirectFromStream(input, password);
    if (link == nullptr) {
        Check(facade.LastError() == 404 || facade.LastError() == 409);
        Check(facade.DirectLinks().empty());
        return;
    }
    Check(facade.LastError() == 0);
    Check(facade.CheckDirectLink(link) == link);
    const int32_t count = facade.DirectPageCount(link);
    Check(count >= 0);
    Check(facade.DirectPageCount(link) == count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static constexpr std::string_view Passwords[] = {"user", "owner", "wrong", "\xFE\xFF"};
    const std::string_view password = Passwords[size % 4];

    DirectCount(input, "");
    DirectCount(input, password);

    // The tail of the input picks the key and gives the value, so values reach every form.
    const uint8_t pick = size > 0 ? data[size - 1] : 0;
    const int32_t key = pick % 10 - 1;
    const std::string value(input.substr(input.size() - std::min<size_t>(input.size(), 12)));

    pdf::ZUvuviZOR0725 facade;
    facade.SetOpenPassword(password);
    pdf::TPDFDocument* blank = facade.CurrentDocument();
    int32_t loaded = 0;
    if (pick & 0x80) {
        std::istringstream stream{std::string(input)};
        loaded = facade.LoadDocumentStream(stream);
    } else {
        ViewStream stream(input);
        loaded = facade.LoadDocumentStream(stream);
    }
    Check(loaded >= 0 && loaded <= 2);
    Check((facade.CurrentDocument() == blank) == (loaded != 1));
    if (loaded != 1) {
        Check(facade.Documents().size() == 1);
        Check(facade.GetInfoEntry(6) == pdf::EngineProductText);
    }

    // An encrypted document takes entries when the password that opened it permits changes.
    const bool permitted = facade.CurrentDocument()->ChangesPermitted();
    const int32_t set = facade.SetInfoEntry(key, value);
    if (!permitted) {
        Check(set == 0 && (facade.LastError() == 201 || facade.LastError() == 203));
    } else if (key < 0 || key > 6) {
        Check(set == 0 && facade.LastError() == 202);
    }
    std::string read[9];
    for (int32_t k = 0; k <= 8; ++k)
        read[k] = facade.GetInfoEntry(k);
    facade.ActivatePage(2);
    facade.ActivatePage(1);

    // The byte before the last picks the save's form.
    const pdf::TSaveForm form = size > 1 && (data[size - 2] & 1) != 0 ? pdf::TSaveForm::Incremental
                                                                      : pdf::TSaveForm::Rewrite;
    StringSink out;
    if (facade.SaveDocumentStream(out, {.Form = form}) != 1) return 0;
    // What was saved loads again with the entry that was set.
    pdf::ZUvuviZOR0725 reloaded;
    reloaded.SetOpenPassword(password);
    ViewStream again(out.Bytes);
    Check(reloaded.LoadDocumentStream(again) == 1);
    if (set == 1) Check(reloaded.GetInfoEntry(key) == read[key]);
    return 0;
}
