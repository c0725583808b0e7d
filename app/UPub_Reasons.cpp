/*
 * Turns a reason id and an optional detail into a sentence in English or Chinese, and maps the
 * system errors met while reading a file onto a few reason ids. ReasonText finds the id's row in a
 * constant table and picks the language column. With an empty detail it uses the row's separate
 * wording when there is one; otherwise the detail goes in place of "%s". An id with no row, such
 * as TReasonId::None, gives back the detail unchanged, which is how free text passes through.
 * ReasonForReadError leaves every error it does not name to ReadError, the one reason whose text
 * carries the system's message.
 */
#include "UPub_Reasons.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "UPub_Declare.h"

namespace infobatch {

namespace {

// One row per reason id: the pattern in each language, plus optional wording for when the detail
// is empty.
struct TReasonTexts {
    TReasonId Id;
    // "%s" stands for the detail. A text with a detail has a second form for an empty one.
    std::string_view English;
    std::string_view Chinese;
    // Empty by default, meaning the row has no separate wording. An empty detail then simply
    // replaces "%s" with nothing, so ReadError with no detail reads "the file could not be read
    // ()".
    std::string_view EnglishWithout = {};
    std::string_view ChineseWithout = {};
};

// Looked up by a linear scan, so row order has no effect, but a repeated id would only ever show
// its first row. Ids missing from the table, None among them, fall through to the detail itself.
constexpr TReasonTexts Texts[] = {
    {TReasonId::NoFileName, "no file name", "没有文件名"},
    {TReasonId::NoSuchFile, "no such file", "文件不存在"},
    {TReasonId::NotRegularFile, "not a regular file", "不是普通文件"},
    {TReasonId::PermissionDenied, "permission denied", "没有访问权限"},
    {TReasonId::ReadError, "the file could not be read (%s)", "无法读取文件（%s）"},
    {TReasonId::EmptyFile, "the file is empty", "文件为空"},
    {TReasonId::NotPdf, "not a PDF file", "不是PDF文件"},
    {TReasonId::NeedsPassword,
     "it is protected by an open password: none was given, or the one given is wrong; the file "
     "is left as it was",
     "文件受打开密码保护：未提供密码，或所给密码不正确；文件保持原样"},
    {TReasonId::Damaged, "damaged beyond reading", "文件已损坏，无法读取"},
    {TReasonId::Unreadable, "the file could not be opened: %s", "无法打开文件：%s",
     "the file could not be opened", "无法打开文件"},
    {TReasonId::NoPages, "its pages could not be read: the file is damaged",
     "无法读取页面：文件已损坏"},
    {TReasonId::PathTooLong, "its path is longer than the system allows",
     "路径长度超出系统允许的范围"},
    {TReasonId::SymbolicLinkLoop, "its symbolic links form a loop", "符号链接形成循环"},
    {TReasonId::FolderNotSearched, "the folder could not be searched: %s", "无法搜索文件夹：%s"},
    {TReasonId::FolderNotEntered, "the folder could not be searched: permission denied",
     "无法搜索文件夹：没有访问权限"},
    {TReasonId::ReadOnly, "the file is read-only", "文件是只读的"},
    {TReasonId::ReadOnlyFileSystem, "it is on a read-only file system; the file is left as it was",
     "文件位于只读文件系统上；文件保持原样"},
    {TReasonId::Encrypted,
     "it is encrypted in a way this program cannot handle; the file is left as it was",
     "文件的加密方式本程序无法处理；文件保持原样"},
    {TReasonId::NotPermitted, "its permissions do not allow changes: give the owner password",
     "文档权限不允许修改：请提供所有者密码"},
    {TReasonId::Signed,
     "it is digitally signed and its structure is damaged: it could only be rewritten, which "
     "would break its signatures; the file is left as it was",
     "文档带有数字签名且结构已损坏：只能整体改写，而改写会使签名失效；文件保持原样"},
    {TReasonId::CertifiedNoChanges,
     "its certification signature allows no changes; the file is left as it was",
     "文档的认证签名不允许任何修改；文件保持原样"},
    {TReasonId::EntryNotSet, "the %s entry could not be set", "无法设置 %s 项"},
    {TReasonId::FolderFull,
     "the folder has no room for a new file (%s); the file is left as it was",
     "文件夹没有空间存放新文件（%s）；文件保持原样"},
    {TReasonId::FolderNotWritable, "the folder is not writable (%s); the file is left as it was",
     "文件夹不可写（%s）；文件保持原样"},
    {TReasonId::FolderRefused,
     "no new file could be made in the folder (%s); the file is left as it was",
     "无法在文件夹中创建新文件（%s）；文件保持原样"},
    {TReasonId::SaveFailed, "the document could not be saved: %s", "无法保存文档：%s",
     "the document could not be saved", "无法保存文档"},
    {TReasonId::SavedEmpty, "the saved file is empty", "保存的文件为空"},
    {TReasonId::FlushFailed, "the saved file could not be flushed: %s",
     "无法将保存的文件写入磁盘：%s"},
    {TReasonId::ReadBackFailed,
     "the rewritten file did not read back correctly; the file is left as it was",
     "重写后的文件无法正确读回；文件保持原样"},
    {TReasonId::StreamNotKept,
     "the rewritten file did not give back the data of object %s; the file is left as it was",
     "重写后的文件未能完整保留对象 %s 的数据；文件保持原样"},
    {TReasonId::SignedTableDamaged,
     "it is signed, but its cross-reference table is damaged: an update could not link to the "
     "signed revision, and a rewrite would break its signatures; it is left as it was",
     "文件已签名，但其交叉引用表已损坏：增量更新无法衔接已签名的版本，完整重写又会使签名失效；"
     "文件保持原样"},
    {TReasonId::PermissionsNotKept, "the permissions could not be kept: %s",
     "无法保留文件权限：%s"},
    {TReasonId::TimesNotKept, "the modification time could not be kept: %s",
     "无法保留修改时间：%s"},
    {TReasonId::ChangedByOther,
     "the file was changed or replaced by another program while it was being rewritten; it is "
     "left as the other program wrote it",
     "重写期间文件被其他程序修改或替换；文件保持其他程序写入的内容"},
    {TReasonId::TemporaryReplaced,
     "the new file was removed or replaced by another program before it could take the file's "
     "place; the file is left as it was",
     "新文件在替换原文件之前被其他程序删除或替换；文件保持原样"},
    {TReasonId::ReplaceFailed, "the file could not be replaced (%s); it is left as it was",
     "无法替换文件（%s）；文件保持原样"},
    {TReasonId::OutOfMemory, "out of memory", "内存不足"},
    {TReasonId::Unexpected, "unexpected error", "意外错误"},
    {TReasonId::XmpNotUpdated,
     "the information entries were changed, but the XMP metadata could not be updated: it could "
     "not be read, so it was left as it was",
     "文档信息已修改，但XMP元数据无法读取，因此未更新，保持原样"},
    {TReasonId::Repaired,
     "its structure was damaged and has been repaired; the file was rewritten with a complete "
     "new table",
     "文件结构已损坏并已修复；文件已用完整的新交叉引用表重写"},
    {TReasonId::SavedIncrementally,
     "its signatures are kept: the change was appended as an incremental update, and the "
     "earlier values stay readable inside the file",
     "签名保持有效：修改以增量更新的方式附加在文件末尾，旧的值仍保留在文件中"},
    {TReasonId::RewrittenInFull,
     "its cross-reference table had to be rebuilt, so it was rewritten in full with a new table "
     "instead of being updated incrementally",
     "其交叉引用表需要重建，因此已用新表完整重写，而非增量更新"},
    {TReasonId::NotProcessed, "not processed: the run was stopped", "未处理：运行已停止"},
    {TReasonId::OwnerNotKept,
     "it belongs to user %s, and replacing it would make it yours; the file is left as it was: "
     "use --in-place (in the window: Change files in place) to keep its owner",
     "文件属于用户 %s，替换它会使它归您所有；文件保持原样："
     "使用 --in-place（窗口中为“就地修改文件”）可保留其所有者"},
    {TReasonId::GroupNotKept,
     "it belongs to group %s, which you are not a member of, and replacing it would give it "
     "your group; the file is left as it was: use --in-place (in the window: Change files in "
     "place) to keep its group",
     "文件属于组 %s，您不是该组成员，替换它会使它属于您的组；文件保持原样：使用 --in-place"
     "（窗口中为“就地修改文件”）可保留其所属组"},
    {TReasonId::AttributesNotKept,
     "its extended attributes or access control list could not be kept (%s); the file is left "
     "as it was",
     "无法保留文件的扩展属性或访问控制列表（%s）；文件保持原样"},
    {TReasonId::CopyBackFailed,
     "the new version could not be written over the file (%s); it is kept beside the file, and "
     "the next run in this folder finishes the change",
     "新版本无法写入原文件（%s）；新版本保存在原文件旁，下次在此文件夹中运行时会完成修改"},
    {TReasonId::InPlaceFinished,
     "an in-place change of %s that an earlier run left unfinished was completed first",
     "先完成了之前运行未完成的对 %s 的就地修改"},
    {TReasonId::InPlaceKept,
     "%s, the new version left by an interrupted in-place change, was kept: the file it belongs "
     "to is no longer in this folder",
     "%s 是中断的就地修改留下的新版本，已保留：它所属的文件已不在此文件夹中"},
    {TReasonId::InPlaceNotFinished,
     "an in-place change of %s that an earlier run left unfinished could not be completed; its "
     "new version is kept beside the file",
     "之前运行未完成的对 %s 的就地修改无法完成；其新版本保存在原文件旁"},
    {TReasonId::SignedNotScrubbed,
     "it is digitally signed: a scrub rewrites the file in full, which would break its "
     "signatures, and an update would keep the earlier values inside it; the file is left as "
     "it was",
     "文档带有数字签名：清除需要完整重写文件，会使签名失效，而增量更新又会在文件中保留旧值；"
     "文件保持原样"},
    {TReasonId::EntryNotRemoved, "the %s entry could not be removed", "无法删除 %s 项"},
    {TReasonId::ChangedSinceRun, "the file was changed since that run; it is left as it is",
     "该次运行之后文件已被修改；文件保持现状"},
    {TReasonId::RestoredByCutting,
     "the update that run appended was cut off: the file is byte for byte as it was before",
     "已截去该次运行附加的增量更新：文件与运行前逐字节相同"},
    {TReasonId::InvalidField, "the value cannot be filled in: %s", "无法填充该值：%s"},
    {TReasonId::XmpNotScrubbed,
     "its XMP metadata could not be read, so it could not be scrubbed; the file is left as it "
     "was",
     "文件的XMP元数据无法读取，因此无法清除；文件保持原样"},
};

// Walks the whole table and returns a pointer into static storage, so the pointer stays valid for
// the life of the program; nullptr means the id has no row.
const TReasonTexts* Find(TReasonId id) {
    for (const TReasonTexts& texts : Texts)
        if (texts.Id == id) return &texts;
    return nullptr;
}

}  // namespace

std::string ReasonText(int32_t language, TReasonId id, std::string_view detail) {
    const TReasonTexts* texts = Find(id);
    // Shows the caller's text unchanged, for None and for any id without a row: ReasonText(lang,
    // TReasonId::None, "disk on fire") gives "disk on fire".
    if (texts == nullptr) return std::string(detail);
    // Only slot 0 selects Chinese; every other slot, including any language not known to
    // LanguageSlot, gets English.
    const bool chinese = LanguageSlot(language) == 0;
    std::string_view pattern = chinese ? texts->Chinese : texts->English;
    // Example: Unreadable with an empty detail gives "the file could not be opened" instead of
    // "the file could not be opened: " with a dangling colon. With detail "object 12" it gives
    // "the file could not be opened: object 12".
    if (detail.empty()) {
        const std::string_view without = chinese ? texts->ChineseWithout : texts->EnglishWithout;
        if (!without.empty()) return std::string(without);
    }
    std::string text(pattern);
    // Only the first "%s" is replaced, and the search runs before the detail is inserted, so a
    // "%s" inside a file name or a system message is left as it is and never substituted again.
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, detail);
    return text;
}

// Callers attach the system's error text as the detail only when this returns ReadError; the other
// ids here carry no detail.
TReasonId ReasonForReadError(int err) {
    switch (err) {
        case ENOENT:
        // A path component that is not a folder means the file cannot exist at that path, so it is
        // reported like a missing file.
        case ENOTDIR:
            return TReasonId::NoSuchFile;
        case EACCES:
        // EPERM is reported as a refused permission, the same as EACCES.
        case EPERM:
            return TReasonId::PermissionDenied;
        case ELOOP:
            return TReasonId::SymbolicLinkLoop;
        case ENAMETOOLONG:
            return TReasonId::PathTooLong;
        default:
            // Every other errno, EIO for example, lands here, and the message for the specific
            // error travels in the detail.
            return TReasonId::ReadError;
    }
}

}  // namespace infobatch
