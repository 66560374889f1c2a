/*
 * Turns the view model into JSON text: an object for one version, an array for the inbox. Small
 * builders each turn one part of the model into a value; json_show and json_inbox assemble these,
 * share add_version for the keys they have in common, and end in dumped, which fixes the
 * formatting. Keys come out in the order they are inserted, so moving an initializer or an
 * assignment changes the output. An absent value is mostly written as null, but a few keys are
 * left out instead.
 */
#include "view/json.h"

#include <nlohmann/json.hpp>

namespace quill::view {
namespace {

// Keys in the order the manual lists them.
using json = nlohmann::ordered_json;

// The library makes an object of a braced list when each element is a pair that starts with a
// string; otherwise the list becomes an array.
json person(const Person& who) { return {{"name", who.name}, {"email", who.email}}; }

json record(const Record& record) {
    // An open series has no record yet, so the whole value is null. For the other states, the keys
    // below that depend on an optional field are left out when it is absent.
    if (record.state == State::Open) return nullptr;
    json out = {{"disposition", record.disposition}};
    if (record.landing) {
        out["destination"] = record.landing->destination;
        out["observed_tip"] = record.landing->observed_tip;
        out["landing_commit"] = record.landing->landing_commit;
        out["evidence"] = record.landing->evidence;
    }
    if (record.reason) out["reason"] = *record.reason;
    if (record.recorder) out["recorded_by"] = person(*record.recorder);
    if (record.recorded) out["recorded_at"] = record.recorded->iso;
    return out;
}

json verdicts(const std::vector<Verdict>& given) {
    // Starting from an explicit object makes an entry without verdicts print as {} and not as
    // null. A repeated reviewer keeps the first one's place and takes the later verdict.
    json out = json::object();
    // A reviewer's last verdict counts when a notes tree holds two.
    for (const Verdict& v : given) out[v.reviewer] = v.verdict;
    return out;
}

/// A comment's place; "removed" only for a removed line's, so that the
/// common case keeps its three keys.
json comment(const InlineComment& c) {
    json out = {{"path", c.path}, {"line", c.line}, {"text", c.text}};
    if (c.removed) out["removed"] = true;
    return out;
}

json checks(const std::vector<Check>& given) {
    // An explicit array, so that an empty list prints as [] and not as null; the other list
    // builders do the same.
    json out = json::array();
    for (const Check& c : given) {
        out.push_back({{"name", c.name},
                       {"verdict", c.verdict ? json(*c.verdict) : json(nullptr)},
                       {"date", c.date ? json(c.date->iso) : json(nullptr)},
                       {"text", c.text}});
    }
    return out;
}

json lines(const Hunk& hunk) {
    json out = json::array();
    for (const DiffLine& line : hunk.lines) {
        // The line's kind is the index, so these strings must stand in the order of DiffLine's
        // enumerators, and a new kind needs its string here.
        static constexpr const char* kKinds[] = {"context", "added", "removed", "no-newline"};
        json shown = {{"kind", kKinds[line.kind]}, {"text", line.text}};
        shown["old_line"] = line.old_line ? json(*line.old_line) : json(nullptr);
        shown["new_line"] = line.new_line ? json(*line.new_line) : json(nullptr);
        out.push_back(std::move(shown));
    }
    return out;
}

json files(const Diff& diff) {
    json out = json::array();
    for (const FileDiff& file : diff.files) {
        json hunks = json::array();
        for (const Hunk& hunk : file.hunks) hunks.push_back({{"header", hunk.header}, {"lines", lines(hunk)}});
        out.push_back({{"old_path", file.old_path ? json(*file.old_path) : json(nullptr)},
                       {"new_path", file.new_path ? json(*file.new_path) : json(nullptr)},
                       {"header", file.header},
                       {"hunks", std::move(hunks)}});
    }
    return out;
}

/// The keys that show and the inbox share, in their order.
void add_version(json& out, const Record& state, const Tag& tag) {
    out["state"] = state_name(state.state);
    // Calls the builder above; a parameter named record would hide it, as happens inside that
    // builder.
    out["record"] = record(state);
    out["tag"] = tag.id;
    out["commit"] = tag.commit;
    out["tagger"] = person(tag.tagger);
    out["date"] = tag.date.iso;
}

// Both arms are spelled as json so that the conditional has one type and an absent text arrives as
// a JSON null.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json kept(const std::optional<std::uint64_t>& bytes) { return bytes ? json(*bytes) : json(nullptr); }

/// Where git's own output ran past quill.view.maxOutput; null when nowhere.
json output_cut(const OutputCuts& cut) {
    if (!cut.any()) return nullptr;
    // Once one output was cut all three keys appear, with null for those that were not.
    return {{"commits", kept(cut.commits)}, {"diff", kept(cut.diff)}, {"range_diff", kept(cut.range_diff)}};
}

json cut(const std::optional<Cut>& cut) {
    if (!cut) return nullptr;
    return {{"size", cut->size}, {"kept", cut->kept}};
}

json comments(const std::vector<InlineComment>& given) {
    json out = json::array();
    for (const InlineComment& c : given) out.push_back(comment(c));
    return out;
}

json last_reviewed(const std::optional<LastReviewed>& last) {
    if (!last) return nullptr;
    // Two levels of absence: no last review makes the whole value null, while a review without a
    // verdict keeps its version and has a null verdict.
    return {{"version", last->version}, {"verdict", optional_text(last->verdict)}};
}

std::string dumped(const json& value) {
    // Texts are lossy UTF-8 already; replacing keeps a stray byte from throwing.
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string json_show(const VersionView& view) {
    json commits = json::array();
    for (const Commit& c : view.commits) {
        commits.push_back({{"id", c.id}, {"subject", c.subject}, {"author", person(c.author)}});
    }
    json reviews = json::array();
    json elsewhere = json::array();
    for (const Review& r : view.reviews) {
        for (const InlineComment& c : r.elsewhere) {
            // Comments that sit on no shown line are gathered from all the reviews into one
            // top-level list. Each therefore needs its reviewer, which comes first because update
            // appends the comment's own keys after it.
            json placed = {{"reviewer", r.reviewer}};
            placed.update(comment(c));
            elsewhere.push_back(std::move(placed));
        }
        reviews.push_back({{"reviewer", r.reviewer},
                           {"verdict", optional_text(r.verdict)},
                           {"text", r.text},
                           {"note", r.note},
                           {"inline", comments(r.comments)},
                           {"cut", cut(r.cut)}});
    }
    json discussion = json::array();
    for (const Reply& r : view.discussion) {
        discussion.push_back({{"reviewer", r.reviewer},
                              {"date", r.date.iso},
                              {"author", r.author},
                              {"verdict", optional_text(r.verdict)},
                              {"text", r.text},
                              {"comments", comments(r.comments)},
                              {"commit", r.commit}});
    }
    json carried = json::array();
    for (const Carried& c : view.carried) {
        carried.push_back({{"version", c.version},
                           {"reviewer", c.reviewer},
                           {"date", c.date.iso},
                           {"path", c.path},
                           {"line", c.line},
                           {"text", c.text},
                           {"author", c.author},
                           {"old_line", c.old_line}});
    }
    // Null when the view is for no one in particular. With a reviewer who has no last review, the
    // object is still there and its version and verdict are null.
    json for_reviewer = nullptr;
    if (view.for_reviewer) {
        const ForReviewer& f = *view.for_reviewer;
        for_reviewer = {{"reviewer", f.reviewer},
                        {"version", f.last ? json(f.last->version) : json(nullptr)},
                        {"verdict", f.last ? optional_text(f.last->verdict) : json(nullptr)}};
    }
    json earlier = json::array();
    for (const Earlier& e : view.earlier) {
        earlier.push_back({{"version", e.version}, {"tag", e.tag}, {"verdicts", verdicts(e.verdicts)},
                           {"checks", checks(e.checks)}});
    }
    json out = {{"series", view.series}, {"version", view.version}, {"latest", view.latest}};
    add_version(out, view.record, view.tag);
    // update appends these after the shared keys. A key already in the object would keep its place
    // and have its value overwritten, so names here must differ from those in add_version.
    out.update(json{
        {"cover_letter", view.tag.message},
        {"base", {{"commit", view.base.commit}, {"how", base_how_name(view.base.how)},
                  {"ref", view.base.ref}, {"tip", view.base.tip}}},
        {"commits", std::move(commits)},
        {"stat", view.diff.stat},
        {"files", files(view.diff)},
        {"range_diff", view.range_diff ? json{{"from", view.range_diff->from},
                                              {"text", view.range_diff->text}}
                                       : json(nullptr)},
        {"reviews", std::move(reviews)},
        {"comments_on_no_line", std::move(elsewhere)},
        {"checks", checks(view.checks)},
        {"earlier", std::move(earlier)},
        {"superseded_by", view.superseded_by ? json(*view.superseded_by) : json(nullptr)},
        {"cover_letter_cut", cut(view.tag.cut)},
        {"discussion", std::move(discussion)},
        {"carried", std::move(carried)},
        {"for", std::move(for_reviewer)},
        {"output_cut", output_cut(view.cut_output)},
    });
    // The key is left out when the needs were not worked out. An empty list means may_land is
    // true; a single need makes it false and is listed.
    if (view.landing_needs) out["landing"] = {{"may_land", view.landing_needs->empty()}, {"needs", *view.landing_needs}};
    return dumped(out);
}

std::string json_inbox(const Inbox& inbox) {
    // Entries keep the inbox's order, and an inbox with none prints as an empty array.
    json out = json::array();
    for (const InboxEntry& e : inbox.entries) {
        json shown = {{"series", e.series}, {"version", e.version}};
        add_version(shown, e.record, e.tag);
        shown["subject"] = e.subject;
        shown["verdicts"] = verdicts(e.verdicts);
        shown["checks"] = checks(e.checks);
        shown["last_reviewed"] = last_reviewed(e.last_reviewed);
        out.push_back(std::move(shown));
    }
    return dumped(out);
}

}  // namespace quill::view
