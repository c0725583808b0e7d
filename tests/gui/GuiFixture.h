#pragma once

// A main window in a private configuration folder, with every desktop service replaced by a
// recorder and Qt's model tester on its file list, for tests on the offscreen platform.

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "UPub_RorevUZE.h"
#include "UnitFrmMetadata.h"

namespace infobatch::qt::testing {

// Text as the tests write it: UTF-8.
inline QString U(const char* text) {
    return QString::fromUtf8(text);
}

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An Info entry of the file as the program reads it.
inline std::string EntryOf(const QString& path, const char* key) {
    return infobatch::ReadFileInfo(path.toStdString(), {}).Entry(key);
}

struct TRecorder {
    QStringList Warnings;
    QStringList Errors;
    QStringList Questions;
    std::vector<int> QuestionDefaults;
    int Answer = AnswerYes;
    QStringList DialogAnswer;
    // What the one-file dialogs give, and the titles they were shown with.
    QString OpenFileAnswer;
    QString SaveFileAnswer;
    QStringList FileDialogs;
    // What the Add folder dialog gives, and the folder each dialog started in.
    QString FolderAnswer;
    QStringList DialogStarts;
    std::vector<QUrl> Opened;
    QStringList Located;
    std::vector<TPreview> Previews;
};

class TWindowFixture {
public:
    // `locale` is the user's locale at start; `settings` the settings file's text, if any.
    explicit TWindowFixture(const char* locale, const QString& settings = {}) {
        qputenv("LC_ALL", locale);
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        // Each window's runs are recorded in its own journal.
        qputenv("XDG_STATE_HOME", (dir_.path() + QStringLiteral("/state")).toUtf8());
        if (!settings.isNull()) {
            QDir().mkpath(ConfigPath());
            QFile file(ConfigPath() + QStringLiteral("metadata.ini"));
            (void)file.open(QIODevice::WriteOnly);
            file.write(settings.toUtf8());
        }
        infobatch::TAppState state;
        state.ExeFolder = ConfigPath().toStdString();
        TWindowHooks hooks;
        hooks.Ask = [this](const QString& text, int defaultButton) {
            Record.Questions << text;
            Record.QuestionDefaults.push_back(defaultButton);
            return Record.Answer;
        };
        hooks.Warn = [this](const QString& text) { Record.Warnings << text; };
        hooks.ReportError = [this](const QString& text) { Record.Errors << text; };
        hooks.ChooseFiles = [this](const QString&, const QString&, const QString& start) {
            Record.DialogStarts << start;
            return Record.DialogAnswer;
        };
        hooks.ChooseFolder = [this](const QString& start) {
            Record.DialogStarts << start;
            return Record.FolderAnswer;
        };
        hooks.ChooseOpenFile = [this](const QString& title, const QString&, const QString& start) {
            Record.FileDialogs << title;
            Record.DialogStarts << start;
            return Record.OpenFileAnswer;
        };
        hooks.ChooseSaveFile = [this](const QString& title, const QString&, const QString& start) {
            Record.FileDialogs << title;
            Record.DialogStarts << start;
            return Record.SaveFileAnswer;
        };
        hooks.OpenUrl = [this](const QUrl& url) { Record.Opened.push_back(url); };
        hooks.Locate = [this](const QString& path) { Record.Located << path; };
        hooks.ShowPreview = [this](const TPreview& preview) { Record.Previews.push_back(preview); };
        Window = std::make_unique<TFrmMetadata>(std::move(state), std::move(hooks));
        modelTester_ = std::make_unique<QAbstractItemModelTester>(
            &Window->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    QString ConfigPath() const { return dir_.path() + QStringLiteral("/config/infobatch/"); }
    QString SettingsPath() const { return ConfigPath() + QStringLiteral("metadata.ini"); }
    QString LanguagePath() const { return ConfigPath() + QStringLiteral("Language4/"); }
    QString SettingsText() const {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // A copy of a test file under `name` in the fixture's file folder.
    QString Sample(const QString& name, const char* source = "smart-plain.pdf") const {
        const QString folder = dir_.path() + QStringLiteral("/files/");
        QDir().mkpath(QFileInfo(folder + name).absolutePath());
        const QString path = folder + name;
        QFile::remove(path);
        QFile::copy(QStringLiteral(INFOBATCH_TEST_DATA "/") + QString::fromUtf8(source), path);
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    QString FilesPath() const { return dir_.path() + QStringLiteral("/files/"); }

    // Triggers Run and waits until its question was asked: the files are read first.
    bool TriggerRun() {
        Find<QAction>("ActRun")->trigger();
        return QTest::qWaitFor([this] { return !Window->IsPreviewing(); }, 20000);
    }

    template <typename T>
    T* Find(const char* name) const {
        return Window->findChild<T*>(QString::fromUtf8(name));
    }

    // Row file names in list order.
    QStringList Names() const {
        QStringList names;
        for (const infobatch::TFileRow& row : Window->Model().List().Rows())
            names << QString::fromStdString(row.Data.FileName);
        return names;
    }
    QString Status(int row) const {
        return QString::fromStdString(
            Window->Model().List().Row(static_cast<std::size_t>(row)).Data.StatusText);
    }

    TRecorder Record;
    std::unique_ptr<TFrmMetadata> Window;

private:
    QTemporaryDir dir_;
    // Checks every change the window makes to the list model.
    std::unique_ptr<QAbstractItemModelTester> modelTester_;
};

}  // namespace infobatch::qt::testing
