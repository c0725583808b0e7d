// The object-stream cache: object streams decoded once for the members read out of them,
// kept within a budget, the oldest let go first and decoded again when a member needs them.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEDocumentParts.h"
#include "RorevUZELimits.h"
#include "RorevUZESyntax.h"

namespace pdf {

namespace {

// Non-finite values and results beyond about ±9.2e18 give 0, which keeps the cast within int64_t.
// Other values round to nearest under the current rounding mode; in the default mode 2.5 gives 2
// and 3.7 gives 4.
int64_t RoundToInteger(double value) {
    if (!std::isfinite(value)) return 0;
    double rounded = std::nearbyint(value);
    if (rounded >= 9.2e18 || rounded <= -9.2e18) return 0;
    return static_cast<int64_t>(rounded);
}

// A number token, as the parser delimits one, taken as an integer.
bool ReadIntegerToken(std::string_view text, size_t& pos, int64_t& value) {
    // Returns false with pos unchanged unless a number can start here. Once one can, pos moves to
    // the token's end and the result is true even when the value cannot be read; it is then 0.
    const size_t start = pos;
    if (pos >= text.size()) return false;
    const char c = text[pos];
    if (c != '-' && c != '.' && !IsPdfDigit(c)) return false;
    pos = NumberTokenEnd(text, pos);
    const std::string_view token = text.substr(start, pos - start);
    const bool point = token.find('.') != std::string_view::npos;
    if (!point) {
        // A lone "-" counts as 0; otherwise the digits are read without the sign, which the next
        // line applies.
        value = token == "-" ? 0 : WholeNumber(token.front() == '-' ? token.substr(1) : token);
        if (token.front() == '-') value = -value;
        return true;
    }
    // A decimal token is first rewritten into a form from_chars accepts: "-.5" becomes "-0.5", and
    // "3." becomes "3.0", which rounds to 3. A token that from_chars cannot read whole, such as
    // "1.2.3", gives 0.
    double d = 0;
    std::string fixed;
    if (token.front() == '-') fixed += '-';
    std::string_view digits = token.front() == '-' ? token.substr(1) : token;
    if (digits.empty() || digits.front() == '.') fixed += '0';
    fixed += digits;
    if (fixed.back() == '.') fixed += '0';
    auto [end, error] = std::from_chars(fixed.data(), fixed.data() + fixed.size(), d);
    value = (error == std::errc() && end == fixed.data() + fixed.size()) ? RoundToInteger(d) : 0;
    return true;
}

// The header of an object stream: numbers up to the first thing that is not one, at most
// `wanted` of them.
std::vector<int64_t> ReadOffsetTable(std::string_view text, int64_t wanted) {
    std::vector<int64_t> numbers;
    size_t pos = 0;
    while (static_cast<int64_t>(numbers.size()) < wanted) {
        pos = SkipBlanksAndComments(text, pos);
        int64_t value = 0;
        if (!ReadIntegerToken(text, pos, value)) break;
        numbers.push_back(value);
    }
    return numbers;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TPDFObjectStream

bool TPDFObjectStream::Member(int64_t k, int64_t& number, std::string_view& body) const {
    // Pair k (0-based) of the table holds the member's object number and its offset past
    // FirstOffset. Requiring at least MemberCount pairs keeps index 2k+3 inside the table for
    // every k below count-1.
    const int64_t count = MemberCount;
    const auto& table = OffsetTable;
    if (FirstOffset <= 0 || count <= 0 || k < 0 || k >= count ||
        static_cast<int64_t>(table.size()) / 2 < count) {
        return false;
    }
    number = table[static_cast<size_t>(2 * k)];
    const int64_t offset = table[static_cast<size_t>(2 * k + 1)];
    const auto dataSize = static_cast<int64_t>(ContainerData.size());
    // A member ends where the next one starts; the last one gets the data size, which the clamp
    // below cuts back.
    const int64_t end = k < count - 1 ? table[static_cast<size_t>(2 * k + 3)] : dataSize;
    // An offset outside the data still returns true, with an empty body and the number above.
    // Testing FirstOffset > dataSize - offset avoids forming a sum that could overflow.
    if (offset < 0 || offset > dataSize || FirstOffset > dataSize - offset) {
        body = {};
        return true;
    }
    const int64_t start = FirstOffset + offset;
    // Example: FirstOffset 20, offsets 0 and 15, 50 bytes of data. Member 0 is bytes 20..34.
    // Member 1 starts at 35, and its end - offset of 35 is clamped to the 15 bytes left. A next
    // offset below this one gives length 0.
    const int64_t length = std::clamp<int64_t>(end - offset, 0, dataSize - start);
    body = std::string_view(ContainerData)
               .substr(static_cast<size_t>(start), static_cast<size_t>(length));
    return true;
}

// ---------------------------------------------------------------------------------------
// Object streams

void TPDFDocument::DropObjectStream(int32_t number) {
    // Erases the whole slot, build count and failed mark included, so a later open starts over.
    // Marks for it stay in cacheOrder_.
    auto it = streamCaches_.find(number);
    if (it == streamCaches_.end()) return;
    if (it->second.Stream) cachedBytes_ -= it->second.Bytes;
    streamCaches_.erase(it);
}

// Keeps the slot, so its build count and failed mark survive and a later decode counts toward
// MaxObjectStreamBuilds.
void TPDFDocument::ForgetObjectStream(int32_t number) {
    auto it = streamCaches_.find(number);
    if (it == streamCaches_.end() || !it->second.Stream) return;
    cachedBytes_ -= it->second.Bytes;
    it->second.Stream.reset();
    it->second.Bytes = 0;
}

namespace {

// 4 << 20 = 4,194,304 bytes of raw data, the largest stream DecodedObjectStreams lists.
constexpr size_t MostSharedStreamBytes = size_t{4} << 20;

}  // namespace

TPDFDocument::TDecodedObjectStreams TPDFDocument::DecodedObjectStreams() {
    TDecodedObjectStreams decoded;
    // BuildObjectStream likewise reuses entries only when EncryptionState() is 0.
    if (EncryptionState() != 0) return decoded;
    for (const auto& [number, slot] : streamCaches_) {
        if (!slot.Stream) continue;
        TPDFIndObj* container = FindObject(number);
        auto* stream = container != nullptr ? As<TPDFStream>(container->ObjectValue()) : nullptr;
        // Copying a large one would cost more than decoding it again.
        if (stream == nullptr || stream->Dictionary == nullptr ||
            stream->RawData.size() > MostSharedStreamBytes)
            continue;
        // Pairs the raw bytes and the dictionary text that BuildObjectStream compares with the
        // already decoded result.
        TDecodedObjectStream known{stream->RawData, {}, slot.Stream};
        stream->Dictionary->WriteText(known.Dictionary);
        decoded.push_back(std::move(known));
    }
    return decoded;
}

std::shared_ptr<const TPDFObjectStream> TPDFDocument::BuildObjectStream(TPDFStream& stream) {
    // Reuse needs an exact match of both the raw bytes and the written dictionary text; the known
    // result is returned without reading First or N.
    if (KnownObjectStreams && !KnownObjectStreams->empty() && EncryptionState() == 0) {
        std::string dictionary;
        stream.Dictionary->WriteText(dictionary);
        for (const TDecodedObjectStream& known : *KnownObjectStreams)
            if (known.Data == stream.RawData && known.Dictionary == dictionary)
                return known.Decoded;
    }
    auto built = std::make_shared<TPDFObjectStream>();
    auto integer = [&](std::string_view key) -> int64_t {
        auto* number = As<TPDFNumeric>(stream.Dictionary->GetValue(key, true));
        return number != nullptr ? number->AsInteger() : 0;
    };
    built->FirstOffset = integer("First");
    built->MemberCount = integer("N");
    built->ContainerData = stream.DecodedData();
    if (built->FirstOffset > 0 && built->MemberCount > 0) {
        // A missing or non-numeric First or N is 0 here, which leaves the table empty so that
        // Member refuses every k. Example: N = 1,000,000 and First = 100 give wanted 200.
        auto headerSize = static_cast<size_t>(std::min<uint64_t>(
            static_cast<uint64_t>(built->FirstOffset), built->ContainerData.size()));
        // Two numbers per member; a header has room for at most one number per two bytes.
        int64_t wanted =
            std::min<int64_t>(built->MemberCount, static_cast<int64_t>(headerSize)) * 2;
        built->OffsetTable =
            ReadOffsetTable(std::string_view(built->ContainerData).substr(0, headerSize), wanted);
    }
    return built;
}

TPDFDocument::MemberRead TPDFDocument::ReadMember(TPDFIndObj& entry,
                                                  std::shared_ptr<const TPDFObjectStream>& holder,
                                                  std::string_view& body) {
    // body below views holder's ContainerData and stays valid only while the caller keeps holder,
    // even after the cache lets the stream go.
    const MemberRead opened = OpenObjectStream(entry.ContainerNumber, &entry, holder);
    if (opened != MemberRead::Found) return opened;
    int64_t number = 0;
    // A member whose header names another object is treated as unreadable.
    if (!holder->Member(entry.IndexInContainer, number, body) || number != entry.ObjectNumber) {
        body = {};
        return MemberRead::Unreadable;
    }
    return MemberRead::Found;
}

TPDFDocument::MemberRead TPDFDocument::OpenObjectStream(
    int32_t number, const TPDFIndObj* reader, std::shared_ptr<const TPDFObjectStream>& holder) {
    TPDFIndObj* container = FindObject(number);
    if (container == nullptr) return MemberRead::ContainerMissing;
    // An object stream inside an object stream (or inside itself) is never followed.
    if (container == reader || container->Compressed) return MemberRead::Unreadable;
    {
        auto it = streamCaches_.find(number);
        if (it != streamCaches_.end()) {
            // Building is set only while this number's decode is under way, so a nested read of it
            // is refused here. A released slot leaves holder empty, and the stream is decoded
            // again.
            if (it->second.Failed || it->second.Building) return MemberRead::Unreadable;
            holder = it->second.Stream;
        }
    }
    if (!holder) {
        auto* stream = As<TPDFStream>(container->ObjectValue());
        if (stream == nullptr || stream->Dictionary == nullptr ||
            stream->Dictionary->TypeName() != "ObjStm") {
            return MemberRead::Unreadable;
        }
        // This returns before any slot exists, so waiting for a password counts no build.
        if (EncryptionState() == 1) {
            // Decoding encrypted bytes gives nothing; such a result is never kept.
            if (VerifiedPassword().empty()) return MemberRead::NotYet;
            Security->ReverifyPassword();
            container->DecryptIndirectObject();
            // A re-check that failed leaves the container encrypted: nothing to decode yet.
            if (!container->Decrypted) return MemberRead::NotYet;
        }
        {
            // Every decode, re-decodes after eviction included, counts here; once the cap is
            // reached the slot stays Failed until DropObjectStream erases it.
            CacheSlot& slot = streamCaches_[number];
            if (slot.Builds >= MaxObjectStreamBuilds) {
                slot.Failed = true;
                return MemberRead::Unreadable;
            }
            ++slot.Builds;
            slot.Building = true;
        }
        std::shared_ptr<const TPDFObjectStream> built;
        try {
            built = BuildObjectStream(*stream);
        } catch (...) {
            // Looked up again because nested work may have erased the slot; clearing Building
            // keeps a throw from blocking the stream for good.
            auto it = streamCaches_.find(number);
            if (it != streamCaches_.end()) it->second.Building = false;
            throw;
        }
        // Nested work may have dropped the slot; it is made again.
        CacheSlot& slot = streamCaches_[number];
        slot.Building = false;
        slot.Stream = built;
        // Decoded bytes plus eight per table number: 10,000 bytes and 20 numbers count 10,160.
        slot.Bytes = static_cast<int64_t>(built->ContainerData.size() +
                                          built->OffsetTable.size() * sizeof(int64_t));
        cachedBytes_ += slot.Bytes;
        cacheOrder_.push_back(number);
        // Older caches go once the budget is passed; a later member of theirs decodes again.
        while (cachedBytes_ > ObjectStreamBudget && cacheOrder_.size() > 1) {
            int32_t oldest = cacheOrder_.front();
            cacheOrder_.pop_front();
            if (oldest == number) continue;  // a stale mark; the live one is the last
            auto it = streamCaches_.find(oldest);
            if (it != streamCaches_.end() && it->second.Stream) {
                cachedBytes_ -= it->second.Bytes;
                it->second.Stream.reset();
                it->second.Bytes = 0;
            }
        }
        // The caller's holder keeps this result alive even if a later build evicts it.
        holder = built;
    }
    return MemberRead::Found;
}

}  // namespace pdf
