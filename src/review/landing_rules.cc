/*
 * Reads the repository's quill settings and tells which landing rules a version has not met yet.
 * The raw text from quill_config goes to parse_landing_rules, and the parsed rules then go to
 * landing_needs together with the verdicts given. An empty text parses to rules that ask for
 * nothing, so a repository without settings needs no special case. Nothing is kept between calls.
 */
#include "review/landing_rules.h"

#include <algorithm>

#include "git/process.h"
#include "git/runner.h"
#include "support/text.h"

namespace quill {

Result<LandingRules> parse_landing_rules(std::string_view config) {
    LandingRules rules;
    // With -z, git ends each entry with NUL and puts a line feed between key and value. Splitting
    // at the first line feed alone keeps later ones inside the value; a key set without a value
    // has no line feed and reads as empty.
    for (std::string_view entry : split(config, '\0')) {
        std::size_t newline = entry.find('\n');
        std::string_view key = entry.substr(0, newline);
        std::string value(newline == std::string_view::npos ? std::string_view()
                                                            : entry.substr(newline + 1));
        if (key == "quill.guard.requireapprovals") {
            Result<std::uint64_t> count = parse_u64(value);
            if (!count) return fail("quill.guard.requireApprovals is not a number");
            // A later count replaces an earlier one, but an unreadable count fails even when a
            // good one follows it.
            rules.approvals = *count;
        } else if (key == "quill.guard.blockingverdict") {
            rules.blocking.push_back(std::move(value));
        } else if (key == "quill.guard.requirecheck") {
            rules.checks.push_back(std::move(value));
        } else if (key == "quill.view.bot") {
            rules.bots.push_back(std::move(value));
        }
    }
    return rules;
}

Result<std::string> quill_config() {
    proc::Command command = git_command();
    command.args.insert(command.args.end(), {"config", "-z", "--get-regexp", "^quill\\."});
    proc::Completed done =
        TRY(proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe, proc::Stdio::Inherit));
    // Status 1: nothing is set.
    if (done.status.code == 1u) return std::string();
    // Git's own message has already reached standard error, which is inherited, so only the status
    // is reported.
    if (!done.status.success()) return fail(fill("git config failed ({})", {done.status.describe()}));
    return std::move(done.out);
}

bool is_person(std::string_view person_name, std::string_view email, std::string_view name) {
    // An address without "@" is compared whole, since find then returns npos.
    return person_name == name || email.substr(0, email.find('@')) == name;
}

bool is_bot(const std::vector<std::string>& bots, std::string_view reviewer) {
    return std::find(bots.begin(), bots.end(), reviewer) != bots.end();
}

std::vector<std::string> landing_needs(const LandingRules& rules, const std::vector<Given>& given,
                                       std::string_view tagger_name, std::string_view tagger_email) {
    std::vector<std::string> needs;
    if (rules.approvals != 0) {
        std::vector<std::string> approvers;
        for (const Given& g : given) {
            // Approvals are counted per entry, so the caller must pass one entry per reviewer.
            if (g.verdict != "approve" || is_bot(rules.bots, g.reviewer) ||
                is_person(tagger_name, tagger_email, g.reviewer)) {
                continue;
            }
            approvers.emplace_back(g.reviewer);
        }
        if (approvers.size() < rules.approvals) {
            std::string need = fill("landing needs {} approval{}, has {}",
                                    {decimal(rules.approvals), rules.approvals == 1 ? "" : "s",
                                     decimal(approvers.size())});
            if (!approvers.empty()) need += " (" + join(approvers, ", ") + ")";
            needs.push_back(std::move(need));
        }
    }
    for (const std::string& word : rules.blocking) {
        std::vector<std::string> blockers;
        // Unlike approvals, a blocking verdict counts from bots and from the tagger too.
        for (const Given& g : given) {
            if (g.verdict == word) blockers.emplace_back(g.reviewer);
        }
        if (!blockers.empty()) {
            needs.push_back(fill("landing is blocked by {} ({})", {word, join(blockers, ", ")}));
        }
    }
    for (const std::string& check : rules.checks) {
        // Stays "none" when the check gave no verdict, which leaves the rule unmet; with several
        // entries the last one decides.
        std::string_view verdict = "none";
        for (const Given& g : given) {
            if (g.reviewer == check) verdict = g.verdict;
        }
        if (verdict != "pass") {
            needs.push_back(fill("landing needs check {} to pass, has {}", {check, verdict}));
        }
    }
    return needs;
}

}  // namespace quill
