// Page counts through the facade's direct-access links.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "FacadeFixtures.h"
#include "RorevUZE0725.h"

using namespace pdf;
using facadetest::DataPath;
using facadetest::ReadDataFile;

namespace {

// qpdf's page count of the file with the password, or -1 when qpdf is missing or refuses.
int QpdfPageCount(const std::string& file, const std::string& password) {
    const std::string command =
        "qpdf --password='" + password + "' --show-npages '" + DataPath(file) + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return -1;
    std::array<char, 64> line{};
    if (std::fgets(line.data(), line.size(), pipe.get()) == nullptr) return -1;
    return std::atoi(line.data());
}

bool HaveQpdf() {
    return std::system("qpdf --version >/dev/null 2>&1") == 0;
}

struct DirectCase {
    const char* File;
    const char* Password;
    int32_t Pages;      // 0: does not open
    int32_t LastError;  // after the open
};

void PrintTo(const DirectCase& c, std::ostream* out) {
    *out << c.File << " with \"" << c.Password << "\"";
}

class FacadeDirect : public testing::TestWithParam<DirectCase> {};

TEST_P(FacadeDirect, CountOrCode) {
    const DirectCase& c = GetParam();
    const std::string bytes = ReadDataFile(c.File);
    ASSERT_FALSE(bytes.empty()) << c.File;
    ZUvuviZOR0725 facade;
    DOvuzuRIVEzid* link = facade.OpenDirectFromStream(bytes, c.Password);
    EXPECT_EQ(facade.LastError(), c.LastError);
    if (c.Pages == 0) {
        EXPECT_EQ(link, nullptr);
        EXPECT_TRUE(facade.DirectLinks().empty());
        // qpdf repairs damaged tables, so only its password verdict is comparable.
        if (c.LastError == 404 && HaveQpdf()) {
            EXPECT_EQ(QpdfPageCount(c.File, c.Password), -1) << "qpdf opens it";
        }
        return;
    }
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(facade.DirectLinks().size(), 1u);
    EXPECT_EQ(facade.CheckDirectLink(link), link);
    EXPECT_EQ(facade.DirectPageCount(link), c.Pages);
    if (HaveQpdf()) {
        // qpdf takes one password: a wrong one typed for a file the empty one opens is
        // compared through the empty one.
        const int qpdf = QpdfPageCount(c.File, c.Password);
        EXPECT_EQ(qpdf != -1 ? qpdf : QpdfPageCount(c.File, ""), c.Pages);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FacadeDirect,
                         testing::Values(DirectCase{"smart-plain.pdf", "", 5, 0},
                                         DirectCase{"smart-objstm.pdf", "", 5, 0},
                                         DirectCase{"document-classic.pdf", "", 2, 0},
                                         DirectCase{"document-linearized.pdf", "", 2, 0},
                                         DirectCase{"xref-linear-objstm.pdf", "", 2, 0},
                                         DirectCase{"smart-objstm.pdf", "typed anyway", 5, 0},
                                         // Right, owner, wrong and empty passwords.
                                         DirectCase{"smart-aes.pdf", "user", 5, 0},
                                         DirectCase{"smart-aes.pdf", "owner", 5, 0},
                                         DirectCase{"smart-aes.pdf", "wrong", 0, 404},
                                         DirectCase{"smart-aes.pdf", "", 0, 404},
                                         DirectCase{"smart-aes-meta.pdf", "user", 5, 0},
                                         DirectCase{"smart-rc4-128.pdf", "user", 5, 0},
                                         DirectCase{"smart-rc4-128.pdf", "owner", 5, 0},
                                         DirectCase{"smart-rc4-128.pdf", "", 0, 404},
                                         DirectCase{"smart-rc4-40.pdf", "", 5, 0},
                                         DirectCase{"smart-rc4-40.pdf", "owner", 5, 0},
                                         // The empty password opens it after a wrong one.
                                         DirectCase{"smart-rc4-40.pdf", "user", 5, 0},
                                         DirectCase{"security-aes-128.pdf", "user", 1, 0},
                                         DirectCase{"security-aes-128-objstm.pdf", "owner", 1, 0},
                                         DirectCase{"security-aes-128-objstm.pdf", "nope", 0, 404},
                                         // "startxref 0" and an empty table: rebuilt.
                                         DirectCase{"xref-source.pdf", "", 2, 0}));

// Every PDF of the test data, with no password, the fixtures' user password "user" or their
// owner password "owner": the link opens and its count is qpdf's. Every fixture's root Count is
// its true page count; the two written without a usable cross-reference table are rebuilt by
// both.
TEST(FacadeDirectFixtures, EveryFixtureAgreesWithQpdf) {
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const std::filesystem::path folder(INFOBATCH_TEST_DATA);
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".pdf") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string bytes = ReadDataFile(name);
        ZUvuviZOR0725 facade;
        DOvuzuRIVEzid* link = nullptr;
        std::string password;
        for (const char* typed : {"", "user", "owner"}) {
            link = facade.OpenDirectFromStream(bytes, typed);
            if (link != nullptr) {
                password = typed;
                break;
            }
        }
        ASSERT_NE(link, nullptr) << "LastError " << facade.LastError();
        EXPECT_EQ(facade.DirectPageCount(link), QpdfPageCount(name, password))
            << "password \"" << password << "\"";
    }
}

TEST(FacadeDirectLinks, DamagedBytesGive409) {
    // Damage a scan cannot mend either: no catalog anywhere.
    const std::string damaged[] = {"", "%PDF-1.4\n", "not a pdf at all",
                                   "%PDF-1.4\n1 0 obj\n<< /Type /Pages /Count 3 >>\nendobj\n"};
    for (const std::string& bytes : damaged) {
        ZUvuviZOR0725 facade;
        EXPECT_EQ(facade.OpenDirectFromStream(bytes, ""), nullptr) << bytes.size();
        EXPECT_EQ(facade.LastError(), 409) << bytes.size();
    }
}

TEST(FacadeDirectLinks, OnlyOwnLinksAreAnswered) {
    const std::string bytes = ReadDataFile("smart-plain.pdf");
    ZUvuviZOR0725 facade;
    ZUvuviZOR0725 other;
    DOvuzuRIVEzid* foreign = other.OpenDirectFromStream(bytes, "");
    ASSERT_NE(foreign, nullptr);
    DOvuzuRIVEzid standalone(bytes, "");
    ASSERT_TRUE(standalone.Okay());

    EXPECT_EQ(facade.CheckDirectLink(nullptr), nullptr);
    EXPECT_EQ(facade.DirectPageCount(nullptr), 0);
    EXPECT_EQ(facade.CheckDirectLink(foreign), nullptr);
    EXPECT_EQ(facade.DirectPageCount(foreign), 0);
    EXPECT_EQ(facade.DirectPageCount(&standalone), 0);
    EXPECT_EQ(other.DirectPageCount(foreign), 5);
}

TEST(FacadeDirectLinks, LinksLiveWithTheInstanceAndCodesStay) {
    const std::string plain = ReadDataFile("smart-plain.pdf");
    const std::string aes = ReadDataFile("smart-aes.pdf");
    ZUvuviZOR0725 facade;
    DOvuzuRIVEzid* first = facade.OpenDirectFromStream(plain, "");
    EXPECT_EQ(facade.OpenDirectFromStream(aes, "bad"), nullptr);
    EXPECT_EQ(facade.LastError(), 404);
    // Opening does not clear an earlier code.
    DOvuzuRIVEzid* second = facade.OpenDirectFromStream(aes, "owner");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(facade.LastError(), 404);
    EXPECT_EQ(facade.DirectLinks().size(), 2u);
    EXPECT_EQ(facade.DirectPageCount(first), 5);
    EXPECT_EQ(facade.DirectPageCount(second), 5);
}

}  // namespace

namespace {

// The reader reports only some of these texts; the mapping holds for all of them.
TEST(FacadeDirectLinks, ProblemTextsMapToCodes) {
    struct Case {
        const char* Problem;
        int32_t Code;
    };
    const Case cases[] = {{"CouldNotOpen", 401},
                          {"BadPassword", 404},
                          {"BadStructure", 409},
                          {"FileNotFound", 411},
                          {"", 77},
                          {"badpassword", 77},
                          {"Other", 77}};
    for (const Case& c : cases) {
        EXPECT_EQ(ZUvuviZOR::DirectErrorCode(c.Problem, 77), c.Code) << c.Problem;
    }
}

}  // namespace
