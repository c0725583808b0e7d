// What happens before and around the window: the command line, the line printed where there is
// no display, and the hand-over of a later start's files to the window that is open.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <string>
#include <vector>

#include "GuiFixture.h"
#include "SingleInstance.h"
#include "StartUp.h"

using infobatch::qt::TInstanceLink;
using infobatch::qt::TMessageRead;
using infobatch::qt::testing::TWindowFixture;

namespace {

using TPaths = std::vector<std::string>;

// Converts the parsed paths to a QStringList, decoding each one as UTF-8, so QCOMPARE can compare
// them with a list literal.
QStringList Shown(const TPaths& paths) {
    QStringList shown;
    for (const std::string& path : paths)
        shown << QString::fromStdString(path);
    return shown;
}

// Sets an environment variable for one scope (null: unset) and puts the old value back.
class TScopedVariable {
public:
    // `had_` is kept apart from `old_` because qgetenv gives an empty array both for an unset
    // variable and for one set to empty, so only `had_` tells the destructor whether to restore or
    // unset.
    TScopedVariable(const char* name, const char* value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value != nullptr) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    // Puts back exactly what the constructor found, so one data row's variables never leak into
    // the next row or into later tests.
    ~TScopedVariable() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

// QtTest runs each private slot as one test; displayExpected_data supplies the rows that
// displayExpected runs once each.
class StartUpTest : public QObject {
    Q_OBJECT

private slots:
    void commandLine();
    void displayExpected_data();
    void displayExpected();
    void noDisplayLine();
    void handOverMessages();
    void handOverToTheOpenWindow();
    void socketOfADeadWindowIsTakenOver();
};

// Relative arguments are resolved against the given current folder "/home/u" and absolute ones are
// kept, so "sub/c d.pdf" is expected as "/home/u/sub/c d.pdf", with the space kept inside one
// path.
void StartUpTest::commandLine() {
    // `Error` is true when the parse is expected to give a non-empty error text; the file
    // arguments are still expected in `Paths` even then.
    struct TCase {
        const char* Name;
        TPaths Arguments;
        TPaths Paths;
        bool Help, Version;
        bool Error;
    };
    // In the "name bytes kept" case the expected path holds the same raw byte as the argument, so
    // the parse must pass name bytes through without re-encoding them.
    const std::vector<TCase> cases = {
        {"files",
         {"a.pdf", "/abs/b.pdf", "sub/c d.pdf"},
         {"/home/u/a.pdf", "/abs/b.pdf", "/home/u/sub/c d.pdf"},
         false,
         false,
         false},
        {"name bytes kept", {"caf\xE9.pdf"}, {"/home/u/caf\xE9.pdf"}, false, false, false},
        {"help", {"--help", "a.pdf"}, {"/home/u/a.pdf"}, true, false, false},
        {"version", {"--version"}, {}, false, true, false},
        {"unknown option", {"--bogus", "a.pdf"}, {"/home/u/a.pdf"}, false, false, true},
        {"after --, everything is a file",
         {"--", "-x.pdf", "--help"},
         {"/home/u/-x.pdf", "/home/u/--help"},
         false,
         false,
         false},
        {"empty argument skipped", {"", "a.pdf"}, {"/home/u/a.pdf"}, false, false, false},
    };
    for (const TCase& c : cases) {
        const infobatch::qt::TCommandLine line =
            infobatch::qt::ParseCommandLine(c.Arguments, "/home/u");
        QVERIFY2(line.Paths == c.Paths, c.Name);
        QVERIFY2(line.Help == c.Help, c.Name);
        QVERIFY2(line.Version == c.Version, c.Name);
        // The check passes when an error text is present exactly for the cases marked as errors,
        // and absent for all the others.
        QVERIFY2(line.Error.empty() != c.Error, c.Name);
    }
    // A current folder that ends in "/" gives no doubled separator.
    QCOMPARE(Shown(infobatch::qt::ParseCommandLine({"a.pdf"}, "/").Paths), QStringList({"/a.pdf"}));
}

// An empty QByteArray in a column means the variable is unset for that row, not set to an empty
// value; `expected` says whether a display should be found.
void StartUpTest::displayExpected_data() {
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<bool>("expected");
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << false;
    QTest::newRow("X display") << QByteArray() << QByteArray(":0") << QByteArray() << true;
    QTest::newRow("Wayland") << QByteArray() << QByteArray() << QByteArray("wayland-0") << true;
    QTest::newRow("xcb asked, no display")
        << QByteArray("xcb") << QByteArray() << QByteArray() << false;
    QTest::newRow("offscreen needs none")
        << QByteArray("offscreen") << QByteArray() << QByteArray() << true;
}

void StartUpTest::displayExpected() {
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(bool, expected);
    // Maps empty text to nullptr, so TScopedVariable unsets the variable instead of setting it to
    // an empty string.
    const auto value = [](const QByteArray& text) {
        return text.isEmpty() ? nullptr : text.constData();
    };
    // The three guards live until the end of the slot, so DisplayExpected sees exactly this row's
    // environment and the old values return afterwards.
    const TScopedVariable a("QT_QPA_PLATFORM", value(platform));
    const TScopedVariable b("DISPLAY", value(display));
    const TScopedVariable c("WAYLAND_DISPLAY", value(wayland));
    QCOMPARE(infobatch::qt::DisplayExpected(), expected);
}

void StartUpTest::noDisplayLine() {
    // The first name holds a single quote to test shell quoting: "it's" must come out as 'it'\''s
    // here.pdf', which closes the quote, adds an escaped quote and opens a new one.
    const std::string line = infobatch::qt::NoDisplayLine({"/tmp/it's here.pdf", "/tmp/b.pdf"});
    QVERIFY(line.find('\n') == std::string::npos);
    QVERIFY(line.find("DISPLAY and WAYLAND_DISPLAY are not set") != std::string::npos);
    // The files are given so a shell reads them back as they are.
    QVERIFY(line.find("infobatch-cli -a 'Author' -t 'Title' -s 'Subject' -k 'Keywords' "
                      "'/tmp/it'\\''s here.pdf' '/tmp/b.pdf'") != std::string::npos);
    // A reason given as the second argument is expected in parentheses within the line.
    QVERIFY(infobatch::qt::NoDisplayLine({}, "the display :9 cannot be opened")
                .find("(the display :9 cannot be opened)") != std::string::npos);

    // In Chinese the whole line is, but for names and the command.
    const int32_t zh = infobatch::LanguageChinese;
    // Both forms are checked, with files and with a reason from DisplayNotOpened, and none of the
    // listed English words may appear in either.
    for (const std::string& chinese :
         {infobatch::qt::NoDisplayLine({"/tmp/b.pdf"}, {}, zh),
          infobatch::qt::NoDisplayLine({}, infobatch::qt::DisplayNotOpened(":9", zh), zh)}) {
        QVERIFY(chinese.find("没有可显示窗口的显示器") != std::string::npos);
        QVERIFY(chinese.find("infobatch-cli -a '作者' -t '标题'") != std::string::npos);
        for (const char* english : {"display", "not set", "terminal", "Author", "FILE", "lists"})
            QVERIFY2(chinese.find(english) == std::string::npos, english);
    }
    QVERIFY(infobatch::qt::NoDisplayLine({}, {}, zh).find("未设置 DISPLAY 和 WAYLAND_DISPLAY") !=
            std::string::npos);
}

// As the cases build it, a message is the tag "IBW1", a 4-byte big-endian count of the bytes that
// follow, and then each path as a 4-byte big-endian length plus its bytes.
void StartUpTest::handOverMessages() {
    const TPaths paths = {"/a.pdf", "/caf\xE9 b.pdf"};
    const QByteArray message = infobatch::qt::HandOverMessage(paths);
    TPaths read;
    QCOMPARE(infobatch::qt::ReadHandOverMessage(message, read), TMessageRead::Complete);
    QVERIFY(read == paths);

    // Four big-endian bytes, the form that the length fields take in the cases below.
    const auto number = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    };
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        TMessageRead Expected;
    };
    // Incomplete means the bytes so far could still grow into a valid message; Invalid means no
    // later bytes can make it valid. For example, "an empty path" declares 4 bytes that hold only
    // a path length of 0, and "a length cut in two" declares 2 bytes, which is fewer than one
    // 4-byte length needs.
    const std::vector<TCase> cases = {
        {"nothing yet", QByteArray(), TMessageRead::Incomplete},
        {"half the tag", "IB", TMessageRead::Incomplete},
        {"cut short", message.left(message.size() - 1), TMessageRead::Incomplete},
        {"another tag", "HTTP/1.1", TMessageRead::Invalid},
        {"bytes after the message", message + "x", TMessageRead::Invalid},
        {"larger than allowed", "IBW1" + number(TInstanceLink::MaxMessageBytes + 1),
         TMessageRead::Invalid},
        {"a path longer than the message", "IBW1" + number(5) + number(9) + "x",
         TMessageRead::Invalid},
        {"an empty path", "IBW1" + number(4) + number(0), TMessageRead::Invalid},
        {"a path with a NUL", "IBW1" + number(6) + number(2) + QByteArray("a\0", 2),
         TMessageRead::Invalid},
        {"a length cut in two", "IBW1" + number(2) + "ab", TMessageRead::Invalid},
    };
    for (const TCase& c : cases)
        QVERIFY2(infobatch::qt::ReadHandOverMessage(c.Bytes, read) == c.Expected, c.Name);
}

// The first link owns the socket name and passes any received files into the window; a second
// Listen on the same name must fail while the first one holds it.
void StartUpTest::handOverToTheOpenWindow() {
    TWindowFixture f("en_US.UTF-8");
    QTemporaryDir folder;
    const QString name = folder.filePath("socket");
    TInstanceLink server(name);
    QVERIFY(server.Listen());
    server.FilesReceived = [&f](const TPaths& paths) { f.Window->AddOutsideFiles(paths); };
    // Another window finds the socket taken.
    TInstanceLink second(name);
    QVERIFY(!second.Listen());

    const std::string first = f.Sample("first.pdf").toStdString();
    const std::string other = f.Sample("other.pdf").toStdString();
    // A later start blocks on its socket, as the program does before any window exists.
    std::future<bool> taken = std::async(std::launch::async, [&] {
        TInstanceLink start(name);
        return start.HandOver({first, other});
    });
    QTRY_COMPARE(f.Window->Model().rowCount(), 2);
    // get() is called only after both rows have appeared, so the waiting thread has finished by
    // then.
    QVERIFY(taken.get());
    QCOMPARE(f.Names(), QStringList({"first.pdf", "other.pdf"}));

    // Nothing listens: the start opens its own window.
    TInstanceLink nobody(folder.filePath("none"));
    QVERIFY(!nobody.HandOver({first}, 500));
    // Without files a start never hands over.
    TInstanceLink empty(name);
    // A link with no files returns false at once, even though a window is listening on that name.
    QVERIFY(!empty.HandOver({}));
}

// A plain file left at the socket's path stands for a window that is gone; Listen must take over
// that name, and a later start must still be able to hand its files to the new listener.
void StartUpTest::socketOfADeadWindowIsTakenOver() {
    QTemporaryDir folder;
    const QString name = folder.filePath("socket");
    {
        QFile left(name);
        QVERIFY(left.open(QIODevice::WriteOnly));
    }
    TInstanceLink link(name);
    QVERIFY(link.Listen());
    std::vector<std::string> received;
    link.FilesReceived = [&received](const TPaths& paths) { received = paths; };
    std::future<bool> taken = std::async(std::launch::async, [&] {
        TInstanceLink start(name);
        return start.HandOver({"/x.pdf"});
    });
    // QTRY_COMPARE keeps processing events while it waits, which is what lets the link receive the
    // single path.
    QTRY_COMPARE(received.size(), 1u);
    QVERIFY(taken.get());
}

QTEST_MAIN(StartUpTest)
#include "StartUpTest.moc"
