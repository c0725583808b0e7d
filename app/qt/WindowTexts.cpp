/*
 * Builds the window's texts in Chinese or English, chosen by LanguageSlot of the language index,
 * where slot 0 is Chinese and any other slot is English. RunQuestion sorts a run preview's files
 * into changed, appended, unchanged and left ones. It then puts together a heading question and
 * one line each for the box values, emptied entries, scrub, list edits and left files, and
 * WindowRunCommand turns the same boxes into a one-line record. CurrentValuesOf cuts a loaded
 * file's information down to short values, which CurrentValuesToolTip later renders as escaped
 * HTML, while EntryCellToolTip sets one whole value against a pending one.
 */
#include "WindowTexts.h"

#include <algorithm>

#include "UPub_Declare.h"
#include "UPub_InfoView.h"

namespace infobatch::qt {

namespace {

// Longest value a question or a tooltip shows; the rest is cut off with an ellipsis.
constexpr qsizetype QuestionValueLength = 80;
// Used by CurrentValuesOf, so every value kept for a row's tooltip is at most 200 characters plus
// an ellipsis.
constexpr qsizetype ToolTipValueLength = 200;

// A value on one line, cut to `length` characters.
QString OneLine(const QString& value, qsizetype length) {
    // Works character by character, replacing line-breaking characters and stopping at `length`.
    // Example with length 3: "ab\ncd" becomes "ab " and then the ellipsis, because 'c' arrives
    // when the line already holds 3 characters.
    QString line;
    // One more than `length` leaves room for the ellipsis character.
    line.reserve(std::min(value.size(), length + 1));
    for (const QChar c : value) {
        // The check runs before a character is added, so a value of exactly `length` characters
        // comes back with no ellipsis. With length 0, any non-empty value becomes just the
        // ellipsis.
        if (line.size() == length) {
            line += QChar(0x2026);
            break;
        }
        // Control characters (newline and tab among them) and the Unicode line and paragraph
        // separators turn into spaces so the value stays on one line; every other character is
        // kept.
        line += c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                        c == QChar::ParagraphSeparator
                    ? QChar(' ')
                    : c;
    }
    return line;
}

QString FilesText(int32_t language, std::size_t files) {
    // The Chinese form is the same for any count; the English singular is used only for exactly 1,
    // so 0 gives "0 files".
    if (LanguageSlot(language) == 0) return QStringLiteral("%1 个文件").arg(files);
    return files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
}

}  // namespace

QString InLanguage(int32_t language, const char* chinese, const char* english) {
    // Both texts are read as UTF-8; only slot 0 picks the Chinese one.
    return QString::fromUtf8(LanguageSlot(language) == 0 ? chinese : english);
}

QString EntryName(int32_t language, std::size_t index) {
    // at() throws std::out_of_range for an index past the entries, so callers must stay within
    // InfoEntries().
    const infobatch::TInfoEntry& entry = infobatch::InfoEntries().at(index);
    // Outside Chinese the entry's Key serves as its name; in Chinese the built-in label is used
    // with its trailing colon removed.
    if (LanguageSlot(language) != 0) return Q(std::string(entry.Key));
    QString label = Q(std::string(entry.BuiltInLabel));
    if (label.endsWith(QChar(0xFF1A))) label.chop(1);  // the full-width colon
    return label;
}

QString JoinNames(int32_t language, const QStringList& names) {
    // An empty list gives an empty string through value(0), and a single name comes back
    // unchanged.
    if (names.size() < 2) return names.value(0);
    const bool chinese = LanguageSlot(language) == 0;
    const QString last = names.last();
    const QStringList first = names.mid(0, names.size() - 1);
    const QString joined = first.join(chinese ? QStringLiteral("、") : QStringLiteral(", "));
    // Example: ["A", "B", "C"] gives "A, B and C" in English and "A、B和C" in Chinese.
    return joined + (chinese ? QStringLiteral("和") : QStringLiteral(" and ")) + last;
}

bool NothingToChange(const std::vector<std::string>& boxes, bool keepEmpty, bool scrub) {
    // When empty boxes clear entries, or a scrub is asked for, a run may change files even with
    // every box empty. Only keep-empty without scrub lets the boxes decide, and an empty vector
    // counts as nothing to change.
    if (!keepEmpty || scrub) return false;
    return std::all_of(boxes.begin(), boxes.end(),
                       [](const std::string& box) { return infobatch::TrimValue(box).empty(); });
}

TRunQuestion RunQuestion(int32_t language, const std::vector<infobatch::TFilePreview>& files,
                         const std::vector<std::string>& boxes, bool keepEmpty, bool scrub,
                         std::size_t edited) {
    const bool chinese = LanguageSlot(language) == 0;
    // The files as the preview read them: changed (some appended), already holding the values,
    // or left as they are with the reason.
    std::size_t changing = 0;
    std::size_t appended = 0;
    std::size_t unchanged = 0;
    QStringList left;
    // Each file lands in exactly one of four groups: unreadable, refused, without changes, or with
    // changes.
    for (const infobatch::TFilePreview& file : files) {
        // The whole path: a folder can hold files of one name in several subfolders.
        const QString name = Q(infobatch::DisplayPath(file.Path));
        if (!file.Read) {
            left << name + QStringLiteral(": ") +
                        InLanguage(language, "无法打开：", "could not be opened: ") +
                        Q(file.Reason(language));
        } else if (file.Refusal != infobatch::TReasonId::None) {
            left << name + QStringLiteral(": ") + Q(file.RefusalReason(language));
        } else if (file.Changes.empty()) {
            ++unchanged;
        } else {
            ++changing;
            if (file.Appended) ++appended;
        }
    }
    // The count is taken before the list is shortened, so the heading of the left files counts all
    // of them.
    const std::size_t leftCount = static_cast<std::size_t>(left.size());
    constexpr qsizetype MostNamed = 5;
    // Example: 8 left files keep 5 named lines and gain "… and 3 more".
    if (left.size() > MostNamed) {
        const qsizetype more = left.size() - MostNamed;
        left = left.mid(0, MostNamed);
        left << (chinese ? QStringLiteral("……以及另外 %1 个文件").arg(more)
                         : QStringLiteral("… and %1 more").arg(more));
    }
    const QString leftText =
        (chinese
             ? QStringLiteral("%1保持原样：").arg(FilesText(language, leftCount))
             : (leftCount == 1 ? QStringLiteral("1 file is left as it is:")
                               : QStringLiteral("%1 files are left as they are:").arg(leftCount))) +
        QLatin1Char('\n') + left.join(QLatin1Char('\n'));

    TRunQuestion question;
    // No file is both readable and accepted, so there is nothing to ask. The text explains this
    // and lists any left files instead.
    if (changing == 0 && unchanged == 0) {
        question.NothingToWrite = true;
        question.Text = InLanguage(language, "没有可以修改的文件。", "No file can be changed.");
        if (leftCount > 0) question.Text += QStringLiteral("\n\n") + leftText;
        return question;
    }

    // The entries' counts are of the files a run writes.
    const std::size_t written = changing > 0 ? changing : unchanged;
    QStringList lines;
    QStringList empty;
    for (std::size_t i = 0; i < infobatch::InfoEntries().size(); ++i) {
        // Entries beyond the end of `boxes` count as empty boxes.
        const std::string value = i < boxes.size() ? infobatch::TrimValue(boxes[i]) : std::string();
        if (value.empty()) {
            // An entry that only a value changes goes unmentioned; a scrub names it below.
            if (infobatch::InfoEntries()[i].ClearedWhenEmpty) empty << EntryName(language, i);
            continue;
        }
        const QString shown = OneLine(Q(value), QuestionValueLength);
        lines << (chinese ? QStringLiteral("%1将设为“%2”。")
                          : QStringLiteral("%1 will be set to \"%2\"."))
                     .arg(EntryName(language, i), shown);
    }
    if (edited > 0)
        lines << (chinese ? QStringLiteral("%1使用在列表中修改的值，这些值优先于输入框。")
                                .arg(FilesText(language, edited))
                          : (edited == 1 ? QStringLiteral("1 file takes values edited in the list, "
                                                          "which win over the boxes.")
                                         : QStringLiteral("%1 files take values edited in the "
                                                          "list, which win over the boxes.")
                                               .arg(edited)));
    // No becomes the default answer when emptied entries will really be cleared (keep-empty off)
    // or when a scrub removes entries.
    question.SafeDefault = (!keepEmpty && !empty.isEmpty()) || scrub;
    if (!empty.isEmpty()) {
        const QString names = JoinNames(language, empty);
        const bool one = empty.size() == 1;
        if (chinese) {
            lines << (keepEmpty ? QStringLiteral("%1为空，各文件中的原有内容保持不变。").arg(names)
                                : QStringLiteral("%1为空，将在 %2中清空。")
                                      .arg(names, FilesText(language, written)));
        } else if (keepEmpty) {
            lines << (one ? QStringLiteral("%1 is empty and stays as each file has it.")
                          : QStringLiteral("%1 are empty and stay as each file has them."))
                         .arg(names);
        } else {
            lines << (one ? QStringLiteral("%1 is empty and will be emptied in %2.")
                          : QStringLiteral("%1 are empty and will be emptied in %2."))
                         .arg(names, FilesText(language, written));
        }
    }
    if (scrub)
        lines << InLanguage(language,
                            "隐私清除：其他所有文档信息项（创建者、制作者、创建日期、自定义项）和 "
                            "XMP 属性都将被删除，文件将被完整重写。",
                            "Scrub: every other information entry (Creator, Producer, creation "
                            "date, custom entries) and XMP property will be removed, and each file "
                            "rewritten in full.");
    // This line is added only when changed and unchanged files are mixed; when none change, the
    // heading already says so.
    if (changing > 0 && unchanged > 0)
        lines << (chinese ? QStringLiteral("%1已是这些值。").arg(FilesText(language, unchanged))
                          : (unchanged == 1 ? QStringLiteral("1 file already holds these values.")
                                            : QStringLiteral("%1 files already hold these values.")
                                                  .arg(unchanged)));
    if (leftCount > 0) lines << leftText;

    QString head;
    // The heading is one of four: nothing changes (rewrite anyway), all rewritten, all appended,
    // or mixed. Example: 5 changing with 2 appended gives "(3 rewritten, 2 appended as an
    // update)".
    if (changing == 0) {
        head = chinese ? QStringLiteral("各文件的信息项都不会变化。仍要改写 %1吗？")
                             .arg(FilesText(language, unchanged))
                       : QStringLiteral("No file's entries would change. Rewrite %1 anyway?")
                             .arg(FilesText(language, unchanged));
    } else if (appended == 0) {
        head =
            chinese
                ? QStringLiteral("将改写 %1的文档信息，确定吗？").arg(FilesText(language, changing))
                : QStringLiteral("Rewrite the document information of %1?")
                      .arg(FilesText(language, changing));
    } else if (appended == changing) {
        head = chinese ? QStringLiteral("将以增量更新的方式向 %1追加新的文档信息，确定吗？")
                             .arg(FilesText(language, changing))
                       : QStringLiteral("Append the new document information to %1 as an update?")
                             .arg(FilesText(language, changing));
    } else {
        head = chinese ? QStringLiteral(
                             "将修改 %1的文档信息（%2 个改写，%3 个以增量更新追加），"
                             "确定吗？")
                             .arg(FilesText(language, changing))
                             .arg(changing - appended)
                             .arg(appended)
                       : QStringLiteral(
                             "Change the document information of %1 (%2 rewritten, %3 "
                             "appended as an update)?")
                             .arg(FilesText(language, changing))
                             .arg(changing - appended)
                             .arg(appended);
    }
    // The heading, a blank line, then one detail per line.
    question.Text = head + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    return question;
}

std::string WindowRunCommand(int32_t language, const std::vector<std::string>& boxes, bool scrub,
                             std::size_t edited) {
    // Written in the language the run was made in: the window that lists it again is most
    // likely the same user's.
    const bool chinese = LanguageSlot(language) == 0;
    QStringList parts;
    // Stops at the shorter of the entry list and `boxes`; values are put on one line and cut to 60
    // characters.
    for (std::size_t i = 0; i < infobatch::InfoEntries().size() && i < boxes.size(); ++i) {
        const std::string value = infobatch::TrimValue(boxes[i]);
        if (value.empty()) continue;
        parts << (chinese ? QStringLiteral("%1“%2”") : QStringLiteral("%1 \"%2\""))
                     .arg(EntryName(language, i), OneLine(Q(value), 60));
    }
    // With scrub set, the scrub label follows the values in the record.
    if (scrub) parts << InLanguage(language, "隐私清除", "scrub");
    if (edited > 0)
        parts << (chinese ? QStringLiteral("%1 个文件使用列表中修改的值").arg(edited)
                          : (edited == 1 ? QStringLiteral("own values of 1 file")
                                         : QStringLiteral("own values of %1 files").arg(edited)));
    const QString head = InLanguage(language, "窗口运行", "window run");
    // Without values, scrub or edits the record is the bare heading. Otherwise, in English, one
    // box "X" plus scrub gives: window run: <entry name> "X", scrub. The result is converted to
    // UTF-8 bytes.
    return (parts.isEmpty() ? head
                            : head + (chinese ? QStringLiteral("：") : QStringLiteral(": ")) +
                                  parts.join(chinese ? QStringLiteral("，") : QStringLiteral(", ")))
        .toStdString();
}

QString UndoQuestion(int32_t language, const std::string& when, const std::string& command,
                     const std::vector<std::string>& paths) {
    // At most 12 paths are named; example: 15 paths give 12 lines and then "… and 3 more".
    constexpr std::size_t MostNamed = 12;
    QStringList names;
    for (std::size_t i = 0; i < paths.size() && i < MostNamed; ++i)
        names << Q(infobatch::DisplayPath(paths[i]));
    if (paths.size() > MostNamed)
        names << (LanguageSlot(language) == 0
                      ? QStringLiteral("……以及另外 %1 个文件").arg(paths.size() - MostNamed)
                      : QStringLiteral("… and %1 more").arg(paths.size() - MostNamed));
    // `when` and `command` are inserted as given; the heading states that files changed after that
    // run are left alone.
    const QString head =
        LanguageSlot(language) == 0
            ? QStringLiteral(
                  "撤销 %1 的运行（%2）？\n以下文件将恢复该次运行之前的文档信息；之后被修改过的"
                  "文件保持现状：")
                  .arg(Q(when), Q(command))
            : QStringLiteral(
                  "Undo the run of %1 (%2)?\nThese files get back the information "
                  "that run replaced; files changed since are left as they are:")
                  .arg(Q(when), Q(command));
    return head + QStringLiteral("\n\n") + names.join(QLatin1Char('\n'));
}

QString NothingToChangeText(int32_t language) {
    return InLanguage(language, "所有输入框均为空，且空白项保留原文件信息：没有需要修改的内容。",
                      "Every box is empty, and empty boxes keep what the files hold: there is "
                      "nothing to change.");
}

QString RuleCaption(int32_t language, bool keepEmpty) {
    // The caption switches with the empty-box rule, so the group title always states what an empty
    // box will do.
    if (keepEmpty)
        return InLanguage(language, "新信息(为空则保留原文件信息)",
                          "New information (an empty box keeps its entry)");
    return InLanguage(language, "新信息(为空则清除原文件信息)",
                      "New information (an empty box clears its entry)");
}

QString KeepEmptyOptionText(int32_t language) {
    return InLanguage(language, "空白项保留原文件信息", "Keep entries whose box is empty");
}

QString IncrementalOptionText(int32_t language) {
    return InLanguage(language, "以增量更新修改（旧的值仍留在文件中）",
                      "Append changes as an incremental update (earlier values stay in the file)");
}

QString InPlaceOptionText(int32_t language) {
    return InLanguage(language, "就地修改文件（保留所有者、硬链接和访问控制列表）",
                      "Change files in place (keeps owner, hard links and ACL)");
}

TCurrentValues CurrentValuesOf(const infobatch::TFileInfo& info) {
    // Each value kept for a row tooltip goes through OneLine, capped at ToolTipValueLength.
    const auto cut = [](const std::string& value) {
        return OneLine(Q(value), ToolTipValueLength).toStdString();
    };
    TCurrentValues values;
    // A file counts as loaded exactly when its Error text is empty.
    values.Loaded = info.Error.empty();
    if (!values.Loaded) {
        values.Why = info.Why;
        // A reason without an id is its own text.
        values.Detail = info.Why == infobatch::TReasonId::None ? info.Error : info.Detail;
        return values;
    }
    values.Refusal = info.Refusal;
    values.RefusalDetail = info.RefusalDetail;
    const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
    for (const infobatch::TInfoEntry& entry : entries) {
        // Whole and Values grow together in entry order, so index i in either matches entry i;
        // only Values is cut.
        values.Whole.push_back(info.Entry(entry.Key));
        values.Values.push_back(cut(values.Whole.back()));
    }
    // When ShownXmp yields nothing, Xmp stays empty and the tooltip shows no XMP rows. Otherwise a
    // value is kept only where it differs, and an empty string holds the place of each field that
    // does not.
    if (const auto xmp = infobatch::ShownXmp(info)) {
        for (const infobatch::TShownXmp& field : *xmp)
            values.Xmp.push_back(field.Differs ? cut(field.Value) : std::string());
    }
    return values;
}

QString EntryCellToolTip(int32_t language, const std::string& value, const std::string* pending) {
    // Long enough for any value one reads; a tooltip of a whole book helps no one.
    constexpr qsizetype Longest = 4096;
    const auto shown = [&](const std::string& text) {
        QString whole = ShownValue(language, text);
        // Cut at 4096 characters before HTML escaping; pre-wrap keeps the value's own line breaks
        // in the tooltip.
        if (whole.size() > Longest) whole = whole.left(Longest) + QStringLiteral("…");
        return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
            .arg(whole.toHtmlEscaped());
    };
    // Without a pending value only the file's value is shown. With one, the value to be written
    // comes first and the file's current value second.
    if (pending == nullptr) return QStringLiteral("<qt>") + shown(value) + QStringLiteral("</qt>");
    return QStringLiteral("<qt><b>%1</b>%2<b>%3</b>%4</qt>")
        .arg(InLanguage(language, "待写入：", "To be written:"), shown(*pending),
             InLanguage(language, "文件中现在的值：", "The file holds now:"), shown(value));
}

QString ShownValue(int32_t language, const std::string& value) {
    // An empty value gets a visible mark in the language in use rather than a blank.
    return value.empty() ? InLanguage(language, "（空）", "(empty)") : Q(value);
}

QString CurrentValuesToolTip(int32_t language, const QString& path, const TCurrentValues* values) {
    const bool chinese = LanguageSlot(language) == 0;
    QString html =
        QStringLiteral("<qt><p style=\"white-space:pre\"><b>%1</b></p>").arg(path.toHtmlEscaped());
    // A null `values` means the file is still being read, so only the path and a notice are shown.
    if (values == nullptr) {
        return html + QStringLiteral("<p><i>%1</i></p></qt>")
                          .arg(InLanguage(language, "正在读取文件信息…",
                                          "Reading the file's information…"));
    }
    if (!values->Loaded) {
        return html + QStringLiteral("<p>%1%2</p></qt>")
                          .arg(InLanguage(language, "无法读取文件信息：",
                                          "Its information could not be read: "),
                               Q(infobatch::ReasonText(language, values->Why, values->Detail))
                                   .toHtmlEscaped());
    }
    const auto row = [&](const QString& label, const std::string& value) {
        // Empty values are shown as the empty mark in grey so they stand apart from real text.
        const QString shown = value.empty()
                                  ? QStringLiteral("<span style=\"color:#808080\">%1</span>")
                                        .arg(ShownValue(language, value).toHtmlEscaped())
                                  : ShownValue(language, value).toHtmlEscaped();
        return QStringLiteral("<tr><td style=\"white-space:pre\">%1</td><td>%2</td></tr>")
            .arg(label.toHtmlEscaped(), shown);
    };
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">");
    for (std::size_t i = 0; i < values->Values.size(); ++i)
        html += row(EntryName(language, i) + (chinese ? QStringLiteral("：") : QStringLiteral(":")),
                    values->Values[i]);
    // Bounded by both sizes so the XMP row at index i is named after entry i; empty XMP values are
    // skipped.
    for (std::size_t i = 0; i < values->Xmp.size() && i < values->Values.size(); ++i) {
        if (values->Xmp[i].empty()) continue;
        html += row(EntryName(language, i) +
                        (chinese ? QStringLiteral("（XMP）：") : QStringLiteral(" (XMP):")),
                    values->Xmp[i]);
    }
    html += QStringLiteral("</table>");
    // A refusal reason goes below the table, after the values, telling why a run would leave the
    // file as it is.
    if (values->Refusal != infobatch::TReasonId::None) {
        html += QStringLiteral("<p>%1%2</p>")
                    .arg(InLanguage(language, "运行时保持原样：", "A run leaves it as it is: "),
                         Q(infobatch::ReasonText(language, values->Refusal, values->RefusalDetail))
                             .toHtmlEscaped());
    }
    return html + QStringLiteral("</qt>");
}

}  // namespace infobatch::qt
