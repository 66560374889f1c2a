/*
 * Maps model values to the words and tones a view presents, with no state kept between calls.
 */
#include "view/model.h"

#include <algorithm>
#include <array>

#include "support/text.h"

namespace quill::view {

const char* state_name(State state) {
    switch (state) {
        case State::Landed: return "landed";
        case State::Closed: return "closed";
        // Leaves the switch for the final return, so a value outside the enum also reads "open";
        // without a default label, compilers can warn about an unhandled state.
        case State::Open: break;
    }
    return "open";
}

const char* base_how_name(BaseHow how) {
    switch (how) {
        case BaseHow::Landing: return "landing";
        case BaseHow::Branch: return "branch";
        case BaseHow::FastForward: return "fast-forward";
        case BaseHow::Inferred: return "inferred";
        case BaseHow::DefaultBranch: break;
    }
    return "default-branch";
}

Tone verdict_tone(std::string_view verdict) {
    std::string word(verdict);
    // Folds ASCII letters only, whatever the locale: "Needs-Work" becomes "needs-work" and is Bad.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (word == "approve" || word == "pass") return Tone::Good;
    constexpr std::array<std::string_view, 4> kBad = {"rework", "reject", "needs-work", "fail"};
    if (std::find(kBad.begin(), kBad.end(), word) != kBad.end()) return Tone::Bad;
    // Whole words must match, so "passed" or an empty verdict ends here.
    return Tone::Neutral;
}

std::string output_cut_text(std::string_view what, std::uint64_t kept) {
    return fill("{} cut: the first {} bytes of git's output shown (quill.view.maxOutput)",
                {what, decimal(kept)});
}

}  // namespace quill::view
