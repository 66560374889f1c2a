/*
 * Parses and builds the texts that name series, versions and references, and quotes names for
 * messages. Version texts are cut at the last "/v" and the number is held to the version rule
 * before it is parsed. review_ref does this for typed text, asks git about the name and reports
 * errors; review_tag_parts does it for full references, without git, and answers with absence. The
 * views in the results point into the caller's text, which must outlive them.
 */
#include "lifecycle/names.h"

#include "git/runner.h"
#include "support/text.h"
#include "support/unicode.h"

namespace quill {
std::string quoted_name(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        CodePoint cp = first_code_point(text);
        std::string_view bytes = text.substr(0, cp.length);
        // Consumed before the switch, so that each "continue" there moves on to the next code
        // point.
        text.remove_prefix(cp.length);
        switch (cp.value) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        // A combining mark is escaped as well, since it would otherwise merge with the character
        // or quote before it.
        if (unicode::is_non_printable(cp.value) || unicode::is_grapheme_extend(cp.value)) {
            out += escaped(cp.value);
        } else if (cp.value == 0xFFFD) {
            // Also stands for an ill-formed sequence, whose bytes must not
            // reach the message.
            out += "\xEF\xBF\xBD";
        } else {
            out += bytes;
        }
    }
    return out + "\"";
}

bool component_shape(std::string_view name) {
    // The "/" has to be caught here: git accepts "refs/quill/a/b" as a well-formed reference,
    // though "a/b" is two components.
    return !name.empty() && name.find('/') == std::string_view::npos && !name.starts_with('-') &&
           !name.ends_with('.');
}

Result<> component(std::string_view name,
                   const std::function<bool(const std::vector<std::string>&)>& accepts) {
    if (component_shape(name) && accepts({"check-ref-format", "refs/quill/" + std::string(name)}))
        return {};
    return fail("invalid ref component: " + quoted_name(name));
}

Result<> component(std::string_view name) {
    // Any failure of the git command counts as a refusal; its own error text is dropped.
    return component(name, [](const std::vector<std::string>& args) { return bool(git(args)); });
}

bool version(std::string_view text) {
    // Refusing a leading zero also refuses "0", so versions start at 1 and each has one spelling.
    // Length is not limited here.
    if (text.empty() || text.front() == '0') return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::optional<VersionText> split_version(std::string_view text) {
    // The halves are not checked: "a/v1/v2" gives "a/v1" and "2", and "a/v" gives an empty number.
    std::size_t at = text.rfind("/v");
    if (at == std::string_view::npos) return std::nullopt;
    return VersionText{text.substr(0, at), text.substr(at + 2)};
}

std::optional<ReviewTagRef> review_tag_parts(std::string_view ref) {
    if (!ref.starts_with(kReviewTagPrefix)) return std::nullopt;
    std::optional<VersionText> parts = split_version(ref.substr(kReviewTagPrefix.size()));
    if (!parts || parts->series.find('/') != std::string_view::npos || !version(parts->number)) {
        return std::nullopt;
    }
    // A number such as 18446744073709551616 passes the version rule but not 64 bits. The result
    // then has no number, which lets add_version record the overflow instead of missing the tag.
    Result<std::uint64_t> number = parse_u64(parts->number);
    return ReviewTagRef{parts->series, number ? std::optional(*number) : std::nullopt};
}

Result<VersionText> require_version_text(std::string_view text) {
    std::optional<VersionText> parts = split_version(text);
    if (!parts) return fail("expected SERIES/vN");
    return *parts;
}

std::optional<std::string> branch_ref(std::string_view branch) {
    // Only full names are recognised: "main" becomes "refs/heads/main", and "heads/main" becomes
    // "refs/heads/heads/main".
    if (branch.starts_with(kBranchRefPrefix)) return std::string(branch);
    if (branch.starts_with("refs/") || branch.starts_with("-")) return std::nullopt;
    return std::string(kBranchRefPrefix) + std::string(branch);
}

Result<std::string> review_ref(std::string_view text) {
    // The order decides which error is reported: missing "/v", then the series name, then the
    // version. The number's range is not checked here.
    VersionText parts = TRY(require_version_text(text));
    TRY(component(parts.series));
    if (!version(parts.number)) return fail("expected positive version vN");
    return std::string(kReviewTagPrefix) + std::string(text);
}

}  // namespace quill
