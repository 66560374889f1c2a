#include "view/loader.h"

#include <algorithm>
#include <chrono>

#include "git/objects.h"
#include "git/origin.h"
#include "git/runner.h"
#include "lifecycle/catalog.h"
#include "lifecycle/names.h"
#include "lifecycle/record.h"
#include "review/verdict.h"
#include "support/text.h"
#include "view/inline.h"
#include "view/objects_text.h"

namespace quill::view {
namespace {

std::string tag_ref(std::string_view series, std::uint64_t version) {
    return fill("{}{}/v{}", {kReviewTagPrefix, series, decimal(version)});
}

/// What a loaded series' disposition says, with who recorded it.
Result<Record> record_of(const Series& series, Objects& reader) {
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
    std::string raw = TRY(reader.read(*series.head, "commit"));
    for (std::string_view line : split_lines(raw)) {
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

/// The object IDs of a listing by reference name, read once: looking names
/// up in the text itself would cost a pass over it per name.
using Listed = std::map<std::string_view, std::string_view, std::less<>>;

Listed listed(std::string_view listing) {
    Listed out;
    for (const auto& [id, ref] : advertised_refs(listing)) out.try_emplace(ref, id);
    return out;
}

/// The tag object of a version and the commit origin peels it to.
Result<Tag> tag_of(const Listed& refs, std::string_view ref, std::string_view id,
                   Objects& reader) {
    std::string raw = TRY(reader.read(id, "tag"));
    std::optional<TagFields> fields = parse_tag(raw);
    if (!fields) return fail(fill("invalid review tag {}", {ref}));
    Tag tag;
    tag.id = std::string(id);
    auto peeled = refs.find(std::string(ref) + "^{}");
    tag.commit = peeled != refs.end() ? std::string(peeled->second) : fields->object;
    // It goes to git as an argument: an ID and nothing else.
    if (!is_object_id(tag.commit)) return fail(fill("invalid review tag {}", {ref}));
    if (fields->tagger) {
        tag.tagger = fields->tagger->person;
        tag.date = fields->tagger->when;
    }
    tag.message = std::move(fields->message);
    return tag;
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

/// The commit whose merge-base with the version is its base, and how;
/// `branch` is the full name of a branch the user named.
Result<Base> base_tip(const std::optional<std::string>& branch, std::string_view listing,
                      const Record& record) {
    Base base;
    if (branch) {
        std::optional<std::string_view> tip = advertised_id(listing, *branch);
        if (!tip) return fail(fill("origin has no branch {}", {*branch}));
        base = Base{{}, BaseHow::Branch, *branch, std::string(*tip)};
    } else if (record.landing) {
        base = Base{{}, BaseHow::Landing, record.landing->destination, record.landing->observed_tip};
    } else {
        std::optional<HeadBranch> head = head_branch(listing);
        if (!head || !head->tip) return fail("origin's HEAD names no branch; name one with --base");
        base = Base{{}, BaseHow::DefaultBranch, head->ref, *head->tip};
    }
    // The tip goes to git as an argument: an ID and nothing else.
    if (!is_object_id(base.tip)) return fail("invalid advertised object ID");
    return base;
}

/// A version's base: the merge-base of its commit with the base tip. A
/// landing that moved its branch recorded the new tip, which holds the
/// version: a merge's first parent is then the tip it forked from; a
/// fast-forward keeps no earlier tip, so the version's commits are taken as
/// the run of its author's commits that ends at it.
/// `landed` is the commit of the version that landed, the latest.
Result<Base> base_of(std::string_view commit, Base base, const Record& record,
                     std::string_view landed) {
    base.commit = TRY(git({"merge-base", std::string(commit), base.tip}));
    if (base.how != BaseHow::Landing || base.commit != commit) return base;
    const Landing& landing = *record.landing;
    if (landing.landing_commit != landed) {
        base.commit = TRY(git({"merge-base", std::string(commit), landing.landing_commit + "^1"}));
        return base;
    }
    std::string log = TRY(git({"log", "--first-parent", "--max-count=1000", "--no-color",
                               "--no-show-signature", "--format=%H%x09%P%x09%ae",
                               std::string(commit), "--"}));
    base.how = BaseHow::FastForward;
    base.commit = fast_forward_base(log).value_or(std::string(commit));
    return base;
}

std::string range(std::string_view from, std::string_view to) {
    return std::string(from) + ".." + std::string(to);
}

}  // namespace

Result<Policy> read_policy(const Source& source) {
    Policy policy;
    std::string config = TRY(quill_config());
    policy.rules = TRY(parse_landing_rules(config));
    policy.origin_rules = source.own_repository();
    if (!policy.origin_rules) {
        std::vector<std::string> bots = std::move(policy.rules.bots);
        policy.rules = LandingRules{};
        policy.rules.bots = std::move(bots);
    }
    return policy;
}

Result<VersionView> load_version(Source& source, const ShowRequest& request, Shared* shared) {
    TRY(component(request.series));
    Wanted wanted{request.series, true, std::nullopt};
    if (request.branch) {
        std::optional<std::string> ref = branch_ref(*request.branch);
        if (!ref) return fail("base must be a branch on origin");
        TRY(git({"check-ref-format", *ref}));
        wanted.branch = *ref;
    }
    std::string listing = TRY(source.references(wanted));
    Catalog all = catalog(listing);
    auto it = all.find(request.series);
    if (it == all.end() || it->second.versions.empty()) return fail("no published reviews");
    const std::map<std::uint64_t, std::string>& versions = it->second.versions;
    std::uint64_t number = request.version.value_or(it->second.latest());
    auto no_version = [&](std::uint64_t n) {
        return fail(fill("no such version: {}/v{}", {request.series, decimal(n)}));
    };
    if (!versions.contains(number)) return no_version(number);
    std::optional<std::uint64_t> from = request.since;
    if (!from && number > versions.begin()->first) from = std::prev(versions.find(number))->first;
    if (from && !versions.contains(*from)) return no_version(*from);

    std::vector<NotesTip> notes = notes_list(listing);
    std::vector<std::string_view> present;
    if (it->second.head) present.push_back(*it->second.head);
    present.push_back(versions.at(number));
    if (from) present.push_back(versions.at(*from));
    for (const NotesTip& note : notes) present.push_back(note.tip);
    std::optional<HeadBranch> head = head_branch(listing);
    if (wanted.branch) {
        if (std::optional<std::string_view> tip = advertised_id(listing, *wanted.branch))
            present.push_back(*tip);
    } else if (head && head->tip) {
        present.push_back(*head->tip);
    }
    TRY(source.make_present(present));

    std::optional<Objects> own;
    if (!shared) own.emplace(TRY(Objects::open()));
    Objects& reader = shared ? shared->reader : *own;
    Series series = TRY(Series::load(std::move(it->second), request.series, &reader));
    VersionView view;
    view.series = request.series;
    view.version = number;
    view.latest = series.latest();
    view.record = TRY(record_of(series, reader));
    std::string ref = tag_ref(request.series, number);
    Listed refs = listed(listing);
    view.tag = TRY(tag_of(refs, ref, series.versions.at(number), reader));

    Base tip = TRY(base_tip(wanted.branch, listing, view.record));
    auto latest = refs.find(tag_ref(request.series, view.latest) + "^{}");
    std::string_view landed = latest != refs.end() ? latest->second : "";
    view.base = TRY(base_of(view.tag.commit, tip, view.record, landed));
    std::string commits = range(view.base.commit, view.tag.commit);
    view.commits = parse_log(TRY(git({"log", "-z", "--reverse", "--no-color", "--no-decorate",
                                      "--no-show-signature", "--format=%H%n%an%n%ae%n%s",
                                      commits, "--"})));
    view.diff = parse_diff(TRY(git({"diff", "--no-color", "--no-ext-diff", "--no-textconv",
                                    "--no-relative", "--src-prefix=a/", "--dst-prefix=b/", "-M",
                                    "--stat", "--patch", view.base.commit, view.tag.commit,
                                    "--"})));
    if (from) {
        std::string earlier_ref = tag_ref(request.series, *from);
        Tag earlier = TRY(tag_of(refs, earlier_ref, series.versions.at(*from), reader));
        std::string earlier_base =
            TRY(base_of(earlier.commit, tip, view.record, landed)).commit;
        // Git takes an empty range for no range at all.
        std::string text;
        if (earlier_base != earlier.commit && view.base.commit != view.tag.commit) {
            text = TRY(git({"range-diff", "--no-color", "--no-notes",
                            range(earlier_base, earlier.commit), commits}));
        }
        view.range_diff = RangeDiff{*from, std::move(text)};
    }

    std::vector<std::string_view> tags;
    for (const auto& [n, tag] : series.versions) tags.push_back(tag);
    NotesByTag read;
    if (!shared) read = TRY(notes_on(tags, notes, reader));
    const NotesByTag& found = shared ? shared->notes : read;
    std::optional<Policy> own_policy;
    if (!shared || !shared->policy) own_policy = TRY(read_policy(source));
    const Policy& policy = own_policy ? *own_policy : *shared->policy;
    for (const auto& [n, tag] : series.versions) {
        const std::vector<TagNote>& on = found.find(tag)->second;
        if (n == number) {
            view.checks = checks_of(on, policy, &view.diff);
            if (n == view.latest && view.record.state == State::Open)
                view.landing_needs = needs_of(on, policy, view.tag);
            for (const TagNote& note : on) {
                if (is_bot(policy.rules.bots, note.reviewer)) continue;
                Review review = split_note(note.text, view.diff);
                review.reviewer = std::string(note.reviewer);
                if (std::optional<std::string_view> verdict = note_verdict(note.text))
                    review.verdict = std::string(*verdict);
                view.reviews.push_back(std::move(review));
            }
        } else if (n < number) {
            view.earlier.push_back({n, tag, verdicts_of(on, policy), checks_of(on, policy, nullptr)});
        }
    }
    return view;
}

Result<Inbox> load_inbox(Source& source, bool all) {
    Inbox inbox;
    inbox.now = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    std::string listing = TRY(source.references({"*", true, std::nullopt}));
    Catalog found = catalog(listing);
    std::vector<NotesTip> notes = notes_list(listing);
    std::vector<std::string_view> present;
    for (const auto& [name, entry] : found) {
        if (entry.head) present.push_back(*entry.head);
        if (!entry.versions.empty()) present.push_back(entry.versions.rbegin()->second);
    }
    for (const NotesTip& note : notes) present.push_back(note.tip);
    TRY(source.make_present(present));

    Objects reader = TRY(Objects::open());
    Listed refs = listed(listing);
    std::vector<std::string_view> tags;
    for (auto& [name, entry] : found) {
        auto fault = [&](const Error& error) {
            inbox.problems.push_back({name, error.message()});
        };
        Result<Series> series = Series::load(std::move(entry), name, &reader);
        if (!series) {
            fault(series.error());
            continue;
        }
        if (series->versions.empty() || (!all && !series->is_open())) continue;
        Result<Record> record = record_of(*series, reader);
        std::uint64_t latest = series->latest();
        Result<Tag> tag = record ? tag_of(refs, tag_ref(name, latest),
                                          series->versions.at(latest), reader)
                                 : Result<Tag>(std::unexpected(record.error()));
        if (!tag) {
            fault(tag.error());
            continue;
        }
        InboxEntry shown{name, latest, std::move(*record), std::move(*tag), {}, {}, {}};
        shown.subject = first_line(shown.tag.message);
        inbox.entries.push_back(std::move(shown));
    }
    for (const InboxEntry& entry : inbox.entries) tags.push_back(entry.tag.id);
    NotesByTag on = TRY(notes_on(tags, notes, reader));
    Policy policy = TRY(read_policy(source));
    for (InboxEntry& entry : inbox.entries) {
        const std::vector<TagNote>& given = on.find(entry.tag.id)->second;
        entry.verdicts = verdicts_of(given, policy);
        entry.checks = checks_of(given, policy, nullptr);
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
