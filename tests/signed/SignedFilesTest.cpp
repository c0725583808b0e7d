// Signed files: which documents count as signed, and that the job changes them only by an
// incremental update, so every byte signed before is still there and every signature that
// verified before still verifies.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZESignatures.h"
#include "SmallPdf.h"
#include "ToolRun.h"
#include "UPub_RorevUZE.h"
#include "UPub_RunJournal.h"
#include "UPub_Undo.h"

namespace {

namespace fs = std::filesystem;
using testpdf::PdfText;
using namespace testtools;

// Page tree shared by most documents here. Its references assume the bodies end up as objects 1, 2
// and 3 in the order they are given: catalog, then Pages, then Page.
const std::string Pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string Page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";

// Splices `extra` into the catalog dictionary. Catalog("") yields a catalog with only /Type and
// /Pages, and Catalog("/Perms << ... >>") adds one entry beside them.
std::string Catalog(const std::string& extra) {
    return "<< /Type /Catalog /Pages 2 0 R " + extra + " >>";
}

// One document to inspect. `bodies` are the object bodies in order, `isSigned` is the expected
// Signed flag, and `certifiedPermission` is the expected DocMDP level, 0 wherever the case has no
// certification.
struct InspectCase {
    const char* what;
    std::vector<std::string> bodies;
    bool isSigned;
    int certifiedPermission;
};

class SignatureInspection : public testing::TestWithParam<InspectCase> {};

// Parses the assembled bytes, then checks both outputs of InspectSignatures. `what` is attached to
// every message, so a failure names its case.
TEST_P(SignatureInspection, FindsSignaturesWhereverTheyAreDeclared) {
    const InspectCase& c = GetParam();
    pdf::TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(PdfText(c.bodies))) << c.what;
    const pdf::TSignatureState state = pdf::InspectSignatures(document);
    EXPECT_EQ(state.Signed, c.isSigned) << c.what;
    EXPECT_EQ(state.CertifiedPermission, c.certifiedPermission) << c.what;
}

// A minimal signature value for a field's /V. Its one-byte /Contents cannot verify, but the
// inspection cases only need the field to have a value.
const std::string SigValue = "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>";

// The cases pin the rules: SigFlags 3 counts as signed while 2 does not, and a /Sig field counts
// only once it has a /V, including when /FT is inherited from a parent. A field tree with a cycle
// must still finish, with false. A DocMDP entry under /Perms marks the file as certified, and a
// missing or out-of-range /P (9 here) falls back to 2. /Perms holding only UR3 counts as unsigned.
INSTANTIATE_TEST_SUITE_P(
    Documents, SignatureInspection,
    testing::Values(
        InspectCase{"no form", {Catalog(""), Pages, Page}, false, 0},
        InspectCase{"form whose flags say signatures exist",
                    {Catalog("/AcroForm << /Fields [] /SigFlags 3 >>"), Pages, Page},
                    true,
                    0},
        InspectCase{"flags without the signatures bit, no fields",
                    {Catalog("/AcroForm << /Fields [] /SigFlags 2 >>"), Pages, Page},
                    false,
                    0},
        InspectCase{"signature field with a value, no flags",
                    {Catalog("/AcroForm << /Fields [4 0 R] >>"), Pages, Page,
                     "<< /FT /Sig /T (S) /V 5 0 R >>", SigValue},
                    true,
                    0},
        InspectCase{
            "empty signature field: nothing signed yet",
            {Catalog("/AcroForm << /Fields [4 0 R] >>"), Pages, Page, "<< /FT /Sig /T (S) >>"},
            false,
            0},
        InspectCase{"text field with a value",
                    {Catalog("/AcroForm << /Fields [4 0 R] >>"), Pages, Page,
                     "<< /FT /Tx /T (T) /V (text) >>"},
                    false,
                    0},
        InspectCase{
            "kid inherits the signature type from its parent",
            {Catalog("/AcroForm << /Fields [4 0 R] >>"), Pages, Page,
             "<< /FT /Sig /T (P) /Kids [5 0 R] >>", "<< /Parent 4 0 R /V 6 0 R >>", SigValue},
            true,
            0},
        InspectCase{"field tree that loops back on itself",
                    {Catalog("/AcroForm 4 0 R"), Pages, Page, "<< /Fields [5 0 R] >>",
                     "<< /T (A) /Kids [6 0 R] >>", "<< /T (B) /Kids [5 0 R 6 0 R] >>"},
                    false,
                    0},
        InspectCase{"certification that allows no changes",
                    {Catalog("/Perms << /DocMDP 4 0 R >>"), Pages, Page,
                     "<< /Type /Sig /Reference [<< /Type /SigRef /TransformMethod /DocMDP "
                     "/TransformParams << /Type /TransformParams /P 1 /V /1.2 >> >>] >>"},
                    true,
                    1},
        InspectCase{"certification that allows form filling",
                    {Catalog("/Perms << /DocMDP 4 0 R >>"), Pages, Page,
                     "<< /Type /Sig /Reference [<< /TransformMethod /DocMDP /TransformParams "
                     "<< /P 2 >> >>] >>"},
                    true,
                    2},
        InspectCase{"certification without its transform: the default",
                    {Catalog("/Perms << /DocMDP 4 0 R >>"), Pages, Page, "<< /Type /Sig >>"},
                    true,
                    2},
        InspectCase{"certification with a permission out of range: the default",
                    {Catalog("/Perms << /DocMDP 4 0 R >>"), Pages, Page,
                     "<< /Reference [<< /TransformMethod /DocMDP /TransformParams << /P 9 >> "
                     ">>] >>"},
                    true,
                    2},
        InspectCase{"Perms without DocMDP",
                    {Catalog("/Perms << /UR3 4 0 R >>"), Pages, Page, "<< /Type /Sig >>"},
                    false,
                    0}));

// The job on files the tests sign with a throwaway certificate through poppler's pdfsig.
class SignedJob : public testing::Test {
protected:
    // Any missing tool skips the test before dir_ is set, which is why TearDown checks for an
    // empty path.
    void SetUp() override {
        for (const char* tool : {"openssl", "certutil", "pk12util", "pdfsig"})
            if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        // The process id keeps concurrent test binaries apart. remove_all clears whatever an
        // earlier run with the same id left behind.
        dir_ = fs::temp_directory_path() / ("infobatch-signed-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "nss");
        const std::string d = Quoted(dir_);
        // Order matters: the key and self-signed certificate come first, then the PKCS#12 bundle
        // made from them, then an empty NSS database, and finally the import into it. The nickname
        // "signer" and the password "pw" are what Sign and the import rely on.
        Run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=Test -keyout " + d +
            "/key.pem -out " + d + "/cert.pem");
        Run("openssl pkcs12 -export -inkey " + d + "/key.pem -in " + d +
            "/cert.pem -name signer -passout pass:pw -out " + d + "/id.p12");
        Run("certutil -N -d sql:" + d + "/nss --empty-password");
        Run("pk12util -i " + d + "/id.p12 -d sql:" + d + "/nss -W pw");
    }
    void TearDown() override {
        // Removes the certificates, the NSS database and every signed file together.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    void Run(const std::string& command) {
        int status = 0;
        // Stderr is merged into the captured output, so a failing command's own diagnostics appear
        // in the assertion message.
        const std::string out = RunCommand(command + " 2>&1", status);
        ASSERT_EQ(status, 0) << command << "\n" << out;
    }
    // Signs `from` into `to` in a new field.
    void Sign(const fs::path& from, const fs::path& to, const std::string& field) {
        // pdfsig reads the identity by its nickname from the NSS database built in SetUp. `to`
        // gets `from` plus a new signature, and `from` stays unchanged.
        Run("pdfsig -nssdir sql:" + Quoted(dir_ / "nss") + " -add-signature -nick signer " +
            "-new-signature-field-name " + field + " " + Quoted(from) + " " + Quoted(to));
    }
    // "Signature is Valid." once per valid signature.
    int ValidSignatures(const fs::path& file) {
        int status = 0;
        // Verifies against the same NSS database, so the self-signed certificate is known.
        const std::string out = RunCommand(
            "pdfsig -nssdir sql:" + Quoted(dir_ / "nss") + " " + Quoted(file) + " 2>&1", status);
        int count = 0;
        // Searching again from at + 1 counts each occurrence once. Two valid signatures give two
        // matches and a result of 2.
        for (size_t at = out.find("Signature is Valid."); at != std::string::npos;
             at = out.find("Signature is Valid.", at + 1))
            ++count;
        return count;
    }
    std::string Certified(int permission);
    infobatch::TJobResult Update(const std::string& name, const std::string& title, int signatures);
    fs::path dir_;
};

// Which form the job takes: the update that leaves every old byte in place where asked for or
// where the file is signed; the rewrite where the table had to be rebuilt, unless that would
// break signatures.
TEST(JobForm, UpdateWhereAskedOrSignedRewriteWhereDamaged) {
    // `plain` has no form, while `flagged` declares signatures through SigFlags 3 but has no
    // signature fields.
    const std::string plain = PdfText({Catalog(""), Pages, Page});
    const std::string flagged =
        PdfText({Catalog("/AcroForm << /Fields [] /SigFlags 3 >>"), Pages, Page});
    // Cut after the last object: the table and trailer are gone and the load rebuilds them.
    const auto cut = [](const std::string& bytes) {
        // Adding 6, the length of "endobj", keeps the last object whole and drops the
        // cross-reference table and trailer after it, so loading must rebuild them.
        return bytes.substr(0, bytes.rfind("endobj") + 6) + "\n";
    };
    struct Case {
        const char* what;
        std::string bytes;
        // Whether the job is asked for an incremental save, not whether it ends up making one.
        bool incremental;
        int code;
        infobatch::TReasonId why;
        // Every old byte stays where it was (the rewrite may keep them too; it need not).
        bool prefixKept;
    };
    using infobatch::TReasonId;
    // Reading the table: an unsigned file is updated because the option asks for it; a signed file
    // is updated without being asked, and the reason says so. A damaged unsigned file is rewritten
    // even though an update was asked for. A damaged signed file fails with the file untouched,
    // since a rewrite would break its signatures.
    const Case cases[] = {
        {"asked for", plain, true, infobatch::jsComplete, TReasonId::None, true},
        {"signed", flagged, false, infobatch::jsComplete, TReasonId::SavedIncrementally, true},
        {"asked for, damaged", cut(plain), true, infobatch::jsComplete, TReasonId::RewrittenInFull,
         false},
        {"signed and damaged", cut(flagged), false, infobatch::jsFailed, TReasonId::Signed, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "f.pdf", c.bytes);
        infobatch::TInfoValues values;
        values.Title = "Form";
        infobatch::TJobOptions options;
        options.Incremental = c.incremental;
        // Appending an empty component gives the folder a trailing separator, matching the
        // `dir_.string() + "/"` form the other tests pass.
        const fs::path folder = dir / "";
        const infobatch::TJobResult result =
            infobatch::RewriteFileInfo(folder.string(), "f.pdf", values, options);
        EXPECT_EQ(result.Code, c.code) << c.what << ": " << result.Reason;
        EXPECT_EQ(result.Why, c.why) << c.what;
        const std::string after = ReadFile(dir / "f.pdf");
        if (c.prefixKept) {
            // Holds whenever the job appended, and also when it failed, since then nothing was
            // written.
            EXPECT_EQ(after.substr(0, c.bytes.size()), c.bytes) << c.what;
        }
        // A failed job must leave the file byte-for-byte as it was, and there is nothing further
        // to parse.
        if (c.code != infobatch::jsComplete) {
            EXPECT_EQ(after, c.bytes) << c.what;
            continue;
        }
        pdf::TPDFDocument document;
        ASSERT_TRUE(document.ReadDocumentBytes(after)) << c.what;
        // The saved file must load without needing repair, so the rewrite of a damaged file
        // produced a valid table and trailer.
        EXPECT_FALSE(document.Repaired) << c.what;
        EXPECT_EQ(document.GetInfoText("Title"), u"Form") << c.what;
    }
}

// A certification signature, which pdfsig cannot make: the signature dictionary with its DocMDP
// reference and the catalog's Perms, the byte ranges signed with OpenSSL's CMS.
std::string SignedJob::Certified(int permission) {
    // 8192 hex digits reserve 4096 bytes for the CMS signature. The four ten-digit ByteRange
    // fields are sized so the real numbers can replace them without moving any byte.
    const std::string placeholder(8192, '0');
    const std::string ranges = "/ByteRange [0 0000000000 0000000000 0000000000]";
    std::string text = PdfText(
        {Catalog("/AcroForm << /Fields [4 0 R] /SigFlags 3 >> /Perms << /DocMDP 5 0 R >>"), Pages,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
         "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 /T (Cert) /V 5 0 R "
         "/P 3 0 R >>",
         "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + ranges +
             " /Contents <" + placeholder +
             "> /M (D:20260101000000Z) /Reference [<< /Type /SigRef /TransformMethod /DocMDP "
             "/TransformParams << /Type /TransformParams /P " +
             std::to_string(permission) + " /V /1.2 >> >>] >>"});
    // "/Contents " is 10 characters, so `open` points at the '<'. `close` is just past the
    // matching '>'. If '<' sits at 900, the ranges are [0 900] and [9094 size-9094]: every byte
    // except the hex string and its brackets.
    const size_t open = text.find("/Contents <") + 10;
    const size_t close = open + placeholder.size() + 2;
    char filled[64];
    // Zero-padding to ten digits gives `filled` exactly the length of `ranges`, so the offsets
    // computed above stay valid. The ByteRange has to be in place before signing because it lies
    // inside the signed bytes.
    std::snprintf(filled, sizeof filled, "/ByteRange [0 %010zu %010zu %010zu]", open, close,
                  text.size() - close);
    text.replace(text.find(ranges), ranges.size(), filled);
    // The signed content is the two ranges joined together, with the hole cut out.
    WriteFile(dir_ / "signed-bytes", text.substr(0, open) + text.substr(close));
    const std::string d = Quoted(dir_);
    // Without -nodetach, cms -sign makes a detached signature, which adbe.pkcs7.detached expects.
    // -binary stops any line-ending translation of the PDF bytes.
    Run("openssl cms -sign -binary -outform DER -nosmimecap -md sha256 -signer " + d +
        "/cert.pem -inkey " + d + "/key.pem -in " + d + "/signed-bytes -out " + d + "/sig.der");
    const std::string der = ReadFile(dir_ / "sig.der");
    std::string hex;
    // Upper-case hex, two digits per DER byte, high nibble first.
    for (unsigned char c : der) {
        static const char digits[] = "0123456789ABCDEF";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    EXPECT_LE(hex.size(), placeholder.size());
    // Overwrites from just after '<'. Any unused placeholder zeros stay as trailing padding, so
    // the file length and the ByteRange remain correct.
    text.replace(open + 1, hex.size(), hex);
    return text;
}

// The job's result on `name` with a new title, and what must hold of any signed file after
// it: every byte that was there before is still there, and every signature still verifies.
infobatch::TJobResult SignedJob::Update(const std::string& name, const std::string& title,
                                        int signatures) {
    // Counting before the job makes sure the fixture really verifies, so a lower count afterwards
    // can only come from the job.
    const fs::path file = dir_ / name;
    EXPECT_EQ(ValidSignatures(file), signatures) << name << " before the job";
    const std::string before = ReadFile(file);
    infobatch::TInfoValues values;
    values.Title = title;
    // Default options, with no incremental request, so any incremental save here is decided by the
    // job itself.
    const infobatch::TJobResult result =
        infobatch::RewriteFileInfo(dir_.string() + "/", name, values);
    const std::string after = ReadFile(file);
    // Required even when the job fails or refuses: no signed byte may move or change.
    EXPECT_EQ(after.substr(0, before.size()), before) << name;
    EXPECT_EQ(ValidSignatures(file), signatures) << name << " after the job";
    return result;
}

// What the job appended to `name`, which held `before`.
std::string Appended(const fs::path& file, size_t before) {
    // `before` must not exceed the file's current size, otherwise substr throws. Callers pass the
    // size taken before the job, which only appends.
    return ReadFile(file).substr(before);
}

TEST_F(SignedJob, SignedFilesGetAnIncrementalUpdateThatKeepsEverySignature) {
    WriteFile(dir_ / "plain.pdf", PdfText({Catalog(""), Pages, Page}));
    // two.pdf is signed over one.pdf, so its first signature covers only a prefix of the file, as
    // it would after any incremental update.
    Sign(dir_ / "plain.pdf", dir_ / "one.pdf", "First");
    Sign(dir_ / "one.pdf", dir_ / "two.pdf", "Second");
    // Permission 2 allows form filling, so the job may still update this file.
    WriteFile(dir_ / "certified2.pdf", Certified(2));
    for (const auto& [name, signatures] :
         {std::pair{"one.pdf", 1}, std::pair{"two.pdf", 2}, std::pair{"certified2.pdf", 1}}) {
        const size_t size = fs::file_size(dir_ / name);
        // The file list and the preview do not say a run leaves it alone.
        EXPECT_EQ(infobatch::ReadFileInfo((dir_ / name).string(), "").Refusal,
                  infobatch::TReasonId::None)
            << name;
        const infobatch::TJobResult result = Update(name, "New title", signatures);
        EXPECT_EQ(result.Code, infobatch::jsComplete) << name << ": " << result.Reason;
        EXPECT_EQ(result.Why, infobatch::TReasonId::SavedIncrementally) << name;
        const std::string update = Appended(dir_ / name, size);
        // Page 1 gains no marked stream and no font: page content is signed content.
        EXPECT_EQ(update.find("/LC"), std::string::npos) << update;
        EXPECT_EQ(update.find("/Font"), std::string::npos) << update;
        EXPECT_EQ(update.find("/Page"), std::string::npos) << update;

        int status = 0;
        // qpdf must accept the updated file's structure, and pdfinfo must read the new title from
        // the update rather than from the old Info.
        const std::string check = RunCommand("qpdf --check " + Quoted(dir_ / name), status);
        EXPECT_EQ(status, 0) << check;
        const std::string info = RunCommand("pdfinfo " + Quoted(dir_ / name), status);
        EXPECT_NE(info.find(" New title\n"), std::string::npos) << info;
    }
    // The unsigned source is rewritten.
    infobatch::TInfoValues values;
    values.Title = "New title";
    // plain.pdf was only ever an input to pdfsig, so it is still unsigned, and a reason of None
    // means the job did not save incrementally for it.
    const infobatch::TJobResult plain =
        infobatch::RewriteFileInfo(dir_.string() + "/", "plain.pdf", values);
    EXPECT_EQ(plain.Code, infobatch::jsComplete);
    EXPECT_EQ(plain.Why, infobatch::TReasonId::None);
}

TEST_F(SignedJob, DoubleByteValueIsStoredAsUtf16WithoutAFont) {
    WriteFile(dir_ / "plain.pdf", PdfText({Catalog(""), Pages, Page}));
    Sign(dir_ / "plain.pdf", dir_ / "one.pdf", "First");
    const size_t size = fs::file_size(dir_ / "one.pdf");
    // The title is given as UTF-8 bytes for text that is not Latin-1, so the job has to store it
    // in UTF-16.
    const infobatch::TJobResult result = Update("one.pdf", "\xE6\x96\x87\xE6\xA1\xA3", 1);
    EXPECT_EQ(result.Code, infobatch::jsComplete) << result.Reason;
    // Only the entries reach the update: no font, no page.
    const std::string update = Appended(dir_ / "one.pdf", size);
    EXPECT_EQ(update.find("/Font"), std::string::npos) << update;
    EXPECT_EQ(update.find("/LC"), std::string::npos) << update;
    EXPECT_EQ(update.find("/Page"), std::string::npos) << update;
    pdf::TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(ReadFile(dir_ / "one.pdf")));
    // Six bytes: the FE FF byte-order mark followed by two big-endian UTF-16 code units. The raw
    // bytes are read back to check the stored encoding, not a decoded string.
    EXPECT_EQ(document.GetInfoBytes("Title"), std::string("\xFE\xFF\x65\x87\x68\x63", 6));
}

TEST_F(SignedJob, CertificationThatAllowsNoChangesLeavesTheFileAlone) {
    // Permission 1 forbids any change. Update still checks that the bytes and the one signature
    // survive the refusal.
    WriteFile(dir_ / "certified1.pdf", Certified(1));
    const std::string before = ReadFile(dir_ / "certified1.pdf");
    const infobatch::TJobResult result = Update("certified1.pdf", "New title", 1);
    EXPECT_EQ(result.Code, infobatch::jsFailed);
    EXPECT_EQ(result.Why, infobatch::TReasonId::CertifiedNoChanges);
    EXPECT_EQ(ReadFile(dir_ / "certified1.pdf"), before);
}

TEST_F(SignedJob, EncryptedSignedFileKeepsItsSignatureWhenUpdated) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    // The trailer carries an Info dictionary with an old title and a file /ID, so the encrypted
    // copy has a title to replace.
    WriteFile(dir_ / "plain.pdf", PdfText({Catalog(""), Pages, Page, "<< /Title (Old) >>"}, 1,
                                          "/Info 4 0 R /ID [<0102> <0102>]"));
    // An empty user password and an owner password, with 128-bit AES, so readers and the job can
    // open it without a password.
    Run("qpdf --encrypt '' owner 128 --use-aes=y -- " + Quoted(dir_ / "plain.pdf") + " " +
        Quoted(dir_ / "encrypted.pdf"));
    Sign(dir_ / "encrypted.pdf", dir_ / "signed.pdf", "First");

    // It opens with the empty password, so the job updates it; Update holds it to the old
    // bytes and the signature. The new title is encrypted, and readers see it.
    const std::string before = ReadFile(dir_ / "signed.pdf");
    const infobatch::TJobResult result = Update("signed.pdf", "New title", 1);
    EXPECT_EQ(result.Code, infobatch::jsComplete) << result.Reason;
    EXPECT_EQ(result.Why, infobatch::TReasonId::SavedIncrementally) << result.Reason;
    // Searching only the appended part: finding the plain title there would mean the update was
    // left unencrypted.
    EXPECT_EQ(ReadFile(dir_ / "signed.pdf").find("New title", before.size()), std::string::npos);
    {
        int status = 0;
        const std::string info = RunCommand("pdfinfo " + Quoted(dir_ / "signed.pdf"), status);
        EXPECT_NE(info.find(" New title\n"), std::string::npos) << info;
    }

    // The engine's update of it is encrypted with the file's keys and keeps the signature.
    pdf::TPDFDocument document;
    // Loads the signed bytes from before the job, not the updated file, so this update starts from
    // the same signed state.
    ASSERT_TRUE(document.ReadDocumentBytes(before));
    ASSERT_EQ(document.EncryptionState(), 1);
    ASSERT_EQ(document.GetInfoText("Title"), u"Old");
    document.InfoDictionary()->SetValue("Title", document.Structure.NewString("Updated secretly"));
    ASSERT_TRUE(
        document.SaveDocumentTo(Wide(dir_ / "updated.pdf"), {.Form = pdf::TSaveForm::Incremental}));
    const std::string written = ReadFile(dir_ / "updated.pdf");
    EXPECT_EQ(written.substr(0, before.size()), before);
    // The new value must not appear anywhere in plain text, and pdfinfo must still decrypt it and
    // show it.
    EXPECT_EQ(written.find("Updated secretly"), std::string::npos);
    EXPECT_EQ(ValidSignatures(dir_ / "updated.pdf"), 1);
    int status = 0;
    const std::string info = RunCommand("pdfinfo " + Quoted(dir_ / "updated.pdf"), status);
    EXPECT_NE(info.find(" Updated secretly\n"), std::string::npos) << info;
    const std::string check = RunCommand("qpdf --check " + Quoted(dir_ / "updated.pdf"), status);
    EXPECT_EQ(status, 0) << check;
}

}  // namespace

namespace {

// Undo of a change to signed files: each gets its signed bytes back exactly, signatures and
// all; a scrub, which would need a rewrite, leaves them alone.
TEST_F(SignedJob, UndoCutsTheUpdateOffAndAScrubIsRefused) {
    WriteFile(dir_ / "plain.pdf", PdfText({Catalog(""), Pages, Page}));
    Sign(dir_ / "plain.pdf", dir_ / "one.pdf", "First");
    Sign(dir_ / "one.pdf", dir_ / "two.pdf", "Second");
    const std::string one = ReadFile(dir_ / "one.pdf");
    const std::string two = ReadFile(dir_ / "two.pdf");

    infobatch::TInfoValues scrub;
    scrub.Title = "Clean";
    // A scrub would need a full rewrite, so on a signed file the job must refuse, with a distinct
    // reason and unchanged bytes.
    scrub.Scrub = true;
    const infobatch::TJobResult refused =
        infobatch::RewriteFileInfo(dir_.string() + "/", "one.pdf", scrub);
    EXPECT_EQ(refused.Code, infobatch::jsFailed);
    EXPECT_EQ(refused.Why, infobatch::TReasonId::SignedNotScrubbed);
    EXPECT_EQ(ReadFile(dir_ / "one.pdf"), one);

    ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    infobatch::TJobOptions options;
    options.Journal = std::make_shared<infobatch::TJournalWriter>();
    // Begin returns an empty string on success. Any other text is its error, which the assertion
    // shows.
    ASSERT_EQ(options.Journal->Begin("test", {}), "");
    // The id is kept so the finished run can be read back by ReadRun after the writer is done.
    const std::string runId = options.Journal->Id();
    infobatch::TInfoValues values;
    values.Title = "Changed";
    values.Creator = "Someone";
    // Both files go through the same journal, so the run must record exactly two entries.
    for (const char* name : {"one.pdf", "two.pdf"})
        ASSERT_EQ(infobatch::RewriteFileInfo(dir_.string() + "/", name, values, options).Code,
                  infobatch::jsComplete);
    options.Journal->Finish();
    // Confirms the job really changed two.pdf, so the byte comparison after undo proves something.
    EXPECT_NE(ReadFile(dir_ / "two.pdf"), two);

    std::string error;
    const std::optional<infobatch::TJournalRun> run = infobatch::ReadRun(runId, error);
    ASSERT_TRUE(run) << error;
    ASSERT_EQ(run->Files.size(), 2u);
    for (const infobatch::TJournalFile& file : run->Files) {
        // Appended marks an incremental update, which undo can reverse by cutting the file back to
        // its earlier length instead of rewriting it.
        EXPECT_TRUE(file.Appended) << file.Path;
        const infobatch::TJobResult result = infobatch::UndoFile(file, {});
        EXPECT_EQ(result.Code, infobatch::jsComplete) << result.Reason;
        EXPECT_EQ(result.Why, infobatch::TReasonId::RestoredByCutting);
    }
    // Cutting must restore each file exactly, and every signature must verify again with the same
    // counts as before the run.
    EXPECT_EQ(ReadFile(dir_ / "one.pdf"), one);
    EXPECT_EQ(ReadFile(dir_ / "two.pdf"), two);
    EXPECT_EQ(ValidSignatures(dir_ / "one.pdf"), 1);
    EXPECT_EQ(ValidSignatures(dir_ / "two.pdf"), 2);
}

}  // namespace
