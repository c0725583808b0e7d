// The metadata editor through infobatch-cli: Creator and Producer, any other Info key, the
// privacy scrub, values filled in from each file, and undo.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

using namespace clitest;

// Runs `command -v` through the shell and treats only exit status 0 as present, so the
// cross-checks with exiftool or qpdf are skipped rather than failed on a machine without them.
bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns the raw digest bytes, not hex, with the length that EVP_Digest reports; the tests only
// compare digests for equality, so the raw form is enough.
std::string Sha256(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

// `text` as PDFDocEncoding/ASCII would hold it, and as UTF-16BE.
std::vector<std::string> Forms(const std::string& text) {
    // Puts a zero byte before each character, so "Ab" becomes "\0Ab" with the zero between, i.e.
    // '\0','A','\0','b'; this is the UTF-16BE form only for ASCII text, and since no byte order
    // mark is added it is found inside a string whether or not that string carries one.
    std::string wide;
    for (const char c : text) {
        wide += '\0';
        wide += c;
    }
    return {text, wide};
}

class Editor : public Cli {
protected:
    // Show takes a list of paths and returns a map keyed by path; this picks the single file's
    // entry.
    json Info(const std::string& file) { return Show({file})[file]; }
};

TEST_F(Editor, CreatorProducerAndOtherKeysRoundTrip) {
    const std::string file = Copy("xmp-attributes.pdf", "a.pdf").string();
    // One run mixes the dedicated flags with two --set keys, so all four must land in the Info
    // dictionary together.
    Outcome o = Run({"--creator", "Writer 2", "--producer", "Scanner X", "--set", "Company=ACME",
                     "--set", "Dept=R&D", file});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    json shown = Info(file);
    EXPECT_EQ(shown["info"]["Creator"], "Writer 2");
    EXPECT_EQ(shown["info"]["Producer"], "Scanner X");
    EXPECT_EQ(shown["info"]["Company"], "ACME");
    EXPECT_EQ(shown["info"]["Dept"], "R&D");
    // The XMP packet keeps step with the two table entries.
    EXPECT_EQ(shown["xmp"]["creatortool"], "Writer 2");
    EXPECT_EQ(shown["xmp"]["producer"], "Scanner X");

    // Deleting one custom key must leave the other custom key untouched.
    o = Run({"--delete", "Company", file});
    ASSERT_EQ(o.status, 0) << o.err;
    shown = Info(file);
    EXPECT_FALSE(shown["info"].contains("Company"));
    EXPECT_EQ(shown["info"]["Dept"], "R&D");

    if (Have("exiftool")) {
        // exiftool reads the Info dictionary through the PDF: group and the packet through XMP:,
        // and prints a JSON array with one object per file; parsing without exceptions yields a
        // discarded value on bad output, which the is_array check then catches.
        const json read = json::parse(
            Capture("exiftool -j -PDF:Creator -PDF:Producer -XMP:CreatorTool -XMP:Producer "
                    "-PDF:Dept '" +
                    file + "'"),
            nullptr, false);
        ASSERT_TRUE(read.is_array());
        EXPECT_EQ(read[0]["Creator"], "Writer 2");
        EXPECT_EQ(read[0]["Producer"], "Scanner X");
        EXPECT_EQ(read[0]["CreatorTool"], "Writer 2");
        EXPECT_EQ(read[0]["Dept"], "R&D");
    }
}

TEST_F(Editor, CreatorAndProducerFromATableAsExiftoolReadsThem) {
    Copy("document-classic.pdf", "set/a.pdf");
    Copy("document-objstm.pdf", "set/b.pdf");
    const std::string set = P("set");
    // The quoted first cell holds a comma and must stay one value; SourceFile names each file
    // relative to the table's folder.
    std::ofstream(set + "/t.csv") << "SourceFile,Creator,Producer\n"
                                     "a.pdf,\"Word, 2019\",PDF maker\n"
                                     "b.pdf,,Scanner\n";
    // No file arguments are given: the files come from the table alone.
    const Outcome o = Run({"--csv", set + "/t.csv"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    std::map<std::string, json> files = Show({set});
    EXPECT_EQ(files[set + "/a.pdf"]["info"]["Creator"], "Word, 2019");
    EXPECT_EQ(files[set + "/a.pdf"]["info"]["Producer"], "PDF maker");
    // An empty cell clears the entry.
    EXPECT_EQ(files[set + "/b.pdf"]["info"]["Creator"], "");
    EXPECT_EQ(files[set + "/b.pdf"]["info"]["Producer"], "Scanner");
    if (Have("exiftool")) {
        const std::string out =
            Capture("cd '" + set + "' && exiftool -csv -Creator -Producer a.pdf");
        EXPECT_NE(out.find("a.pdf,\"Word, 2019\",PDF maker"), std::string::npos) << out;
    }
}

// Each usage error must exit with status 2, name the problem on standard error and leave the file
// byte for byte as it was.
TEST_F(Editor, UsageErrorsChangeNothing) {
    const std::string file = Copy("document-classic.pdf", "f.pdf").string();
    const std::string before = ReadBytes(file);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The expected texts are matched as substrings, so a case may give only the part that
    // identifies it.
    const std::vector<Case> cases = {
        {{"--set", "Title=x"}, "--set Title: Title is not set with --set (use --title)"},
        {{"--delete", "ModDate"}, "--delete ModDate: ModDate is not removed with --delete"},
        {{"--set", "Creator=x"}, "(use --creator)"},
        {{"--set", "NoValue"}, "--set NoValue: give KEY=VALUE."},
        {{"--set", "Two Words=x"}, "a key holds only printable ASCII"},
        {{"--set", "=x"}, "the key is empty"},
        {{"--set", "A=1", "--delete", "A"}, "--set/--delete A is given twice."},
        {{"--scrub", "--incremental"}, "--scrub rewrites each file in full"},
        {{"-t", "{nmae}"}, "the value of Title: unknown field {nmae}"},
        {{"-t", "Report {name"}, "unclosed {"},
        {{"--set", "Ref={n:3}"}, "the value of Ref: {n:3} is not a number format"},
        {{"--undo", "-t", "x"}, "--undo takes no files, values"},
        {{"--runs", "--undo"}, "--runs and --undo go alone"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // --runs and --undo take no files.
        if (c.args[0] != "--undo" && c.args[0] != "--runs") args.push_back(file);
        // All cases share one file, so a case that wrote anything would also make every later byte
        // comparison fail.
        const Outcome o = Run(args);
        EXPECT_EQ(o.status, 2) << c.args[0] << " " << o.out << o.err;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
        EXPECT_EQ(ReadBytes(file), before) << c.args[0];
    }
}

TEST_F(Editor, FieldsFillInEachFilesOwnText) {
    Copy("document-classic.pdf", "Reports/Microsoft Word - budget_v2.pdf");
    Copy("document-objstm.pdf", "Reports/minutes.PDF");
    Copy("smart-plain.pdf", "Reports/plan {draft}.pdf");
    const std::string set = P("Reports");
    // The preview shows each file's own value, and the run writes what it showed.
    Outcome o = Run({"--dry-run", "--lang", "en", "-t", "{name}", set});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\"Fixture document\" \xE2\x86\x92 \"Microsoft Word - budget_v2\""),
              std::string::npos)
        << o.out;
    // The braces in this file's name come out of {name} literally and are not read again as a
    // field.
    EXPECT_NE(o.out.find("\xE2\x86\x92 \"plan {draft}\""), std::string::npos) << o.out;
    o = Run(
        {"-t", "{name}", "-s", "{n:03} of {folder}, {pages} pages", "-k", "{Title} {{old}}", set});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    std::map<std::string, json> files = Show({set});
    const json& budget = files[set + "/Microsoft Word - budget_v2.pdf"]["info"];
    EXPECT_EQ(budget["Title"], "Microsoft Word - budget_v2");
    EXPECT_EQ(budget["Subject"], "001 of Reports, 2 pages");
    // {Title} is the value the file held before this run.
    EXPECT_EQ(budget["Keywords"], "Fixture document {old}");
    EXPECT_EQ(files[set + "/minutes.PDF"]["info"]["Title"], "minutes");
    // Only the number is checked for this file.
    EXPECT_EQ(files[set + "/minutes.PDF"]["info"]["Subject"].get<std::string>().substr(0, 3),
              "002");
    EXPECT_EQ(files[set + "/plan {draft}.pdf"]["info"]["Subject"], "003 of Reports, 5 pages");

    // A value without fields is written as it is, braces and all that are doubled aside.
    o = Run({"-t", "100% $HOME", set + "/minutes.PDF"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(Info(set + "/minutes.PDF")["info"]["Title"], "100% $HOME");

    // A table cell takes fields too.
    std::ofstream(set + "/t.csv") << "SourceFile,Author\nminutes.PDF,Clerk ({name})\n";
    o = Run({"--csv", set + "/t.csv"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Info(set + "/minutes.PDF")["info"]["Author"], "Clerk (minutes)");
}

TEST_F(Editor, ScrubLeavesNoOldValueInTheFile) {
    if (!Have("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    // Old values in the Info dictionary, in an object stream, in an earlier revision, and in a
    // compressed XMP packet with PDF/A identification.
    struct Case {
        const char* fixture;
        bool incrementalFirst;
    };
    // With incrementalFirst the first edit is appended as an update, so the old values remain in
    // an earlier revision, which the scrub must drop.
    for (const Case& c : {Case{"xmp-pdfa.pdf", false}, Case{"document-objstm.pdf", false},
                          Case{"xmp-gs.pdf", true}, Case{"document-classic.pdf", true}}) {
        const std::string file = Copy(c.fixture, std::string("scrub-") + c.fixture).string();
        std::vector<std::string> first = {
            "--set", "Secret=CodenameBlue", "--creator", "Leaky Writer", "-a", "Jane Roe"};
        if (c.incrementalFirst) first.push_back("--incremental");
        first.push_back(file);
        ASSERT_EQ(Run(first).status, 0) << c.fixture;
        // Whether the file carries PDF/A identification is decided from the bytes after the first
        // edit, before the scrub could change them.
        const bool pdfa = ReadBytes(file).find("pdfaid") != std::string::npos ||
                          std::string(c.fixture) == "xmp-pdfa.pdf";
        // The values the first run wrote and values held by the fixtures; none may appear after
        // the scrub in any form.
        std::vector<std::string> old = {"CodenameBlue",     "Leaky Writer", "Jane Roe",
                                        "Fixture document", "Test Suite",   "Old title",
                                        "First Old"};

        const Outcome o = Run({"--scrub", "-t", "Clean", file});
        ASSERT_EQ(o.status, 0) << c.fixture << o.out << o.err;
        const std::string plain = P("plain.pdf");
        // The qdf copy has object streams and compression undone, so values hidden in compressed
        // data become plain bytes. The mask keeps the exit-code byte of the wait status, so any
        // non-zero exit of qpdf fails the check.
        ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable --stream-data=uncompress '" +
                               file + "' '" + plain + "'")
                                  .c_str()) &
                      0xFF00,
                  0);
        // Both the file as written and its expanded copy are searched, each for the plain and the
        // UTF-16BE form of every old value.
        for (const std::string& bytes : {ReadBytes(file), ReadBytes(plain)})
            for (const std::string& value : old)
                for (const std::string& form : Forms(value))
                    EXPECT_EQ(bytes.find(form), std::string::npos) << c.fixture << ": " << value;
        const json shown = Info(file);
        EXPECT_EQ(shown["info"]["Title"], "Clean") << c.fixture;
        // The scrub empties Author even though the first run set it, and removes the custom Secret
        // key altogether.
        EXPECT_EQ(shown["info"]["Author"], "") << c.fixture;
        EXPECT_FALSE(shown["info"].contains("Secret")) << c.fixture;
        if (pdfa) {
            // The scrub must keep the PDF/A part number in the XMP packet, read from the
            // uncompressed copy.
            EXPECT_NE(ReadBytes(plain).find("<pdfaid:part>1</pdfaid:part>"), std::string::npos)
                << c.fixture;
        }
        int status = std::system(("qpdf --check '" + file + "' >/dev/null 2>&1").c_str());
        EXPECT_EQ(status, 0) << c.fixture;
    }
}

TEST_F(Editor, UndoPutsBackEveryFileOfARunThatStillHoldsWhatItWrote) {
    // 200 files alternating between two fixtures: even indexes get document-classic.pdf, odd ones
    // xmp-gs.pdf.
    constexpr int Files = 200;
    std::map<std::string, std::string> before;
    for (int i = 0; i < Files; ++i) {
        const char* fixture = i % 2 == 0 ? "document-classic.pdf" : "xmp-gs.pdf";
        const std::string file = Copy(fixture, "run/f" + std::to_string(i) + ".pdf").string();
        before[file] = ReadBytes(file);
    }
    const std::map<std::string, json> original = Show({P("run")});
    Outcome o = Run({"-q", "-t", "Batch {n}", "-a", "Batch author", "--producer", "P", P("run")});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    // One file changed by someone else since: it is reported and left as it is.
    const std::string touched = P("run/f7.pdf");
    { std::ofstream(touched, std::ios::app) << "\n% edited\n"; }
    // Appending makes the file differ from what the batch wrote, so undo must refuse it.
    const std::string touchedBytes = ReadBytes(touched);

    // Exactly one run is recorded, and it counts all 200 files.
    o = Run({"--runs", "--json"});
    ASSERT_EQ(o.status, 0);
    json runs = json::parse(o.out, nullptr, false);
    ASSERT_EQ(runs["runs"].size(), 1u) << o.out;
    EXPECT_EQ(runs["runs"][0]["files"], Files);

    o = Run({"--undo", "--json", "--lang", "en"});
    // Status 1 means the undo restored some files but not all: 199 complete and 1 failed, the
    // touched file.
    EXPECT_EQ(o.status, 1) << o.err;
    const json undone = json::parse(o.out, nullptr, false);
    ASSERT_FALSE(undone.is_discarded()) << o.out;
    EXPECT_EQ(undone["summary"]["complete"], Files - 1);
    EXPECT_EQ(undone["summary"]["failed"], 1);
    for (const json& file : undone["files"]) {
        if (file["path"] == touched) {
            EXPECT_NE(file["reason"].get<std::string>().find("changed since that run"),
                      std::string::npos);
        }
    }
    // The refused file keeps the appended edit exactly.
    EXPECT_EQ(ReadBytes(touched), touchedBytes);

    const std::map<std::string, json> now = Show({P("run")});
    // Every other file must be back to its state before the batch, in the three Info keys the
    // batch set and in the whole XMP packet.
    for (const auto& [path, shown] : original) {
        if (path == touched) continue;
        for (const char* key : {"Title", "Author", "Producer"})
            EXPECT_EQ(now.at(path)["info"][key], shown["info"][key]) << path << " " << key;
        EXPECT_EQ(now.at(path)["xmp"], shown["xmp"]) << path;
    }
    if (Have("exiftool")) {
        // f0 comes from document-classic.pdf and f1 from xmp-gs.pdf, so each must show its own
        // fixture's title again.
        const json read = json::parse(Capture("exiftool -j -PDF:Title -XMP:Title '" +
                                              P("run/f0.pdf") + "' '" + P("run/f1.pdf") + "'"),
                                      nullptr, false);
        ASSERT_TRUE(read.is_array());
        EXPECT_EQ(read[0]["Title"], "Fixture document");
        EXPECT_EQ(read[1]["Title"], "Untitled");
    }

    // The undo is a run of its own, listed as undoing the first; undoing it applies the
    // batch's values again.
    runs = json::parse(Run({"--runs", "--json"}).out, nullptr, false);
    ASSERT_EQ(runs["runs"].size(), 2u);
    // Runs are listed newest first: entry 0 is the undo, and its undo_of is the id of the batch at
    // entry 1.
    EXPECT_EQ(runs["runs"][0]["undo_of"], runs["runs"][1]["run"]);
    // A plain --undo takes the latest run, here the undo itself, so the batch's values return; f0
    // is the first file numbered, so {n} gave it 1.
    o = Run({"--undo", "-q"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(Info(P("run/f0.pdf"))["info"]["Title"], "Batch 1");
}

TEST_F(Editor, UndoOfAnAppendedUpdateGivesBackTheExactBytes) {
    std::vector<std::string> files;
    for (const char* fixture : {"document-classic.pdf", "document-objstm.pdf", "xmp-gs.pdf"})
        files.push_back(Copy(fixture, std::string("inc-") + fixture).string());
    std::map<std::string, std::string> digest;
    for (const std::string& file : files)
        digest[file] = Sha256(ReadBytes(file));
    // --incremental appends an update after the original bytes, and the undo can cut it off again,
    // so each restored file's SHA-256 must equal the digest taken before the run.
    std::vector<std::string> args = {"--incremental", "-t", "Appended", "-k", "{name}"};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(Run(args).status, 0);
    for (const std::string& file : files)
        ASSERT_NE(Sha256(ReadBytes(file)), digest[file]);
    const Outcome o = Run({"--undo", "--lang", "en"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    // The English report says the appended part was cut off.
    EXPECT_NE(o.out.find("cut off"), std::string::npos) << o.out;
    for (const std::string& file : files)
        EXPECT_EQ(Sha256(ReadBytes(file)), digest[file]) << file;
}

}  // namespace
