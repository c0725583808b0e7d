// The window at real batch work: the question before a run says how many files are rewritten and
// which entries are emptied, empty boxes can keep what the files hold, the list shows what each
// file holds now, the preview shows what a run would change without writing, the run ends with a
// summary, sizes and page counts are read again, a close request never outlives its run, files
// come from outside, and every text follows the language.

#include <unistd.h>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "GuiFixture.h"
#include "UPub_FileOperations.h"
#include "WindowTexts.h"

using infobatch::qt::AnswerNo;
using infobatch::qt::AnswerYes;
using infobatch::qt::ColFileName;
using infobatch::qt::ColPages;
using infobatch::qt::ColReason;
using infobatch::qt::ColSize;
using infobatch::qt::ColStatus;
using infobatch::qt::Q;
using infobatch::qt::TPreview;
using infobatch::qt::testing::EntryOf;
using infobatch::qt::testing::FileBytes;
using infobatch::qt::testing::TWindowFixture;
using infobatch::qt::testing::U;

namespace {

// Compares a language index with the Chinese one, so an expectation can choose the text that the
// window's current language uses.
bool LanguageSlotIsChinese(int32_t language) {
    return language == infobatch::LanguageChinese;
}

// Reads the tooltip of the file-name column of a row, where the window shows the file's current
// information or why it could not be read.
QString ToolTip(TWindowFixture& f, int row) {
    auto& model = f.Window->Model();
    return model.data(model.index(row, ColFileName), Qt::ToolTipRole).toString();
}

// True once every row has its values read; CurrentValues gives nullptr for a row whose read has
// not finished, which is why callers wrap this in QTRY_VERIFY.
bool AllValuesRead(TWindowFixture& f) {
    for (const infobatch::TFileRow& row : f.Window->Model().List().Rows())
        if (f.Window->Model().CurrentValues(row.Id) == nullptr) return false;
    return true;
}

// The boxes are, in order, Author, Title, Subject and Keywords. QStringList::value gives an empty
// string past the end of the list, so a shorter list empties the remaining boxes rather than
// leaving what they held.
void TypeValues(TWindowFixture& f, const QStringList& values) {
    const char* boxes[] = {"EZZ", "EBT", "EZT", "EGJZ"};
    for (int i = 0; i < 4; ++i)
        f.Find<QLineEdit>(boxes[i])->setText(values.value(i));
}

// A job that waits for `release`, then reports a complete file.
infobatch::qt::TWindowJob HeldJob(std::atomic<bool>& release) {
    // release is captured by reference, so the atomic must outlive every run that uses the job.
    // The job polls every 5 ms and returns a complete result only after the test sets release.
    return [&release](const std::string&, const std::string&, const infobatch::TInfoValues&,
                      const infobatch::TJobOptions&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return infobatch::TJobResult{infobatch::jsComplete, {}};
    };
}

}  // namespace

// Qt Test runs the private slots in their declaration order, each in turn. A slot ending in _data
// supplies the rows for the slot of the same name without the suffix, and QFETCH reads them there.
class BatchWorkTest : public QObject {
    Q_OBJECT

private slots:
    void runQuestion_data();
    void runQuestion();
    void questionMatchesThePreview_data();
    void questionMatchesThePreview();
    void questionHeads_data();
    void questionHeads();
    void keepEmptyOption_data();
    void keepEmptyOption();
    void incrementalOption();
    void inPlaceOption();
    void currentValuesInToolTip();
    void addingManyFilesStaysResponsive();
    void previewShowsChangesWithoutWriting();
    void runSummaryAndLanguage();
    void closeAnsweredAfterRunEnded();
    void sizeAndPagesReadAgainAfterRun();
    void filesFromOutside();
    void protectedFilesWithTypedPassword();
    void oneRowPerFileAndAReadOnlyFileInThePreview();
    void creatorScrubAndUndoLastRun();
    void longPasswordAndValuesAreNotCut_data();
    void longPasswordAndValuesAreNotCut();
    void foldersAddedThreeWays_data();
    void foldersAddedThreeWays();
};

void BatchWorkTest::runQuestion_data() {
    // Columns of a row: locale for the fixture, number of checked files, box texts, whether empty
    // boxes keep their entries, the expected question (empty when none), and the expected default
    // button.
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<int>("files");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("keep");
    // Empty: nothing to ask, the window says there is nothing to change.
    QTest::addColumn<QString>("question");
    // In the rows below the expected default is 1 when nothing would be emptied, 2 when some entry
    // would be emptied, and 0 where no question is asked.
    QTest::addColumn<int>("defaultButton");

    const QString head = U("Rewrite the document information of 2 files?\n\n");
    // Display names in box order; values[i] is typed into box i when bit i of the mask is clear.
    const QStringList names = {"Author", "Title", "Subject", "Keywords"};
    const QStringList values = {"Li Wei", "Report", "Q3", "budget"};
    // Every combination of empty boxes, with empty boxes clearing their entries.
    const QStringList removed = {
        "",
        "Author is empty and will be emptied in 2 files.",
        "Title is empty and will be emptied in 2 files.",
        "Author and Title are empty and will be emptied in 2 files.",
        "Subject is empty and will be emptied in 2 files.",
        "Author and Subject are empty and will be emptied in 2 files.",
        "Title and Subject are empty and will be emptied in 2 files.",
        "Author, Title and Subject are empty and will be emptied in 2 files.",
        "Keywords is empty and will be emptied in 2 files.",
        "Author and Keywords are empty and will be emptied in 2 files.",
        "Title and Keywords are empty and will be emptied in 2 files.",
        "Author, Title and Keywords are empty and will be emptied in 2 files.",
        "Subject and Keywords are empty and will be emptied in 2 files.",
        "Author, Subject and Keywords are empty and will be emptied in 2 files.",
        "Title, Subject and Keywords are empty and will be emptied in 2 files.",
        "Author, Title, Subject and Keywords are empty and will be emptied in 2 files.",
    };
    // Every mask of empty boxes, 0 to 15. For example, mask 5 (binary 0101) empties Author and
    // Subject: the question gets set lines for Title and Keywords and then removed[5], "Author and
    // Subject are empty…".
    for (int empty = 0; empty < 16; ++empty) {
        QStringList boxes;
        QStringList lines;
        for (int i = 0; i < 4; ++i) {
            const bool isEmpty = (empty & (1 << i)) != 0;
            boxes << (isEmpty ? QString() : values[i]);
            if (!isEmpty)
                lines << QStringLiteral("%1 will be set to \"%2\".").arg(names[i], values[i]);
        }
        // Mask 0 has no removal line, so the question lists only the four set lines.
        if (!removed[empty].isEmpty()) lines << removed[empty];
        QTest::addRow("clear, empty mask %d", empty)
            << QByteArray("en_US.UTF-8") << 2 << boxes << false << head + lines.join('\n')
            << (empty == 0 ? 1 : 2);
    }

    // With keep on, empty boxes change nothing, so nothing is emptied and the default is 1 while
    // some value is still typed.
    QTest::newRow("keep, title, subject and keywords empty")
        << QByteArray("en_US.UTF-8") << 2 << QStringList({"Li Wei", "", "", ""}) << true
        << head + U("Author will be set to \"Li Wei\".\n"
                    "Title, Subject and Keywords are empty and stay as each file has them.")
        << 1;
    QTest::newRow("keep, keywords empty")
        << QByteArray("en_US.UTF-8") << 2 << QStringList({"Li Wei", "Report", "Q3", ""}) << true
        << head + U("Author will be set to \"Li Wei\".\nTitle will be set to \"Report\".\n"
                    "Subject will be set to \"Q3\".\n"
                    "Keywords is empty and stays as each file has it.")
        << 1;
    // A box with only a space or a tab counts as empty, so with keep on there is nothing to write:
    // no question is asked and the expected default is 0.
    QTest::newRow("keep, nothing typed")
        << QByteArray("en_US.UTF-8") << 2 << QStringList({"", " ", "", "\t"}) << true << QString()
        << 0;
    // Leading and trailing blanks are trimmed from the typed Author, and the text uses the
    // singular forms for one file.
    QTest::newRow("blanks count as empty, values trimmed, one file")
        << QByteArray("en_US.UTF-8") << 1 << QStringList({"  Li Wei ", "Report", "   ", ""})
        << false
        << U("Rewrite the document information of 1 file?\n\n"
             "Author will be set to \"Li Wei\".\nTitle will be set to \"Report\".\n"
             "Subject and Keywords are empty and will be emptied in 1 file.")
        << 2;
    // The Chinese rows check the same parts, head, set lines and empty line, in that language's
    // word order and punctuation.
    QTest::newRow("Chinese, clear")
        << QByteArray("zh_CN.UTF-8") << 2 << QStringList({"李伟", "", "", ""}) << false
        << U("将改写 2 个文件的文档信息，确定吗？\n\n作者将设为“李伟”。\n"
             "标题、主题和关键字为空，将在 2 个文件中清空。")
        << 2;
    QTest::newRow("Chinese, keep")
        << QByteArray("zh_CN.UTF-8") << 2 << QStringList({"", "年度报告", "", "预算"}) << true
        << U("将改写 2 个文件的文档信息，确定吗？\n\n标题将设为“年度报告”。\n"
             "关键字将设为“预算”。\n作者和主题为空，各文件中的原有内容保持不变。")
        << 1;
    QTest::newRow("Chinese, all typed")
        << QByteArray("zh_CN.UTF-8") << 2 << QStringList({"A", "B", "C", "D"}) << false
        << U("将改写 2 个文件的文档信息，确定吗？\n\n作者将设为“A”。\n标题将设为“B”。\n"
             "主题将设为“C”。\n关键字将设为“D”。")
        << 1;
}

void BatchWorkTest::runQuestion() {
    QFETCH(QByteArray, locale);
    QFETCH(int, files);
    QFETCH(QStringList, boxes);
    QFETCH(bool, keep);
    QFETCH(QString, question);
    QFETCH(int, defaultButton);

    // The locale string chooses the window's language at start, as the Chinese rows show.
    TWindowFixture f(locale.constData());
    std::atomic<int> jobs{0};
    // Every call of the job hook is counted, so the end of the test can show that answering No
    // started nothing.
    f.Window->Hooks().Job = [&jobs](const std::string&, const std::string&,
                                    const infobatch::TInfoValues&, const infobatch::TJobOptions&) {
        ++jobs;
        return infobatch::TJobResult{infobatch::jsComplete, {}};
    };
    // Files that hold every entry, so every value and every empty box changes them.
    for (int i = 0; i < files; ++i)
        f.Window->AddChosenFiles({f.Sample(QString::number(i) + ".pdf", "document-base.pdf")});
    // An unchecked row is not counted.
    f.Window->AddChosenFiles({f.Sample("unchecked.pdf", "document-base.pdf")});
    auto& model = f.Window->Model();
    // Row `files` is the extra unchecked file, added last; unchecking it keeps it out of the
    // counts in the question.
    QVERIFY(model.setData(model.index(files, 0), Qt::Unchecked, Qt::CheckStateRole));
    if (keep) f.Find<QCheckBox>("CBKeepEmpty")->click();
    TypeValues(f, boxes);
    // The recorded answer No makes the question the last thing that happens, so its text and
    // default can be read without a run.
    f.Record.Answer = AnswerNo;
    QVERIFY(f.TriggerRun());
    if (question.isEmpty()) {
        QVERIFY(f.Record.Questions.isEmpty());
        // When nothing is typed and empty boxes keep their entries, a warning is given instead of
        // a question.
        QCOMPARE(f.Record.Warnings.size(), 1);
        QVERIFY(f.Record.Warnings[0].contains(U("nothing to change")));
    } else {
        QCOMPARE(f.Record.Questions, QStringList({question}));
        QCOMPARE(f.Record.QuestionDefaults, std::vector<int>({defaultButton}));
    }
    // A short wait, so that a job started in spite of the answer No would have had time to raise
    // the counter.
    QTest::qWait(20);
    QCOMPARE(jobs.load(), 0);
}

void BatchWorkTest::questionMatchesThePreview_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<bool>("incremental");
    QTest::addColumn<QString>("question");
    // DIR/ and the MISSING, DAMAGED and LOCKED markers are replaced in the test body by the
    // fixture folder and by the reasons the preview gives for the same files, so question and
    // preview must agree word for word.
    QTest::newRow("English, rewritten")
        << QByteArray("en_US.UTF-8") << false
        << U("Change the document information of 3 files (2 rewritten, 1 appended as an "
             "update)?\n\n"
             "Author will be set to \"Test Suite\".\n"
             "Title, Subject and Keywords are empty and stay as each file has them.\n"
             "1 file already holds these values.\n"
             "3 files are left as they are:\n"
             "DIR/missing.pdf: could not be opened: no such file\n"
             "DIR/damaged.pdf: could not be opened: DAMAGED\n"
             "DIR/locked.pdf: its permissions do not allow changes: give the owner password");
    QTest::newRow("Chinese, appended")
        << QByteArray("zh_CN.UTF-8") << true
        << U("将以增量更新的方式向 3 个文件追加新的文档信息，确定吗？\n\n"
             "作者将设为“Test Suite”。\n"
             "标题、主题和关键字为空，各文件中的原有内容保持不变。\n"
             "1 个文件已是这些值。\n"
             "3 个文件保持原样：\n"
             "DIR/missing.pdf: 无法打开：MISSING\n"
             "DIR/damaged.pdf: 无法打开：DAMAGED\n"
             "DIR/locked.pdf: LOCKED");
}

// The question once counted every checked row although some could not be opened, said
// "removed" for entries written empty and "rewrite" for files that get an update: it now says
// what the preview of the same plan says.
void BatchWorkTest::questionMatchesThePreview() {
    QFETCH(QByteArray, locale);
    QFETCH(bool, incremental);
    QFETCH(QString, question);

    TWindowFixture f(locale.constData());
    // Three files get an Author, one of them signed; one has it already; three are left as
    // they are.
    f.Window->AddChosenFiles(
        {f.Sample("plain1.pdf"), f.Sample("plain2.pdf"), f.Sample("signed.pdf", "signed-flags.pdf"),
         f.Sample("same.pdf", "document-base.pdf"), f.Sample("missing.pdf"),
         f.Sample("damaged.pdf"), f.Sample("locked.pdf", "protected-rc4-128-open-locked.pdf")});
    // missing.pdf is deleted and damaged.pdf overwritten with a bare PDF header after they joined
    // the list, so their rows stay while opening them fails.
    QVERIFY(QFile::remove(f.FilesPath() + "missing.pdf"));
    {
        QFile damaged(f.FilesPath() + "damaged.pdf");
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("%PDF-1.4\nnot a document\n");
    }
    QCOMPARE(f.Window->Model().rowCount(), 7);
    // Keep is on, so the empty Title, Subject and Keywords leave each file's own values, and only
    // Author can change.
    f.Find<QCheckBox>("CBKeepEmpty")->click();
    if (incremental) f.Find<QCheckBox>("CBIncremental")->click();
    TypeValues(f, {"Test Suite"});

    f.Find<QAction>("ActPreview")->trigger();
    QTRY_COMPARE(f.Record.Previews.size(), 1u);
    const TPreview& preview = f.Record.Previews[0];
    // Three would change, plain1, plain2 and signed. Files[2], the signed file, is appended even
    // without the incremental option, while Files[0] follows the option.
    QCOMPARE(preview.Counts.WouldChange, 3u);
    QVERIFY(preview.Files[2].Appended);
    QCOMPARE(preview.Files[0].Appended, incremental);
    QCOMPARE(preview.Counts.OpenFailed, 2u);
    QCOMPARE(preview.Counts.Unchanged, 2u);  // the one that holds the values and the locked one
    const int32_t language = f.Window->State().LanguageIndex;
    // The locked file at index 6 opens but is refused, so its text is RefusalReason. Indexes 4 and
    // 5 failed to open, so theirs is Reason.
    const auto reason = [&](std::size_t i) {
        return Q(i == 6 ? preview.Files[i].RefusalReason(language)
                        : preview.Files[i].Reason(language));
    };
    question.replace("DIR/", f.FilesPath());
    question.replace("MISSING", reason(4))
        .replace("DAMAGED", reason(5))
        .replace("LOCKED", reason(6));

    f.Record.Answer = AnswerNo;
    QVERIFY(f.TriggerRun());
    QCOMPARE(f.Record.Questions, QStringList({question}));
    QCOMPARE(f.Record.QuestionDefaults, std::vector<int>({1}));
    // Nothing was started, and the list and the boxes may be changed again.
    QVERIFY(!f.Window->IsRunning());
    QVERIFY(!f.Find<QLineEdit>("EZZ")->isReadOnly());
    QVERIFY(f.Find<QAction>("ActAdd")->isEnabled());

    // The run does what the question said: the signed file keeps its bytes and gets an update,
    // and so do the others only with the incremental option.
    const QByteArray signedBefore = FileBytes(f.FilesPath() + "signed.pdf");
    const QByteArray plainBefore = FileBytes(f.FilesPath() + "plain1.pdf");
    // Answering Yes starts the run that was just described, and RunFinished marks its end.
    f.Record.Answer = AnswerYes;
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    QVERIFY(f.TriggerRun());
    QVERIFY(finished.wait(20000));
    // The signed file's old bytes are a prefix of the new file, so it got an update appended;
    // plain1 keeps its prefix only when the incremental option is on.
    QVERIFY(FileBytes(f.FilesPath() + "signed.pdf").startsWith(signedBefore));
    QCOMPARE(FileBytes(f.FilesPath() + "plain1.pdf").startsWith(plainBefore), incremental);
    QCOMPARE(EntryOf(f.FilesPath() + "signed.pdf", "Author"), "Test Suite");
    f.Record.Answer = AnswerNo;

    // A long list of files left as they are is cut short.
    QStringList gone;
    // Four more files are added and then deleted, which makes seven left as they are. The question
    // names some of them and folds the last two into the closing count.
    for (int i = 0; i < 4; ++i)
        gone << f.Sample(QStringLiteral("gone%1.pdf").arg(i));
    f.Window->AddChosenFiles(gone);
    for (const QString& path : gone)
        QVERIFY(QFile::remove(path));
    QVERIFY(f.TriggerRun());
    QVERIFY(f.Record.Questions.last().endsWith(
        LanguageSlotIsChinese(language) ? U("……以及另外 2 个文件") : U("… and 2 more")));

    // When no file can be changed there is nothing to ask.
    auto& model = f.Window->Model();
    // With rows 0 to 3 unchecked, only files that are gone, damaged or locked remain checked. No
    // question is asked, and the warning says no file can be changed.
    for (int row : {0, 1, 2, 3})
        QVERIFY(model.setData(model.index(row, 0), Qt::Unchecked, Qt::CheckStateRole));
    // The number of questions is remembered, so the next check can show that no question was
    // added.
    const qsizetype questions = f.Record.Questions.size();
    QVERIFY(f.TriggerRun());
    QCOMPARE(f.Record.Questions.size(), questions);
    QVERIFY(f.Record.Warnings.last().startsWith(LanguageSlotIsChinese(language)
                                                    ? U("没有可以修改的文件。")
                                                    : U("No file can be changed.")));
}

void BatchWorkTest::questionHeads_data() {
    QTest::addColumn<int>("rewritten");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("unchanged");
    QTest::addColumn<QString>("head");
    QTest::newRow("all appended")
        << 0 << 1 << 0 << U("Append the new document information to 1 file as an update?");
    QTest::newRow("none would change")
        << 0 << 0 << 2 << U("No file's entries would change. Rewrite 2 files anyway?");
}

// Heads the fixture set does not show: only signed files, and files that already hold every
// value.
void BatchWorkTest::questionHeads() {
    QFETCH(int, rewritten);
    QFETCH(int, appended);
    QFETCH(int, unchanged);
    QFETCH(QString, head);
    std::vector<infobatch::TFilePreview> files;
    const auto add = [&files](int count, bool changes, bool append) {
        for (int i = 0; i < count; ++i) {
            infobatch::TFilePreview file;
            file.Path = "/f/" + std::to_string(files.size()) + ".pdf";
            file.Read = true;
            if (changes) file.Changes.push_back({"Author", "", "Li Wei", false});
            file.Appended = append;
            files.push_back(std::move(file));
        }
    };
    // Files are added in the order rewritten, appended, unchanged. The question is built straight
    // from the previews, without a window.
    add(rewritten, true, false);
    add(appended, true, true);
    add(unchanged, false, false);
    const infobatch::qt::TRunQuestion question =
        infobatch::qt::RunQuestion(infobatch::LanguageEnglish, files, {"Li Wei"}, true);
    QVERIFY(!question.NothingToWrite);
    // Only the first line, the head, is compared; for files that would not change, the head asks
    // whether to rewrite anyway.
    QCOMPARE(question.Text.section('\n', 0, 0), head);
}

void BatchWorkTest::keepEmptyOption_data() {
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("caption");
    // subjectAfter is the Subject the file has after the run: document-base.pdf holds "Loading",
    // which stays when empty boxes keep their entries and is emptied otherwise.
    QTest::addColumn<QString>("subjectAfter");
    QTest::newRow("empty boxes clear")
        << false << U("New information (an empty box clears its entry)") << QString();
    QTest::newRow("empty boxes keep")
        << true << U("New information (an empty box keeps its entry)") << U("Loading");
}

// The reported fault: with only Author typed, Subject and Keywords of every file were emptied.
void BatchWorkTest::keepEmptyOption() {
    QFETCH(bool, keep);
    QFETCH(QString, caption);
    QFETCH(QString, subjectAfter);

    TWindowFixture f("en_US.UTF-8");
    auto* option = f.Find<QCheckBox>("CBKeepEmpty");
    // The option is off at start, and its caption is checked before the click.
    QVERIFY(!option->isChecked());
    QCOMPARE(option->text(), U("Keep entries whose box is empty"));
    if (keep) option->click();
    QCOMPARE(f.Find<QGroupBox>("GBNPass")->title(), caption);
    // The click is saved at once, as K=1 in the settings text.
    if (keep) QVERIFY(f.SettingsText().contains("K=1"));

    const QString path = f.Sample("values.pdf", "document-base.pdf");
    f.Window->AddChosenFiles({path});
    // Only Author is typed. The other three boxes are empty, so what happens to those entries is
    // the option's doing alone.
    TypeValues(f, {"Li Wei"});
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.Status(0), U("Complete"));
    QCOMPARE(EntryOf(path, "Author"), "Li Wei");
    QCOMPARE(QString::fromStdString(EntryOf(path, "Subject")), subjectAfter);
    // document-base.pdf holds Keywords "a b c" and Title "Fixture document"; with keep off, both
    // are written empty.
    QCOMPARE(EntryOf(path, "Keywords"), keep ? "a b c" : "");
    QCOMPARE(EntryOf(path, "Title"), keep ? "Fixture document" : "");

    // The option is remembered and shown at the next start, in the language of that start.
    if (keep) {
        // A second fixture started from the settings text K=1 under the Chinese locale must show
        // the option checked and the Chinese captions.
        TWindowFixture next("zh_CN.UTF-8", U("[set]\nK=1\n"));
        QVERIFY(next.Find<QCheckBox>("CBKeepEmpty")->isChecked());
        QCOMPARE(next.Find<QGroupBox>("GBNPass")->title(), U("新信息(为空则保留原文件信息)"));
        QCOMPARE(next.Find<QCheckBox>("CBKeepEmpty")->text(), U("空白项保留原文件信息"));
    }
}

// The option reaches the job (the file's old bytes stay, the change follows them) and is
// remembered.
void BatchWorkTest::incrementalOption() {
    TWindowFixture f("en_US.UTF-8");
    auto* option = f.Find<QCheckBox>("CBIncremental");
    QVERIFY(!option->isChecked());
    QVERIFY(option->text().startsWith(U("Append changes as an incremental update")));
    option->click();
    // Clicking saves the option as I=1.
    QVERIFY(f.SettingsText().contains("I=1"));

    const QString path = f.Sample("values.pdf", "document-base.pdf");
    const QByteArray before = FileBytes(path);
    f.Window->AddChosenFiles({path});
    TypeValues(f, {"Li Wei"});
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.Status(0), U("Complete"));
    QCOMPARE(EntryOf(path, "Author"), "Li Wei");
    const QByteArray after = FileBytes(path);
    // Old bytes are a prefix of the longer new file, so the change was appended after them rather
    // than written into a new file.
    QVERIFY(after.size() > before.size());
    QVERIFY(after.startsWith(before));

    TWindowFixture next("zh_CN.UTF-8", U("[set]\nI=1\n"));
    QVERIFY(next.Find<QCheckBox>("CBIncremental")->isChecked());
    QVERIFY(next.Find<QCheckBox>("CBIncremental")->text().startsWith(U("以增量更新修改")));
}

// The option reaches the job (the file stays the same inode: a second name for it shows the
// change) and is remembered.
void BatchWorkTest::inPlaceOption() {
    TWindowFixture f("en_US.UTF-8");
    auto* option = f.Find<QCheckBox>("CBInPlace");
    QVERIFY(!option->isChecked());
    QVERIFY(option->text().startsWith(U("Change files in place")));
    option->click();
    // Clicking saves the option as N=1.
    QVERIFY(f.SettingsText().contains("N=1"));

    const QString path = f.Sample("linked.pdf", "document-base.pdf");
    const QString link = f.FilesPath() + "second-name.pdf";
    // A hard link gives the same file a second name. Had the job written a new file under the
    // first name, the second name would still show the old entries, so reading Author through it
    // shows that the file was changed where it is.
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()) == 0);
    f.Window->AddChosenFiles({path});
    TypeValues(f, {"Li Wei"});
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.Status(0), U("Complete"));
    QCOMPARE(EntryOf(link, "Author"), "Li Wei");

    TWindowFixture next("zh_CN.UTF-8", U("[set]\nN=1\n"));
    QVERIFY(next.Find<QCheckBox>("CBInPlace")->isChecked());
    QVERIFY(next.Find<QCheckBox>("CBInPlace")->text().startsWith(U("就地修改文件")));
}

void BatchWorkTest::currentValuesInToolTip() {
    TWindowFixture f("en_US.UTF-8");
    const QString broken = f.FilesPath() + "broken.pdf";
    // Only the file is made here; the next call adds it by its full path, next to a broken file
    // that is not a PDF.
    f.Sample("values.pdf", "document-base.pdf");
    {
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello");
    }
    f.Window->AddChosenFiles(
        {f.FilesPath() + "values.pdf", f.Sample("xmp.pdf", "xmp-attributes.pdf"), broken});
    // Values are read after the add returns, so the test waits until every row has them.
    QTRY_VERIFY(AllValuesRead(f));

    const QString values = ToolTip(f, 0);
    QVERIFY(values.contains(f.FilesPath() + "values.pdf"));
    for (const char* text : {"Author:", "Test Suite", "Title:", "Fixture document",
                             "Subject:", "Loading", "Keywords:", "a b c"})
        QVERIFY2(values.contains(U(text)), text);
    // document-base.pdf carries no XMP that differs from its entries, so no XMP line appears in
    // its tooltip.
    QVERIFY(!values.contains("XMP"));
    // Where the XMP packet says something else, the tooltip shows that too, and only there.
    const QString xmp = ToolTip(f, 1);
    QVERIFY(xmp.contains(U("Title (XMP):")));
    QVERIFY(xmp.contains(U("Old title")));
    QVERIFY(xmp.contains(U("Keywords (XMP):")));
    QVERIFY(xmp.contains(U("old, words")));
    QVERIFY(!xmp.contains(U("Author (XMP)")));
    QVERIFY(ToolTip(f, 2).contains(U("Its information could not be read: not a PDF file")));
    // The status column keeps its own tooltip, the reason of a run.
    auto& model = f.Window->Model();
    // No run has happened yet, so the status column has no tooltip, while the file-name column has
    // one.
    QVERIFY(model.data(model.index(0, ColStatus), Qt::ToolTipRole).isNull());

    // Switching the language from the menu changes the tooltips at once, with no new read.
    f.Find<QAction>("SimplifiedChinese1")->trigger();
    QVERIFY(ToolTip(f, 0).contains(U("作者：")));
    QVERIFY(ToolTip(f, 1).contains(U("标题（XMP）：")));
    QVERIFY(ToolTip(f, 2).contains(U("不是PDF文件")));

    // A value is text, never markup.
    f.Find<QAction>("English1")->trigger();
    // Title "x" makes sure the run writes something. Rows 1 and 2 are unchecked, so only
    // values.pdf is written, and its new Author must come back in the tooltip with its markup
    // characters escaped.
    TypeValues(f, {"<b>Li</b> & Wei", "x"});
    QVERIFY(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(model.setData(model.index(2, 0), Qt::Unchecked, Qt::CheckStateRole));
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    // The values are read again after the run, so the tooltip is polled until it shows them.
    QTRY_VERIFY(ToolTip(f, 0).contains(U("&lt;b&gt;Li&lt;/b&gt; &amp; Wei")));
}

void BatchWorkTest::addingManyFilesStaysResponsive() {
    TWindowFixture f("en_US.UTF-8");
    // Every read waits for release, so the test can look at the list before any read has finished.
    std::atomic<bool> release{false};
    std::mutex lock;
    std::set<QThread*> readers;
    QThread* const main = QThread::currentThread();
    // Replaces the window's reader with one that records its thread and then waits. The set is
    // guarded by a mutex because several reads run at once.
    f.Window->Model().SetInfoRead([&](const std::string& path, const std::string& password) {
        {
            const std::lock_guard<std::mutex> guard(lock);
            readers.insert(QThread::currentThread());
        }
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return infobatch::ReadFileInfo(path, password);
    });
    QStringList paths;
    for (int i = 0; i < 300; ++i)
        paths << f.Sample(QString::number(i) + ".pdf");
    // The add returns while no file has been read yet.
    f.Window->AddChosenFiles(paths);
    // All 300 rows are listed right after the add returns, and the tooltip of the last one says
    // its read is still going on.
    QCOMPARE(f.Window->Model().rowCount(), 300);
    QVERIFY(ToolTip(f, 299).contains(U("Reading the file's information")));
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(AllValuesRead(f), 60000);
    QVERIFY(ToolTip(f, 299).contains(U("Author:")));
    // No read ran on the thread of the window.
    QVERIFY(!readers.contains(main));
}

void BatchWorkTest::previewShowsChangesWithoutWriting() {
    TWindowFixture f("en_US.UTF-8");
    const QString values = f.Sample("values.pdf", "document-base.pdf");
    const QString plain = f.Sample("plain.pdf");
    const QString broken = f.FilesPath() + "broken.pdf";
    {
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\nnothing else\n");
    }
    const QString skipped = f.Sample("skipped.pdf", "document-base.pdf");
    f.Window->AddChosenFiles({values, plain, broken, skipped});
    auto& model = f.Window->Model();
    // Row 3, skipped.pdf, is unchecked, so the preview covers only the other three files.
    QVERIFY(model.setData(model.index(3, 0), Qt::Unchecked, Qt::CheckStateRole));
    std::vector<QByteArray> before;
    for (const QString& path : {values, plain, broken, skipped})
        before.push_back(FileBytes(path));

    // Title as the first file has it already: no change there.
    TypeValues(f, {"Li Wei", "Fixture document"});
    f.Find<QAction>("ActPreview")->trigger();
    // While a preview runs, Run is disabled; it is enabled again once the preview is recorded.
    QVERIFY(f.Window->IsPreviewing());
    QVERIFY(!f.Find<QAction>("ActRun")->isEnabled());
    QTRY_COMPARE(f.Record.Previews.size(), 1u);
    QVERIFY(!f.Window->IsPreviewing());
    QVERIFY(f.Find<QAction>("ActRun")->isEnabled());
    const TPreview& preview = f.Record.Previews[0];
    QCOMPARE(preview.Files.size(), 3u);
    using Change = infobatch::TEntryChange;
    // Compares key, old and new value of each change in order; the fourth field of TEntryChange is
    // not compared.
    const auto same = [](const std::vector<Change>& got, const std::vector<Change>& want) {
        if (got.size() != want.size()) return false;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i].Key != want[i].Key || got[i].Old != want[i].Old || got[i].New != want[i].New)
                return false;
        return true;
    };
    QCOMPARE(QString::fromStdString(preview.Files[0].Path), values);
    // With empty boxes clearing, values.pdf changes Author and loses Subject and Keywords, while
    // its Title equals the typed one and is not listed.
    QVERIFY(same(preview.Files[0].Changes, {{"Author", "Test Suite", "Li Wei"},
                                            {"Subject", "Loading", ""},
                                            {"Keywords", "a b c", ""}}));
    // plain.pdf has no entries, so Author and Title change from empty. Its Subject and Keywords
    // are empty and stay empty, so they are not listed.
    QVERIFY(same(preview.Files[1].Changes,
                 {{"Author", "", "Li Wei"}, {"Title", "", "Fixture document"}}));
    // The broken file is listed as not read, in third place.
    QVERIFY(!preview.Files[2].Read);
    QCOMPARE(QString::fromStdString(preview.Files[2].Path), broken);
    const QString summary =
        U("Preview, nothing was written: 2 would change, 1 could not be opened");
    QCOMPARE(preview.Summary(infobatch::LanguageEnglish), summary);
    QCOMPARE(f.Window->StatusText(), summary);
    // No file's bytes changed, the unchecked one included: a preview never writes.
    for (std::size_t i = 0; i < before.size(); ++i)
        QCOMPARE(FileBytes(QStringList({values, plain, broken, skipped})[int(i)]), before[i]);

    // With empty boxes kept, only what is typed can change.
    f.Find<QCheckBox>("CBKeepEmpty")->click();
    f.Find<QAction>("ActPreview")->trigger();
    QTRY_COMPARE(f.Record.Previews.size(), 2u);
    const TPreview& kept = f.Record.Previews[1];
    QVERIFY(same(kept.Files[0].Changes, {{"Author", "Test Suite", "Li Wei"}}));

    // The dialog lists the files, each change under its file, and why a file was not read.
    infobatch::qt::TFrmPreview dialog(kept, infobatch::LanguageEnglish);
    auto* list = dialog.findChild<QTreeWidget*>("PreviewList");
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(0)->text(0), U("values.pdf"));
    QCOMPARE(list->topLevelItem(0)->childCount(), 1);
    const QTreeWidgetItem* change = list->topLevelItem(0)->child(0);
    QCOMPARE(QStringList({change->text(0), change->text(1), change->text(2)}),
             QStringList({"Author", "Test Suite", "Li Wei"}));
    // An empty old value is shown as "(empty)", as for plain.pdf's Author.
    QCOMPARE(list->topLevelItem(1)->child(0)->text(1), U("(empty)"));
    QVERIFY(list->topLevelItem(2)->text(1).startsWith(U("Could not be opened: ")));
    QCOMPARE(dialog.findChild<QLabel*>("LabPreviewSummary")->text(), kept.Summary(1));
    infobatch::qt::TFrmPreview chinese(kept, infobatch::LanguageChinese);
    QCOMPARE(chinese.windowTitle(), U("预览"));
    QCOMPARE(chinese.findChild<QTreeWidget*>("PreviewList")->topLevelItem(0)->child(0)->text(0),
             U("作者"));
}

void BatchWorkTest::runSummaryAndLanguage() {
    TWindowFixture f("en_US.UTF-8");
    // Held until the run's state was looked at.
    std::atomic<bool> release{false};
    // Files 2 and 3 fail, one with a reason id and one with free text, and file 4 cannot be opened
    // for want of a password. The job waits for release, so the state during the run can be
    // checked first.
    f.Window->Hooks().Job = [&release](const std::string&, const std::string& name,
                                       const infobatch::TInfoValues&,
                                       const infobatch::TJobOptions&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (name == "2.pdf")
            return infobatch::TJobResult::Because(infobatch::jsFailed,
                                                  infobatch::TReasonId::Encrypted);
        if (name == "3.pdf") return infobatch::TJobResult{infobatch::jsFailed, "Free text."};
        if (name == "4.pdf")
            return infobatch::TJobResult::Because(infobatch::jsOpenFailed,
                                                  infobatch::TReasonId::NeedsPassword);
        return infobatch::TJobResult{infobatch::jsComplete, {}};
    };
    // The window must be shown for isVisible on the summary panel to mean anything.
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Window->ShowHelpPanel(2);
    f.Window->AddChosenFiles(
        {f.Sample("1.pdf"), f.Sample("2.pdf"), f.Sample("3.pdf"), f.Sample("4.pdf")});
    TypeValues(f, {"A", "B", "C", "D"});
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    QVERIFY(f.TriggerRun());
    // The run has started but no job has finished, so the status line still shows the running
    // text.
    QCOMPARE(f.Window->StatusText(), U("Rewriting 4 files…"));
    // The confirmed values hold for the whole run.
    QVERIFY(f.Find<QLineEdit>("EZZ")->isReadOnly());
    QVERIFY(!f.Find<QCheckBox>("CBKeepEmpty")->isEnabled());
    QVERIFY(!f.Find<QAction>("ActToggleCheck")->isEnabled());
    release = true;
    QVERIFY(finished.wait(10000));
    QVERIFY(f.Find<QAction>("ActToggleCheck")->isEnabled());
    QVERIFY(!f.Find<QLineEdit>("EZZ")->isReadOnly());
    // One complete (1.pdf), two failed (2 and 3) and one could not be opened (4).
    const QString summary = U("1 complete, 2 failed, 1 could not be opened");
    QCOMPARE(f.Window->StatusText(), summary);
    QVERIFY(f.Find<QLabel>("LabRunSummary")->isVisible());
    QCOMPARE(f.Find<QLabel>("LabRunSummary")->text(), summary);
    // The Reason column, right after the status, shows what the status's tooltip says.
    auto& list = f.Window->Model();
    // Reads the Reason column's text, which must match the status tooltip row by row.
    const auto shownReason = [&list](int row) {
        return list.data(list.index(row, ColReason), Qt::DisplayRole).toString();
    };
    const QHeaderView* header = f.Find<QTreeView>("VTS")->header();
    // The Reason column must sit right after Status in the header's visual order, whatever its
    // logical index.
    QCOMPARE(header->visualIndex(ColReason), header->visualIndex(ColStatus) + 1);
    QCOMPARE(list.headerData(ColReason, Qt::Horizontal, Qt::DisplayRole).toString(), U("Reason"));
    // A complete file has no reason, so row 0 is empty.
    QVERIFY(shownReason(0).isEmpty());
    for (int row = 1; row < 4; ++row) {
        QVERIFY(!shownReason(row).isEmpty());
        QCOMPARE(shownReason(row),
                 list.data(list.index(row, ColStatus), Qt::ToolTipRole).toString());
    }

    // Everything changes language: statuses, reasons with an id, the summary, the window's own
    // texts and Qt's.
    f.Find<QAction>("SimplifiedChinese1")->trigger();
    QCOMPARE(f.Window->StatusText(), U("1 个已完成，2 个失败，1 个无法打开"));
    QCOMPARE(f.Find<QLabel>("LabRunSummary")->text(), f.Window->StatusText());
    QCOMPARE(f.Find<QGroupBox>("GBResult")->title(), U("处理完成"));
    QCOMPARE(QStringList({f.Status(0), f.Status(1), f.Status(2), f.Status(3)}),
             QStringList({U("完成"), U("失败"), U("失败"), U("打开失败(密码?)")}));
    auto& model = f.Window->Model();
    const auto reason = [&model](int row) {
        return model.data(model.index(row, ColStatus), Qt::ToolTipRole).toString();
    };
    QCOMPARE(reason(1), U("文件的加密方式本程序无法处理；文件保持原样"));
    // A free-text reason has no id, so it stays in the words it was given in.
    QCOMPARE(reason(2), U("Free text."));  // a free text has only its one form
    QCOMPARE(reason(3), U("文件受打开密码保护：未提供密码，或所给密码不正确；文件保持原样"));
    QCOMPARE(shownReason(3), reason(3));
    QCOMPARE(shownReason(2), U("Free text."));
    QCOMPARE(list.headerData(ColReason, Qt::Horizontal, Qt::DisplayRole).toString(), U("原因"));
    QCOMPARE(f.Find<QAction>("ActPreview")->text(), U("预览(&P)"));
    QCOMPARE(f.Find<QGroupBox>("GBNPass")->title(), U("新信息(为空则清除原文件信息)"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), U("是(&Y)"));
    QMessageBox box(QMessageBox::Question, {}, {}, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::No)->text(), U("否(&N)"));

    // Switching back restores every text, Qt's included, and the same summary.
    f.Find<QAction>("English1")->trigger();
    QCOMPARE(f.Status(1), U("Failed"));
    QCOMPARE(reason(1),
             U("it is encrypted in a way this program cannot handle; the file is left as it was"));
    QCOMPARE(f.Window->StatusText(), summary);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), U("&Yes"));

    // A click on the panel puts it away; the status line keeps the summary.
    QTest::mouseClick(f.Find<QWidget>("LabRunSummary"), Qt::LeftButton);
    QVERIFY(!f.Window->RunSummaryShown());
    QVERIFY(f.Find<QWidget>("PanelProcess")->isHidden());
    QCOMPARE(f.Window->StatusText(), summary);
}

// The question to close was answered Yes only after the run had ended: the window closes then,
// and the next run does not close it.
void BatchWorkTest::closeAnsweredAfterRunEnded() {
    // The Ask hook releases the held job and waits for RunFinished from inside the question, so
    // the answer Yes reaches the window only after the run has ended.
    TWindowFixture f("en_US.UTF-8");
    std::atomic<bool> release{false};
    f.Window->Hooks().Job = HeldJob(release);
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Window->AddChosenFiles({f.Sample("1.pdf"), f.Sample("2.pdf")});
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    QVERIFY(f.TriggerRun());
    QVERIFY(f.Window->IsRunning());

    f.Window->Hooks().Ask = [&](const QString&, int) {
        // The run ends while the question is still open.
        release = true;
        // QVERIFY returns from the function it is in, so inside a hook that returns an answer it
        // is wrapped in a lambda that is called at once.
        [&] { QVERIFY(finished.wait(10000)); }();
        return AnswerYes;
    };
    // close() reports false while the question is open, yet the window hides once the Yes has been
    // handled and the run is over.
    QVERIFY(!f.Window->close());
    QVERIFY(!f.Window->IsRunning());
    QTRY_VERIFY(!f.Window->isVisible());

    // Now every question is answered Yes, with no run held; the second run must leave the window
    // open, so the earlier close request was not kept.
    f.Window->Hooks().Ask = [](const QString&, int) { return AnswerYes; };
    f.Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.Window.get()));
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(10000));
    // A short wait, so that a leftover close would have had time to hide the window.
    QTest::qWait(100);
    QVERIFY(f.Window->isVisible());
    QCOMPARE(f.Window->StatusText(), U("2 complete"));
}

void BatchWorkTest::sizeAndPagesReadAgainAfterRun() {
    TWindowFixture f("en_US.UTF-8");
    const QString path = f.Sample("grows.pdf");  // five pages
    f.Window->AddChosenFiles({path});
    auto& model = f.Window->Model();
    // Display text of a column in row 0, the only file.
    const auto cell = [&model](int column) { return model.index(0, column).data().toString(); };
    QCOMPARE(cell(ColPages), U("5"));
    const QString sizeBefore = cell(ColSize);
    // A job that leaves a bigger file of two pages in its place.
    f.Window->Hooks().Job = [](const std::string& folder, const std::string& name,
                               const infobatch::TInfoValues&, const infobatch::TJobOptions&) {
        // Writes document-base.pdf plus a 20000-byte comment line over the listed file, so the new
        // file is surely bigger and has the base file's two pages.
        std::ifstream in(INFOBATCH_TEST_DATA "/document-base.pdf", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        bytes += "\n%" + std::string(20000, 'x') + "\n";
        std::ofstream(folder + name, std::ios::binary | std::ios::trunc) << bytes;
        return infobatch::TJobResult{infobatch::jsComplete, {}};
    };
    TypeValues(f, {"A", "B", "C", "D"});
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(10000));
    // The expected size text is built with FormatSizeText and the default QLocale's group
    // separator and decimal point.
    const QLocale locale;
    const QString sizeAfter = QString::fromStdString(infobatch::FormatSizeText(
        infobatch::FileSizeOf(path.toStdString()), locale.groupSeparator().toStdString(),
        locale.decimalPoint().toStdString()));
    QVERIFY(sizeAfter != sizeBefore);
    QCOMPARE(cell(ColSize), sizeAfter);
    // The size is right as soon as the run ends, but the page count is read again later, so it is
    // polled.
    QTRY_COMPARE(cell(ColPages), U("2"));
}

void BatchWorkTest::filesFromOutside() {
    TWindowFixture f("en_US.UTF-8");
    const QString good = f.Sample("good.pdf");
    const QString notes = f.Sample("notes.txt");
    f.Window->AddOutsideFiles(
        {good.toStdString(), notes.toStdString(), (f.FilesPath() + "missing.pdf").toStdString()});
    // Only the PDF that exists is added. Both refusals come in one error message, each with its
    // file name and reason.
    QCOMPARE(f.Names(), QStringList({"good.pdf"}));
    QCOMPARE(f.Record.Errors.size(), 1);
    QVERIFY(f.Record.Errors[0].contains(U("notes.txt: its name does not end in .pdf")));
    QVERIFY(f.Record.Errors[0].contains(U("missing.pdf: no such file")));

    // Handed over during a run, files wait for its end.
    std::atomic<bool> release{false};
    f.Window->Hooks().Job = HeldJob(release);
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    // The run holds on HeldJob, so the file handed over next arrives while it runs.
    f.Find<QAction>("ActRun")->trigger();
    f.Window->AddOutsideFiles({f.Sample("late.pdf").toStdString()});
    // During the run the list still has only good.pdf; late.pdf is added after RunFinished.
    QCOMPARE(f.Window->Model().rowCount(), 1);
    release = true;
    QVERIFY(finished.wait(10000));
    QCOMPARE(f.Names(), QStringList({"good.pdf", "late.pdf"}));
}

// The open password typed in the window opens protected files for their page count, their
// current values, the preview and the run; a file whose permissions forbid changes says so
// before the run and is left as it is unless the owner password is typed.
void BatchWorkTest::protectedFilesWithTypedPassword() {
    TWindowFixture f("en_US.UTF-8");
    // Three protected fixtures: locked needs the open password "user", forbidding opens without
    // one but forbids changes, and unopened is added before any password is typed.
    const QString locked = f.Sample("locked.pdf", "protected-aes-256-r6-user.pdf");
    const QString forbidding = f.Sample("forbidding.pdf", "protected-rc4-128-open-locked.pdf");
    const QString unopened = f.Sample("unopened.pdf", "protected-aes-128-user.pdf");
    auto& model = f.Window->Model();
    const auto cell = [&model](int row, int column) {
        return model.index(row, column).data().toString();
    };

    // Added before a password is typed, a file that needs one says so.
    f.Window->AddChosenFiles({unopened});
    QTRY_VERIFY(AllValuesRead(f));
    // Not opened, so 0 pages and the status asks for a password.
    QCOMPARE(cell(0, ColPages), U("0"));
    QCOMPARE(f.Status(0), U("Open failed(password?)"));
    QVERIFY(
        ToolTip(f, 0).contains(U("Its information could not be read: it is protected by an "
                                 "open password")));

    // The password is typed before the next two files are added, so their reads use it.
    f.Find<QLineEdit>("EOldPPass")->setText("user");
    f.Window->AddChosenFiles({locked, forbidding});
    QTRY_VERIFY(AllValuesRead(f));
    QCOMPARE(cell(1, ColPages), U("1"));
    QCOMPARE(f.Status(1), U("Ready"));
    QVERIFY(ToolTip(f, 1).contains(U("Untitled")));
    QVERIFY(!ToolTip(f, 1).contains(U("A run leaves it as it is")));
    // The empty password opens it; its permissions keep it as it is.
    QCOMPARE(cell(2, ColPages), U("1"));
    QVERIFY(ToolTip(f, 2).contains(
        U("A run leaves it as it is: its permissions do not allow changes: give the owner "
          "password")));
    // Row 0 stays unopened and is unchecked, which keeps it out of the preview and the runs.
    QVERIFY(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));

    TypeValues(f, {"Li Wei", "Contract"});
    // Keep is on, so only the typed Author and Title can change.
    f.Find<QCheckBox>("CBKeepEmpty")->click();
    f.Find<QAction>("ActPreview")->trigger();
    QTRY_COMPARE(f.Record.Previews.size(), 1u);
    const TPreview& preview = f.Record.Previews[0];
    QCOMPARE(preview.Files.size(), 2u);
    QCOMPARE(preview.Files[0].Changes.size(), 2u);
    // The forbidding file has a refusal and no changes; the summary counts it as unchanged.
    QCOMPARE(preview.Files[1].Refusal, infobatch::TReasonId::NotPermitted);
    QVERIFY(preview.Files[1].Changes.empty());
    QCOMPARE(preview.Summary(infobatch::LanguageEnglish),
             U("Preview, nothing was written: 1 would change, 1 unchanged"));
    infobatch::qt::TFrmPreview dialog(preview, infobatch::LanguageEnglish);
    QCOMPARE(dialog.findChild<QTreeWidget*>("PreviewList")->topLevelItem(1)->text(1),
             U("A run leaves it as it is: its permissions do not allow changes: give the owner "
               "password"));

    const QByteArray forbiddingBefore = FileBytes(forbidding);
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    // The locked file is written. The forbidding one fails with the permission refusal as its
    // reason, and its bytes stay the same.
    QCOMPARE(f.Status(1), U("Complete"));
    QCOMPARE(f.Status(2), U("Failed"));
    QCOMPARE(model.data(model.index(2, ColStatus), Qt::ToolTipRole).toString(),
             U("its permissions do not allow changes: give the owner password"));
    QCOMPARE(FileBytes(forbidding), forbiddingBefore);
    // Changed and still protected; the list reads it again with the run's password.
    const infobatch::TFileInfo changed = infobatch::ReadFileInfo(locked.toStdString(), "user");
    QCOMPARE(QString::fromStdString(changed.Entry("Author")), U("Li Wei"));
    QCOMPARE(QString::fromStdString(changed.Entry("Title")), U("Contract"));
    QCOMPARE(infobatch::ReadFileInfo(locked.toStdString(), {}).Why,
             infobatch::TReasonId::NeedsPassword);
    QTRY_VERIFY(ToolTip(f, 1).contains(U("Contract")));
    QCOMPARE(cell(1, ColPages), U("1"));

    // With the owner password the file whose permissions forbid changes is changed too.
    f.Find<QLineEdit>("EOldPPass")->setText("owner");
    QVERIFY(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.Status(2), U("Complete"));
    QCOMPARE(QString::fromStdString(EntryOf(forbidding, "Title")), U("Contract"));
    // Read again after the run, its tooltip no longer carries the refusal.
    QTRY_VERIFY(!ToolTip(f, 2).contains(U("A run leaves it as it is")));
}

void BatchWorkTest::oneRowPerFileAndAReadOnlyFileInThePreview() {
    TWindowFixture f("en_US.UTF-8");
    const QString plain = f.Sample("plain.pdf");
    const QString readOnly = f.Sample("read-only.pdf");
    // The file can be read by its owner only, so the run can open it but not write it.
    QVERIFY(QFile(readOnly).setPermissions(QFile::ReadOwner));
    const QString link = f.FilesPath() + "link.pdf";
    // The symbolic link names plain.pdf, which the same add already lists.
    QVERIFY(QFile::link(plain, link));
    // The link names a file the list holds already.
    f.Window->AddChosenFiles({plain, readOnly, link});
    // The link adds no row and no error.
    QCOMPARE(f.Names(), QStringList({"plain.pdf", "read-only.pdf"}));
    QVERIFY(f.Record.Errors.isEmpty());
    QTRY_VERIFY(AllValuesRead(f));
    const QString refusal = U("A run leaves it as it is: the file is read-only");
    QVERIFY(ToolTip(f, 1).contains(refusal));

    TypeValues(f, {"Li Wei"});
    f.Find<QCheckBox>("CBKeepEmpty")->click();
    f.Find<QAction>("ActPreview")->trigger();
    QTRY_COMPARE(f.Record.Previews.size(), 1u);
    const TPreview& preview = f.Record.Previews[0];
    QCOMPARE(preview.Files.size(), 2u);
    // The preview refuses the read-only file with ReadOnly before any run and lists no changes for
    // it.
    QCOMPARE(preview.Files[1].Refusal, infobatch::TReasonId::ReadOnly);
    QVERIFY(preview.Files[1].Changes.empty());
    QCOMPARE(preview.Summary(infobatch::LanguageEnglish),
             U("Preview, nothing was written: 1 would change, 1 unchanged"));
    infobatch::qt::TFrmPreview dialog(preview, infobatch::LanguageEnglish);
    QCOMPARE(dialog.findChild<QTreeWidget*>("PreviewList")->topLevelItem(1)->text(1), refusal);

    // The run says the same.
    const QByteArray before = FileBytes(readOnly);
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.Status(0), U("Complete"));
    QCOMPARE(f.Status(1), U("Failed"));
    auto& model = f.Window->Model();
    QCOMPARE(model.data(model.index(1, ColStatus), Qt::ToolTipRole).toString(),
             U("the file is read-only"));
    // The failed run left the read-only file as it was.
    QCOMPARE(FileBytes(readOnly), before);
    // The rewritten file is still the one the link names.
    f.Window->AddChosenFiles({link});
    QCOMPARE(f.Names(), QStringList({"plain.pdf", "read-only.pdf"}));
}

// Creator has a box of its own that an empty value leaves alone; a scrub removes what no box
// gives; Ctrl+Z takes the last run back after naming its files.
void BatchWorkTest::creatorScrubAndUndoLastRun() {
    TWindowFixture f("en_US.UTF-8");
    const QString a = f.Sample("a.pdf", "document-base.pdf");
    const QString b = f.Sample("b.pdf", "document-base.pdf");
    // Producer and Title before any run, so later entries can be compared with them.
    const std::string producer = EntryOf(a, "Producer");
    const std::string title = EntryOf(a, "Title");
    f.Window->AddChosenFiles({a, b});
    f.Find<QCheckBox>("CBKeepEmpty")->click();
    // ECJZ is the Creator box. In the title, {name} becomes each file's name without .pdf, so
    // b.pdf gets "b report".
    f.Find<QLineEdit>("ECJZ")->setText(U("Writer"));
    f.Find<QLineEdit>("EBT")->setText(U("{name} report"));
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(EntryOf(a, "Creator"), "Writer");
    QCOMPARE(EntryOf(b, "Title"), "b report");
    // Producer has no box and keep is on, so the first run leaves it as it was.
    QCOMPARE(EntryOf(a, "Producer"), producer);

    // A box with a field the window cannot fill in starts nothing.
    f.Find<QLineEdit>("EBT")->setText(U("{nmae}"));
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(f.Record.Warnings.last().contains(U("unknown field {nmae}")));
    f.Find<QLineEdit>("EBT")->setText(U("Clean"));
    // Creator is cleared and Scrub is turned on, so the next run keeps only what the boxes give
    // and removes Creator.
    f.Find<QLineEdit>("ECJZ")->clear();

    f.Find<QCheckBox>("CBScrub")->click();
    QVERIFY(f.TriggerRun());
    QVERIFY(f.Record.Questions.last().contains(U("Scrub: every other information entry")));
    QVERIFY(finished.wait(20000));
    QCOMPARE(EntryOf(a, "Title"), "Clean");
    QVERIFY(!infobatch::ReadFileInfo(a.toStdString(), {}).Has("Creator"));

    auto* undo = f.Find<QAction>("ActUndo");
    QCOMPARE(undo->shortcut(), QKeySequence(QKeySequence::Undo));
    // The undo ends with a warning that holds its summary, so the test waits for the warnings to
    // grow past this count.
    const qsizetype warnings = f.Record.Warnings.size();
    undo->trigger();
    // Before undoing, the question names the run's files.
    QVERIFY(f.Record.Questions.last().startsWith(U("Undo the run of")));
    QVERIFY(f.Record.Questions.last().contains(U("a.pdf")));
    QTRY_VERIFY_WITH_TIMEOUT(f.Record.Warnings.size() > warnings, 20000);
    QVERIFY(!f.Window->IsUndoing());
    QCOMPARE(f.Record.Warnings.last(), U("2 complete"));
    // Back to what the first run wrote.
    QCOMPARE(EntryOf(a, "Creator"), "Writer");
    QCOMPARE(EntryOf(a, "Title"), "a report");

    // Undoing the undo brings the scrub back; once more, the values before it.
    undo->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(f.Record.Warnings.size() > warnings + 1, 20000);
    QCOMPARE(EntryOf(a, "Title"), "Clean");
    // The original title is not "Clean", so the "Clean" read above came from the scrub and not
    // from the fixture.
    QVERIFY(title != "Clean");
}

void BatchWorkTest::longPasswordAndValuesAreNotCut_data() {
    QTest::addColumn<QString>("fixture");
    QTest::newRow("RC4") << U("protected-rc4-128-long.pdf");
    QTest::newRow("AES-256") << U("protected-aes-256-r6-long.pdf");
}

// The boxes once kept 24 characters of a password and 128 of a value, without a word.
void BatchWorkTest::longPasswordAndValuesAreNotCut() {
    QFETCH(QString, fixture);
    // 31 characters, more than the 24 the comment above mentions.
    const std::string password = "a 31-character open password ok";
    TWindowFixture f("en_US.UTF-8");
    const QString path = f.Sample("long.pdf", fixture.toUtf8().constData());
    f.Find<QLineEdit>("EOldPPass")->setText(QString::fromStdString(password));
    f.Window->AddChosenFiles({path});
    QTRY_VERIFY(AllValuesRead(f));
    QCOMPARE(f.Status(0), U("Ready"));

    QString title;
    // Numbers with spaces, cut to exactly 300 characters, more than 128.
    for (int i = 0; title.size() < 300; ++i)
        title += QStringLiteral("%1 ").arg(i);
    title = title.left(300);
    // Keep is on and Author is empty, so only Title changes.
    f.Find<QCheckBox>("CBKeepEmpty")->click();
    TypeValues(f, {"", title});
    QSignalSpy finished(f.Window.get(), &infobatch::qt::TFrmMetadata::RunFinished);
    f.Find<QAction>("ActRun")->trigger();
    QVERIFY(finished.wait(20000));
    QCOMPARE(f.Status(0), U("Complete"));
    // The whole 300-character title is read back with the full password.
    QCOMPARE(QString::fromStdString(
                 infobatch::ReadFileInfo(path.toStdString(), password).Entry("Title")),
             title);

    // Past the sanity limit the run refuses, naming the box, and nothing is cut.
    const QString huge(infobatch::MaxEntryLength + 1, QChar('x'));
    TypeValues(f, {"", huge});
    // The box keeps every character it was given.
    QCOMPARE(f.Find<QLineEdit>("EBT")->text().size(), huge.size());
    const qsizetype questions = f.Record.Questions.size();
    f.Find<QAction>("ActRun")->trigger();
    // No question was asked: the run is refused before that, with a warning naming the Title box.
    QCOMPARE(f.Record.Questions.size(), questions);
    QVERIFY(f.Record.Warnings.last().contains(U("more than 131072 characters: Title")));
}

void BatchWorkTest::foldersAddedThreeWays_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Add folder") << U("dialog");
    QTest::newRow("dropped") << U("drop");
    QTest::newRow("command line") << U("command line");
}

// A folder is searched as the command line searches it: its PDF files and its subfolders', other
// files passed over, and what the walk cannot read refused with its reason. The command line once
// refused a folder because its name does not end in .pdf.
void BatchWorkTest::foldersAddedThreeWays() {
    QFETCH(QString, how);
    TWindowFixture f("en_US.UTF-8");
    // dir holds a.pdf, a text file, and b.pdf one folder down; a dangling symbolic link named .pdf
    // is added next.
    f.Sample("dir/a.pdf");
    f.Sample("dir/notes.txt");
    f.Sample("dir/sub/b.pdf", "document-base.pdf");
    const QString dir = f.FilesPath() + "dir";
    QVERIFY(QFile::link(dir + "/nowhere.pdf", dir + "/dangling.pdf"));

    if (how == "dialog") {
        // Add folder must be in the File menu right after Add, with its own access key.
        auto* command = f.Find<QAction>("ActAddFolder");
        QVERIFY(command != nullptr);
        QMenu* file = f.Find<QMenu>("M1");
        const QList<QAction*> items = file->actions();
        QCOMPARE(items.indexOf(command), items.indexOf(f.Find<QAction>("ActAdd")) + 1);
        QCOMPARE(command->text(), U("Add fol&der…"));
        QString start = U("unset");
        // The folder chooser hook records where it starts and returns dir. The start is empty the
        // first time.
        f.Window->Hooks().ChooseFolder = [&](const QString& from) {
            start = from;
            return dir;
        };
        command->trigger();
        QVERIFY(start.isEmpty());
        f.Find<QAction>("SimplifiedChinese1")->trigger();
        // The menu's entries are translated again when it is about to show, so the signal is
        // emitted before the text is checked.
        emit file->aboutToShow();
        QCOMPARE(command->text(), U("添加文件夹(&D)…"));
        f.Find<QAction>("English1")->trigger();
    } else if (how == "drop") {
        f.Window->DropFiles({QUrl::fromLocalFile(dir)});
    } else {
        // A trailing slash on the command line still names the folder.
        f.Window->AddOutsideFiles({(dir + "/").toStdString()});
    }
    QCOMPARE(f.Names(), QStringList({"a.pdf", "b.pdf"}));
    // Row 1, b.pdf, keeps the folder it was found in, the subfolder with its trailing slash.
    QCOMPARE(QString::fromStdString(f.Window->Model().List().Row(1).Data.Folder), dir + "/sub/");
    // Only the dangling link is refused; the text file in a folder is passed over without an
    // error.
    QCOMPARE(f.Record.Errors.size(), 1);
    QVERIFY(f.Record.Errors[0].contains(U("dangling.pdf: no such file")));
    QVERIFY(!f.Record.Errors[0].contains(U("notes.txt")));

    // Added again, the folder's files are in the list already.
    f.Window->AddOutsideFiles({dir.toStdString()});
    QCOMPARE(f.Names(), QStringList({"a.pdf", "b.pdf"}));
}

// QTEST_MAIN provides main: it creates the application and runs every slot of BatchWorkTest.
QTEST_MAIN(BatchWorkTest)
#include "BatchWorkTest.moc"
