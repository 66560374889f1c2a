#pragma once

// What git hands origin's post-receive hook on standard input. Pure.

#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace quill::notify {

/// One "OLD NEW REF" line: a reference that a push created (OLD all zeros),
/// moved or deleted (NEW all zeros).
struct RefChange {
    std::string old_id;
    std::string new_id;
    std::string ref;
};

/// Whether ID is git's null object ID (forty or sixty-four zeros).
bool is_null_id(std::string_view id);

/// The lines of the hook's input, in order. Error: "invalid push line: LINE"
/// for a line that is not two full object IDs and a reference name.
Result<std::vector<RefChange>> parse_push(std::string_view input);

/// The lines again, "OLD NEW REF\n" each: what the spool keeps of a push.
std::string format_push(const std::vector<RefChange>& changes);

}  // namespace quill::notify
