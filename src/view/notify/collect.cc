/*
 * Turns the reference changes of a push into events: one pass sorts them by reference prefix into
 * versions, replies and endings, and the three lists are joined at the end. The listing read at
 * the start gives a catalog and a map from tag object to series and version, and all branches load
 * versions through one cache. The told record decides what to skip and is advanced in place, often
 * before the events of a change exist. On an error it is therefore half advanced, so deliver_once
 * passes a copy and stores it only after the events are pending.
 */
#include "view/notify/collect.h"

#include <algorithm>
#include <map>

#include "git/runner.h"
#include "lifecycle/catalog.h"
#include "lifecycle/names.h"
#include "review/verdict.h"
#include "support/text.h"
#include "view/loader.h"
#include "view/objects_text.h"
#include "view/text.h"

namespace quill::notify {
namespace {

// A push that brings more notes commits than this tells of the latest ones.
constexpr std::string_view kMaxNotesCommits = "--max-count=200";

using VersionKey = std::pair<std::string, std::uint64_t>;

/// Loads each version once per push.
class Versions {
public:
    explicit Versions(view::Source& source) : source_(source) {}
    // A failed load returns before anything is stored, so a later call for the same version tries
    // again.
    Result<const view::VersionView*> get(const std::string& series, std::uint64_t version) {
        VersionKey key{series, version};
        auto it = loaded_.find(key);
        if (it == loaded_.end()) {
            view::VersionView view =
                TRY(view::load_version(source_, {series, version, std::nullopt, std::nullopt, std::nullopt}));
            it = loaded_.emplace(key, std::move(view)).first;
        }
        return &it->second;
    }

private:
    // Held by reference: the source has to outlive this object.
    view::Source& source_;
    // A std::map keeps its nodes in place when others are added, so the pointers that get hands
    // out stay good as long as this object lives.
    std::map<VersionKey, view::VersionView> loaded_;
};

/// Each reviewer's address as the newest commit of their notes recorded it.
Result<std::map<std::string, view::Person>> reviewer_people() {
    // NUL between the fields keeps names with spaces whole, while each reference still ends in a
    // newline; hence the split into lines first and fields second.
    std::string out = TRY(git({"for-each-ref",
                               "--format=%(refname)%00%(authorname)%00%(authoremail)",
                               std::string(kNotesRefPrefix)}));
    std::map<std::string, view::Person> people;
    for (std::string_view line : split_lines(out)) {
        std::vector<std::string_view> fields = split(line, '\0');
        if (fields.size() != 3 || !fields[0].starts_with(kNotesRefPrefix)) continue;
        std::string_view email = fields[2];
        // git prints the address in angle brackets: of seven characters with them, the five
        // between are kept.
        if (email.starts_with('<') && email.ends_with('>')) email = email.substr(1, email.size() - 2);
        people[std::string(fields[0].substr(kNotesRefPrefix.size()))] =
            view::Person{std::string(fields[1]), std::string(email)};
    }
    return people;
}

/// The fields every event of a version shares, from its view.
Event of_version(const view::VersionView& view, const Catalog& all, Kind kind) {
    Event event;
    event.kind = kind;
    event.series = view.series;
    event.version = view.version;
    event.tag = view.tag.id;
    event.subject = view::first_line(view.tag.message);
    // A version whose series the catalog lacks, or lists without versions, counts as its own
    // first.
    auto found = all.find(view.series);
    if (found != all.end() && !found->second.versions.empty()) {
        event.first = found->second.versions.begin()->first;
        event.first_tag = found->second.versions.begin()->second;
    } else {
        event.first = view.version;
        event.first_tag = view.tag.id;
    }
    return event;
}

// The tagger and those who replied are known as people; reviewers are known by name only and are
// looked up in PEOPLE, where one without a notes reference is left out. Somebody who replied twice
// is in the list twice, as nothing here removes duplicates.
void add_participants(Event& event, const view::VersionView& view,
                      const std::map<std::string, view::Person>& people) {
    event.participants.push_back(view.tag.tagger);
    auto add = [&](const std::string& reviewer) {
        if (auto it = people.find(reviewer); it != people.end()) event.participants.push_back(it->second);
    };
    for (const view::Reply& reply : view.discussion) event.participants.push_back(reply.who);
    for (const view::Review& review : view.reviews) add(review.reviewer);
    for (const view::Earlier& earlier : view.earlier)
        for (const view::Verdict& verdict : earlier.verdicts) add(verdict.reviewer);
}

/// Where a review tag object ID belongs.
struct Owner {
    std::string series;
    std::uint64_t version;
};

/// What the version's discussion says of the reply (a check's, which the
/// discussion leaves out: what its note says now); false when it knows none.
bool of_reply(Event& event, const view::VersionView& view) {
    for (const view::Reply& reply : view.discussion) {
        // Both must match, so the caller has to set notes_commit and reviewer on the event before
        // this call.
        if (reply.commit != event.notes_commit || reply.reviewer != event.reviewer) continue;
        event.actor = reply.who;
        event.date = reply.date;
        event.verdict = reply.verdict;
        event.text = std::string(trim_trailing_newlines(reply.text));
        event.comments = reply.comments;
        return true;
    }
    // A check is matched by name alone, not by commit, so two notes commits of one check on the
    // same version give the same verdict and text. Actor and date stay as the caller took them
    // from the commit.
    for (const view::Check& check : view.checks) {
        if (check.name != event.reviewer) continue;
        event.verdict = check.verdict;
        event.text = std::string(trim_trailing_newlines(check.text));
        return true;
    }
    return false;
}

/// The notes commits a change of a notes reference brought that no tip in
/// TOLD reaches, oldest first. Without any told, those after the old value.
Result<std::vector<NotesCommit>> notes_commits(const RefChange& change,
                                               const std::vector<std::string>& told) {
    // With N the new value: one told tip A gives "A..N"; none told and an old value O gives
    // "O..N"; a new reference with none told gives N alone, its whole history up to the maximum;
    // told tips A and B give "N ^A ^B".
    Args range;
    if (told.size() == 1) range.push_back(told.front() + ".." + change.new_id);
    else if (told.empty() && !is_null_id(change.old_id))
        range.push_back(change.old_id + ".." + change.new_id);
    else range.push_back(change.new_id);
    if (told.size() > 1) {
        for (const std::string& tip : told) range.push_back("^" + tip);
    }
    proc::Command command = git_command();
    // git applies the maximum before it reverses, so the newest commits are kept and then listed
    // oldest first. A merge is shown against its first parent, so notes it brings in count as the
    // merge's own. Without --no-renames an entry could carry two paths, and parse_notes_log takes
    // one path per entry.
    command.args.insert(command.args.end(),
                        {"log", "--reverse", "--first-parent", "--diff-merges=first-parent",
                         "--raw", "--no-abbrev", "-z", "--no-renames", "--date=raw",
                         std::string(kMaxNotesCommits), "--format=%x01%H%x00%an <%ae> %ad"});
    command.args.insert(command.args.end(), range.begin(), range.end());
    // Makes git read what stands before it as revisions, never as paths.
    command.args.push_back("--");
    proc::Completed done = TRY(proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe,
                                         proc::Stdio::Inherit));
    // A told tip that is no longer in the repository ends here too; collect relies on that error
    // to try again without the tips.
    if (!done.status.success()) return fail("git log failed (" + done.status.describe() + ")");
    return parse_notes_log(done.out);
}

/// The tips that reach all of TOLD and NEW: one, while the notes only
/// fast-forward.
Result<std::vector<std::string>> tips_after(std::vector<std::string> told, const std::string& added) {
    // A single commit needs no git child.
    if (told.empty()) return std::vector<std::string>{added};
    told.push_back(added);
    Args args = {"merge-base", "--independent"};
    args.insert(args.end(), told.begin(), told.end());
    // Drops each commit that another one reaches. Told A and a new B on top of A leave B; if the
    // two diverged, both stay; if B is an ancestor of A, A stays, so moving forward to A again
    // tells nothing twice.
    std::string out = TRY(git(args));
    std::vector<std::string> tips;
    for (std::string_view line : split_lines(out)) {
        if (!line.empty()) tips.emplace_back(line);
    }
    return tips;
}

}  // namespace

// Reads the log as a flat run of NUL-separated tokens: one that starts with byte 1 opens a commit
// and takes the next token as its author, one that starts with ":" takes the next as its path and
// adds a change to the latest commit. Other tokens are passed over.
std::vector<NotesCommit> parse_notes_log(std::string_view log) {
    std::vector<NotesCommit> out;
    std::vector<std::string_view> tokens = split(log, '\0');
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::string_view token = tokens[i];
        while (token.starts_with('\n')) token.remove_prefix(1);
        if (token.starts_with('\x01')) {
            out.push_back({std::string(token.substr(1)), {}, {}});
            // Taken here, so that an author's name beginning with ":" is not read as a change.
            if (i + 1 < tokens.size()) out.back().author = std::string(tokens[++i]);
        } else if (token.starts_with(':') && !out.empty() && i + 1 < tokens.size()) {
            // ":OLDMODE NEWMODE OLDBLOB NEWBLOB STATUS", then the path.
            std::vector<std::string_view> meta = split(token.substr(1), ' ');
            // Taken before the checks below, so that an entry they skip does not leave its path
            // behind as a token of its own.
            std::string path(tokens[++i]);
            // ":100644 100644 OLD NEW M" without its colon splits into five fields, the last being
            // the status.
            if (meta.size() != 5 || meta[4].empty()) continue;
            // Notes trees may spread an object ID over folders: "ab/cd/ef..." becomes "abcdef...".
            std::string tag;
            for (char c : path)
                if (c != '/') tag += c;
            // A notes tree can hold files that are not named after an object; they are no notes.
            if (!is_object_id(tag)) continue;
            out.back().changes.push_back({tag, meta[4].front()});
        }
    }
    return out;
}

Result<Told> told_so_far(view::Source& source) {
    std::string listing = TRY(source.references({"*", true, std::nullopt}));
    Told told;
    // A series without versions or without a head gets no entry for it, which collect reads as
    // never told.
    for (const auto& [name, series] : catalog(listing)) {
        if (!series.versions.empty()) told.versions[name] = series.latest();
        if (series.head) told.heads[name] = *series.head;
    }
    for (const NotesTip& notes : notes_list(listing)) {
        told.notes[std::string(notes.reviewer)].emplace_back(notes.tip);
    }
    return told;
}

Result<std::vector<Event>> collect(const std::vector<RefChange>& changes, view::Source& source,
                                   Told& told) {
    std::string listing = TRY(source.references({"*", true, std::nullopt}));
    Catalog all = catalog(listing);
    // Notes name just the tag object they annotate, so this map leads from a note back to its
    // version.
    std::map<std::string, Owner, std::less<>> owners;
    for (const auto& [name, entry] : all)
        for (const auto& [number, tag] : entry.versions) owners[tag] = {name, number};
    std::map<std::string, view::Person> people = TRY(reviewer_people());
    Versions versions(source);

    std::vector<Event> made, replies, endings;
    for (const RefChange& change : changes) {
        // A null new value is a deletion.
        if (is_null_id(change.new_id)) continue;
        std::string_view ref = change.ref;
        if (ref.starts_with(kReviewTagPrefix)) {
            std::optional<ReviewTagRef> parts = review_tag_parts(ref);
            auto owner = owners.find(change.new_id);
            // The owner is looked up by object: if no tag in the listing holds the pushed one any
            // more, nothing is told of it.
            if (!parts || !parts->number || owner == owners.end()) continue;
            const std::string& series = owner->second.series;
            auto mark = told.versions.find(series);
            std::uint64_t number = *parts->number;
            if (mark != told.versions.end() && number <= mark->second) continue;
            // Versions between the last told and this one came in pushes
            // whose hooks are late: told now, and never again.
            std::uint64_t from = mark == told.versions.end() ? number : mark->second + 1;
            // Set only after the start was read, since mark points at this same entry. With 3 told
            // and 5 pushed, versions 4 and 5 are told; with nothing told, 5 alone.
            told.versions[series] = number;
            // The lookup cannot miss: the owner's series came from this same catalog.
            for (const auto& entry : all.find(series)->second.versions) {
                std::uint64_t version = entry.first;
                if (version < from || version > number) continue;
                const view::VersionView* view = TRY(versions.get(series, version));
                Event event = of_version(*view, all, Kind::Version);
                event.id = version_event_id(view->tag.id);
                event.actor = view->tag.tagger;
                event.date = view->tag.date;
                event.commit = view->tag.commit;
                event.cover = view->tag.message;
                event.commits = view->commits;
                event.shown = view::render_show(*view, view::Palette{});
                add_participants(event, *view, people);
                made.push_back(std::move(event));
            }
        } else if (ref.starts_with(kSeriesRefPrefix)) {
            std::string name(ref.substr(kSeriesRefPrefix.size()));
            auto seen = told.heads.find(name);
            if (seen != told.heads.end() && seen->second == change.new_id) continue;
            // Recorded before the checks below, so a head that makes no event, such as one of an
            // open series, counts as told too.
            told.heads[name] = change.new_id;
            auto entry = all.find(name);
            // Only the head that origin still holds can be the ending: an
            // ending is never followed by another state.
            if (entry == all.end() || entry->second.head != change.new_id ||
                entry->second.versions.empty()) {
                continue;
            }
            const view::VersionView* view = TRY(versions.get(name, entry->second.latest()));
            if (view->record.state == view::State::Open) continue;
            // Any state other than open and landed is told as a closing.
            Kind kind = view->record.state == view::State::Landed ? Kind::Landing : Kind::Closing;
            Event event = of_version(*view, all, kind);
            // Built from the pushed head, so a second run over the same push gives the same ID and
            // deliver_once can drop the repeat.
            event.id = std::string(kind_name(kind)) + "-" + change.new_id;
            event.record = view->record;
            if (view->record.recorder) event.actor = *view->record.recorder;
            if (view->record.recorded) event.date = *view->record.recorded;
            add_participants(event, *view, people);
            endings.push_back(std::move(event));
        } else if (ref.starts_with(kNotesRefPrefix)) {
            std::string reviewer(ref.substr(kNotesRefPrefix.size()));
            // A reference into the record: it adds an empty entry for a new reviewer, and
            // assigning to it updates TOLD.
            std::vector<std::string>& tips = told.notes[reviewer];
            if (std::find(tips.begin(), tips.end(), change.new_id) != tips.end()) continue;
            Result<std::vector<NotesCommit>> listed = notes_commits(change, tips);
            // Told tips that the repository lost (notes rewritten, then
            // pruned) say nothing any more: the push tells from its old value.
            if (!listed && !tips.empty()) {
                tips.clear();
                listed = notes_commits(change, tips);
            }
            // deliver_once logs the error and leaves the push in the spool for a later run.
            if (!listed) return std::unexpected(listed.error());
            // Must follow the listing of commits, which needs the tips as they were before this
            // change.
            tips = TRY(tips_after(tips, change.new_id));
            for (const NotesCommit& commit : *listed) {
                std::optional<view::Identity> author = view::parse_identity(commit.author);
                for (const NoteChange& note : commit.changes) {
                    auto owner = owners.find(note.tag);
                    // A removed note is no reply, and a note on an object outside the catalog has
                    // no version to belong to.
                    if (note.status == 'D' || owner == owners.end()) continue;
                    const view::VersionView* view =
                        TRY(versions.get(owner->second.series, owner->second.version));
                    Event event = of_version(*view, all, Kind::Reply);
                    // One commit can change the notes of several versions, so the commit alone
                    // would not tell its events apart.
                    event.id = fill("reply-{}-{}", {commit.id, note.tag});
                    event.reviewer = reviewer;
                    event.notes_commit = commit.id;
                    // For a check this is the final actor and date; for a reply in the discussion,
                    // of_reply replaces both.
                    if (author) {
                        event.actor = author->person;
                        event.date = author->when;
                    }
                    if (!of_reply(event, *view)) continue;
                    add_participants(event, *view, people);
                    replies.push_back(std::move(event));
                }
            }
        }
    }
    // A push may list a notes reference before the tag it answers, so the groups are joined only
    // now: versions come before the replies to them, and endings close the list.
    for (Event& e : replies) made.push_back(std::move(e));
    for (Event& e : endings) made.push_back(std::move(e));
    return made;
}

}  // namespace quill::notify
