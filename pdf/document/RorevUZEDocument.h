#pragma once

// One whole PDF document.
//
// The source is read in place (SourceText: a read-only map of the file, or bytes in memory).
// Every indirect object is an entry of the object table that knows where its text lies; it is
// parsed into values only when something asks for it, and an entry that was not changed is
// copied out byte for byte.

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "RorevUZEFiles.h"
#include "RorevUZELargeMemory.h"
#include "RorevUZELists.h"
#include "RorevUZESaveOptions.h"
#include "RorevUZESource.h"
#include "RorevUZEStructure.h"

namespace pdf {

class TDocumentWriter;
class TPDFDocument;
struct TRepairEntry;
struct TRepairMembers;
struct TRepairScan;

// One indirect object of a document.
class TPDFIndObj {
public:
    explicit TPDFIndObj(TPDFDocument& document) : Document(document) {}
    TPDFIndObj(const TPDFIndObj&) = delete;
    TPDFIndObj& operator=(const TPDFIndObj&) = delete;

    // The value, parsed on first use. Null only while the entry is itself being parsed (a
    // reference back to it from inside its own text) or when parsing would nest too deeply.
    TPDFObject* ObjectValue();
    void ParseIndirectObject();

    // The object's bytes in SourceText; empty for compressed and for new objects.
    std::string_view SourceView() const;
    // True when the source text starts with this entry's "number generation obj" header.
    bool HasObjectHeader() const;
    // The object's text as "n g obj" syntax: the source bytes of a plain object, or the
    // member text taken out of its object stream (a null placeholder when that fails).
    std::string ObjectSourceText();

    // Through the document's security handler; nothing without one.
    void DecryptIndirectObject();
    // True when the object's value may differ from what the source holds for it: made in
    // memory, or changed since it was parsed (and decrypted). An entry never parsed is as the
    // source holds it.
    bool Changed() const;

    // Laid out without holes: a large file has an entry for each of its objects.
    TPDFDocument& Document;
    TPDFObject* Value = nullptr;
    int64_t SourceOffset = 0;
    int64_t SourceLength = 0;
    int64_t IndexInContainer = 0;
    int32_t ObjectNumber = 0;
    int32_t Generation = 0;
    int32_t ContainerNumber = 0;
    bool Parsed = false;
    bool Decrypted = false;
    bool Compressed = false;
    // A compressed member whose container exists but whose text could not be taken out of
    // it (not decodable, not decryptable yet, or the member is missing from its table).
    // Its Value is a null placeholder that must never replace the real object on save.
    bool ContainerUnreadable = false;
    // Made by AddObject and still plain: in an encrypted document whose key is known it is
    // encrypted when written.
    bool CreatedInMemory = false;
    // Why the parser refused the object's text (it reads as null): it must not be written
    // from its value, only copied as it is.
    TParseRefusal Refusal = TParseRefusal::None;

private:
    friend class TPDFDocument;
    // Skips the "number generation obj" header of this entry and the blanks after it.
    bool TakeObjectHeader(std::string_view& text) const;
    // The value's form as read, to tell later whether anything changed it.
    void TakeFingerprint();

    uint64_t sourceFingerprint_ = 0;
    bool parsing_ = false;
    // The fingerprint stands for the source's value: taken after decryption where the object
    // is decrypted, so a writer that encrypts a changed value again does not make it the
    // source's.
    bool fingerprintFinal_ = false;
    // Changed before it could be decrypted: it never counts as the source's value again.
    bool changedEncrypted_ = false;
};

// Entries live in their document's pool (a large file has tens of thousands); the pointer
// that owns one gives its slot back.
struct TEntryRelease {
    void operator()(TPDFIndObj* entry) const noexcept;
};
using TEntryPtr = std::unique_ptr<TPDFIndObj, TEntryRelease>;

// The decoded form of one object stream.
class TPDFObjectStream {
public:
    // Member k's number and text; false when the stream's table has no such member. A member
    // whose offset lies outside the data reads as empty text.
    bool Member(int64_t k, int64_t& number, std::string_view& body) const;

    std::string ContainerData;
    // The number pairs of the stream's header, up to the first value that is not a number.
    std::vector<int64_t> OffsetTable;
    int64_t FirstOffset = 0;
    int64_t MemberCount = 0;
};

// What the document needs from the standard security handler, which attaches here.
class TPDFSecurityHandler {
public:
    virtual ~TPDFSecurityHandler() = default;
    // 0 not encrypted, 1 encrypted and handled, 2 encrypted and not handled.
    virtual int32_t EncryptionState() = 0;
    virtual bool VerifyPassword(std::string_view password) = 0;
    // "!" + the password that verified; empty while none has.
    virtual std::string VerifiedPassword() const = 0;
    // Tests the remembered password again so the file key is current.
    virtual void ReverifyPassword() = 0;
    // The verified password is the owner's (or nothing protects the document).
    virtual bool OwnerVerified() const { return false; }
    // Not encrypted, or a password verified that may change the document: the owner's, or the
    // user's when the permissions allow changes.
    virtual bool ChangesPermitted() { return EncryptionState() == 0; }
    virtual void DecryptIndirectObject(TPDFIndObj& entry) = 0;
    // Forgets the Encrypt dictionary, the verified password and the keys.
    virtual void Reset() = 0;
};

// The page tree with its pages and fonts lists, as the document sees it. Without one a
// document loads and saves but selects no page.
class TPDFPageTreeLink {
public:
    virtual ~TPDFPageTreeLink() = default;
    // A new tree over `pages` (none: an empty tree, pages and fonts lists cleared); with
    // pages, page 1 becomes current.
    virtual void Rebuild(TPDFDictionary* pages) = 0;
    // Numbers of the reference under which page `index` (1-based) lies; false when there is
    // no such page.
    virtual bool PageIdentity(int32_t index, int32_t& number, int32_t& generation) = 0;
};

// How much a load reads besides the cross-reference data and the way to the first page: the
// page tree with page 1 selected, as changing and saving need; or nothing more, as reading
// the information entries needs (no page is selected, so none gains its marked stream).
enum class TLoadDepth : uint8_t { Full, InfoOnly };

// A copy of a file-backed source into an empty stream, made by the kernel in the background.
// Started before the document is loaded, it is done by the time the document is saved into that
// stream, and the save only patches it (see WriteDocument). A copy that does not serve the save
// (of another source, or of a stream that cannot be cut) is cut away again.
class TPDFSourceCopy {
public:
    // Starts nothing unless `source` is backed by a file and `stream` is empty and can be cut.
    TPDFSourceCopy(const TPDFSourceText& source, TByteStream& stream);
    // Stops after the piece under way and waits for it.
    ~TPDFSourceCopy();
    TPDFSourceCopy(const TPDFSourceCopy&) = delete;
    TPDFSourceCopy& operator=(const TPDFSourceCopy&) = delete;

    bool Started() const { return started_; }
    // Waits for the copy: the bytes copied (the whole source when it succeeded), or
    // TByteStream::CopyUnsupported (nothing was written; also when it never started) or
    // TByteStream::CopyFailed.
    int64_t Wait();
    // The copy is of `source` into `stream`.
    bool Covers(const TPDFSourceText& source, const TByteStream& stream) const;

private:
    int64_t Run();

    TPDFSourceText source_;
    TByteStream& stream_;
    bool started_ = false;
    std::atomic<bool> stop_{false};
    std::future<int64_t> copy_;
    std::optional<int64_t> result_;
};

class TPDFDocument {
public:
    // The password a full load uses: none.
    static constexpr std::string_view NoPasswordMarker = "%%PDQIJETONOMWGQZEGUDBLWJWF%%";

    // One accepted cross-reference entry.
    struct TEntryRecord {
        int32_t ObjectNumber = 0;
        int32_t Generation = 0;
        int64_t Offset = 0;
        bool InUse = true;
        int32_t ContainerNumber = 0;
        int64_t IndexInContainer = 0;
        bool Compressed = false;
    };

    TPDFDocument();
    ~TPDFDocument();
    TPDFDocument(const TPDFDocument&) = delete;
    TPDFDocument& operator=(const TPDFDocument&) = delete;

    // Loads the document; false leaves the document empty. All loads read through
    // ReadDocumentSource; the others hand it their bytes.
    bool ReadDocumentStream(std::istream& stream);
    bool ReadDocumentBytes(std::string bytes);
    // The source (a file map, or bytes) is read in place while the document lives.
    bool ReadDocumentSource(TPDFSourceText source, TLoadDepth depth = TLoadDepth::Full);
    void ResetDocument();
    void NewBlankDocument();
    void SetVersion(std::string_view text) { HeaderVersion.assign(text); }

    TPDFIndObj* FindObject(int32_t number) const;
    // A blank entry of this document, not in the table yet.
    TEntryPtr NewEntry();
    TPDFIndObj* AddObject(TPDFObject* value);
    void DeleteObject(int32_t number, int32_t generation);
    // The catalog; a new empty one is registered when "Root" is not a usable dictionary.
    TPDFDictionary* CatalogDictionary();
    // "the Info dictionary (object 5) cannot be read: ..." for an object whose text the parser
    // refused; empty for any other.
    std::string RefusedObjectText(const TPDFIndObj& entry);
    TPDFDictionary* PagesDictionary();

    // Page-tree callbacks.
    void DecryptObjectGraph(int32_t number);
    // 1-based number of the page referenced as (number, generation); 0 when none is.
    int32_t PageIndexOf(int32_t number, int32_t generation);

    // Security seam: without a handler a document with "Encrypt" reads as not handled (2).
    int32_t EncryptionState();
    bool VerifyPassword(std::string_view password);
    std::string VerifiedPassword() const;
    // The empty password and LoadPassword, keeping the one with more rights.
    bool VerifyOpenPassword();
    // See TPDFSecurityHandler::ChangesPermitted.
    bool ChangesPermitted();

    // An object stream as a document decoded it, with what it was decoded from.
    struct TDecodedObjectStream {
        std::string Data;        // the stream's data as stored
        std::string Dictionary;  // its dictionary as text
        std::shared_ptr<const TPDFObjectStream> Decoded;
    };
    using TDecodedObjectStreams = std::vector<TDecodedObjectStream>;
    // The object streams this document has decoded and still holds; none when it is encrypted.
    TDecodedObjectStreams DecodedObjectStreams();
    // Object streams another document decoded (the one a file was saved from, for the file read
    // back): a container whose stored data and dictionary are exactly those of one of them takes
    // its decoded form instead of being decoded again.
    std::shared_ptr<const TDecodedObjectStreams> KnownObjectStreams;

    // Saving: a full rewrite as one revision, with the object numbers kept and only the
    // objects in use written, or an update appended to the source (see TSaveForm). False when
    // the file cannot be created, when writing fails, when the source changed under its map,
    // or when an object could not be read out of its object stream (writing it would lose it);
    // the refusals come before anything is written. A file-backed source saved into an empty
    // stream that can be cut is copied whole first (by the options' Copy, when it was started
    // into this stream), then patched in place. A save into a file makes its own copy.
    bool SaveDocumentTo(std::u16string_view fileName, const TSaveOptions& options = {});
    bool WriteDocument(TByteStream& stream, const TSaveOptions& options = {});
    // Why the last save refused to write (empty when it did not refuse): an object it would
    // lose.
    std::string SaveRefusal;
    // True when an update can be appended: the newest section of the file's own table was read
    // where it stands, so a new section can link back to it. A table rebuilt by scanning
    // leaves nothing to link to, and such a document is rewritten in full instead.
    bool CanAppendUpdate() const;
    // An object of the source whose stream the last save wrote from its value rather than
    // copied: the saved file must give the same data for it.
    struct TWrittenStream {
        int32_t Number = 0;
        uint64_t DataHash = 0;
        uint64_t DataSize = 0;
    };
    std::vector<TWrittenStream> WrittenStreams;
    // The form the last save took (an update asked for may have become a full rewrite).
    TSaveForm SavedForm = TSaveForm::Rewrite;
    // Why the last load failed, where the catalog or the page tree's root was an object whose
    // text the parser refused (see RefusedObjectText); empty otherwise.
    std::string LoadRefusal;

    // Document information (the trailer's "Info" dictionary). An Info object whose text the
    // parser refused reads as an empty dictionary that the save refuses to write.
    TPDFDictionary* InfoDictionary();
    TPDFIndObj* InfoObject();
    std::string GetInfoBytes(std::string_view name);
    std::u16string GetInfoText(std::string_view name);
    // Refused (nothing changes) for an encrypted document that does not permit changes.
    void SetInfoBytes(std::string_view name, std::string_view bytes);
    void SetInfoText(std::string_view name, std::u16string_view text);
    // The keys of the Info dictionary in its order, each once; none when there is no Info
    // dictionary (none is made).
    std::vector<std::string> InfoNames();
    bool HasInfo(std::string_view name);
    // Takes every entry `name` out; a value kept in an object of its own is emptied as well, so
    // that a full rewrite keeps nothing of it. Refused (false) like SetInfoBytes.
    bool RemoveInfo(std::string_view name);

    // The loading steps.
    bool ParseDocument();
    bool ReadHeader();
    bool ReadCrossReference();
    void BuildObjectTable();
    void RebuildObjectIndex();

    // Declared first so it outlives everything that points into it.
    TPDFStructure Structure;

    std::string HeaderVersion;
    TPDFSourceText SourceText;
    TPDFDictionary* Trailer = nullptr;
    TLargeVector<TEntryPtr> ObjectList;
    TLargeVector<TEntryRecord> EntryTable;
    // Numbers a newer section defined already: bitmap pages, a few bytes per number.
    TSortedUniqueIntegerList SeenNumbers;
    std::vector<int64_t> SectionOffsets;
    // The Info objects older sections' trailers named, where they differ from the newest's:
    // an update that wrote its Info as a new object leaves the old one in use.
    std::vector<int32_t> OlderInfoNumbers;
    // Where older sections placed the catalog's number as an object of its own: an update that
    // gave the catalog a new Metadata stream leaves the old one in use.
    std::vector<int64_t> OlderCatalogOffsets;
    // Tried besides the empty password when the document is encrypted.
    std::string LoadPassword;
    // The last load met an encrypted document that no password given opens.
    bool PasswordRefused = false;
    bool NoPageTree = false;
    bool Linearized = false;
    // The object table in use was rebuilt by scanning the file: its own table was unreadable or
    // pointed at the wrong places.
    bool Repaired = false;

    std::unique_ptr<TPDFSecurityHandler> Security;
    std::unique_ptr<TPDFPageTreeLink> PageTree;

private:
    friend class TDocumentWriter;
    friend class TPDFIndObj;
    friend struct TEntryRelease;

    struct IndexSlot {
        int32_t Number;
        size_t Position;
    };
    struct CacheSlot {
        std::shared_ptr<const TPDFObjectStream> Stream;
        int64_t Bytes = 0;
        int Builds = 0;
        bool Failed = false;
        bool Building = false;
    };
    enum class MemberRead { Found, ContainerMissing, Unreadable, NotYet };

    bool LoadSource();
    // For the trailer's `key` naming an object whose text the parser refused: an empty
    // dictionary as its value, so that changes to it reach the save's refusal instead of a new
    // object; null for any other.
    TPDFDictionary* RefusedStandIn(std::string_view key);
    // ParseDocument, with a table whose claims exceed the file counting as unreadable.
    bool ParseThroughTable();
    // The empty password, then the page tree; with `checkPath`, refused when the table leads
    // the load to objects that are not where it says.
    bool OpenPageTree(bool checkPath);
    bool LoadPathIntact(TPDFDictionary& pages);
    bool LoadThroughScan();
    // The object table becomes the scan's plain objects, except for the numbers of `kept`,
    // which stay as they are.
    void InstallScannedObjects(const TRepairScan& scan, std::vector<TEntryPtr> kept);
    // Members of the scan's object streams into the object table; the scan is kept while some
    // could not be opened yet.
    void IndexScannedStreams(std::unique_ptr<TRepairScan> scan);
    TRepairMembers ScannedStreamMembers(const TRepairEntry& container);
    // An uncompressed entry whose source text is not its own object.
    bool Misplaced(const TPDFIndObj& entry) const;
    void RepairBeforeSave();
    void ClearLoadState();
    void CheckLinearization();
    TPDFObject* ResolveReference(int32_t number);
    // The member's text out of its container: the body after "n g obj".
    MemberRead ReadMember(TPDFIndObj& entry, std::shared_ptr<const TPDFObjectStream>& holder,
                          std::string_view& body);
    // The decoded object stream `number`, for a member `reader` (none for the table itself).
    MemberRead OpenObjectStream(int32_t number, const TPDFIndObj* reader,
                                std::shared_ptr<const TPDFObjectStream>& holder);
    std::shared_ptr<const TPDFObjectStream> BuildObjectStream(TPDFStream& stream);
    void DropObjectStream(int32_t number);
    // The decoded form goes; a member read later decodes it again.
    void ForgetObjectStream(int32_t number);
    void RecordEntry(const TEntryRecord& record);

    TLargeVector<IndexSlot> index_;
    std::unordered_map<int32_t, CacheSlot> streamCaches_;
    std::deque<int32_t> cacheOrder_;
    int64_t cachedBytes_ = 0;
    std::unordered_set<int64_t> failedSections_;
    int64_t entryEvents_ = 0;
    int parseDepth_ = 0;
    // Source texts the parser refused, by where they start: a repair makes new entries over the
    // same bytes, which are not parsed to the bound again.
    std::unordered_map<const char*, TParseRefusal> refusedTexts_;
    // A repair whose object streams are not all indexed yet (their key is not known).
    std::unique_ptr<TRepairScan> repairScan_;
    TLoadDepth loadDepth_ = TLoadDepth::Full;
    // Where the entries live; the destructor empties the table before it goes.
    TSlotPool entrySlots_{sizeof(TPDFIndObj), alignof(TPDFIndObj)};
    bool savePlacesChecked_ = false;
    // The load failed on a catalog or page tree inside an object stream it cannot decrypt yet.
    bool pagesLocked_ = false;
};

}  // namespace pdf
