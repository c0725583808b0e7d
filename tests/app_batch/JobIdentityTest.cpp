// What the system knows of a file besides its bytes stays with it through a change: its owner
// and group, its extended attributes and access control list, and, changed in place, its
// inode and hard links.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "JobFixtures.h"
#include "UPub_RorevUZE.h"

namespace infobatch {
namespace {

using testing::Capture;
using testing::JobFolder;
using testing::Quoted;
using testing::RawInfo;
using testing::ScopedEnv;
namespace fs = std::filesystem;

struct TMode {
    const char* name;
    bool inPlace;
};
// Both entries of Modes run through the same test body: name labels the file names and the failure
// messages, and inPlace becomes TJobOptions::InPlace for the run.
constexpr TMode Modes[] = {{"replaced", false}, {"in place", true}};

class JobIdentity : public JobFolder {
protected:
    // Splits the path into its folder, with a trailing slash, and the bare file name, which are
    // the two arguments RewriteFileInfo takes. Only the title is set, so the job has one visible
    // change to make.
    TJobResult Run(const fs::path& file, const std::string& title, bool inPlace) {
        TInfoValues values;
        values.Title = title;
        TJobOptions options;
        options.InPlace = inPlace;
        return RewriteFileInfo(file.parent_path().string() + "/", file.filename().string(), values,
                               options);
    }
    // Sets one user.* attribute on a scratch file to learn whether the file system under Root()
    // keeps such attributes. The probe is removed whatever the result, so it never appears in the
    // listing checked at the end.
    bool UserAttributes() {
        const fs::path probe = Root() / "probe";
        testing::WriteBytes(probe, "");
        const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
        fs::remove(probe);
        return kept;
    }
    static std::string Attribute(const fs::path& file, const char* name) {
        std::string value(256, '\0');
        const ssize_t n = ::getxattr(file.c_str(), name, value.data(), value.size());
        return n < 0 ? "<none>" : value.substr(0, static_cast<std::size_t>(n));
    }
    // The ACL as getfacl prints it, with stderr folded in. The text taken before a run is compared
    // with the text taken after it.
    static std::string Acl(const fs::path& file) {
        return Capture("getfacl --omit-header --absolute-names " + Quoted(file) + " 2>&1");
    }
    // True only when the command exits with status 0. It is used both to run setfacl and setpriv
    // and to check that a tool is installed.
    static bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }
};

TEST_F(JobIdentity, ExtendedAttributesAndAclStay) {
    if (!UserAttributes()) GTEST_SKIP() << "this file system keeps no user attributes";
    if (!Shell("command -v setfacl >/dev/null")) GTEST_SKIP() << "setfacl is not installed";
    // Eleven bytes with a NUL inside them. The length constructor keeps the bytes after the NUL,
    // so the check on user.origin sees the whole value, not just "scanner".
    const std::string binary("scanner\0raw", 11);
    for (const TMode& mode : Modes) {
        // An ACL that keeps one user out, and attributes with odd values.
        const fs::path file =
            Copy("document-classic.pdf", std::string("acl-") + mode.name + ".pdf");
        // Sets a known mode before the ACL is added, so the getfacl text taken next starts from
        // the same base in every environment.
        fs::permissions(file, fs::perms(0644));
        ASSERT_EQ(::setxattr(file.c_str(), "user.origin", binary.data(), binary.size(), 0), 0);
        ASSERT_EQ(::setxattr(file.c_str(), "user.empty", "", 0, 0), 0);
        ASSERT_TRUE(Shell("setfacl -m u:nobody:---,g:nogroup:rw- " + Quoted(file)));
        const std::string acl = Acl(file);
        // Confirms that setfacl really stored the named entry, so the later equality compares an
        // ACL that has extra entries and not only the base ones.
        ASSERT_NE(acl.find("user:nobody:---"), std::string::npos) << acl;

        const TJobResult r = Run(file, "Identity", mode.inPlace);
        EXPECT_EQ(r.Code, jsComplete) << mode.name << ": " << r.Reason;
        EXPECT_EQ(RawInfo(file, "Title"), "Identity") << mode.name;
        EXPECT_EQ(Attribute(file, "user.origin"), binary) << mode.name;
        EXPECT_EQ(Attribute(file, "user.empty"), "") << mode.name;
        EXPECT_EQ(Acl(file), acl) << mode.name;
        // Only root can switch to another uid. Root() is opened to others so that a refusal comes
        // from the file's ACL and not from missing search rights on the folder. test -r then runs
        // as uid and gid 65534 with no supplementary groups.
        if (::geteuid() == 0) {
            fs::permissions(Root(), fs::perms(0755));
            EXPECT_FALSE(
                Shell("setpriv --reuid=65534 --regid=65534 --clear-groups test -r " + Quoted(file)))
                << mode.name << ": the user the ACL keeps out can read the file";
        }
    }
    // A folder's default ACL is passed on to new files; a file that had its own taken away
    // must not get it back by being rewritten.
    const fs::path folder = Root() / "inherits";
    fs::create_directories(folder);
    // Gives the folder a default ACL, so every file copied into it inherits an entry for nobody.
    ASSERT_TRUE(Shell("setfacl -d -m u:nobody:rwx " + Quoted(folder)));
    for (const TMode& mode : Modes) {
        const fs::path file = Copy("document-classic.pdf", std::string("inherits/") + mode.name);
        // -b strips every extended entry from the copy. The absence of nobody in the text checked
        // next confirms it.
        ASSERT_TRUE(Shell("setfacl -b " + Quoted(file)));
        const std::string acl = Acl(file);
        ASSERT_EQ(acl.find("nobody"), std::string::npos) << acl;
        EXPECT_EQ(Run(file, "Own ACL", mode.inPlace).Code, jsComplete) << mode.name;
        // A file newly made in this folder would pick up the default ACL. Equality with the
        // stripped text shows that the rewritten file did not.
        EXPECT_EQ(Acl(file), acl) << mode.name;
    }
    // Nothing beyond the test's own files is left in Root(), not even the attribute probe.
    EXPECT_EQ(Listing(Root()),
              (std::vector<std::string>{"acl-in place.pdf", "acl-replaced.pdf", "inherits"}));
}

// Run as root, a change leaves another user's file theirs, with its group and mode.
TEST_F(JobIdentity, OwnerAndGroupStayAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    for (const TMode& mode : Modes) {
        const fs::path file = Copy("document-classic.pdf", std::string("owned-") + mode.name);
        // Both modes start with the file owned by uid and gid 65534, while the run itself is done
        // as root.
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        // 02640 includes the set-group-ID bit. The 07777 mask below checks that bit along with the
        // permission bits.
        ASSERT_EQ(::chmod(file.c_str(), 02640), 0);
        const TJobResult r = Run(file, "Still theirs", mode.inPlace);
        EXPECT_EQ(r.Code, jsComplete) << mode.name << ": " << r.Reason;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << mode.name;
        EXPECT_EQ(st.st_gid, 65534u) << mode.name;
        EXPECT_EQ(st.st_mode & 07777, 02640u) << mode.name;
        EXPECT_EQ(RawInfo(file, "Title"), "Still theirs") << mode.name;
    }
}

// In place, the file is the same inode: every name it has shows the change.
TEST_F(JobIdentity, InPlaceKeepsTheInodeAndItsHardLinks) {
    const fs::path file = Copy("document-classic.pdf", "linked.pdf");
    const fs::path other = Root() / "other-name.pdf";
    // A second name for the same inode. A job that put a new file under linked.pdf would leave
    // other-name.pdf with the old content and a link count of 1.
    fs::create_hard_link(file, other);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const TJobResult r = Run(file, "Both names", true);
    EXPECT_EQ(r.Code, jsComplete) << r.Reason;
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The count is still 2 because both names still point at this one inode.
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(RawInfo(file, "Title"), "Both names");
    EXPECT_EQ(RawInfo(other, "Title"), "Both names");
    // The file is read through the other name to show that the content reached by that name is
    // both changed and structurally valid.
    EXPECT_TRUE(testing::QpdfChecks(other));
    EXPECT_EQ(Listing(Root()), (std::vector<std::string>{"linked.pdf", "other-name.pdf"}));
}

}  // namespace
}  // namespace infobatch
