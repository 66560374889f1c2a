#include "view/html/build.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "git/objects.h"
#include "git/origin.h"
#include "git/process.h"
#include "git/runner.h"
#include "lifecycle/catalog.h"
#include "lifecycle/names.h"
#include "review/verdict.h"
#include "support/text.h"
#include "view/html/answers.h"
#include "view/html/events.h"
#include "view/html/events_memo.h"
#include "view/html/feed.h"
#include "view/html/manifest.h"
#include "view/html/moved_bases.h"
#include "view/html/notes_trees.h"
#include "view/html/markup.h"
#include "view/html/pages.h"
#include "view/html/paths.h"
#include "view/html/pushes.h"
#include "view/html/site.h"
#include "view/html/snapshot.h"
#include "view/inbox.h"
#include "view/loader.h"
#include "view/text.h"

namespace quill::html {
namespace {

// Raised when the pages of an unchanged series would come out differently
// (a new layout): every series is then rendered again once.
constexpr std::string_view kLayout = "3";

/// One note in a reviewer's notes tree.
struct NoteBlob {
    std::size_t reviewer;   ///< index into the notes list
    std::string_view blob;  ///< in the memo's tree
};
/// Tag ID to the notes on it, reviewers in notes-list order; views into
/// the memo's trees, which stay as they are for the rest of the run.
using NoteBlobs = std::unordered_map<std::string_view, std::vector<NoteBlob>>;

/// Reads each reviewer's notes tree once, for the whole site; a tree the
/// memo has is not read again, and the memo keeps just this run's. REGULAR:
/// for each reviewer, whether the tree was read now and is laid out as
/// lookups by path read it.
Result<NoteBlobs> note_blobs(const std::vector<NotesTip>& notes, Objects& reader, EventMemo& memo,
                             std::vector<bool>& regular) {
    std::vector<std::string_view> unknown;
    for (const NotesTip& n : notes)
        if (!memo.trees.contains(n.tip)) unknown.push_back(n.tip);
    if (!unknown.empty()) memo.changed = true;
    std::vector<bool> plain;
    std::vector<std::vector<NoteOf>> read = TRY(read_notes_trees(unknown, reader, &plain));
    std::set<std::string_view> regular_tips;
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        if (plain[i]) regular_tips.insert(unknown[i]);
        memo.trees.insert_or_assign(std::string(unknown[i]), std::move(read[i]));
    }
    regular.clear();
    for (const NotesTip& n : notes) regular.push_back(regular_tips.contains(n.tip));
    std::set<std::string_view> tips;
    NoteBlobs out;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        tips.insert(notes[i].tip);
        for (const NoteOf& note : memo.trees.find(notes[i].tip)->second)
            out[note.object].push_back({i, note.blob});
    }
    if (std::erase_if(memo.trees, [&](const auto& tree) { return !tips.contains(tree.first); }))
        memo.changed = true;
    return out;
}

/// The notes on the series' tags, read for the loader; every tag gets an
/// entry, as notes_on gives them.
Result<> read_notes(const Series& series, const NoteBlobs& blobs,
                    const std::vector<NotesTip>& notes, Objects& reader, NotesByTag& into) {
    // In one run of questions: a series may have hundreds of notes.
    std::vector<std::pair<std::vector<TagNote>*, const NoteBlob*>> wanted;
    std::vector<std::string_view> ids;
    for (const auto& [version, tag] : series.versions) {
        auto [slot, fresh] = into.try_emplace(tag);
        if (!fresh) continue;
        auto found = blobs.find(tag);
        if (found == blobs.end()) continue;
        for (const NoteBlob& note : found->second) {
            wanted.emplace_back(&slot->second, &note);
            ids.push_back(note.blob);
        }
    }
    std::vector<Result<std::string>> texts = TRY(reader.read_many(ids, "blob"));
    for (std::size_t i = 0; i < wanted.size(); ++i)
        wanted[i].first->push_back({notes[wanted[i].second->reviewer].reviewer, TRY(std::move(texts[i]))});
    return {};
}

/// The notes on every series' latest tag as the inbox reads them: by their
/// verdicts alone, which the memo keeps.
Result<NotesByTag> latest_notes(const Catalog& series, const NoteBlobs& blobs,
                                const std::vector<NotesTip>& notes, Objects& reader, EventMemo& memo) {
    NotesByTag out;
    std::vector<std::pair<std::string_view, const NoteBlob*>> wanted;
    std::vector<std::string_view> ids;
    for (const auto& [name, s] : series) {
        if (s.versions.empty()) continue;
        const std::string& tag = s.versions.rbegin()->second;
        out.try_emplace(tag);
        auto found = blobs.find(tag);
        if (found == blobs.end()) continue;
        for (const NoteBlob& note : found->second) {
            wanted.emplace_back(tag, &note);
            ids.push_back(note.blob);
        }
    }
    TRY(learn_notes(ids, reader, memo));
    for (const auto& [tag, note] : wanted) {
        auto facts = memo.notes.find(note->blob);
        // A blob that cannot be read fails the run, as the inbox's own read does.
        if (facts == memo.notes.end()) return fail("cannot read note " + std::string(note->blob));
        out.at(std::string(tag)).push_back({notes[note->reviewer].reviewer, verdict_only_note(facts->second.verdict)});
    }
    return out;
}

/// What a series' last loads asked that never changes, given to this run's
/// loads of it ahead.
void take_kept_answers(const std::filesystem::path& dir, std::string_view series,
                       std::uint64_t limit, view::Ahead& ahead, view::NotesTrees& trees) {
    std::optional<Answers> kept = read_answers(dir, series, limit);
    if (!kept) return;
    for (auto& [job, output] : kept->answers) ahead.known.emplace(view::answer_key(job), std::move(output));
    for (view::KnownHistory& h : kept->histories) trees.know_history(std::move(h));
    for (const NoNotes& none : kept->no_notes)
        for (const std::string& tip : none.tips) trees.know_no_notes(tip, none.tags);
}

/// What the loads of a series asked that never changes, to keep; the
/// loads' record is used up.
Answers kept_answers(view::Shared& loads, const view::Ahead& ahead) {
    Answers out;
    for (const GitJob& job : loads.used)
        if (never_changes(job)) out.answers.emplace_back(job, *ahead.known.at(view::answer_key(job)));
    out.histories = std::move(loads.walked);
    // The tips grouped by their tags: mostly every reviewer's by all of them.
    std::map<std::vector<std::string>, std::vector<std::string>> tips_by_tags;
    for (auto& [tip, tags] : loads.no_notes) tips_by_tags[std::move(tags)].push_back(tip);
    for (auto& [tags, tips] : tips_by_tags) out.no_notes.push_back({tags, std::move(tips)});
    return out;
}

/// The store of the series whose page PAGE was, with it.
Result<> drop_answers_with(const std::filesystem::path& dir, std::string_view page) {
    constexpr std::string_view kFolder = "series/", kPage = "/index.html";
    if (!page.starts_with(kFolder) || !page.ends_with(kPage)) return {};
    std::optional<std::string> name =
        name_of(page.substr(kFolder.size(), page.size() - kFolder.size() - kPage.size()));
    return name ? drop_answers(dir, *name) : Result<>();
}

/// The pages of one series and the inputs they are made from.
struct SeriesPlan {
    std::string name;
    std::vector<std::uint64_t> versions;
    std::vector<std::string> pages;  ///< the series page first
    SeriesInputs inputs;
    std::string print;
};

/// The "b=" field of a fingerprint, split; empty without one.
std::vector<std::string> bases_in(std::string_view print) {
    std::vector<std::string> out;
    std::size_t at = print.find(",b=");
    if (at == std::string_view::npos) return out;
    std::string_view rest = print.substr(at + 3);
    rest = rest.substr(0, rest.find(','));
    for (std::string_view b : split(rest, '+')) out.emplace_back(b);
    return out;
}

/// The bases the last run made a series' versions with, as Shared::bases
/// keeps them ("COMMIT TIP" to the base), where they hold for this run's
/// base tip TIP (HOLD: the branch did not move since, or moved without
/// changing them) and the versions are those of the last run (OLD: the
/// fingerprint its pages were made with). PEELED: each review tag's commit
/// by reference.
void take_kept_bases(const Series& s, std::string_view name, std::string_view old,
                     std::string_view tip,
                     const std::map<std::string_view, std::string_view, std::less<>>& peeled,
                     std::map<std::string, std::string, std::less<>>& bases) {
    std::vector<std::string> kept = bases_in(old);
    if (kept.size() != s.versions.size()) return;
    std::vector<std::string> keys;
    for (const auto& [version, tag] : s.versions) {
        std::string field = fill(",v{}={}", {decimal(version), tag});
        std::size_t at = old.find(field);
        if (at == std::string_view::npos ||
            (at + field.size() < old.size() && old[at + field.size()] != ','))
            return;
        auto commit = peeled.find(fill("{}{}/v{}^{}", {kReviewTagPrefix, name, decimal(version)}));
        if (commit == peeled.end() || !is_object_id(kept[keys.size()])) return;
        keys.push_back(std::string(commit->second) + " " + std::string(tip));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) bases.emplace(std::move(keys[i]), std::move(kept[i]));
}

/// Which open series' bases may have moved since the last run, by name.
/// LAST_BASE: "REF TIP" of the last run; REF, TIP: this run's.
Result<std::set<std::string, std::less<>>> series_with_moved_bases(
    const Catalog& series, const std::set<std::string_view>& ended, const Manifest& last,
    std::string_view last_base, std::string_view ref, std::string_view tip,
    const view::Listing& listing, Objects& reader) {
    std::set<std::string, std::less<>> moved;
    std::size_t space = last_base.find(' ');
    bool known = space != std::string_view::npos && last_base.substr(0, space) == ref &&
                 !tip.empty() && is_object_id(last_base.substr(space + 1));
    std::vector<std::string_view> names;
    std::vector<std::vector<Based>> groups;
    for (const auto& [name, s] : series) {
        if (s.versions.empty() || ended.contains(name)) continue;
        std::optional<std::string> page = series_page(name);
        auto old = page ? last.find(*page) : last.end();
        std::vector<std::string> bases = old == last.end() ? std::vector<std::string>()
                                                           : bases_in(old->second);
        std::vector<Based> group;
        bool whole = known && bases.size() == s.versions.size();
        std::size_t i = 0;
        for (const auto& [version, tag] : s.versions) {
            auto commit = listing.id(fill("{}{}/v{}^{}", {kReviewTagPrefix, name, decimal(version)}));
            if (!whole || !commit || !is_object_id(bases[i])) {
                whole = false;
                break;
            }
            group.push_back({std::string(*commit), bases[i++]});
        }
        if (!whole) {
            moved.insert(name);
            continue;
        }
        names.push_back(name);
        groups.push_back(std::move(group));
    }
    if (groups.empty()) return moved;
    std::vector<bool> changed =
        TRY(moved_bases(last_base.substr(space + 1), tip, groups, reader));
    for (std::size_t g = 0; g < groups.size(); ++g)
        if (changed[g]) moved.emplace(names[g]);
    return moved;
}

/// A feed's fingerprint: its entries' ids (and a record's words, which its
/// id does not fix), as far as the feed shows them.
/// HASHES: of each of EVENTS, in their order.
std::string feed_print(const std::vector<const Event*>& chosen, const std::vector<Event>& events,
                       const std::vector<std::uint64_t>& hashes) {
    std::uint64_t hash = 14695981039346656037ull;
    std::size_t n = std::min(chosen.size(), kMostEntries);
    for (std::size_t i = 0; i < n; ++i)
        hash = (hash ^ hashes[static_cast<std::size_t>(chosen[i] - events.data())]) * 1099511628211ull;
    return fill("l={},e={}:{}", {kLayout, hex64(hash), decimal(n)});
}

/// The site's feed, each series' and each reviewer's, through
/// PUT(path, title, events newest first).
template <class Put>
Result<> write_feeds(Put& put, const Catalog& series, const view::Inbox& inbox,
                     const std::vector<std::string>& reviewers, const std::vector<Event>& events) {
    // Newest first once for all the feeds, each of which takes its first.
    std::vector<const Event*> all = newest_first(events);
    TRY(put(std::string(kSiteFeed), "Reviews", all));
    // Series by their number from here on: a hundred reviewers ask of a
    // thousand series each.
    std::size_t count = series.size();
    std::vector<std::size_t> series_of(all.size());
    // Each series' events as places in the newest-first order: a reviewer's
    // feed merges the lists of their series and stops at its size.
    std::vector<std::vector<std::size_t>> places(count);
    for (std::size_t i = 0; i < all.size(); ++i) {
        series_of[i] = all[i]->series_number;
        places[series_of[i]].push_back(i);
    }
    {
        std::size_t n = 0;
        std::vector<const Event*> mine;
        for (const auto& [name, s] : series) {
            const std::vector<std::size_t>& list = places[n++];
            if (s.versions.empty()) continue;
            mine.clear();
            for (std::size_t place : list) mine.push_back(all[place]);
            if (auto feed = series_feed(name)) TRY(put(*feed, name, mine));
        }
    }
    // A reviewer follows the series they wrote a note on, and is told of
    // the open ones that wait for their verdict.
    std::unordered_map<std::string_view, std::vector<char>> follows;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i]->kind != Event::Replied) continue;
        std::vector<char>& mine = follows[all[i]->reviewer];
        mine.resize(count);
        mine[series_of[i]] = 1;
    }
    std::unordered_map<std::string_view, std::size_t> number;
    for (const auto& [name, s] : series) number.emplace(name, number.size());
    std::vector<std::pair<std::size_t, const view::InboxEntry*>> entries;
    for (const view::InboxEntry& w : inbox.entries)
        if (auto n = number.find(w.series); n != number.end()) entries.emplace_back(n->second, &w);
    for (std::string_view r : reviewers) {
        std::optional<std::string> feed = reviewer_feed(r);
        if (!feed) continue;
        std::vector<std::uint64_t> waiting(count);  // the version, or 0
        for (const auto& [n, w] : entries)
            if (view::waits_for(*w, r)) waiting[n] = w->version;
        std::vector<char>& mine = follows[r];
        mine.resize(count);
        auto wanted = [&](std::size_t place) {
            const Event* e = all[place];
            std::size_t n = series_of[place];
            return (e->kind == Event::Published && waiting[n] == e->version) ||
                   (mine[n] && !(e->kind == Event::Replied && e->reviewer == r));
        };
        // (next place, series, position in its list), smallest place first.
        using Cursor = std::tuple<std::size_t, std::size_t, std::size_t>;
        std::vector<Cursor> heap;
        auto push = [&](std::size_t n, std::size_t at) {
            const std::vector<std::size_t>& list = places[n];
            while (at < list.size() && !wanted(list[at])) ++at;
            if (at == list.size()) return;
            heap.emplace_back(list[at], n, at);
            std::push_heap(heap.begin(), heap.end(), std::greater<>());
        };
        for (std::size_t n = 0; n < count; ++n)
            if (mine[n] || waiting[n]) push(n, 0);
        std::vector<const Event*> chosen;
        while (!heap.empty() && chosen.size() < kMostEntries) {
            std::pop_heap(heap.begin(), heap.end(), std::greater<>());
            auto [place, n, at] = heap.back();
            heap.pop_back();
            chosen.push_back(all[place]);
            push(n, at + 1);
        }
        TRY(put(*feed, "Reviews for " + std::string(r), chosen));
    }
    return {};
}

}  // namespace

std::string fingerprint(const SeriesInputs& in) {
    std::string out = fill("l={},h={}", {kLayout, in.head.value_or("-")});
    for (const auto& [version, tag] : in.tags) out += fill(",v{}={}", {decimal(version), tag});
    // The notes by a hash of them (128 bits, two bases): a series with a
    // hundred reviewers would give each of its pages a line of kilobytes.
    if (!in.notes.empty()) {
        std::uint64_t one = 14695981039346656037ull, two = 0x84222325cbf29ce4ull;
        // Both in one pass over "WHO=BLOB," of each note: a thousand series'
        // prints are made on every run.
        auto both = [&](std::string_view text) {
            for (unsigned char c : text) {
                one = (one ^ c) * 1099511628211ull;
                two = (two ^ c) * 1099511628211ull;
            }
        };
        for (const auto& [who, blob] : in.notes) {
            both(who);
            both("=");
            both(blob);
            both(",");
        }
        out += fill(",n={}{}:{}", {hex64(one), hex64(two), decimal(in.notes.size())});
    }
    if (!in.bases.empty()) out += ",b=" + in.bases;
    if (!in.policy.empty()) out += ",p=" + in.policy;
    return out;
}

namespace {

/// The checks, landing rules, output limit and --base branch the pages
/// show, as a short hexadecimal hash (FNV-1a): pages follow a change of
/// them. Empty when none is set.
std::string policy_print(const view::Policy& policy, const std::optional<std::string>& branch) {
    const LandingRules& r = policy.rules;
    std::string text = join(r.bots, "\n");
    if (policy.origin_rules && r.any()) {
        text += fill("\na={}\n", {decimal(r.approvals)}) + join(r.blocking, "\n") + "\n" +
                join(r.checks, "\n");
    }
    // A page cuts git's output at the limit: a new one redoes the pages.
    if (policy.max_output != view::kOutputLimit) text += fill("\nm={}", {decimal(policy.max_output)});
    // Every series, landed and closed ones too, takes its base from it.
    if (branch) text += "\nbase=" + *branch;
    if (text.empty()) return "";
    return hex64(fnv(text));
}

}  // namespace

Result<SiteReport> build_site(view::Source& source, const SiteRequest& request) {
    // The lock first: a run that waited for another observes after it.
    Site site = TRY(Site::open(request.dir));
    std::optional<std::string> branch;
    if (request.branch) {
        branch = quill::branch_ref(*request.branch);
        if (!branch) return fail("base must be a branch on origin");
    }
    view::Wanted all{"*", true, branch};
    // The pushes' record of old tips before the observation: a push after it
    // stays for the next run.
    Pushes pushed = TRY(take_pushes(request.dir));
    TipsBefore seen = site.tips_before();
    for (const auto& [moved, old] : pushed.moves) seen.try_emplace(moved, old);
    Snapshot snapshot(source, TRY(source.references(all)));
    const std::string& listing = snapshot.listing();

    // Split once: the inbox and the bases look references up in it too.
    view::Listing parsed = view::parse_listing(listing);
    const Catalog& series = parsed.series;
    const std::vector<NotesTip>& notes = parsed.notes;
    std::vector<std::string_view> tips;
    for (const NotesTip& n : notes) tips.push_back(n.tip);
    Objects reader = TRY(Objects::open_commands());
    snapshot.ask_first(reader);
    TRY(snapshot.make_present(tips));
    EventMemo memo = read_event_memo(request.dir);
    std::vector<bool> regular;
    NoteBlobs on_tag = TRY(note_blobs(notes, reader, memo, regular));
    // The loads look notes up by path: in the trees just read, for nothing.
    view::NotesTrees trees(reader);
    std::map<std::string_view, std::size_t, std::less<>> tip_of;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (regular[i]) tip_of.try_emplace(notes[i].tip, i);
    trees.take_known([&](std::string_view commit, std::string_view tag) {
        using Answer = std::optional<std::optional<std::string>>;
        auto tip = tip_of.find(commit);
        if (tip == tip_of.end()) return Answer();
        auto found = on_tag.find(tag);
        if (found != on_tag.end())
            for (const NoteBlob& note : found->second)
                if (note.reviewer == tip->second) return Answer(std::string(note.blob));
        return Answer(std::optional<std::string>());
    });
    // A reviewer whose name has no page component still counts, under one
    // of its position in the list.
    std::vector<std::string> who;
    for (std::size_t i = 0; i < notes.size(); ++i)
        who.push_back(component(notes[i].reviewer).value_or("~" + decimal(i) + "~"));

    std::string base_tip;
    if (branch) base_tip = std::string(parsed.id(*branch).value_or(""));
    else if (parsed.head) base_tip = parsed.head->tip.value_or("");

    // Read first: an ended series' pages do not follow the base branch. Its
    // verdicts from the notes trees already read.
    NotesByTag latest = TRY(latest_notes(series, on_tag, notes, reader, memo));
    // Read once: the inbox and the pages follow the same rules.
    view::Policy policy = TRY(view::read_policy(snapshot));
    // Through the run's one reader; what an earlier run read of the heads
    // and tags that did not move is not read again.
    view::KeptObjects heads_and_tags = view::parse_kept_objects(site.own_file(kKeptFile).value_or(""));
    view::Inbox inbox = TRY(view::load_inbox(
        snapshot, view::InboxRequest{true, {}, &latest, &policy, &reader, &heads_and_tags, &parsed}));
    if (heads_and_tags.changed)
        TRY(site.keep_own_file(kKeptFile, view::format_kept_objects(heads_and_tags)));
    std::set<std::string_view> ended;
    for (const view::InboxEntry& e : inbox.entries)
        if (e.record.state != view::State::Open) ended.insert(e.series);
    // Of the old tips, those a landing's base is taken from: the moves of
    // other pushes are of no use once seen.
    TipsBefore kept;
    for (const view::InboxEntry& e : inbox.entries) {
        if (e.record.state != view::State::Landed || !e.record.landing) continue;
        auto tip = seen.find(std::pair(e.record.landing->destination, e.tag.commit));
        if (tip != seen.end()) kept.insert(*tip);
    }
    snapshot.keep_tips(&kept);
    // An open series' pages follow its versions' bases, not the tip they
    // are taken with: a move of the branch redoes only the series whose
    // bases it can change.
    std::string base_ref = branch ? *branch : "HEAD";
    if (!branch)
        if (parsed.head) base_ref = parsed.head->ref;
    std::set<std::string, std::less<>> moved = TRY(series_with_moved_bases(
        series, ended, site.last(), site.last_base(), base_ref, base_tip, parsed, reader));

    std::string policy_hash = policy_print(policy, branch);
    Manifest next;
    std::vector<SeriesPlan> plans;
    for (const auto& [name, s] : series) {
        if (s.versions.empty()) continue;
        std::optional<std::string> page = series_page(name);
        if (!page) continue;  // a name too long for a file: listed without a page
        SeriesPlan p{name, {}, {*page}, {}, {}};
        SeriesInputs& inputs = p.inputs;
        inputs.head = s.head;
        inputs.policy = policy_hash;
        if (!ended.contains(name)) {
            auto old = site.last().find(*page);
            inputs.bases = moved.contains(name) || old == site.last().end()
                               ? std::string("-")
                               : old->second.substr(old->second.find(",b=") + 3);
            inputs.bases = inputs.bases.substr(0, inputs.bases.find(','));
        }
        next[*series_feed(name)] = "";
        for (const auto& [version, tag] : s.versions) {
            p.versions.push_back(version);
            p.pages.push_back(*version_page(name, version));
            inputs.tags.emplace_back(version, tag);
            if (auto found = on_tag.find(tag); found != on_tag.end())
                for (const NoteBlob& note : found->second)
                    inputs.notes.emplace_back(who[note.reviewer], note.blob);
        }
        p.print = fingerprint(inputs);
        for (const std::string& path : p.pages) next[path] = p.print;
        plans.push_back(std::move(p));
    }
    for (std::string_view fixed : {kIndexPage, kStylesheet, kScript, kSearchIndex, kSiteFeed})
        next[std::string(fixed)] = "";
    std::vector<std::string> reviewers;
    std::vector<std::size_t> reviewer_notes;  ///< each reviewer's place in the notes list
    for (const NotesTip& n : notes) {
        // Checks are no reviewers: they get no page of their own.
        if (is_bot(policy.rules.bots, n.reviewer)) continue;
        reviewers.emplace_back(n.reviewer);
        reviewer_notes.push_back(static_cast<std::size_t>(&n - notes.data()));
        if (auto page = reviewer_page(n.reviewer)) next[*page] = "";
        if (auto feed = reviewer_feed(n.reviewer)) next[*feed] = "";
    }

    Plan plan = html::plan(site.last(), next);
    std::set<std::string_view> render(plan.render.begin(), plan.render.end());
    SiteReport report;
    auto write = [&](std::string_view page, std::string_view content) -> Result<> {
        if (TRY(site.write(page, content))) report.written.emplace_back(page);
        return {};
    };

    // The series with a page to make: changed, or a page gone from disk.
    std::vector<const SeriesPlan*> stale;
    for (const SeriesPlan& p : plans)
        if (std::any_of(p.pages.begin(), p.pages.end(), [&](const std::string& page) {
                return render.contains(page) || !site.exists(page);
            }))
            stale.push_back(&p);
    // What the loads need, fetched in one batch rather than one per version;
    // and the tags the feeds have not seen yet.
    std::vector<std::string_view> wanted;
    for (const SeriesPlan* p : stale) {
        const Series& s = series.at(p->name);
        if (s.head) wanted.push_back(*s.head);
        for (const auto& [version, tag] : s.versions) wanted.push_back(tag);
    }
    for (const auto& [name, s] : series)
        for (const auto& [version, tag] : s.versions)
            if (!memo.tags.contains(tag)) wanted.push_back(tag);
    if (!base_tip.empty()) wanted.push_back(base_tip);
    TRY(snapshot.make_present(wanted));

    NotesByTag read;
    // The loads' git children run many at once, ahead of the loads, for a
    // bounded number of series at a time (their outputs are held meanwhile).
    constexpr std::size_t kSeriesAhead = 128;
    std::size_t at_once = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    view::Ahead ahead;
    std::deque<view::Shared> shared;
    // The review tags' commits, for the bases kept; made once when wanted.
    std::optional<std::map<std::string_view, std::string_view, std::less<>>> peeled;
    bool base_unmoved = site.last_base() == base_ref + " " + base_tip;
    std::vector<Result<>> notes_read;
    for (std::size_t k = 0; k < stale.size(); ++k) {
        if (k % kSeriesAhead == 0) {
            ahead = view::Ahead{};
            shared.clear();
            notes_read.clear();
            std::vector<std::pair<view::ShowRequest, view::Shared*>> loads;
            for (std::size_t j = k; j < std::min(stale.size(), k + kSeriesAhead); ++j) {
                const SeriesPlan& p = *stale[j];
                notes_read.push_back(read_notes(series.at(p.name), on_tag, notes, reader, read));
                shared.push_back(view::Shared{reader, read, &policy, &trees, {}, {}, &ahead});
                shared.back().record = true;
                if (!notes_read.back()) continue;
                take_kept_answers(request.dir, p.name, policy.max_output, ahead, trees);
                auto old = site.last().find(p.pages.front());
                bool open_unmoved = !ended.contains(p.name) && !moved.contains(p.name);
                if (old != site.last().end() && !base_tip.empty() && (base_unmoved || open_unmoved)) {
                    if (!peeled) {
                        peeled.emplace();
                        for (const auto& [id, ref] : advertised_refs(listing)) peeled->try_emplace(ref, id);
                    }
                    take_kept_bases(series.at(p.name), p.name, old->second, base_tip, *peeled,
                                    shared.back().bases);
                }
                for (std::uint64_t version : p.versions)
                    loads.push_back({{p.name, version, std::nullopt, request.branch, std::nullopt},
                                     &shared.back()});
            }
            TRY(trees.read_known());
            view::run_ahead(snapshot, loads, at_once);
        }
        const SeriesPlan& p = *stale[k];
        std::vector<view::VersionView> versions;
        Result<> loaded = [&]() -> Result<> {
            TRY(std::move(notes_read[k % kSeriesAhead]));
            view::Shared& mine = shared[k % kSeriesAhead];
            for (std::uint64_t version : p.versions)
                versions.push_back(TRY(view::load_version(
                    snapshot, {p.name, version, std::nullopt, request.branch, std::nullopt}, &mine)));
            return {};
        }();
        if (!loaded) {
            TRY(proc::write_stderr(
                view::shown_text(fill("{}: {}\n", {p.name, loaded.error().message()}))));
            // Tried again next run; the old pages stay meanwhile.
            for (const std::string& page : p.pages) {
                auto old = site.last().find(page);
                if (old == site.last().end()) next.erase(page);
                else next[page] = "failed";
            }
            continue;
        }
        for (std::size_t i = 0; i < versions.size(); ++i)
            TRY(write(p.pages[i + 1], render_version(versions[i], versions)));
        TRY(write(p.pages.front(), render_series(p.name, versions)));
        TRY(keep_answers(request.dir, p.name, policy.max_output,
                         kept_answers(shared[k % kSeriesAhead], ahead)));
        // What the pages were made with, for the next run to compare.
        if (!p.inputs.bases.empty()) {
            SeriesInputs made = p.inputs;
            made.bases.clear();
            for (const view::VersionView& v : versions)
                made.bases += (made.bases.empty() ? "" : "+") + v.base.commit;
            for (const std::string& page : p.pages) next[page] = fingerprint(made);
        }
    }

    Made made{request.now};
    TRY(write(kIndexPage, render_index(inbox, reviewers, made)));
    TRY(write(kSearchIndex, render_search_index(inbox)));
    // Each reviewer's latest note below a series' latest version.
    std::vector<SinceReviews> since(notes.size());
    for (const auto& [name, s] : series) {
        if (s.versions.size() < 2) continue;
        std::vector<std::uint64_t> numbers;
        for (const auto& [version, tag] : s.versions) numbers.push_back(version);
        for (auto v = std::next(s.versions.rbegin()); v != s.versions.rend(); ++v) {
            auto found = on_tag.find(v->second);
            if (found == on_tag.end()) continue;
            for (const NoteBlob& note : found->second) {
                SinceReview& slot = since[note.reviewer][name];
                if (slot.reviewed >= v->first) continue;
                slot.reviewed = v->first;
                slot.later.assign(std::upper_bound(numbers.begin(), numbers.end(), v->first),
                                  numbers.end());
            }
        }
    }
    RowMemo rows;
    for (std::size_t i = 0; i < reviewers.size(); ++i)
        if (auto page = reviewer_page(reviewers[i]))
            TRY(write(*page, render_reviewer(reviewers[i], inbox, made, since[reviewer_notes[i]], &rows)));
    TRY(write(kStylesheet, stylesheet()));
    TRY(write(kScript, script()));
    Events read_out = TRY(read_events(series, notes, inbox, reader, memo));
    const std::vector<Event>& events = read_out.list;
    if (memo.changed) TRY(keep_event_memo(request.dir, memo));
    // A feed whose entries are those it was made with keeps its file.
    std::vector<std::uint64_t> hashes;
    for (const Event& e : events) {
        bool record = e.kind == Event::Landed || e.kind == Event::Closed;
        hashes.push_back(record ? fnv(e.summary, fnv(e.id)) : fnv(e.id));
    }
    EntryMemo entries;
    auto put = [&](const std::string& feed, std::string_view title,
                   const std::vector<const Event*>& chosen) -> Result<> {
        std::string print = feed_print(chosen, events, hashes);
        next[feed] = print;
        auto old = site.last().find(feed);
        if (old != site.last().end() && old->second == print && site.exists(feed)) return {};
        return write(feed, render_feed(feed, title, chosen, &entries));
    };
    TRY(write_feeds(put, series, inbox, reviewers, events));

    for (const std::string& page : plan.remove) {
        TRY(site.remove(page));
        report.removed.push_back(page);
        TRY(drop_answers_with(request.dir, page));
    }
    TRY(site.finish(next, kept));
    TRY(drop_pushes(request.dir, pushed.taken));
    TRY(site.finish_base(base_ref + " " + base_tip));
    // The series that could not be made are named above; one unreadable
    // series must not fail every run of origin's hook.
    return report;
}

}  // namespace quill::html
