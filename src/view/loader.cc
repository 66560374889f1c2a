#include "view/loader.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "git/objects.h"
#include "git/origin.h"
#include "git/runner.h"
#include "guard/rules.h"
#include "lifecycle/catalog.h"
#include "lifecycle/names.h"
#include "lifecycle/record.h"
#include "review/verdict.h"
#include "support/text.h"
#include "view/inbox.h"
#include "view/inline.h"
#include "view/notes_tree.h"
#include "view/objects_text.h"

namespace quill::view {
namespace {

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The inbox holds the cover letter of every series: less of each.
constexpr std::uint64_t kInboxTagLimit = 8 * 1024;

// Series "fix" and version 3 give the tag prefix followed by "fix/v3".
std::string tag_ref(std::string_view series, std::uint64_t version) {
    return fill("{}{}/v{}", {kReviewTagPrefix, series, decimal(version)});
}

/// Fetches, in one batch, those of `ids` that the object store lacks. With
/// KNOWN, the objects known to be present already: asked for no more.
Result<> present(Source& source, Objects& reader, const std::vector<std::string_view>& ids,
                 std::set<std::string, std::less<>>* known = nullptr) {
    std::set<std::string_view> seen;
    std::vector<std::string_view> missing, asked;
    for (std::string_view id : ids) {
        if (!seen.insert(id).second || (known && known->contains(id))) continue;
        // Anything but an ID is for the fetch to refuse, never for the reader.
        (is_object_id(id) ? asked : missing).push_back(id);
    }
    std::vector<std::optional<ObjectInfo>> found = TRY(reader.info_many(asked));
    for (std::size_t i = 0; i < asked.size(); ++i)
        if (!found[i]) missing.push_back(asked[i]);
    if (!missing.empty()) TRY(source.make_present(missing));
    if (known) known->insert(asked.begin(), asked.end());
    return {};
}

/// How a load uses a git answer that its run may have had ahead: `Now` to
/// go on with (a load tried ahead stops there while it is not known),
/// `Later` only for what it returns (tried ahead, it goes on without it).
enum class Use { Now, Later };

/// The options of the log of a version's commits.
Args log_options(Args args) {
    args.insert(args.end(), {"-z", "--no-color", "--no-decorate", "--no-show-signature",
                             "--format=%H%n%an%n%ae%n%s"});
    return args;
}

/// The log of the commits of RANGE, oldest first.
Args commits_log(const std::string& range) {
    Args args = log_options({"log", "--reverse"});
    args.insert(args.end(), {range, "--"});
    return args;
}

/// The same entries for the commits listed on the input, in its order.
Args listed_log() {
    Args args = log_options({"log", "--no-walk=unsorted", "--stdin"});
    args.push_back("--");
    return args;
}

/// Git's answer to JOB, as git (git_reading_all_input with an input,
/// git_capped with a limit) gives it: what the run had ahead, else git's
/// own; while run_ahead tries the loads, a command not known yet is noted
/// and answered with an empty text (Later) or "not known yet" (Now).
Result<CappedOutput> asked(Shared* shared, GitJob job, Use use) {
    auto run = [&]() -> Result<CappedOutput> {
        if (job.limit) return git_capped(job.args, *job.limit);
        return CappedOutput{TRY(job.input ? git_reading_all_input(job.args, *job.input) : git(job.args)),
                            false};
    };
    Ahead* ahead = shared ? shared->ahead : nullptr;
    if (!ahead) return run();
    std::string key = answer_key(job);
    auto known = ahead->known.find(key);
    if (known == ahead->known.end()) {
        if (ahead->planning) {
            ++ahead->unknown;
            if (ahead->asked.insert(key).second) ahead->wanted.push_back(std::move(job));
            if (use == Use::Now) return fail("not known yet");
            return CappedOutput{};
        }
        known = ahead->known.emplace(key, run()).first;
    }
    if (shared->record && !ahead->planning && known->second && !shared->used_keys.contains(key)) {
        shared->used_keys.insert(std::move(key));
        shared->used.push_back(std::move(job));
    }
    return known->second;
}

/// Counts JOB's answer as used by the loads when the run knows it, without
/// asking git otherwise: for what a load took from elsewhere.
void used_if_known(Shared* shared, GitJob job) {
    if (shared && shared->record && shared->ahead && shared->ahead->known.contains(answer_key(job)))
        (void)asked(shared, std::move(job), Use::Later);
}

/// The same for a command whose whole output counts.
Result<std::string> answer(Shared* shared, Args args, Use use,
                           std::optional<std::string> input = std::nullopt) {
    return TRY(asked(shared, {std::move(args), std::move(input)}, use)).text;
}

std::string head_too_large(std::uint64_t size) {
    return fill("lifecycle head of {} bytes is larger than the readers hold ({})",
                {decimal(size), decimal(kTextLimit)});
}

/// Completes a catalog entry after checking the size of its lifecycle head,
/// which Series::load reads whole.
Result<Series> load_series(Series entry, std::string_view name, Objects& reader) {
    if (entry.head && is_object_id(*entry.head)) {
        if (std::optional<ObjectInfo> info = TRY(reader.info(*entry.head)); info && info->size > kTextLimit)
            return fail(head_too_large(info->size));
    }
    return Series::load(std::move(entry), name, &reader);
}

/// What a loaded series' disposition says, with who recorded it.
Result<Record> record_of(const Series& series, Objects& reader, const std::string* raw_head = nullptr) {
    Record record;
    if (!series.disposition) return record;
    record.disposition = *series.disposition;
    std::string_view word = disposition_word(record.disposition).value_or("open");
    if (!series.is_open()) record.state = word == "closed" ? State::Closed : State::Landed;
    if (std::optional<LandingRecord> landing = parse_landing_record(record.disposition)) {
        record.landing = Landing{std::string(landing->destination),
                                 std::string(landing->observed_tip),
                                 std::string(landing->landing_commit),
                                 std::string(landing->evidence)};
    }
    if (std::optional<std::string_view> reason = parse_closing_record(record.disposition)) {
        record.reason = std::string(*reason);
    }
    // Who recorded it matters for an ending, not for each publication.
    if (record.state == State::Open) return record;
    std::string read;
    if (!raw_head) read = TRY(reader.excerpt(*series.head, "commit", kTextLimit)).text;
    for (std::string_view line : split_lines(raw_head ? *raw_head : read)) {
        if (line.empty()) break;
        if (!line.starts_with("committer ")) continue;
        if (std::optional<Identity> who = parse_identity(line.substr(10))) {
            record.recorder = who->person;
            record.recorded = who->when;
        }
        break;
    }
    return record;
}

/// The tag object of a version, read already, and the commit origin peels
/// it to.
Result<Tag> tag_from(const Listing& listing, std::string_view ref, std::string_view id,
                     const Excerpt& raw, std::uint64_t limit) {
    std::optional<TagFields> fields = parse_tag(raw.text);
    if (!fields) return fail(fill("invalid review tag {}", {ref}));
    Tag tag;
    tag.id = std::string(id);
    std::optional<std::string_view> peeled = listing.id(std::string(ref) + "^{}");
    tag.commit = peeled ? std::string(*peeled) : fields->object;
    // It goes to git as an argument: an ID and nothing else.
    if (!is_object_id(tag.commit)) return fail(fill("invalid review tag {}", {ref}));
    if (fields->tagger) {
        tag.tagger = fields->tagger->person;
        tag.date = fields->tagger->when;
    }
    tag.message = std::move(fields->message);
    if (raw.cut) tag.cut = Cut{raw.size, limit};
    return tag;
}

/// The same read through the reader.
Result<Tag> tag_of(const Listing& listing, std::string_view ref, std::string_view id,
                   Objects& reader, std::uint64_t limit) {
    return tag_from(listing, ref, id, TRY(reader.excerpt(id, "tag", limit)), limit);
}

/// excerpt_many, but what KEPT has is taken from there; KEPT is left holding
/// the objects of IDS that could be read, CHANGED set when that changed it.
Result<std::vector<Result<Excerpt>>> excerpts(Objects& reader, const std::vector<std::string_view>& ids,
                                              std::string_view type, std::uint64_t limit,
                                              Excerpts* kept, bool& changed) {
    if (!kept) return reader.excerpt_many(ids, type, limit);
    std::vector<std::string_view> unknown;
    for (std::string_view id : ids)
        if (!kept->contains(id)) unknown.push_back(id);
    std::vector<Result<Excerpt>> read = TRY(reader.excerpt_many(unknown, type, limit));
    std::vector<Result<Excerpt>> out;
    out.reserve(ids.size());
    std::set<std::string_view, std::less<>> used;
    std::vector<std::pair<std::string_view, Excerpt>> fresh;
    std::size_t next = 0;
    for (std::string_view id : ids) {
        if (auto found = kept->find(id); found != kept->end()) {
            out.emplace_back(found->second);
            used.insert(id);
            continue;
        }
        Result<Excerpt>& got = read[next++];
        if (got) fresh.emplace_back(id, *got);
        out.push_back(std::move(got));
    }
    if (!fresh.empty() || used.size() != kept->size()) changed = true;
    std::erase_if(*kept, [&](const auto& e) { return !used.contains(e.first); });
    for (auto& [id, e] : fresh) kept->insert_or_assign(std::string(id), std::move(e));
    return out;
}

/// The people's verdicts on a tag, the bots' left out.
std::vector<Verdict> verdicts_of(const std::vector<TagNote>& notes, const Policy& policy) {
    std::vector<Verdict> out;
    for (const TagNote& note : notes) {
        if (is_bot(policy.rules.bots, note.reviewer)) continue;
        if (std::optional<std::string_view> verdict = note_verdict(note.text)) {
            out.push_back({std::string(note.reviewer), std::string(*verdict)});
        }
    }
    return out;
}

/// The bots' notes on a tag as checks; their texts only `with_text`.
std::vector<Check> checks_of(const std::vector<TagNote>& notes, const Policy& policy,
                             const Diff* with_text) {
    std::vector<Check> out;
    for (const TagNote& note : notes) {
        if (!is_bot(policy.rules.bots, note.reviewer)) continue;
        Check check;
        check.name = std::string(note.reviewer);
        if (std::optional<std::string_view> verdict = note_verdict(note.text))
            check.verdict = std::string(*verdict);
        if (with_text) check.text = split_note(note.text, *with_text).text;
        out.push_back(std::move(check));
    }
    return out;
}

/// What the open latest version still needs under origin's rules; absent
/// where they are not known or none is set.
std::optional<std::vector<std::string>> needs_of(const std::vector<TagNote>& notes,
                                                 const Policy& policy, const Tag& tag) {
    if (!policy.origin_rules || !policy.rules.any()) return std::nullopt;
    std::vector<Given> given;
    for (const TagNote& note : notes) {
        if (std::optional<std::string_view> verdict = note_verdict(note.text))
            given.push_back({note.reviewer, *verdict});
    }
    return landing_needs(policy.rules, given, tag.tagger.name, tag.tagger.email);
}

/// The commits that other series' tags name: what else on origin reaches
/// into a branch's history. (Lifecycles reach the tips their landings
/// recorded, which an earlier landing merge or tag on the branch stands for.)
std::vector<std::string_view> others(const Listing& listing, std::string_view series) {
    std::vector<std::string_view> out = tagged_commits(listing.text, series);
    std::erase_if(out, [](std::string_view id) { return !is_object_id(id); });
    return out;
}

/// The nearest commit below `landed` on its first-parent chain that
/// something else on origin reaches (`reaching`, of which those that hold
/// `landed` itself do not count), or an earlier landing merge; absent when
/// none is found in the last thousand.
Result<std::optional<std::string>> nearest_reached(std::string_view landed,
                                                   const std::vector<std::string_view>& reaching,
                                                   Shared* shared) {
    std::string input = "^" + std::string(landed) + "\n";
    for (std::string_view id : reaching) input += std::string(id) + "\n";
    std::string descendants =
        TRY(answer(shared, {"rev-list", "--ancestry-path", "--stdin"}, Use::Now, input));
    std::set<std::string_view> after;
    for (std::string_view line : split_lines(descendants)) after.insert(line);
    input = std::string(landed) + "\n";
    for (std::string_view id : reaching)
        if (id != landed && !after.contains(id)) input += "^" + std::string(id) + "\n";
    std::string chain = TRY(answer(
        shared, {"rev-list", "--first-parent", "--parents", "--max-count=1000", "--stdin"}, Use::Now,
        input));
    std::vector<std::string_view> lines = split_lines(chain);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string_view> ids = split(lines[i], ' ');
        if (i > 0 && ids.size() > 2) return std::string(ids[0]);
        if (i + 1 == lines.size() && lines.size() < 1000 && ids.size() > 1) return std::string(ids[1]);
    }
    return std::nullopt;
}

/// The commit whose merge-base with a version is its base, and how. A landed
/// series takes the tip its destination had before the landing: a merge's
/// first parent; for a fast-forward the tip the source kept from before it,
/// or else the nearest commit below the landed one that something else
/// reaches. `branch` is the full name of a branch the user named.
Result<Base> base_tip(Source& source, const Listing& listing, std::string_view series,
                      const std::optional<std::string>& branch, const Record& record,
                      std::string_view landed, Objects& reader, Shared* shared) {
    Ahead* ahead = shared ? shared->ahead : nullptr;
    Base base;
    if (branch) {
        std::optional<std::string_view> tip = listing.id(*branch);
        if (!tip) return fail(fill("origin has no branch {}", {*branch}));
        base = Base{{}, BaseHow::Branch, *branch, std::string(*tip)};
    } else if (record.landing && is_object_id(landed)) {
        const Landing& landing = *record.landing;
        base = Base{{}, BaseHow::Landing, landing.destination, {}};
        if (landing.landing_commit != landed && is_object_id(landing.landing_commit)) {
            Excerpt raw = TRY(reader.excerpt(landing.landing_commit, "commit", kTextLimit));
            std::optional<CommitFields> merge = parse_commit(raw.text);
            if (merge && merge->parents.size() > 1) {
                std::string key = std::string(landed) + " " + merge->parents[0];
                auto known = ahead ? ahead->ancestors.find(key) : decltype(ahead->ancestors)::iterator();
                bool below = ahead && known != ahead->ancestors.end()
                                 ? known->second
                                 : TRY(ancestor(landed, merge->parents[0]));
                if (ahead) ahead->ancestors.emplace(std::move(key), below);
                if (!below) base.tip = merge->parents[0];
            }
        }
        if (base.tip.empty()) {
            base.how = BaseHow::FastForward;
            std::string key = landing.destination + " " + std::string(landed);
            auto known = ahead ? ahead->before.find(key) : decltype(ahead->before)::iterator();
            std::optional<std::string> kept = ahead && known != ahead->before.end()
                                                  ? known->second
                                                  : TRY(source.tip_before(landing.destination, landed));
            if (ahead) ahead->before.emplace(std::move(key), kept);
            if (kept) base.tip = std::move(*kept);
        }
        if (base.tip.empty()) {
            base.how = BaseHow::Inferred;
            std::vector<std::string_view> reaching = others(listing, series);
            TRY(present(source, reader, reaching, ahead ? &ahead->present : nullptr));
            base.tip = TRY(nearest_reached(landed, reaching, shared)).value_or(std::string(landed));
        }
    } else {
        if (!listing.head || !listing.head->tip)
            return fail("origin's HEAD names no branch; name one with --base");
        base = Base{{}, BaseHow::DefaultBranch, listing.head->ref, *listing.head->tip};
    }
    // The tip goes to git as an argument: an ID and nothing else.
    if (!is_object_id(base.tip)) return fail("invalid advertised object ID");
    return base;
}

/// A version's base: the merge-base of its commit with the base tip. A
/// version is never shown without a commit of its own: when the tip holds it
/// already, its base is where the run of its author's commits that ends at
/// it starts.
Args merge_base(std::string_view commit, const Base& base) {
    return {"merge-base", std::string(commit), base.tip};
}

Result<Base> base_found(std::string_view commit, Base base, Shared* shared) {
    base.commit = TRY(answer(shared, merge_base(commit, base), Use::Now));
    if (base.commit != commit) return base;
    std::string log = TRY(answer(shared,
                                 {"log", "--first-parent", "--max-count=1000", "--no-color",
                                  "--no-show-signature", "--format=%H%x09%P%x09%ae",
                                  std::string(commit), "--"},
                                 Use::Now));
    base.commit = fast_forward_base(log).value_or(std::string(commit));
    return base;
}

/// The same, once per commit and tip in a run that shares its loads.
Result<Base> base_of(std::string_view commit, Base base, Shared* shared) {
    std::string key = std::string(commit) + " " + base.tip;
    if (shared) {
        if (auto known = shared->bases.find(key); known != shared->bases.end()) {
            // Git's answer, where the run has it, stays with what the loads keep.
            used_if_known(shared, {merge_base(commit, base), std::nullopt});
            base.commit = known->second;
            return base;
        }
    }
    base = TRY(base_found(commit, std::move(base), shared));
    // Not while run_ahead tries the loads: the load itself then asks, and
    // so learns which answers it used.
    if (shared && !(shared->ahead && shared->ahead->planning)) shared->bases.emplace(std::move(key), base.commit);
    return base;
}

std::string range(std::string_view from, std::string_view to) {
    return std::string(from) + ".." + std::string(to);
}

/// Git's output, at most `limit` bytes of it; where it was cut, the bytes
/// kept go to `cut`.
Result<std::string> capped(Shared* shared, const Args& args, std::uint64_t limit,
                           std::optional<std::uint64_t>& cut) {
    CappedOutput out = TRY(asked(shared, {args, std::nullopt, limit}, Use::Later));
    if (out.cut) cut = out.text.size();
    return std::move(out.text);
}

Result<Diff> git_diff(std::string_view from, std::string_view to, std::uint64_t limit,
                      std::optional<std::uint64_t>& cut, Shared* shared) {
    return parse_diff(TRY(capped(shared,
                                 {"diff", "--no-color", "--no-ext-diff", "--no-textconv",
                                  "--no-relative", "--src-prefix=a/", "--dst-prefix=b/", "-M",
                                  "--stat", "--patch", std::string(from), std::string(to), "--"},
                                 limit, cut)));
}

/// Whether the person who wrote a notes commit is the version's tagger.
bool by_tagger(const Tag& tag, std::string_view reviewer, const std::optional<Identity>& who) {
    if (who && !who->person.email.empty() && who->person.email == tag.tagger.email) return true;
    return is_person(tag.tagger, reviewer);
}

/// The notes on one series' versions, read by path from each reviewer's tip.
struct SeriesNotes {
    /// Tag ID to each reviewer's note on it, reviewers in listing order.
    NotesByTag final;
    std::map<std::string, std::optional<Cut>, std::less<>> cuts;  // by "reviewer\ttag"
};

Result<SeriesNotes> notes_by_path(const std::vector<NotesTip>& notes,
                                  const std::vector<std::string>& tags, NotesTrees& trees) {
    SeriesNotes out;
    for (const std::string& tag : tags) out.final.try_emplace(tag);
    for (const NotesTip& tip : notes) {
        if (!is_object_id(tip.tip)) continue;
        for (const std::string& tag : tags) {
            std::optional<std::string> blob = TRY(trees.note_blob(tip.tip, tag));
            if (!blob) continue;
            const NoteText* text = TRY(trees.note(*blob));
            out.final[tag].push_back({tip.reviewer, text->text});
            if (text->size)
                out.cuts[std::string(tip.reviewer) + "\t" + tag] = Cut{*text->size, kTextLimit};
        }
    }
    return out;
}

}  // namespace

Result<std::uint64_t> output_limit(std::string_view config) {
    std::optional<std::uint64_t> limit = guard::parse_size(config, "quill.view.maxoutput", kOutputLimit);
    // Nothing at all could be shown under a limit of nothing.
    if (!limit || *limit == 0) return fail("quill.view.maxOutput is not a size");
    return *limit;
}

std::string answer_key(const GitJob& job) {
    std::string key = join(job.args, std::string_view("\0", 1));
    if (job.input) key += "\1" + *job.input;
    if (job.limit) key += "\2" + decimal(*job.limit);
    return key;
}

Result<Policy> read_policy(const Source& source) {
    Policy policy;
    std::string config = TRY(quill_config());
    policy.rules = TRY(parse_landing_rules(config));
    policy.max_output = TRY(output_limit(config));
    policy.origin_rules = source.own_repository();
    if (!policy.origin_rules) {
        std::vector<std::string> bots = std::move(policy.rules.bots);
        policy.rules = LandingRules{};
        policy.rules.bots = std::move(bots);
    }
    return policy;
}

Result<VersionView> load_version(Source& source, const ShowRequest& request, Shared* shared) {
    Ahead* ahead = shared ? shared->ahead : nullptr;
    if (!shared) {
        TRY(component(request.series));
    } else if (!shared->names.contains(request.series)) {
        TRY(component(request.series, [&](const Args& args) {
            return bool(answer(shared, args, Use::Later));
        }));
        if (!ahead || !ahead->planning) shared->names.insert(request.series);
    }
    Wanted wanted{"*", true, std::nullopt};
    if (request.branch) {
        std::optional<std::string> ref = branch_ref(*request.branch);
        if (!ref) return fail("base must be a branch on origin");
        TRY(answer(shared, {"check-ref-format", *ref}, Use::Later));
        wanted.branch = *ref;
    }
    // One listing for every load of a run, split once per series.
    std::string own_listed;
    if (!ahead || !ahead->listed || ahead->listed_branch != wanted.branch) {
        own_listed = TRY(source.references(wanted));
        if (ahead) {
            ahead->listed = std::move(own_listed);
            ahead->listed_branch = wanted.branch;
            ahead->listings.clear();
        }
    }
    Listing own_listing;
    if (!ahead) own_listing = parse_listing(own_listed, request.series);
    auto split = ahead ? ahead->listings.find(request.series) : decltype(ahead->listings)::iterator();
    if (ahead && split == ahead->listings.end())
        split = ahead->listings.emplace(request.series, parse_listing(*ahead->listed, request.series)).first;
    const Listing& listing = ahead ? split->second : own_listing;
    auto it = listing.series.find(request.series);
    if (it == listing.series.end() || it->second.versions.empty()) return fail("no published reviews");
    const std::map<std::uint64_t, std::string> versions = it->second.versions;
    std::uint64_t number = request.version.value_or(it->second.latest());
    auto no_version = [&](std::uint64_t n) {
        return fail(fill("no such version: {}/v{}", {request.series, decimal(n)}));
    };
    if (!versions.contains(number)) return no_version(number);
    if (request.since && !versions.contains(*request.since)) return no_version(*request.since);

    std::optional<Objects> own;
    if (!shared) own.emplace(TRY(Objects::open_commands()));
    Objects& reader = shared ? shared->reader : *own;

    std::vector<std::string_view> wanted_ids;
    if (it->second.head) wanted_ids.push_back(*it->second.head);
    for (const auto& [n, tag] : versions) wanted_ids.push_back(tag);
    for (const NotesTip& note : listing.notes) wanted_ids.push_back(note.tip);
    if (wanted.branch) {
        if (std::optional<std::string_view> tip = listing.id(*wanted.branch)) wanted_ids.push_back(*tip);
    } else if (listing.head && listing.head->tip) {
        wanted_ids.push_back(*listing.head->tip);
    }
    TRY(present(source, reader, wanted_ids, ahead ? &ahead->present : nullptr));

    Series series = TRY(load_series(it->second, request.series, reader));
    VersionView view;
    view.now = now();
    view.series = request.series;
    view.version = number;
    view.latest = series.latest();
    view.record = TRY(record_of(series, reader));
    if (view.record.state != State::Open && number < view.latest) view.superseded_by = view.latest;
    std::map<std::uint64_t, Tag> tags;
    for (const auto& [n, id] : series.versions)
        if (n <= number || n == view.latest)
            tags.emplace(n, TRY(tag_of(listing, tag_ref(request.series, n), id, reader, kTextLimit)));
    view.tag = tags.at(number);

    NotesTrees own_trees(reader);
    NotesTrees& trees = shared && shared->trees ? *shared->trees : own_trees;
    std::vector<std::string> tag_ids;
    for (const auto& [n, tag] : tags)
        if (n <= number && std::find(tag_ids.begin(), tag_ids.end(), tag.id) == tag_ids.end())
            tag_ids.push_back(tag.id);

    // Since the reviewer's last review: the last earlier version they noted.
    std::optional<std::uint64_t> from = request.since;
    if (request.for_reviewer) {
        ForReviewer who{*request.for_reviewer, false, std::nullopt};
        for (const NotesTip& tip : listing.notes) {
            if (tip.reviewer != who.reviewer || !is_object_id(tip.tip)) continue;
            who.known = true;
            for (const auto& [n, tag] : tags) {
                if (n >= number) break;
                std::optional<std::string> blob = TRY(trees.note_blob(tip.tip, tag.id));
                if (!blob) continue;
                std::optional<std::string_view> verdict = note_verdict(TRY(trees.note(*blob))->text);
                who.last = LastReviewed{n, verdict ? std::optional<std::string>(*verdict) : std::nullopt};
            }
        }
        if (!from && who.last) from = who.last->version;
        view.for_reviewer = std::move(who);
    }
    if (!from && number > versions.begin()->first) from = std::prev(versions.find(number))->first;

    std::string_view landed = tags.at(view.latest).commit;
    // The same for every version of a series.
    auto known_tip = ahead ? ahead->tips.find(request.series) : decltype(ahead->tips)::iterator();
    Base before = ahead && known_tip != ahead->tips.end()
                      ? known_tip->second
                      : TRY(base_tip(source, listing, request.series, wanted.branch, view.record,
                                     landed, reader, shared));
    if (ahead) ahead->tips.emplace(request.series, before);
    view.base = TRY(base_of(view.tag.commit, before, shared));
    std::optional<Policy> own_policy;
    if (!shared || !shared->policy) own_policy = TRY(read_policy(source));
    const Policy& policy = own_policy ? *own_policy : *shared->policy;
    OutputCuts& cut = view.cut_output;
    std::string commits = range(view.base.commit, view.tag.commit);
    std::string log = TRY(capped(shared, commits_log(commits), policy.max_output, cut.commits));
    if (cut.commits) {
        // Commits end at a NUL: the one that was cut is left out whole.
        std::size_t end = log.rfind('\0');
        log.resize(end == std::string::npos ? 0 : end + 1);
        cut.commits = log.size();
    }
    view.commits = parse_log(log);
    view.diff = TRY(git_diff(view.base.commit, view.tag.commit, policy.max_output, cut.diff, shared));
    if (from) {
        const Tag& earlier = tags.at(*from);
        std::string earlier_base = TRY(base_of(earlier.commit, before, shared)).commit;
        // Git takes an empty range for no range at all.
        std::string text;
        if (earlier_base != earlier.commit && view.base.commit != view.tag.commit) {
            text = TRY(capped(shared,
                              {"range-diff", "--no-color", "--no-notes",
                               range(earlier_base, earlier.commit), commits},
                              policy.max_output, cut.range_diff));
        }
        view.range_diff = RangeDiff{*from, std::move(text)};
    }

    // The reviewers' notes as they stand, and the verdicts of earlier versions.
    SeriesNotes read;
    if (!shared) read = TRY(notes_by_path(listing.notes, tag_ids, trees));
    const NotesByTag& found = shared ? shared->notes : read.final;
    for (const auto& [n, tag] : tags) {
        if (n > number) continue;
        auto on_tag = found.find(tag.id);
        if (on_tag == found.end()) continue;
        if (n == number) {
            view.checks = checks_of(on_tag->second, policy, &view.diff);
            if (n == view.latest && view.record.state == State::Open)
                view.landing_needs = needs_of(on_tag->second, policy, view.tag);
            for (const TagNote& note : on_tag->second) {
                if (is_bot(policy.rules.bots, note.reviewer)) continue;
                Review review = split_note(note.text, view.diff);
                review.reviewer = std::string(note.reviewer);
                if (std::optional<std::string_view> verdict = note_verdict(note.text))
                    review.verdict = std::string(*verdict);
                auto note_cut = read.cuts.find(review.reviewer + "\t" + tag.id);
                if (note_cut != read.cuts.end()) review.cut = note_cut->second;
                view.reviews.push_back(std::move(review));
            }
            continue;
        }
        view.earlier.push_back({n, tag.id, verdicts_of(on_tag->second, policy),
                                checks_of(on_tag->second, policy, nullptr)});
    }

    // The discussion in time: every change of a note on these tags.
    struct Change {
        std::string reviewer;
        NoteChange change;
        bool by_tagger = false;
    };
    std::vector<Change> changes;
    for (const NotesTip& tip : listing.notes) {
        if (!is_object_id(tip.tip)) continue;
        std::vector<NoteChange> walked = TRY(trees.history(tip.tip, tag_ids));
        if (shared && shared->record && !(ahead && ahead->planning)) {
            if (!walked.empty()) {
                shared->walked.push_back(known_history(tip.tip, tag_ids, walked));
            } else {
                auto none = shared->no_notes.find(tip.tip);
                if (none == shared->no_notes.end())
                    none = shared->no_notes.emplace(std::string(tip.tip), std::vector<std::string>()).first;
                if (none->second.size() < tag_ids.size()) none->second = tag_ids;
            }
        }
        for (NoteChange& c : walked) {
            bool answer = false;
            for (const auto& [n, tag] : tags)
                if (tag.id == c.tag) answer = by_tagger(tag, tip.reviewer, c.author);
            changes.push_back({std::string(tip.reviewer), std::move(c), answer});
        }
    }
    // Replies are dated to the second: within one, the author's answer
    // follows what it answers.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        auto when = [](const Change& c) { return c.change.author ? c.change.author->when.seconds : 0; };
        if (when(a) != when(b)) return when(a) < when(b);
        return !a.by_tagger && b.by_tagger;
    });
    auto shown_here = [&](const InlineComment& comment) { return shown(view.diff, comment); };
    std::map<std::uint64_t, Diff> to_here;  // git's diff of an earlier version against this one
    for (const Change& c : changes) {
        std::uint64_t on = 0;
        for (const auto& [n, tag] : tags)
            if (tag.id == c.change.tag && n <= number) {
                on = n;
                break;
            }
        Person who = c.change.author ? c.change.author->person : Person{};
        When date = c.change.author ? c.change.author->when : When{};
        bool author = by_tagger(tags.at(on), c.reviewer, c.change.author);
        // A check's replies are no discussion: its last one dates the check.
        if (is_bot(policy.rules.bots, c.reviewer)) {
            for (Check& check : view.checks)
                if (on == number && check.name == c.reviewer && c.change.author) check.date = date;
            continue;
        }
        if (on == number) {
            Blocks blocks = comment_blocks(c.change.added, shown_here);
            for (InlineComment& other : blocks.elsewhere) blocks.comments.push_back(std::move(other));
            std::optional<std::string_view> verdict = note_verdict(c.change.added);
            view.discussion.push_back({c.reviewer, c.change.commit, who, date, author,
                                       verdict ? std::optional<std::string>(*verdict) : std::nullopt,
                                       std::move(blocks.text), std::move(blocks.comments)});
            continue;
        }
        // Only a reply that names a line at all costs a diff.
        if (comment_blocks(c.change.added, [](const InlineComment&) { return true; }).comments.empty())
            continue;
        auto between = to_here.find(on);
        if (between == to_here.end()) {
            // Only what is carried through it shows: its own cut is not said.
            std::optional<std::uint64_t> unsaid;
            between = to_here.emplace(on, TRY(git_diff(tags.at(on).commit, view.tag.commit,
                                                       policy.max_output, unsaid, shared))).first;
        }
        const Diff& moved = between->second;
        Blocks blocks = comment_blocks(c.change.added, [&](const InlineComment& comment) {
            if (comment.removed) return false;
            auto here = carry(moved, comment.path, comment.line);
            return here && shown_here(InlineComment{here->first, here->second, {}, false});
        });
        for (InlineComment& comment : blocks.comments) {
            auto here = carry(moved, comment.path, comment.line);
            view.carried.push_back({on, c.reviewer, date, author, here->first, here->second,
                                    comment.line, std::move(comment.text)});
        }
    }
    return view;
}

namespace {

/// The commits of a range "BASE..TIP", oldest first, where the walk found
/// them a chain of single-parent commits.
using Chains = std::map<std::string, std::vector<std::string>, std::less<>>;

/// Answers, with one rev-list per base tip rather than one child each, the
/// merge-bases wanted where a version's commits are a chain of commits with
/// one parent each that the tip does not reach: the parent of the chain's
/// first commit is then the one best common ancestor. Any other shape is
/// left to merge-base.
void bases_found_together(Ahead& ahead, Chains& chains, std::size_t at_once) {
    std::map<std::string_view, std::vector<std::size_t>> by_tip;
    for (std::size_t i = 0; i < ahead.wanted.size(); ++i) {
        const GitJob& job = ahead.wanted[i];
        if (!job.input && job.args.size() == 3 && job.args[0] == "merge-base")
            by_tip[job.args[2]].push_back(i);
    }
    std::erase_if(by_tip, [](const auto& group) { return group.second.size() < 2; });
    if (by_tip.empty()) return;
    std::vector<GitJob> walks;
    for (const auto& [tip, group] : by_tip) {
        std::string input;
        for (std::size_t i : group) input += ahead.wanted[i].args[1] + "\n";
        input += "^" + std::string(tip) + "\n";
        walks.push_back({{"rev-list", "--parents", "--stdin"}, std::move(input)});
    }
    std::vector<Result<CappedOutput>> walked = git_all(walks, at_once);
    std::set<std::size_t> answered;
    std::size_t g = 0;
    for (const auto& [tip, group] : by_tip) {
        const Result<CappedOutput>& listed = walked[g++];
        if (!listed) continue;
        // Each commit the tip does not reach, with its parents.
        std::map<std::string_view, std::vector<std::string_view>> parents;
        for (std::string_view line : split_lines(listed->text)) {
            std::vector<std::string_view> ids = split(line, ' ');
            parents.emplace(ids.front(), std::vector<std::string_view>(ids.begin() + 1, ids.end()));
        }
        for (std::size_t i : group) {
            const std::string& commit = ahead.wanted[i].args[1];
            std::vector<std::string> chain;
            std::string_view at = commit;
            std::optional<std::string_view> base;
            while (!base) {
                auto found = parents.find(at);
                if (found == parents.end() || found->second.size() != 1) break;
                chain.emplace_back(at);
                std::string_view parent = found->second.front();
                if (parents.contains(parent)) at = parent;
                else base = parent;
            }
            if (!base) continue;
            std::reverse(chain.begin(), chain.end());
            chains.emplace(std::string(*base) + ".." + commit, std::move(chain));
            ahead.known.emplace(answer_key(ahead.wanted[i]), CappedOutput{std::string(*base), false});
            answered.insert(i);
        }
    }
    std::vector<GitJob> left;
    for (std::size_t i = 0; i < ahead.wanted.size(); ++i)
        if (!answered.contains(i)) left.push_back(std::move(ahead.wanted[i]));
    ahead.wanted = std::move(left);
}

/// Answers the logs of the ranges found as chains with one log of all their
/// commits: its entries are those of each range's log, which git ends each
/// with a NUL.
void logs_found_together(Ahead& ahead, const Chains& chains, std::size_t at_once) {
    std::vector<std::pair<std::size_t, const std::vector<std::string>*>> asked;
    std::set<std::string_view> listed;
    std::string input;
    for (std::size_t i = 0; i < ahead.wanted.size(); ++i) {
        const GitJob& job = ahead.wanted[i];
        if (job.input || job.args.size() < 3) continue;
        const std::string& range = job.args[job.args.size() - 2];
        auto chain = chains.find(range);
        if (chain == chains.end() || job.args != commits_log(range)) continue;
        asked.emplace_back(i, &chain->second);
        for (const std::string& id : chain->second)
            if (listed.insert(id).second) input += id + "\n";
    }
    if (asked.empty()) return;
    // Bounded as each of the logs it stands for is; what it could not give
    // is left to them.
    std::optional<std::size_t> limit = ahead.wanted[asked.front().first].limit;
    std::vector<Result<CappedOutput>> logged =
        git_all({{listed_log(), std::move(input), limit}}, at_once);
    if (!logged.front()) return;
    std::map<std::string_view, std::string_view> entry;  // by commit, with its NUL
    std::string_view rest = logged.front()->text;
    for (std::size_t end; (end = rest.find('\0')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
        std::string_view one = rest.substr(0, end + 1);
        entry.emplace(one.substr(0, one.find('\n')), one);
    }
    std::set<std::size_t> answered;
    for (const auto& [i, chain] : asked) {
        std::string text;
        bool whole = true;
        for (const std::string& id : *chain) {
            auto found = entry.find(id);
            if (found == entry.end()) whole = false;
            else text += found->second;
        }
        // Its own log would have been cut, or read bytes that were no text:
        // it says so itself.
        const std::optional<std::size_t>& own = ahead.wanted[i].limit;
        if (!whole || (own && text.size() > *own) || text.find("\xEF\xBF\xBD") != std::string::npos)
            continue;
        text.resize(trim_trailing_newlines(text).size());
        ahead.known.emplace(answer_key(ahead.wanted[i]), CappedOutput{std::move(text), false});
        answered.insert(i);
    }
    std::vector<GitJob> left;
    for (std::size_t i = 0; i < ahead.wanted.size(); ++i)
        if (!answered.contains(i)) left.push_back(std::move(ahead.wanted[i]));
    ahead.wanted = std::move(left);
}

}  // namespace

void run_ahead(Source& source, const std::vector<std::pair<ShowRequest, Shared*>>& loads,
               std::size_t at_once) {
    if (loads.empty() || !loads.front().second->ahead) return;
    Ahead& ahead = *loads.front().second->ahead;
    std::vector<bool> settled(loads.size());
    Chains chains;
    // Each try learns one more step of what a load asks: its base, then
    // what it shows from there (an inferred base takes two steps more).
    for (int round = 0; round < 6; ++round) {
        ahead.planning = true;
        for (std::size_t i = 0; i < loads.size(); ++i) {
            if (settled[i]) continue;
            std::size_t before = ahead.unknown;
            (void)load_version(source, loads[i].first, loads[i].second);
            settled[i] = ahead.unknown == before;
        }
        ahead.planning = false;
        if (ahead.wanted.empty()) return;
        bases_found_together(ahead, chains, at_once);
        logs_found_together(ahead, chains, at_once);
        std::vector<Result<CappedOutput>> answers = git_all(ahead.wanted, at_once);
        for (std::size_t i = 0; i < answers.size(); ++i)
            ahead.known.emplace(answer_key(ahead.wanted[i]), std::move(answers[i]));
        ahead.wanted.clear();
        ahead.asked.clear();
    }
}

Result<Inbox> load_inbox(Source& source, const InboxRequest& request) {
    Inbox inbox;
    inbox.now = now();
    std::string text;
    Listing own_listing;
    if (!request.listing) {
        text = TRY(source.references({"*", true, std::nullopt}));
        own_listing = parse_listing(text);
    }
    const Listing& listing = request.listing ? *request.listing : own_listing;
    // Each entry is taken by its series: the caller's stay theirs.
    Catalog given;
    if (request.listing) given = listing.series;
    Catalog& entries = request.listing ? given : own_listing.series;
    std::optional<Objects> own_reader;
    if (!request.reader) own_reader.emplace(TRY(Objects::open_commands()));
    Objects& reader = request.reader ? *request.reader : *own_reader;
    KeptObjects* kept = request.kept;
    // What is kept is not read, nor the notes trees when the notes are given.
    std::vector<std::string_view> wanted;
    for (const auto& [name, entry] : listing.series) {
        if (entry.head && !(kept && !entry.version_overflow && kept->heads.contains(*entry.head)))
            wanted.push_back(*entry.head);
        if (!entry.versions.empty() && !(kept && kept->tags.contains(entry.versions.rbegin()->second)))
            wanted.push_back(entry.versions.rbegin()->second);
    }
    if (!request.notes)
        for (const NotesTip& note : listing.notes) wanted.push_back(note.tip);
    TRY(present(source, reader, wanted));

    std::vector<std::string_view> tags;
    std::map<std::string, std::map<std::uint64_t, std::string>, std::less<>> earlier;
    auto fault = [&](std::string_view name, const Error& error) {
        inbox.problems.push_back({std::string(name), error.message()});
    };
    // The lifecycle heads, then the latest tags of the series shown, are read
    // in runs: one round trip each would cost more than all the rest.
    std::vector<std::string_view> heads;
    for (const auto& [name, entry] : listing.series)
        if (entry.head && is_object_id(*entry.head)) heads.push_back(*entry.head);
    bool unused = false;
    bool& changed = kept ? kept->changed : unused;
    std::vector<Result<Excerpt>> head_texts =
        TRY(excerpts(reader, heads, "commit", kTextLimit, kept ? &kept->heads : nullptr, changed));
    struct Open {
        std::string_view name;
        Series series;
        std::string head;  // its raw commit
    };
    std::vector<Open> shown;
    shown.reserve(listing.series.size());
    std::size_t next_head = 0;
    for (auto& [name, entry] : entries) {
        Result<Excerpt>* head = nullptr;
        if (entry.head && is_object_id(*entry.head)) head = &head_texts[next_head++];
        Result<Series> series = [&]() -> Result<Series> {
            if (!head || entry.version_overflow) return load_series(std::move(entry), name, reader);
            if (!*head) return std::unexpected(head->error());
            if ((*head)->cut) return fail(head_too_large((*head)->size));
            return Series::completed(std::move(entry), name, (*head)->text);
        }();
        if (!series) {
            fault(name, series.error());
            continue;
        }
        if (series->versions.empty() || (!request.all && !series->is_open())) continue;
        shown.push_back({name, std::move(*series), head && *head ? std::move((*head)->text) : std::string()});
    }
    head_texts = {};
    std::vector<std::string_view> latest_tags;
    for (const Open& open : shown) latest_tags.push_back(open.series.versions.rbegin()->second);
    std::vector<Result<Excerpt>> tag_texts = TRY(
        excerpts(reader, latest_tags, "tag", kInboxTagLimit, kept ? &kept->tags : nullptr, changed));
    // Grown by doubling, the entries would be held twice for a moment.
    inbox.entries.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& [name, series, head] = shown[i];
        Result<Record> record = record_of(series, reader, series.head && is_object_id(*series.head) ? &head : nullptr);
        std::uint64_t latest = series.latest();
        Result<Tag> tag = !record ? Result<Tag>(std::unexpected(record.error()))
                          : !tag_texts[i] ? Result<Tag>(std::unexpected(tag_texts[i].error()))
                                          : tag_from(listing, tag_ref(name, latest), latest_tags[i],
                                                     *tag_texts[i], kInboxTagLimit);
        if (!tag) {
            fault(name, tag.error());
            continue;
        }
        InboxEntry entry{std::string(name), latest, std::move(*record), std::move(*tag), {}, {}, {}, {}};
        entry.subject = first_line(entry.tag.message);
        if (request.reviewer) earlier[entry.series] = series.versions;
        inbox.entries.push_back(std::move(entry));
    }
    shown = {};
    tag_texts = {};
    // Named in the order of the series, as they were read.
    std::stable_sort(inbox.problems.begin(), inbox.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.series < b.series; });
    for (const InboxEntry& entry : inbox.entries) tags.push_back(entry.tag.id);
    // The reviewer's notes on earlier versions come with the same listing.
    std::vector<std::string_view> earlier_tags;
    if (request.reviewer)
        for (const InboxEntry& entry : inbox.entries)
            for (const auto& [n, tag] : earlier.at(entry.series))
                if (n < entry.version) earlier_tags.push_back(tag);
    NotesByTag read;
    if (!request.notes)
        read = TRY(notes_listed(tags, listing.notes, reader, earlier_tags, request.reviewer));
    const NotesByTag& on = request.notes ? *request.notes : read;
    std::optional<Policy> own_policy;
    if (!request.policy) own_policy = TRY(read_policy(source));
    const Policy& policy = request.policy ? *request.policy : *own_policy;
    static const std::vector<TagNote> kNone;
    for (InboxEntry& entry : inbox.entries) {
        auto found = on.find(entry.tag.id);
        const std::vector<TagNote>& given = found == on.end() ? kNone : found->second;
        entry.verdicts = verdicts_of(given, policy);
        entry.checks = checks_of(given, policy, nullptr);
    }
    if (request.reviewer) {
        auto tip = std::find_if(listing.notes.begin(), listing.notes.end(),
                                [&](const NotesTip& n) { return n.reviewer == *request.reviewer; });
        inbox.reviewer_known = tip != listing.notes.end() && is_object_id(tip->tip);
        for (InboxEntry& entry : inbox.entries) {
            if (!inbox.reviewer_known) break;
            const auto& versions = earlier.at(entry.series);
            for (auto v = versions.rbegin(); v != versions.rend(); ++v) {
                if (v->first >= entry.version) continue;
                auto noted = on.find(v->second);
                if (noted == on.end()) continue;
                auto mine = std::find_if(noted->second.begin(), noted->second.end(),
                                         [&](const TagNote& n) { return n.reviewer == *request.reviewer; });
                if (mine == noted->second.end()) continue;
                std::optional<std::string_view> verdict = note_verdict(mine->text);
                entry.last_reviewed =
                    LastReviewed{v->first, verdict ? std::optional<std::string>(*verdict) : std::nullopt};
                break;
            }
        }
    }
    std::stable_sort(inbox.entries.begin(), inbox.entries.end(),
                     [](const InboxEntry& a, const InboxEntry& b) {
                         if (a.tag.date.seconds != b.tag.date.seconds)
                             return a.tag.date.seconds > b.tag.date.seconds;
                         return a.series < b.series;
                     });
    return inbox;
}

}  // namespace quill::view
