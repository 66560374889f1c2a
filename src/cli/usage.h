#pragma once

#include <string_view>

namespace quill::cli {

/// The usage text: 16 lines, no line feed after the last.
inline constexpr std::string_view kUsage =
    "usage: git quill publish SERIES [-m MESSAGE]\n"
    "       git quill open SERIES/vN PATH\n"
    "       git quill reply SERIES/vN --as REVIEWER [-m MESSAGE]\n"
    "       git quill list --open\n"
    "       git quill status SERIES\n"
    "       git quill land SERIES/vN --into BRANCH [--record-only [--commit FULL_SHA]]\n"
    "       git quill close SERIES/vN -m REASON\n"
    "\n"
    "land updates the branch on origin and records the landing in one atomic push.\n"
    "It fast-forwards or creates a clean merge without switching your checkout.\n"
    "If already integrated, it only records the landing. Conflicts stop the push.\n"
    "Check CI on the resulting commit. Quill does not enforce review or CI policy.\n"
    "\n"
    "Upgrading from 0.2? Add --record-only to leave the branch untouched.\n"
    "With --commit you attest that a squash or cherry-pick carries the change.\n"
    "close ends a series without integrating it.";

}  // namespace quill::cli
