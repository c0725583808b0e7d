// Signed files: which documents count as signed, and that the job leaves them byte for byte as
// they were, so every signature that verified before still verifies.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZESignatures.h"
#include "SmallPdf.h"
#include "ToolRun.h"
#include "UPub_RorevUZE.h"

namespace {

namespace fs = std::filesystem;
using testpdf::PdfText;
using namespace testtools;

const std::string Pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string Page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";

std::string Catalog(const std::string& extra) {
    return "<< /Type /Catalog /Pages 2 0 R " + extra + " >>";
}

struct InspectCase {
    const char* what;
    std::vector<std::string> bodies;
    bool isSigned;
    int certifiedPermission;
};

class SignatureInspection : public testing::TestWithParam<InspectCase> {};

TEST_P(SignatureInspection, FindsSignaturesWhereverTheyAreDeclared) {
    const InspectCase& c = GetParam();
    pdf::TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(PdfText(c.bodies))) << c.what;
    const pdf::TSignatureState state = pdf::InspectSignatures(document);
    EXPECT_EQ(state.Signed, c.isSigned) << c.what;
    EXPECT_EQ(state.CertifiedPermission, c.certifiedPermission) << c.what;
}

const std::string SigValue = "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>";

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
    void SetUp() override {
        for (const char* tool : {"openssl", "certutil", "pk12util", "pdfsig"})
            if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        dir_ = fs::temp_directory_path() / ("infobatch-signed-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "nss");
        const std::string d = Quoted(dir_);
        Run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=Test -keyout " + d +
            "/key.pem -out " + d + "/cert.pem");
        Run("openssl pkcs12 -export -inkey " + d + "/key.pem -in " + d +
            "/cert.pem -name signer -passout pass:pw -out " + d + "/id.p12");
        Run("certutil -N -d sql:" + d + "/nss --empty-password");
        Run("pk12util -i " + d + "/id.p12 -d sql:" + d + "/nss -W pw");
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    void Run(const std::string& command) {
        int status = 0;
        const std::string out = RunCommand(command + " 2>&1", status);
        ASSERT_EQ(status, 0) << command << "\n" << out;
    }
    // Signs `from` into `to` in a new field.
    void Sign(const fs::path& from, const fs::path& to, const std::string& field) {
        Run("pdfsig -nssdir sql:" + Quoted(dir_ / "nss") + " -add-signature -nick signer " +
            "-new-signature-field-name " + field + " " + Quoted(from) + " " + Quoted(to));
    }
    // "Signature is Valid." once per valid signature.
    int ValidSignatures(const fs::path& file) {
        int status = 0;
        const std::string out = RunCommand(
            "pdfsig -nssdir sql:" + Quoted(dir_ / "nss") + " " + Quoted(file) + " 2>&1", status);
        int count = 0;
        for (size_t at = out.find("Signature is Valid."); at != std::string::npos;
             at = out.find("Signature is Valid.", at + 1))
            ++count;
        return count;
    }
    fs::path dir_;
};

TEST_F(SignedJob, LeavesSignedFilesAsTheyWereWithTheReason) {
    WriteFile(dir_ / "plain.pdf", PdfText({Catalog(""), Pages, Page}));
    Sign(dir_ / "plain.pdf", dir_ / "one.pdf", "First");
    Sign(dir_ / "one.pdf", dir_ / "two.pdf", "Second");
    for (const auto& [name, signatures] : {std::pair{"one.pdf", 1}, std::pair{"two.pdf", 2}}) {
        const fs::path file = dir_ / name;
        ASSERT_EQ(ValidSignatures(file), signatures) << name;
        // The file list and the preview say so before a run.
        EXPECT_EQ(infobatch::ReadFileInfo(file.string(), "").Refusal, infobatch::TReasonId::Signed)
            << name;
        const std::string before = ReadFile(file);
        infobatch::TInfoValues values;
        values.Title = "New title";
        const infobatch::TJobResult result =
            infobatch::RewriteFileInfo(dir_.string() + "/", name, values);
        EXPECT_EQ(result.Code, infobatch::jsFailed) << name;
        EXPECT_EQ(result.Why, infobatch::TReasonId::Signed) << name;
        EXPECT_EQ(ReadFile(file), before) << name;
        EXPECT_EQ(ValidSignatures(file), signatures) << name;
    }
    // The unsigned source is still changed.
    infobatch::TInfoValues values;
    values.Title = "New title";
    EXPECT_EQ(infobatch::RewriteFileInfo(dir_.string() + "/", "plain.pdf", values).Code,
              infobatch::jsComplete);
}

}  // namespace
