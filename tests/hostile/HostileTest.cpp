// Every hostile input through the page-count probe and the job, each in a child process that
// is measured on its own (peak resident memory, processor time) and killed when it hangs, so
// a crash or a hang fails one case instead of the program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "HostileInputs.h"
#include "RorevUZEDigest.h"
#include "UPub_Declare.h"
#include "UPub_RorevUZE.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_ASAN 1
#endif
#endif
#ifndef HOSTILE_ASAN
#define HOSTILE_ASAN 0
#endif

#if HOSTILE_ASAN
// In every AddressSanitizer runtime; not every compiler ships the header that declares it.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace hostile {

// Google Test prints a parameter through this overload in test names and failure messages; only
// the name is printed, since the rest of the case holds a std::function and long text.
void PrintTo(const THostileCase& c, std::ostream* out) {
    *out << c.Name;
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// AddressSanitizer keeps freed memory in quarantine (up to 256 MiB), adds red zones around
// every block and shadow memory for all of it, and runs the code slower.
constexpr bool Sanitized = HOSTILE_ASAN != 0;
// Under AddressSanitizer a 100 MiB ceiling becomes 100 × 1.5 + 256 = 406 MiB, which leaves room
// for the quarantine, red zones and shadow memory; other builds keep the figure as written.
double MemoryCeiling(const THostileCase& c) {
    return Sanitized ? c.PeakMiB * 1.5 + 256 : c.PeakMiB;
}
double TimeCeiling(const THostileCase& c) {
    // A case allowed 2 s of processor time gets 6 s in a sanitizer build.
    return Sanitized ? c.Seconds * 3 : c.Seconds;
}
// The ceiling holds the child's processor time, which a busy machine does not stretch; the
// wall clock only decides when a child counts as hung and is killed.
double HangLimit(const THostileCase& c) {
    // Three times the processor ceiling: a 2 s case is killed after 6 s of wall time in Debug, and
    // after 2 × 3 × 3 = 18 s under AddressSanitizer.
    return TimeCeiling(c) * 3;
}
// Memory past this is not waited for: the child is killed before it takes the machine down.
double RunawayLimit(const THostileCase& c) {
    // A 100 MiB case is killed once resident memory passes 200 MiB, or 812 MiB under
    // AddressSanitizer.
    return MemoryCeiling(c) * 2;
}

infobatch::TInfoValues FourValues() {
    // The same four values are written into every hostile file, so cases differ only by their
    // input.
    infobatch::TInfoValues values;
    values.Author = "Hostile Author";
    values.Title = "Hostile Title \xE2\x9C\x93";  // a check mark: stored as UTF-16
    values.Subject = "Hostile Subject";
    values.Keywords = "hostile, inputs";
    return values;
}

// What the child tells the parent.
struct TChildReport {
    // The job's result code, which the test checks against jsOpenFailed, jsFailed and jsComplete;
    // Pages is the probe's count.
    int Code = -1;
    int Pages = -1;
    double ProbeSeconds = 0;
    double JobSeconds = 0;
    long StartKiB = 0;  // peak resident memory when the child began (inherited pages)
    long ProbeKiB = 0;  // ... after the probe
    std::string Reason;
    std::string ProbeError;
};

std::string Encode(const TChildReport& r) {
    // One header line holds the six numbers and the byte lengths of the two strings, and the raw
    // strings follow it, so they may hold spaces or newlines; for example, Reason "bad" with an
    // empty ProbeError ends in "3 0\nbad".
    std::ostringstream out;
    out << r.Code << ' ' << r.Pages << ' ' << r.ProbeSeconds << ' ' << r.JobSeconds << ' '
        << r.StartKiB << ' ' << r.ProbeKiB << ' ' << r.Reason.size() << ' ' << r.ProbeError.size()
        << '\n'
        << r.Reason << r.ProbeError;
    return out.str();
}

std::optional<TChildReport> Decode(const std::string& text) {
    std::istringstream in(text);
    TChildReport r;
    size_t reason = 0;
    size_t probeError = 0;
    // Returns nullopt when the header does not parse or is not ended by a newline, so the parent
    // never reads a report that a dying child cut short.
    if (!(in >> r.Code >> r.Pages >> r.ProbeSeconds >> r.JobSeconds >> r.StartKiB >> r.ProbeKiB >>
          reason >> probeError) ||
        in.get() != '\n')
        return std::nullopt;
    const size_t at = static_cast<size_t>(in.tellg());
    // The bytes after the header must be exactly the two declared lengths; the reason takes the
    // first `reason` bytes and the probe error takes the rest.
    if (text.size() != at + reason + probeError) return std::nullopt;
    r.Reason = text.substr(at, reason);
    r.ProbeError = text.substr(at + reason);
    return r;
}

long PeakKiB() {
    rusage usage{};
    // On Linux ru_maxrss is given in KiB and only grows, so each call returns the peak up to that
    // point.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The child: probe the untouched file, then run the job on it, report, and leave without
// running the test program's exit handlers.
[[noreturn]] void RunChild(int fd, const std::string& folder, const std::string& name) {
    int status = 0;
    try {
        TChildReport report;
        // This is taken before any work, so the memory the child inherited from the test program
        // can be told apart from what the probe and the job add.
        report.StartKiB = PeakKiB();
        Clock::time_point start = Clock::now();
        // The probe runs first, so it sees the file before the job can rewrite it.
        const infobatch::TProbeResult probe = infobatch::ProbePageCount(folder + name, "");
        report.ProbeSeconds = Since(start);
        report.ProbeKiB = PeakKiB();
        report.Pages = probe.Pages;
        report.ProbeError = probe.Error;
        start = Clock::now();
        const infobatch::TJobResult job = infobatch::RewriteFileInfo(folder, name, FourValues());
        report.JobSeconds = Since(start);
        report.Code = job.Code;
        // Cut to 4000 bytes, so the report stays small whatever the job says.
        report.Reason = job.Reason.substr(0, 4000);
        const std::string text = Encode(report);
        size_t done = 0;
        // write may take only part of the text or be interrupted by a signal, so it is retried
        // until all of it is sent; on any other error it stops, and the parent's Decode rejects
        // the partial report.
        while (done < text.size()) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    } catch (...) {
        // Exit status 3 tells the parent that an exception escaped and no report was sent.
        status = 3;
    }
    // _exit skips the exit handlers and static destructors of the test program's copy, and it does
    // not flush its stdio buffers a second time.
    _exit(status);
}

struct TRun {
    int Status = 0;  // from wait4
    bool TimedOut = false;
    bool RanAway = false;
    double Seconds = 0;
    double CpuSeconds = 0;
    double PeakMiB = 0;
    std::optional<TChildReport> Report;
};

// Resident memory of a running process, MiB; 0 when it cannot be read.
double ResidentMiB(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0;
    long resident = 0;
    // The second field of statm is the number of resident pages; for example, 25600 pages of 4096
    // bytes are 100 MiB.
    if (!(statm >> size >> resident)) return 0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

TRun RunInChild(const fs::path& file, double seconds, double runawayMiB) {
    TRun run;
    int fds[2];
    // O_CLOEXEC keeps the pipe out of programs started by exec, such as qpdf started through
    // popen.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return run;
    }
    const std::string folder = file.parent_path().string() + "/";
    const std::string name = file.filename().string();
    std::fflush(nullptr);  // nothing buffered may be written twice
#if HOSTILE_ASAN
    // What the test program freed would otherwise count in the child, from its quarantine.
    __sanitizer_purge_allocator();
#endif
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // RunChild never returns, so the child never runs the parent's code below.
        RunChild(fds[1], folder, name);
    }
    // The parent keeps only the read end; once the child exits no writer is left, so read returns
    // 0 at the end of the data.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return run;
    }
    // Non-blocking, so drain returns as soon as the pipe is empty instead of stalling the watch
    // loop.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string text;
    auto drain = [&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
    };
    rusage usage{};
    for (;;) {
        // With WNOHANG the call returns 0 while the child runs; usage is filled with the child's
        // figures only when it is reaped.
        const pid_t done = wait4(pid, &run.Status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "wait4: " << std::strerror(errno);
            break;
        }
        // The wall clock is checked first; when it has run out, the memory check is skipped.
        if (Since(start) > seconds) {
            run.TimedOut = true;
        } else if (ResidentMiB(pid) > runawayMiB) {
            run.RanAway = true;
        }
        if (run.TimedOut || run.RanAway) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught; the blocking wait4 reaps the child and still fills usage
            // with its peak and processor time.
            wait4(pid, &run.Status, 0, &usage);
            break;
        }
        pollfd poller{fds[0], POLLIN, 0};
        // The loop waits at most 5 ms per round for data; draining each round keeps a long report
        // from filling the pipe and blocking the child's write.
        poll(&poller, 1, 5);
        drain();
    }
    run.Seconds = Since(start);
    // A last read after the child is reaped collects what it wrote just before it exited.
    drain();
    close(fds[0]);
    run.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // User and system time are summed, with seconds and microseconds added separately.
    run.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.Report = Decode(text);
    return run;
}

// Writes the case's file from a child too: the generator's own memory (a million table rows,
// buffers) then never becomes part of the test program that later children start from.
bool WriteInChild(const THostileCase& c, const fs::path& file) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int status = 0;
        try {
            // A failure of the generator is printed on stderr and becomes exit status 1; the
            // parent sees only success or failure.
            c.Write(file);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 1;
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    int status = 0;
    // Also false when fork or waitpid fails, or when the child was ended by a signal.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Digest(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Taken before and after the run, to prove that a failed job left the source untouched.
    return pdf::DigestToHex(pdf::DigestOfStream(in));
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted, so the comparison of two listings ignores directory order.
    std::sort(names.begin(), names.end());
    return names;
}

bool HaveQpdf() {
    // The shell returns 0 only when it finds qpdf on the path.
    return std::system("command -v qpdf >/dev/null 2>&1") == 0;
}

// qpdf's verdict: 0 clean, 3 warnings only (it opened), 2 errors; its messages.
int Qpdf(const std::string& arguments, const fs::path& file, std::string& messages) {
    // timeout bounds each qpdf run at 300 s (it then exits with 124, which counts as a failure),
    // and 2>&1 puts qpdf's errors into the captured messages.
    const std::string command = "timeout 300 qpdf " + arguments + " '" + file.string() + "' 2>&1";
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return -1;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        if (messages.size() < 8000) messages.append(buffer, n);
    const int status = pclose(pipe.release());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// First line of a local file that a hostile packet names, to make sure none of it is copied.
std::string FirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    // A missing or unreadable file gives an empty line, which the caller skips.
    std::getline(in, line);
    return line;
}

bool Contains(const fs::path& file, const std::string& needle) {
    std::ifstream in(file, std::ios::binary);
    std::string window;
    std::string buffer(1 << 20, '\0');
    // The file is read 1 MiB at a time, and the last needle.size() bytes are carried into the next
    // round, so a match split between two reads is still found.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        window.append(buffer.data(), static_cast<size_t>(in.gcount()));
        if (window.find(needle) != std::string::npos) return true;
        if (window.size() > needle.size()) window.erase(0, window.size() - needle.size());
    }
    return false;
}

const char* Describe(TExpect expect) {
    switch (expect) {
        case TExpect::Fails:
            return "fails";
        case TExpect::Completes:
            return "completes";
        case TExpect::CompletesWithXmpNote:
            return "completes with the XMP note";
        case TExpect::Either:
            return "fails or completes";
    }
    return "?";
}

class HostileInput : public ::testing::TestWithParam<THostileCase> {
protected:
    void SetUp() override {
        // mkdtemp replaces XXXXXX, giving each case a folder of its own, so the listing check sees
        // only that case's files.
        std::string pattern = (fs::temp_directory_path() / "infobatch-hostile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root_, ignored);
    }
    fs::path root_;
};

TEST_P(HostileInput, StaysBoundedAndHonest) {
    const THostileCase& c = GetParam();
    if (c.DiskBytes > 0) {
        struct statvfs fs {};
        // Free space is counted as available blocks times fragment size; when there is too little,
        // the case is skipped instead of failed.
        if (statvfs(root_.c_str(), &fs) == 0 &&
            static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < c.DiskBytes)
            GTEST_SKIP() << "needs " << (c.DiskBytes >> 20) << " MiB free in " << root_;
    }
    const fs::path file = root_ / "hostile.pdf";
    ASSERT_TRUE(WriteInChild(c, file)) << "the input could not be written";
    const uintmax_t sourceSize = fs::file_size(file);
    const std::string before = Digest(file);
    // The listing is taken before the run; afterwards the folder must hold the same names, with no
    // temporary file left.
    const std::vector<std::string> names = Listing(root_);
    const bool qpdf = HaveQpdf();
    int sourceVerdict = 0;
    std::string sourceMessages;
    // qpdf judges the source only when the case expects it to refuse the source; otherwise
    // sourceVerdict stays 0.
    if (qpdf && c.QpdfRefusesSource) sourceVerdict = Qpdf("--check", file, sourceMessages);

    const double memoryCeiling = MemoryCeiling(c);
    const double timeCeiling = TimeCeiling(c);
    const TRun run = RunInChild(file, HangLimit(c), RunawayLimit(c));

    // Killed children are reported first, because their status would otherwise show only as a
    // signal.
    ASSERT_FALSE(run.TimedOut) << "still running after " << HangLimit(c) << " s: killed";
    ASSERT_FALSE(run.RanAway) << "resident memory passed " << RunawayLimit(c) << " MiB: killed";
    ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0)
        << (WIFSIGNALED(run.Status) ? "killed by signal " + std::to_string(WTERMSIG(run.Status))
                                    : "exit status " + std::to_string(WEXITSTATUS(run.Status)));
    ASSERT_TRUE(run.Report.has_value()) << "the child sent no report";
    const TChildReport& r = *run.Report;

    // The figures are printed on every run, even when the case passes, so the ceilings can be
    // tuned from real numbers.
    std::printf(
        "[  figures ] %s (%s): job %d%s%s, probe %d; peak %.0f MiB (start %.0f, probe %.0f), "
        "%.2f s (probe %.2f, job %.2f, processor %.2f); source %.1f MB\n",
        c.Name.c_str(), Describe(c.Expect), r.Code, r.Reason.empty() ? "" : ": ", r.Reason.c_str(),
        r.Pages, run.PeakMiB, static_cast<double>(r.StartKiB) / 1024.0,
        static_cast<double>(r.ProbeKiB) / 1024.0, run.Seconds, r.ProbeSeconds, r.JobSeconds,
        run.CpuSeconds, static_cast<double>(sourceSize) / 1e6);
    // RecordProperty adds these figures to the test's XML report.
    RecordProperty("PeakMiB", static_cast<int>(run.PeakMiB));
    RecordProperty("Milliseconds", static_cast<int>(run.Seconds * 1000));

    EXPECT_LE(run.PeakMiB, memoryCeiling);
    EXPECT_LE(run.CpuSeconds, timeCeiling);

    // The probe reads a regular file, so it reports a count, never an error.
    EXPECT_EQ(r.ProbeError, "");
    EXPECT_GE(r.Pages, 0);

    // Only these three codes are accepted; any other code also counts as not complete below.
    EXPECT_TRUE(r.Code == infobatch::jsOpenFailed || r.Code == infobatch::jsFailed ||
                r.Code == infobatch::jsComplete)
        << "job code " << r.Code;
    const bool complete = r.Code == infobatch::jsComplete;
    switch (c.Expect) {
        case TExpect::Fails:
            EXPECT_FALSE(complete) << "expected to fail: " << c.Why;
            break;
        case TExpect::Completes:
            EXPECT_TRUE(complete) << "expected to complete: " << c.Why << "; reason: " << r.Reason;
            if (complete) {
                EXPECT_EQ(r.Reason, "");
            }
            break;
        case TExpect::CompletesWithXmpNote:
            EXPECT_TRUE(complete) << "expected to complete: " << c.Why << "; reason: " << r.Reason;
            if (complete) {
                EXPECT_EQ(r.Reason, infobatch::ReasonText(infobatch::LanguageEnglish,
                                                          infobatch::TReasonId::XmpNotUpdated));
            }
            break;
        case TExpect::Either:
            break;
    }
    // No temporary file is left behind whatever happened.
    EXPECT_EQ(Listing(root_), names);

    // When the job fails it must give a cause other than the generic save message, and the source
    // must be byte for byte unchanged.
    if (!complete) {
        EXPECT_NE(r.Reason, "") << "a failure must say why";
        EXPECT_NE(r.Reason, "the document could not be saved")
            << "a failed save must name its cause";
        EXPECT_EQ(Digest(file), before) << "the source changed although the job failed";
        return;
    }
    if (c.KeepsSize) {
        // 64 << 10 is 65536 bytes: a 10,000,000-byte source passes when rewritten to 9,950,000
        // bytes and fails at 9,900,000.
        EXPECT_GE(fs::file_size(file) + (64 << 10), sourceSize)
            << "the rewritten file lost the data of the source";
    }
    // The first line of /etc/passwd serves as a marker; if a hostile packet pulled that local file
    // into the output, this text would appear in it.
    const std::string secret = FirstLine("/etc/passwd");
    if (secret.size() >= 8) {
        EXPECT_FALSE(Contains(file, secret)) << "a local file leaked into the rewritten file";
    }
    if (qpdf) {
        // A file holding a bomb gets a JSON dump without stream data and a page count, neither of
        // which decodes the huge stream.
        const std::vector<std::string> checks =
            c.HoldsBomb
                ? std::vector<std::string>{"--json=2 --json-key=qpdf --json-stream-data=none",
                                           "--show-npages"}
                : std::vector<std::string>{"--check"};
        for (const std::string& check : checks) {
            std::string messages;
            const int status = Qpdf(check, file, messages);
            // qpdf status 0 (clean) or 3 (warnings only) passes.
            if (status == 0 || status == 3) continue;
            // A rewritten file that qpdf refuses is accepted only when qpdf also refused the
            // source, with verdict 2.
            if (c.QpdfRefusesSource) {
                EXPECT_EQ(sourceVerdict, 2) << "qpdf opens the source but not the rewritten file:\n"
                                            << messages;
            } else {
                ADD_FAILURE() << "the rewritten file does not pass qpdf " << check << " (status "
                              << status << "):\n"
                              << messages;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<THostileCase>& info) {
                             // Each case's Name becomes the test name, which Google Test allows to
                             // hold only letters, digits and underscores.
                             return info.param.Name;
                         });

}  // namespace
}  // namespace hostile
