#pragma once

// Values whose parts are filled in per file: "{name} ({n:03})" gives "report (007)" for the
// seventh file, report.pdf. A value without braces is used as it is; "{{" and "}}" stand for
// braces themselves.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace infobatch {

// What a value's fields need of each file, so a caller reads only what is used.
struct TFieldNeeds {
    bool Pages = false;          // {pages}
    bool CurrentValues = false;  // {Title} ... {Producer}
};

// One file as its fields see it.
struct TFieldContext {
    std::string Path;  // folder + file name as bytes, e.g. "/home/u/Docs/report.pdf"
    std::size_t Position = 1;
    int32_t Pages = 0;
    // "2026-12-13". Set it once for a batch (TodayIso()) so a run across midnight writes one
    // date; left empty, each expansion asks the clock.
    std::string Today;
    // The file's current value of an entry by its Info key ("Title", ...); empty when none.
    // May be left unset when the value needs no current values.
    std::function<std::string(std::string_view key)> Current;
};

// A value parsed once: literal text and fields.
class TValueTemplate {
public:
    enum class EField : uint8_t { Name, Folder, Position, Pages, Date, Current };

    // nullopt and `error` set when the value is not a valid template. The error names the
    // field or the problem; the caller says where the value came from.
    static std::optional<TValueTemplate> Parse(std::string_view value, std::string& error);

    // True when any field is filled in per file ("{{" alone is not a field).
    bool HasFields() const;
    TFieldNeeds Needs() const;
    // The value for one file. Current values are inserted as they are: braces in them are text.
    std::string Expand(const TFieldContext& context) const;

private:
    struct TPart {
        std::string Text;  // literal text, or for EField::Current the Info key
        std::optional<EField> Field;
        int Width = 0;  // zero-padded width of {n:0W}, 0 when not padded
    };
    std::vector<TPart> parts_;
};

// The local date as YYYY-MM-DD.
std::string TodayIso();

// True when the value holds a brace, so it must go through TValueTemplate::Parse to be used
// (to fill in its fields, to turn "{{" into "{", or to be refused). A value without one is used
// exactly as it is.
bool HasFieldSyntax(std::string_view value);

// The file name of `path` without a ".pdf" extension in any case, as UTF-8 with U+FFFD for each
// byte that is not UTF-8 ({name}).
std::string FieldFileName(std::string_view path);

// The last component of the folder of `path`, "/" for the root ({folder}); same UTF-8 form.
std::string FieldFolderName(std::string_view path);

}  // namespace infobatch
