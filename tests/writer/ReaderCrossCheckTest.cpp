// Fixtures are loaded, changed where the engine allows it, saved twice, and the results read
// by other readers: qpdf must see the objects of the source with their values, mutool must
// read them without a complaint it did not have about the source, and an encrypted file must
// keep its passwords and decrypt to the same text. Each fixture is saved in the three ways:
// from a mapped source (a copy of it patched, object streams kept), from bytes (objects written
// in order, object streams kept), and with object streams dissolved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "MappedSource.h"
#include "RorevUZEDocument.h"
#include "RorevUZEUnicode.h"
#include "ToolRun.h"

using namespace pdf;
using namespace testtools;
using json = nlohmann::json;

namespace {

const std::u16string NewTitle = u"\u6587\u6863 Caf\u00E9 \u20AC";  // UTF-16BE text string
const std::u16string NewAuthor = u"J\u00E9r\u00F4me";              // PDFDocEncoding bytes
const std::string NewTitleUtf8 = "\xE6\x96\x87\xE6\xA1\xA3 Caf\xC3\xA9 \xE2\x82\xAC";
const std::string NewAuthorUtf8 = "J\xC3\xA9r\xC3\xB4me";
const std::string NewAuthorBytes = "J\xE9r\xF4me";
const std::string NewTitleBytes(
    "\xFE\xFF\x65\x87\x68\x63\x00\x20\x00\x43\x00\x61\x00\x66\x00\xE9\x00\x20\x20\xAC", 20);

struct CrossCheckCase {
    const char* file;
    // Encrypted files only: the password the engine is given after the load (it tries only
    // the empty one by itself) and the passwords the other readers are given.
    const char* enginePassword = nullptr;
    const char* user = nullptr;
    const char* owner = nullptr;

    bool Encrypted() const { return owner != nullptr; }
};

void PrintTo(const CrossCheckCase& c, std::ostream* out) {
    *out << c.file;
}

enum class SaveWay { Patched, InOrder, Dissolved };

using CrossCheckParam = std::tuple<CrossCheckCase, SaveWay>;

std::string CaseName(const ::testing::TestParamInfo<CrossCheckParam>& info) {
    std::string name = std::get<0>(info.param).file;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    const SaveWay way = std::get<1>(info.param);
    return name + (way == SaveWay::Patched   ? "_Patched"
                   : way == SaveWay::InOrder ? "_InOrder"
                                             : "_Dissolved");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// ---------------------------------------------------------------------------------------
// qpdf's view of a file: every object as its JSON form, with strings and stream data
// decrypted and stream data decoded where qpdf can ("Length" is never part of it).

struct QpdfView {
    bool ok = false;
    json objects;  // "obj:N G R" -> {"value": ...} or {"stream": {"dict", "data"}}
    json trailer;
    std::string firstPage;  // "N G R"
};

QpdfView ReadWithQpdf(const fs::path& file, const std::string& password) {
    const ToolResult run = RunTool(
        "qpdf --json=2 --json-key=qpdf --json-key=pages --json-stream-data=inline" +
        (password.empty() ? std::string() : " --password='" + password + "'") + " " + Quoted(file));
    QpdfView view;
    json parsed = json::parse(run.out, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("qpdf") || parsed["qpdf"].size() < 2) return view;
    view.objects = parsed["qpdf"][1];
    if (!view.objects.contains("trailer")) return view;
    view.trailer = view.objects["trailer"]["value"];
    view.objects.erase("trailer");
    if (parsed.contains("pages") && !parsed["pages"].empty())
        view.firstPage = parsed["pages"][0]["object"].get<std::string>();
    view.ok = true;
    return view;
}

std::string Reference(const std::string& key) {
    return key.substr(4);  // "obj:N G R" -> "N G R"
}

const json* Dictionary(const json& object) {
    if (object.contains("stream")) return &object["stream"]["dict"];
    if (object.contains("value") && object["value"].is_object()) return &object["value"];
    return nullptr;
}

std::string TypeOf(const json& object) {
    const json* dictionary = Dictionary(object);
    if (dictionary == nullptr || !dictionary->contains("/Type")) return {};
    const json& type = (*dictionary)["/Type"];
    return type.is_string() ? type.get<std::string>() : std::string();
}

std::string HexDecoded(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// qpdf writes a string as "u:" + UTF-8 when it reads as text, otherwise as "b:" + hex.
bool QpdfStringIs(const json& value, const std::string& pdfBytes, const std::string& utf8) {
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    if (text.starts_with("u:")) return text.substr(2) == utf8;
    if (text.starts_with("b:")) return HexDecoded(text.substr(2)) == pdfBytes;
    return false;
}

std::vector<std::string> ContentsList(const json& contents) {
    std::vector<std::string> list;
    if (contents.is_string()) list.push_back(contents.get<std::string>());
    if (contents.is_array()) {
        for (const json& item : contents)
            list.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    }
    return list;
}

// Compares the source's objects with the rewritten file's and returns every difference the
// save may not make. What a save legitimately changes:
// - the Info dictionary, when the test changed Author and Title (its other entries stay);
// - page 1's Contents, which gains the empty marked content stream that loading adds;
// - object streams: dissolved, or with `keep` kept (copied, or written again without a member
//   that changed); either way their members must be there, unchanged;
// - cross-reference streams, which are left out (with `keep`, a new one may take the number of
//   an old one that no table listed);
// - a linearization dictionary, which becomes empty;
// - new objects: only that marked content stream, an Info dictionary the source lacked and,
//   with `keep`, the new cross-reference stream;
// - in the trailer: "Size" and the keys of a cross-reference stream or chain; with `keep`, the
//   keys of the new cross-reference stream, which qpdf shows as the trailer.
// Encryption changes nothing qpdf can see: the key comes from O, P and the first ID string, so
// the Encrypt dictionary and ID must come out equal, and re-encrypted strings and streams
// (AES with new vectors) must decrypt to the same values.
std::vector<std::string> Differences(QpdfView before, QpdfView after, bool infoChanged, bool keep) {
    std::vector<std::string> problems;
    auto problem = [&](const std::string& what, const json& a, const json& b) {
        problems.push_back(what + "\n  before: " + a.dump() + "\n  after:  " + b.dump());
    };
    // qpdf lists the cross-reference streams it read. They are the old table, not objects of
    // the document: they must be left out, and a number no table gave out may go to a new
    // object.
    const json listed = before.objects;
    for (const auto& [key, old] : listed.items()) {
        if (TypeOf(old) != "/XRef") continue;
        before.objects.erase(key);
        if (after.objects.contains(key) && after.objects[key] == old)
            problem(key + " (cross-reference stream) still written", old, after.objects[key]);
    }
    const std::string infoBefore = before.trailer.value("/Info", std::string());
    const std::string infoAfter = after.trailer.value("/Info", std::string());
    if (!infoBefore.empty() && infoBefore != infoAfter)
        problem("Info moved", infoBefore, infoAfter);
    if (before.firstPage != after.firstPage) problem("page 1", before.firstPage, after.firstPage);
    std::set<std::string> allowedNew;
    if (infoBefore.empty() && !infoAfter.empty()) allowedNew.insert(infoAfter);

    for (const auto& [key, old] : before.objects.items()) {
        const std::string reference = Reference(key);
        const std::string type = TypeOf(old);
        const bool present = after.objects.contains(key);
        if (type == "/ObjStm") {
            if (present && !keep)
                problem(key + " (object stream) still written", old, after.objects[key]);
            if (present && keep && TypeOf(after.objects[key]) != "/ObjStm")
                problem(key + " is no longer an object stream", old, after.objects[key]);
            continue;
        }
        if (!present) {
            problem(key + " missing", old, nullptr);
            continue;
        }
        const json& now = after.objects[key];
        const json* dictionary = Dictionary(old);
        if (reference == infoBefore && infoChanged) {
            json a = old["value"];
            json b = now["value"];
            if (!QpdfStringIs(b.value("/Title", json()), NewTitleBytes, NewTitleUtf8))
                problem(key + " Title", a, b);
            if (!QpdfStringIs(b.value("/Author", json()), NewAuthorBytes, NewAuthorUtf8))
                problem(key + " Author", a, b);
            for (json* side : {&a, &b}) {
                side->erase("/Title");
                side->erase("/Author");
            }
            if (a != b) problem(key + " Info entries", a, b);
        } else if (reference == before.firstPage) {
            json a = old["value"];
            json b = now["value"];
            const std::vector<std::string> was = ContentsList(a["/Contents"]);
            const std::vector<std::string> is = ContentsList(b["/Contents"]);
            const bool kept = is.size() >= was.size() &&
                              std::equal(was.begin(), was.end(), is.begin()) &&
                              is.size() <= was.size() + 1;
            if (!kept) problem(key + " Contents", a["/Contents"], b["/Contents"]);
            if (kept && is.size() == was.size() + 1) {
                const std::string added = "obj:" + is.back();
                const json marked = after.objects.value(added, json());
                if (before.objects.contains(added) || !marked.contains("stream") ||
                    marked["stream"]["data"] != "") {
                    problem(key + " gained a content stream that is not new and empty",
                            before.objects.value(added, json()), marked);
                }
                allowedNew.insert(is.back());
            }
            a.erase("/Contents");
            b.erase("/Contents");
            if (a != b) problem(key + " (page 1)", a, b);
        } else if (dictionary != nullptr && dictionary->contains("/Linearized")) {
            if (now != json{{"value", json::object()}}) problem(key + " linearization", old, now);
        } else if (old != now) {
            problem(key, old, now);
        }
    }
    int newTables = 0;
    for (const auto& [key, now] : after.objects.items()) {
        if (before.objects.contains(key) || allowedNew.count(Reference(key)) != 0) continue;
        if (keep && TypeOf(now) == "/XRef" && ++newTables == 1) continue;
        problem(key + " is new", nullptr, now);
    }

    static const std::set<std::string> chainKeys = {
        "/Prev", "/XRefStm", "/Type", "/W", "/Index", "/Length", "/Filter", "/DecodeParms"};
    // The keys of the new cross-reference stream, which qpdf shows as the trailer.
    static const std::set<std::string> streamKeys = {"/Type",   "/W",      "/Index",
                                                     "/Length", "/Filter", "/DecodeParms"};
    const bool streamTable = keep && after.trailer.value("/Type", json()) == "/XRef";
    for (const auto& [key, value] : before.trailer.items()) {
        if (key == "/Size" || chainKeys.count(key) != 0) continue;
        if (after.trailer.value(key, json()) != value)
            problem("trailer " + key, value, after.trailer.value(key, json()));
    }
    for (const auto& [key, value] : after.trailer.items()) {
        const bool created = key == "/Info" && infoBefore.empty();
        if (streamTable && streamKeys.count(key) != 0) continue;
        if ((key != "/Size" && !created && !before.trailer.contains(key)) || chainKeys.count(key))
            problem("trailer " + key + " written", nullptr, value);
    }
    return problems;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// ---------------------------------------------------------------------------------------

class ReaderCrossCheckTest : public ::testing::TestWithParam<CrossCheckParam> {
protected:
    const CrossCheckCase& Case() const { return std::get<0>(GetParam()); }
    SaveWay Way() const { return std::get<1>(GetParam()); }
    bool Keep() const { return Way() != SaveWay::Dissolved; }

    void SetUp() override {
        const CrossCheckCase& c = Case();
        const std::string bytes = DataFile(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        WriteFile(source_, bytes);
        ASSERT_TRUE(Way() == SaveWay::InOrder ? document_.ReadDocumentBytes(bytes)
                                              : ReadMapped(document_, source_));
        if (c.Encrypted()) {
            ASSERT_EQ(document_.EncryptionState(), 1);
            if (*c.enginePassword != '\0') {
                ASSERT_TRUE(document_.VerifyPassword(c.enginePassword));
            }
            ASSERT_FALSE(document_.VerifiedPassword().empty());
            // Reading decrypts the Info object, which the writer must then encrypt again.
            engineTitle_ = document_.GetInfoText("Title");
        } else {
            ASSERT_EQ(document_.EncryptionState(), 0);
        }
        // The passwords given to encrypted fixtures permit changes.
        document_.SetInfoText("Author", NewAuthor);
        document_.SetInfoText("Title", NewTitle);
        ASSERT_EQ(document_.GetInfoText("Title"), NewTitle);
        std::unordered_set<int32_t> containers;
        const std::unordered_set<int64_t> sections(document_.SectionOffsets.begin(),
                                                   document_.SectionOffsets.end());
        for (const auto& entry : document_.ObjectList) {
            if (entry->ContainerNumber > 0) containers.insert(entry->ContainerNumber);
        }
        for (const auto& entry : document_.ObjectList) {
            if (entry->Compressed || containers.count(entry->ObjectNumber) != 0) continue;
            if (sections.count(entry->SourceOffset) != 0) {
                crossReferenceStreams_.push_back(entry->ObjectNumber);
            } else if (!entry->Parsed) {
                // The object's own text: what follows its "endobj" in the source may be an
                // older revision's object, which the save leaves out.
                std::string text(entry->SourceView());
                if (const size_t end = text.find("endobj"); end != std::string::npos)
                    text.resize(end + 6);
                untouched_.emplace_back(entry->ObjectNumber, text);
            }
        }
        const TObjectStreams form = Keep() ? TObjectStreams::Keep : TObjectStreams::Dissolve;
        ASSERT_TRUE(document_.SaveDocumentTo(Wide(first_), {.ObjectStreams = form}));
        for (const auto& row : document_.EntryTable) {
            if (row.InUse && !row.Compressed) firstOffsets_[row.ObjectNumber] = row.Offset;
        }
        ASSERT_TRUE(document_.SaveDocumentTo(Wide(second_), {.ObjectStreams = form}));
    }

    std::string Password() const { return Case().Encrypted() ? Case().owner : ""; }

    TempDir dir_;
    const fs::path source_ = dir_ / "source.pdf";
    const fs::path first_ = dir_ / "first.pdf";
    const fs::path second_ = dir_ / "second.pdf";
    TPDFDocument document_;
    std::u16string engineTitle_;
    std::vector<std::pair<int32_t, std::string>> untouched_;
    std::vector<int32_t> crossReferenceStreams_;
    std::unordered_map<int32_t, int64_t> firstOffsets_;
};

// Cross-reference streams the load read are the old table: left out, as free rows.
TEST_P(ReaderCrossCheckTest, UntouchedObjectsKeepTheirBytesWhereTheTableSays) {
    for (int32_t number : crossReferenceStreams_)
        EXPECT_EQ(firstOffsets_.count(number), 0u) << "cross-reference stream " << number;
    const std::string written = ReadFile(first_);
    for (const auto& [number, bytes] : untouched_) {
        auto row = firstOffsets_.find(number);
        ASSERT_NE(row, firstOffsets_.end()) << number;
        EXPECT_EQ(written.compare(static_cast<size_t>(row->second), bytes.size(), bytes), 0)
            << "object " << number;
    }
}

TEST_P(ReaderCrossCheckTest, QpdfSeesTheSourceObjects) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const std::string password = Password();
    const std::string option = password.empty() ? "" : " --password='" + password + "'";
    auto warnings = [&](const fs::path& file, int& status) {
        std::set<std::string> lines;
        for (std::string line :
             Lines(RunCommand("qpdf --check" + option + " " + Quoted(file), status))) {
            if (line.find("WARNING") == std::string::npos) continue;
            for (size_t at; (at = line.find(file.string())) != std::string::npos;)
                line.replace(at, file.string().size(), "FILE");
            lines.insert(line);
        }
        return lines;
    };
    int sourceStatus = 0;
    const std::set<std::string> known = warnings(source_, sourceStatus);
    const QpdfView before = ReadWithQpdf(source_, password);
    ASSERT_TRUE(before.ok);

    for (const fs::path& output : {first_, second_}) {
        SCOPED_TRACE(output.filename().string());
        int status = 0;
        for (const std::string& line : warnings(output, status))
            EXPECT_EQ(known.count(line), 1u) << line;
        EXPECT_TRUE(status == 0 || status == sourceStatus) << status;
        const QpdfView after = ReadWithQpdf(output, password);
        ASSERT_TRUE(after.ok);
        const std::vector<std::string> problems = Differences(before, after, true, Keep());
        EXPECT_TRUE(problems.empty()) << Joined(problems);
    }
}

// Title, Author and page count as mupdf reads them from the trailer's Info.
const char* MetaScript = R"(var doc = new PDFDocument(scriptArgs[0]);
if (doc.needsPassword() && !doc.authenticatePassword(scriptArgs[1] || "")) throw "password";
print("Title=" + doc.getMetaData("info:Title"));
print("Author=" + doc.getMetaData("info:Author"));
print("Pages=" + doc.countPages());
)";

TEST_P(ReaderCrossCheckTest, MutoolReadsWithoutNewComplaints) {
    if (!HaveTool("mutool")) GTEST_SKIP() << "mutool is not installed";
    const std::string password = Password();
    const std::string option = password.empty() ? "" : " -p '" + password + "'";
    // "clean -d" decodes (and decrypts) every stream, so it reaches every object.
    auto complaints = [&](const fs::path& file) {
        std::set<std::string> lines;
        for (const std::string& command :
             {"mutool info" + option + " " + Quoted(file),
              "mutool clean -d" + option + " " + Quoted(file) + " " + Quoted(dir_ / "clean.pdf")}) {
            const ToolResult run = RunTool(command);
            EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
            for (const std::string& line : Lines(run.err))
                lines.insert(line);
        }
        return lines;
    };
    const fs::path script = dir_ / "meta.js";
    WriteFile(script, MetaScript);
    auto metadata = [&](const fs::path& file) {
        const ToolResult run =
            RunTool("mutool run " + Quoted(script) + " " + Quoted(file) + " '" + password + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<std::string, std::string> values;
        for (const std::string& line : Lines(run.out)) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return values;
    };

    const std::set<std::string> known = complaints(source_);
    std::map<std::string, std::string> expected = metadata(source_);
    ASSERT_FALSE(expected["Pages"].empty());
    expected["Title"] = NewTitleUtf8;
    expected["Author"] = NewAuthorUtf8;
    for (const fs::path& output : {first_, second_}) {
        SCOPED_TRACE(output.filename().string());
        for (const std::string& line : complaints(output))
            EXPECT_EQ(known.count(line), 1u) << line;
        EXPECT_EQ(metadata(output), expected);
    }
}

const CrossCheckCase PlainCases[] = {
    {"document-base.pdf"},
    {"document-classic.pdf"},
    {"document-objstm.pdf"},
    {"document-linearized.pdf"},
    {"xref-plain.pdf"},
    {"xref-objstm.pdf"},
    {"xref-qdf-objstm.pdf"},
    {"xref-linear.pdf"},
    {"xref-linear-objstm.pdf"},
    {"smart-plain.pdf"},
    {"smart-objstm.pdf"},
    {"security-plain.pdf"},
    {"xmp-gs.pdf"},
    {"xmp-gs-objstm.pdf"},
    {"writer-update.pdf"},
    {"writer-hybrid.pdf"},
};

const CrossCheckCase EncryptedCases[] = {
    {"security-rc4-40.pdf", "user", "user", "owner"},
    {"security-rc4-40-empty.pdf", "", "", "owner"},
    {"security-rc4-128.pdf", "owner", "user", "owner"},
    {"security-aes-128.pdf", "user", "user", "owner"},
    {"security-aes-128-empty.pdf", "", "", "owner"},
    {"security-rc4-128-objstm-empty.pdf", "", "", "owner"},
    {"security-aes-128-objstm-empty.pdf", "", "", "owner"},
    {"smart-rc4-40.pdf", "", "", "owner"},
    {"xmp-gs-aes.pdf", "", "", "owner"},
    {"xmp-gs-aes-user.pdf", "owner", "user", "owner"},
};

const auto AllWays = ::testing::Values(SaveWay::Patched, SaveWay::InOrder, SaveWay::Dissolved);

INSTANTIATE_TEST_SUITE_P(Plain, ReaderCrossCheckTest,
                         ::testing::Combine(::testing::ValuesIn(PlainCases), AllWays), CaseName);
INSTANTIATE_TEST_SUITE_P(Encrypted, ReaderCrossCheckTest,
                         ::testing::Combine(::testing::ValuesIn(EncryptedCases), AllWays),
                         CaseName);

// ---------------------------------------------------------------------------------------
// Encrypted files: changed, and saved with the same encryption.

class EncryptedRoundTripTest : public ReaderCrossCheckTest {};

// The pdfinfo lines that carry decrypted strings or the encryption itself.
std::map<std::string, std::string> PopplerFields(const std::string& text) {
    static const std::set<std::string> wanted = {"Title",   "Subject",  "Keywords",     "Author",
                                                 "Creator", "Producer", "CreationDate", "ModDate",
                                                 "Pages",   "Encrypted"};
    std::map<std::string, std::string> fields;
    for (const std::string& line : Lines(text)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || wanted.count(line.substr(0, colon)) == 0) continue;
        const size_t value = line.find_first_not_of(' ', colon + 1);
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

TEST_P(EncryptedRoundTripTest, SamePasswordsOpenItAndStringsDecryptTheSame) {
    const CrossCheckCase& c = Case();
    const std::string user = c.user;
    const std::string owner = c.owner;

    TPDFDocument reloaded;
    ASSERT_TRUE(reloaded.ReadDocumentBytes(ReadFile(first_)));
    // The engine tries only the empty password by itself.
    EXPECT_EQ(reloaded.VerifiedPassword().empty(), !user.empty());
    ASSERT_TRUE(reloaded.VerifyPassword(owner));
    EXPECT_EQ(reloaded.GetInfoText("Title"), NewTitle);

    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    auto qpdf = [](const std::string& arguments, int& status) {
        return RunCommand("qpdf " + arguments, status);
    };
    int status = 0;
    const std::string report =
        " --show-encryption --show-encryption-key --password='" + owner + "' ";
    const std::string keyBefore = qpdf(report + Quoted(source_), status);
    ASSERT_EQ(status, 0) << keyBefore;
    // Exit 0: a password is needed; 3: encrypted, but the empty user password opens it.
    const int needsPassword = user.empty() ? 3 : 0;
    for (const fs::path& output : {first_, second_}) {
        SCOPED_TRACE(output.filename().string());
        EXPECT_EQ(qpdf(report + Quoted(output), status), keyBefore);
        qpdf("--requires-password " + Quoted(output), status);
        EXPECT_EQ(status, needsPassword);
        for (const std::string& password : {user, owner}) {
            const std::string check =
                qpdf("--check --password='" + password + "' " + Quoted(output), status);
            EXPECT_EQ(status, 0) << check;
            EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
        }
        if (!user.empty()) {
            qpdf("--check --password=wrong " + Quoted(output), status);
            EXPECT_EQ(status, 2);
        }
    }

    if (!HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
    auto poppler = [](const std::string& arguments, const fs::path& file, int& status) {
        return PopplerFields(RunCommand("pdfinfo " + arguments + " " + Quoted(file), status));
    };
    const std::string userOption = user.empty() ? "" : "-upw '" + user + "'";
    auto expected = poppler(userOption, source_, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(expected.count("Encrypted"), 1u);
    EXPECT_EQ(expected.count("Title") ? expected.at("Title") : "", WideToUtf8(engineTitle_));
    expected["Title"] = NewTitleUtf8;
    expected["Author"] = NewAuthorUtf8;
    for (const fs::path& output : {first_, second_}) {
        SCOPED_TRACE(output.filename().string());
        EXPECT_EQ(poppler(userOption, output, status), expected);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(poppler("-opw '" + owner + "'", output, status), expected);
        EXPECT_EQ(status, 0);
        if (!user.empty()) {
            poppler("-upw wrong", output, status);
            EXPECT_NE(status, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EncryptedRoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(EncryptedCases), AllWays),
                         CaseName);

}  // namespace
