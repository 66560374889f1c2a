#pragma once

// Pieces that several pages share.

#include <string_view>
#include <vector>

#include "view/html/markup.h"
#include "view/html/pages.h"
#include "view/model.h"

namespace quill::html {

/// A link to the series page, or the name alone when it has no page.
void series_link(Markup& m, std::string_view series);
/// "SERIES/vN" linked to the version page.
void version_link(Markup& m, std::string_view series, std::uint64_t version);
/// A link to the reviewer's page, or the name alone.
void reviewer_link(Markup& m, std::string_view reviewer);
/// "alice: approve, bob: needs-work" with each reviewer linked; "none".
void verdict_summary(Markup& m, const std::vector<view::Verdict>& verdicts);
/// The state word, with the disposition's class.
void state_word(Markup& m, view::State state);
/// "Name <email>".
void person(Markup& m, const view::Person& who);
/// The footer line of the indexes.
std::string footer(const Made& made);
/// The footer line of the other pages.
inline constexpr std::string_view kFooter = "Made by git quill-view html.";

}  // namespace quill::html

namespace quill::html {
/// The lifecycle record in full (the series and the version pages).
void record_facts(Markup& m, const view::Record& record);
}  // namespace quill::html
