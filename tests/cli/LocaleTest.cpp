// A metadata edit leaves the pages alone and writes the same file under every locale: the
// built infobatch-cli over fixtures and real PDFs, in a child process per locale.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file as binary; a file that cannot be opened gives an empty string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wraps text in single quotes for sh, each quote inside becoming '\'' so that it's turns into
// 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Standard output of a shell command and its exit status.
std::string Capture(const std::string& command, int& status) {
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[65536];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // Status is the command's exit code, or -1 when popen or pclose fails or the child did not
    // exit normally, for instance when it was killed by a signal.
    const int wait = pclose(pipe);
    status = wait != -1 && WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return out;
}

// qpdf's JSON gives an indirect reference as a string such as "12 0 R": longer than four
// characters, ending in " R", starting with a digit.
bool IsReference(const json& value) {
    if (!value.is_string()) return false;
    const std::string& s = value.get_ref<const std::string&>();
    return s.size() > 4 && s.compare(s.size() - 2, 2, " R") == 0 &&
           std::isdigit(static_cast<unsigned char>(s[0]));
}

// Everything a page is drawn from (its dictionary without /Parent, its resources, its
// contents with their raw data), references replaced by what they point to, so that a file
// that numbers its objects anew still compares equal.
class TPageWalk {
public:
    // Holds a reference to qpdf's object table, which must outlive the walk.
    explicit TPageWalk(const json& objects) : objects_(objects) {}

    std::string Page(const std::string& reference) {
        // Visit numbers start afresh for each page, so one page's description does not depend on
        // the pages walked before it.
        seen_.clear();
        return Value(json(reference), true);
    }

private:
    // Each reference is expanded on its first visit; a later visit gives "@" and its visit number
    // instead, so cycles end and the description does not depend on object numbers. A reference to
    // a missing object reads "null", and a stream is its dictionary followed by its raw data.
    std::string Value(const json& value, bool page = false) {
        if (IsReference(value)) {
            const std::string ref = value.get<std::string>();
            if (auto at = seen_.find(ref); at != seen_.end())
                return "@" + std::to_string(at->second);
            seen_.emplace(ref, seen_.size());
            const auto object = objects_.find("obj:" + ref);
            if (object == objects_.end()) return "null";
            if (object->contains("stream")) {
                const json& stream = (*object)["stream"];
                return "stream" + Dictionary(stream["dict"], false) + stream.value("data", "");
            }
            // The page flag passes through a reference, so the page's own dictionary drops
            // /Parent, while nested dictionaries keep every key.
            return Value((*object)["value"], page);
        }
        if (value.is_object()) return Dictionary(value, page);
        if (value.is_array()) {
            std::string out = "[";
            for (const json& item : value)
                out += Value(item) + " ";
            return out + "]";
        }
        return value.dump();
    }

    std::string Dictionary(const json& dictionary, bool page) {
        std::string out = "<<";
        // nlohmann::json keeps object keys sorted by default, so the order of keys in the file
        // does not change the description.
        for (const auto& [key, item] : dictionary.items()) {
            if (page && key == "/Parent") continue;
            out += key + " " + Value(item) + " ";
        }
        return out + ">>";
    }

    const json& objects_;
    std::map<std::string, std::size_t> seen_;
};

// One description per page, as qpdf reads the file (decrypted where it is protected).
std::vector<std::string> Pages(const fs::path& file) {
    int status = 0;
    // --decode-level=none keeps stream data as stored and --json-stream-data=inline puts it into
    // the JSON, so the description covers the contents byte for byte.
    const std::string out = Capture(
        "qpdf --json=2 --json-key=pages --json-key=qpdf --decode-level=none "
        "--json-stream-data=inline " +
            Quoted(file.string()) + " 2>/dev/null",
        status);
    std::vector<std::string> pages;
    const json parsed = json::parse(out, nullptr, false);
    // Unreadable output or a file without pages gives an empty list, which the test treats as a
    // failure.
    if (parsed.is_discarded() || !parsed.contains("pages")) return pages;
    // In qpdf's JSON the "qpdf" key holds an array whose second element is the table of objects
    // keyed "obj:N G".
    const json& objects = parsed["qpdf"][1];
    TPageWalk walk(objects);
    for (const json& page : parsed["pages"])
        pages.push_back(walk.Page(page["object"]));
    return pages;
}

// The file with what a save dates or identifies anew taken out: the ModDate, the XMP dates
// and the file ID.
std::string Masked(std::string bytes) {
    // Each value after a token becomes "*": a parenthesised string up to its balancing ")",
    // skipping backslash escapes; an array up to "]"; a hex string up to ">"; element text such as
    // ">value<" up to the next "<"; an attribute after "=" up to the quote that follows it. "/ID
    // [<..><..>]" thus becomes "/ID *".
    for (const std::string token : {"/ModDate", "/ID", "xmp:ModifyDate", "xmp:MetadataDate"}) {
        std::size_t at = 0;
        while ((at = bytes.find(token, at)) != std::string::npos) {
            std::size_t from = at + token.size();
            at = from;
            // A token followed by a letter or digit is part of a longer name and is left alone.
            if (from < bytes.size() && std::isalnum(static_cast<unsigned char>(bytes[from])))
                continue;
            while (from < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[from])))
                ++from;
            if (from >= bytes.size()) break;
            const char open = bytes[from];
            std::size_t end = std::string::npos;
            if (open == '(') {
                int depth = 0;
                for (end = from; end < bytes.size(); ++end) {
                    if (bytes[end] == '\\')
                        ++end;
                    else if (bytes[end] == '(')
                        ++depth;
                    else if (bytes[end] == ')' && --depth == 0)
                        break;
                }
            } else if (open == '[' || open == '<' || open == '>' || open == '=') {
                // The close character for each kind of opening; "=" has none here, as its close is
                // the quote character after it.
                const char close = open == '[' ? ']' : open == '<' ? '>' : open == '>' ? '<' : 0;
                if (open == '=') {
                    if (from + 1 >= bytes.size()) break;
                    end = bytes.find(bytes[from + 1], from + 2);
                } else {
                    end = bytes.find(close, from + 1);
                }
            }
            // A value with no closing character is left unmasked, and the search goes on from
            // where it began.
            if (end == std::string::npos || end >= bytes.size()) continue;
            bytes.replace(from, end - from + 1, "*");
        }
    }
    return bytes;
}

// The bytes to compare across locales: the file itself, or for a protected one (whose
// strings and streams may be encrypted afresh by each save) what qpdf decrypts of it.
std::string Comparable(const fs::path& file, bool encrypted) {
    if (!encrypted) return Masked(ReadBytes(file));
    int status = 0;
    return Masked(
        Capture("qpdf --qdf --static-id --decrypt " + Quoted(file.string()) + " -", status));
}

std::string PdfInfoField(const fs::path& file, const std::string& field) {
    int status = 0;
    const std::string out =
        Capture("pdfinfo -enc UTF-8 " + Quoted(file.string()) + " 2>/dev/null", status);
    const std::string prefix = "\n" + field + ":";
    const std::size_t at = ("\n" + out).find(prefix);
    if (at == std::string::npos) return "<none>";
    // The offset was found in the string with a newline prepended, so subtracting one points into
    // the output just after the colon, as in "Title: X", where the spaces before X are then
    // skipped.
    std::size_t from = at + prefix.size() - 1;
    while (from < out.size() && out[from] == ' ')
        ++from;
    return out.substr(from, out.find('\n', from) - from);
}

struct TSource {
    std::string name;
    fs::path path;
    bool encrypted;
};

// Two small PDFs that other programs wrote, when the system has any.
std::vector<TSource> SystemPdfs() {
    std::vector<fs::path> found;
    std::error_code ec;
    // Walks /usr/share/doc, skipping folders it may not read and stopping at the first error; only
    // regular .pdf files under 300 KiB are kept.
    for (auto it = fs::recursive_directory_iterator(
             "/usr/share/doc", fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        std::error_code sizeError;
        if (p.extension() == ".pdf" && it->is_regular_file(sizeError) &&
            fs::file_size(p, sizeError) < 300 * 1024)
            found.push_back(p);
    }
    // Sorting makes the choice of files the same on every run on one machine.
    std::sort(found.begin(), found.end());
    std::vector<TSource> sources;
    for (const fs::path& p : found) {
        if (sources.size() == 2) break;
        int status = 0;
        // Only files that qpdf reads cleanly and that are not protected.
        Capture("qpdf --check " + Quoted(p.string()) + " >/dev/null 2>&1", status);
        const std::string encryption =
            Capture("qpdf --show-encryption " + Quoted(p.string()) + " 2>/dev/null", status);
        // At most two files are kept, those whose encryption report from qpdf says they are not
        // encrypted.
        if (status == 0 && encryption.find("not encrypted") != std::string::npos)
            sources.push_back({p.filename().string(), p, false});
    }
    return sources;
}

TEST(Locales, PagesStayAndBytesDoNotDependOnTheLocale) {
    int status = 0;
    Capture("command -v qpdf pdfinfo >/dev/null 2>&1", status);
    if (status != 0) GTEST_SKIP() << "qpdf or pdfinfo is not installed";
    const fs::path data(INFOBATCH_TEST_DATA);
    std::vector<TSource> sources = {
        {"base", data / "document-base.pdf", false},
        {"classic", data / "document-classic.pdf", false},
        {"objstm", data / "document-objstm.pdf", false},
        {"linearized", data / "document-linearized.pdf", false},
        {"protected", data / "protected-aes-256-r6-open.pdf", true},
    };
    const std::vector<TSource> system = SystemPdfs();
    if (system.empty()) std::printf("no PDF under /usr/share/doc: fixtures only\n");
    sources.insert(sources.end(), system.begin(), system.end());

    const char* locales[] = {"C", "en_US.UTF-8", "zh_CN.UTF-8", "ja_JP.UTF-8"};
    // Plain ASCII, Latin accents, CJK and an emoji outside the Basic Multilingual Plane, each
    // written under every locale.
    const std::string values[] = {"Annual report", "Müller Café", "年度报告", "Report 📊"};

    std::string pattern = (fs::temp_directory_path() / "infobatch-locale-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root(pattern);
    for (const TSource& source : sources) {
        const std::vector<std::string> pagesBefore = Pages(source.path);
        ASSERT_FALSE(pagesBefore.empty()) << source.name;
        for (const std::string& value : values) {
            std::string first;
            for (const char* locale : locales) {
                const std::string what = source.name + ", " + locale + ", " + value;
                const fs::path file = root / (std::string(locale) + ".pdf");
                fs::copy_file(source.path, file, fs::copy_options::overwrite_existing);
                // LC_CTYPE and LC_MESSAGES are removed and LANG and LC_ALL set, so the child runs
                // fully in the chosen locale.
                const std::string command =
                    "env -u LC_CTYPE -u LC_MESSAGES LANG=" + std::string(locale) +
                    " LC_ALL=" + locale + " " + INFOBATCH_CLI + " -q -a " + Quoted(value) + " -t " +
                    Quoted(value) + " " + Quoted(file.string()) + " >/dev/null 2>&1";
                Capture(command, status);
                ASSERT_EQ(status, 0) << what;
                // pdfinfo is asked for UTF-8, so the value read back is compared byte for byte
                // with the value given.
                EXPECT_EQ(PdfInfoField(file, "Title"), value) << what;
                EXPECT_EQ(PdfInfoField(file, "Author"), value) << what;
                // Page descriptions hold whole streams: only where they differ is reported.
                const std::vector<std::string> pagesAfter = Pages(file);
                EXPECT_EQ(pagesAfter.size(), pagesBefore.size()) << what;
                for (std::size_t i = 0; i < std::min(pagesAfter.size(), pagesBefore.size()); ++i)
                    EXPECT_TRUE(pagesAfter[i] == pagesBefore[i]) << what << ": page " << i + 1;
                const std::string bytes = Comparable(file, source.encrypted);
                // C comes first in the list, so its result is the reference that the other locales
                // must match.
                if (first.empty())
                    first = bytes;
                else
                    EXPECT_TRUE(bytes == first)
                        << what << ": differs from the file written under C";
            }
        }
    }
    // The temporary folder is removed only when no assertion ended the test earlier.
    fs::remove_all(root);
}

}  // namespace
