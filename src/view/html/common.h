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
/// The verdict word in a badge coloured by what it means.
void verdict_badge(Markup& m, std::string_view verdict);
/// "alice: approve, bob: needs-work" with each reviewer linked; "none".
void verdict_summary(Markup& m, const std::vector<view::Verdict>& verdicts);

/// " · checks: ci: pass, lint: fail" after the verdicts, or nothing without checks.
void check_summary(Markup& m, const std::vector<view::Check>& checks);
/// The state word, with the disposition's class.
void state_word(Markup& m, view::State state);
/// "Name <email>".
void person(Markup& m, const view::Person& who);
/// A moment as <time>: the UTC minute written, which the site's script
/// turns into an age in the reader's clock.
void moment(Markup& m, const view::When& when);
/// An object ID cut to its first 7 digits, the whole of it in the title.
void short_id(Markup& m, std::string_view id);
/// The record in words: "landed on main at 7ade052 by NAME, DATE
/// (fast-forward)", "closed by NAME, DATE: REASON". LANDED: the commit of the
/// latest version, which a fast-forward made the branch's tip.
void record_words(Markup& m, const view::Record& record, std::string_view landed);
/// The record in words as plain text, for the feeds: "landed on main at
/// 7ade052 by NAME (fast-forward)", "closed by NAME: REASON".
std::string record_sentence(const view::Record& record, std::string_view landed);
/// The footer line of the indexes.
std::string footer(const Made& made);
/// The footer line of the other pages.
inline constexpr std::string_view kFooter = "Made by git quill-view html.";

}  // namespace quill::html
