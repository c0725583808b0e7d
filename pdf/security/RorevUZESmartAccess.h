#pragma once

// Direct access to a PDF file held in memory: answers the page count without loading the
// document. Only the header, the cross-reference sections and the few objects the answer
// needs are read, through a view of the caller's bytes, so the cost does not grow with the
// size of the file.
//
// Every input is treated as hostile. Besides its own cycle guards, a reader spends from
// three allowances that grow with the size of its input: bytes scanned, bytes parsed into
// values, and stream bytes copied or decoded and kept. Once one is spent, sections fail and
// fetches give nothing, so no file can make it hang or take memory out of proportion.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RorevUZEEncrypt.h"
#include "RorevUZELargeMemory.h"
#include "RorevUZEStructure.h"
#include "RorevUZEXRef.h"

namespace pdf {

struct TRepairEntry;
struct TRepairMembers;
struct TRepairScan;

// One row of the cross-reference table. Position is the byte offset ('n'), the container
// number ('c') or the next free number ('f'); Index is the generation ('n', 'f') or the place
// inside the container ('c'). Type 0 marks a number no section defined.
struct TDerivAREXrefEntry {
    int64_t Position = 0;
    int32_t Index = 0;
    char Type = 0;
};

// How the direct reader reads cross-reference sections where the full load reads them
// otherwise: sections are found by the "<<" of a stream's dictionary, within a shorter window
// and known by the offset that names them; rows are read by columns; a trailer is parsed from
// its first "<<"; a hybrid stream only fills its table's free rows; wide stream fields keep
// values that fit; a "Prev" below 1 ends the chain; and decoded data stay within the bytes the
// reader may hold (`decodeLimit`).
TXRefRules DirectXRefRules(size_t decodeLimit);

class TDerivAREReader {
public:
    // Decrypts a container object stream before it is decoded (number, stream).
    using ContainerHook = std::function<void(int32_t number, TPDFStream& container)>;

    // Checks the header and walks the cross-reference chain. `input` is the whole file; it is
    // neither copied nor written and must outlive the reader.
    explicit TDerivAREReader(std::string_view input);
    ~TDerivAREReader();
    TDerivAREReader(const TDerivAREReader&) = delete;
    TDerivAREReader& operator=(const TDerivAREReader&) = delete;

    bool CheckHeader();
    bool WalkCrossReference();
    // Reads the section at `offset` and its "Prev" chain. A chain that comes back to a
    // section already read ends there, successfully when every section before did.
    bool ReadXrefSection(int64_t offset);

    // The text after "obj" of an object, or of an object-stream member. The view stays valid
    // for the reader's life. Empty when the number has no object.
    std::string_view ObjectText(int32_t number);
    // The object's value (parsed once, up to 100 kept), or null.
    TPDFObject* FetchObject(int32_t number);
    // Follows indirect references, a bounded number of hops.
    TPDFObject* Resolve(TPDFObject* value);

    // The entry of the newest trailer that gives one, resolved; only a dictionary counts.
    TPDFDictionary* TrailerDictionary(std::string_view key);
    // The same with the raw entries; only an indirect reference counts.
    TPDFIndRef* TrailerReference(std::string_view key);

    // Tells the reader how containers are decrypted; `hook` may be empty when they need no
    // decryption. Until this is called, an encrypted file's containers are not opened.
    void SettleDecryption(ContainerHook hook);
    // Back to the state before SettleDecryption (the hook's owner is going away).
    void ResetDecryption();

    const std::string& PdfVersion() const { return pdfVersion_; }
    // 0 none, 1 bad header, 2 bad cross-reference.
    int ReaderError() const { return readerError_; }
    // The table was rebuilt by scanning the file: its own could not be read or pointed at the
    // wrong places.
    bool Repaired() const { return repaired_; }
    bool HasEncrypt() const { return hasEncrypt_; }
    TPDFDictionary* NewestTrailer() const { return trailers_.empty() ? nullptr : trailers_[0]; }
    // Newest first; a cross-reference stream's dictionary counts as a trailer.
    const std::vector<TPDFDictionary*>& Trailers() const { return trailers_; }
    // Null for a number outside the table.
    const TDerivAREXrefEntry* XrefEntry(int64_t number) const;
    size_t XrefTableSize() const { return xrefTable_.size(); }
    TPDFStructure& Structure() { return structure_; }

private:
    struct Container {
        int32_t Number = 0;
        TPDFStream* Stream = nullptr;
        int64_t First = 0;
        // Number and offset of each member, from the container's header.
        std::vector<std::pair<int64_t, int64_t>> Members;
    };
    struct Allowance {
        int64_t Scan = 0;
        int64_t Parse = 0;
        int64_t Hold = 0;
    };

    std::string_view View(int64_t offset, int64_t count) const;
    bool SpendScan(int64_t bytes);
    bool SpendHold(int64_t bytes);
    // Parses the first value of `text`, cut to the parse allowance; null when none is left.
    // `windowPaid`: the caller has already spent the scan allowance for all of `text`.
    TPDFObject* ParseLimited(std::string_view text, size_t& consumed, bool windowPaid);

    // False when the table has no catalog, or places the catalog, the root node or its Count
    // where another text stands or where another object's offset cuts it short.
    bool LoadPathIntact();
    bool HeaderMatches(int32_t number);
    bool RebuildFromScan();
    // Members of the object streams the scan found, once containers can be opened.
    void IndexRepairedStreams();
    TRepairMembers RepairMembers(const TRepairEntry& container);

    // `hybrid`: the entry comes from the stream a table's XRefStm names.
    void StoreEntry(int64_t number, const TDerivAREXrefEntry& entry, bool hybrid);
    void AddOffset(int64_t offset);
    void CompactOffsets();
    int64_t ExtentEnd(int64_t offset);

    std::string_view MemberText(int32_t number, const TDerivAREXrefEntry& entry);
    std::string_view MemberAt(const Container& container, size_t index) const;
    const Container* OpenContainer(int32_t number);
    // Makes a stream of `dictionary` when `text` holds its data after `consumed`.
    TPDFObject* AttachStreamData(TPDFDictionary* dictionary, std::string_view text,
                                 size_t consumed);

    std::string_view input_;
    // The input behind a header, for a file whose header line was dropped.
    std::string headed_;
    std::string pdfVersion_;
    TPDFStructure structure_;
    int readerError_ = 0;
    bool hasEncrypt_ = false;
    std::vector<TPDFDictionary*> trailers_;
    TLargeVector<TDerivAREXrefEntry> xrefTable_;
    int64_t tableLimit_ = 0;
    // Known object and section starts: sorted and unique up to `offsetsSorted_`.
    TLargeVector<int64_t> offsets_;
    size_t offsetsSorted_ = 0;
    // Numbers the current section marked free; a table's hybrid stream may define them.
    std::vector<int64_t> sectionFree_;
    bool sectionFreeSorted_ = true;
    Allowance left_;

    std::vector<std::pair<int32_t, TPDFObject*>> objectCache_;
    size_t objectCacheNext_ = 0;
    std::vector<int32_t> fetching_;
    // Data of streams made while fetching, copied only when a container needs it.
    std::unordered_map<const TPDFStream*, std::string_view> streamData_;
    std::vector<std::unique_ptr<Container>> containers_;
    std::vector<int32_t> opening_;
    bool decryptionSettled_ = false;
    ContainerHook onContainerLoaded_;
    bool repaired_ = false;
    std::unique_ptr<TRepairScan> repairScan_;
};

// The Encrypt dictionary as read.
using TDerivAREEncryption = TEncryptParameters;

// What the direct reader makes of the trailer's Encrypt entry before any password is tried.
// Not the full load's EncryptionState(), which asks whether its handler accepts the dictionary:
// here an entry that leads to no dictionary reads as Absent, and any "V" other than 0 as
// NamesAlgorithm, accepted or not. The codes are those callers compare with.
enum class TEncryptDictionaryState : int32_t {
    Absent = 0,
    NamesAlgorithm = 1,
    // "V" is 0 or missing: no password can open the file.
    NamesNoAlgorithm = 2,
};

// Password tests and keys of the standard security handler.
class TDerivARECrypt {
public:
    TDerivARECrypt(const TDerivAREEncryption& encryption, std::string idString,
                   TEncryptDictionaryState dictionaryState);

    // The owner test, then the user test. On success the key becomes the file key.
    bool VerifyPassword(std::string_view password);
    std::string ObjectKey(int32_t number, int32_t generation) const;
    // Decrypts the strings and stream data inside `value` in place, through the security
    // handler's walk; AES data that does not decrypt is left as it is.
    void DecryptObject(std::string_view key, TPDFObject* value) const;
    // Decrypts a container object stream with the key of (number, 0).
    void DecryptContainer(int32_t number, TPDFStream& container) const;
    bool Verified() const { return !VerifiedPassword.empty(); }

    TDerivAREEncryption Encryption;
    TEncryptDictionaryState DictionaryState = TEncryptDictionaryState::Absent;
    std::string IdString;
    std::string VerifiedPassword;  // "!" + the password that verified
    std::string FileKey;
    // The verified password is the owner's.
    bool Owner = false;
};

// Reads the Encrypt dictionary and the ID, and owns the crypt.
class TDerivAREInfo {
public:
    // Runs the password test: `password`, then the empty password when that one fails. The
    // reader must outlive the info.
    TDerivAREInfo(TDerivAREReader& reader, std::string_view password);
    ~TDerivAREInfo();
    TDerivAREInfo(const TDerivAREInfo&) = delete;
    TDerivAREInfo& operator=(const TDerivAREInfo&) = delete;

    TEncryptDictionaryState EncryptDictionaryState() const { return dictionaryState_; }
    const TDerivAREEncryption& Encryption() const { return encryption_; }
    // Null when the file is not encrypted.
    TDerivARECrypt* Crypt() const { return crypt_.get(); }

private:
    TDerivAREReader& reader_;
    bool hooked_ = false;
    TEncryptDictionaryState dictionaryState_ = TEncryptDictionaryState::Absent;
    TDerivAREEncryption encryption_;
    std::unique_ptr<TDerivARECrypt> crypt_;
};

// The catalog and the root page-tree node.
class TDerivAREDocument {
public:
    explicit TDerivAREDocument(TDerivAREReader& reader);

    // The root node's "Count" taken on trust: 1 without a root node or a numeric "Count",
    // never negative.
    int32_t PageCount();

    TPDFDictionary* RootDictionary = nullptr;
    TPDFIndRef* PagesReference = nullptr;
    TPDFDictionary* PagesNode = nullptr;

private:
    TDerivAREReader& reader_;
};

// The handle given to callers. A link that did not open holds nothing but its Problem.
class DOvuzuRIVEzid {
public:
    // `input` must outlive the link and stay unchanged; `password` is a byte string.
    DOvuzuRIVEzid(std::string_view input, std::string_view password);

    bool Okay() const { return okay_; }
    // "BadStructure", "BadPassword", or empty when the link is Okay.
    const std::string& Problem() const { return problem_; }
    // The document's page count; 0 when the link did not open.
    int32_t PageCount();

    TDerivAREReader* Reader() const { return reader_.get(); }
    TDerivAREInfo* Info() const { return info_.get(); }
    TDerivAREDocument* Document() const { return document_.get(); }

private:
    std::unique_ptr<TDerivAREReader> reader_;
    std::unique_ptr<TDerivAREInfo> info_;
    std::unique_ptr<TDerivAREDocument> document_;
    bool okay_ = false;
    std::string problem_;
};

}  // namespace pdf
