#pragma once

// Fills the model from a source through the library the commands use: the
// catalog, Series::load, the verdict and record parsers, one object reader.
// Log, diff and range-diff come from git children on the fetched objects.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "git/objects.h"
#include "git/runner.h"
#include "review/landing_rules.h"
#include "review/verdict.h"
#include "support/error.h"
#include "view/kept_objects.h"
#include "view/model.h"
#include "view/notes_tree.h"
#include "view/source.h"

namespace quill::view {

/// What show asks for, as typed and checked by the grammar.
struct ShowRequest {
    std::string series;
    std::optional<std::uint64_t> version;  ///< the latest when absent
    std::optional<std::uint64_t> since;    ///< range-diff from it instead of the previous
    std::optional<std::string> branch;     ///< base branch as typed, instead of origin's HEAD
    std::optional<std::string> for_reviewer;  ///< range-diff from NAME's last reviewed version
};

/// What inbox asks for.
struct Policy;

struct InboxRequest {
    bool all = false;                     ///< landed and closed series too
    std::optional<std::string> reviewer;  ///< fills each entry's last_reviewed
    /// The notes on the latest tag of every series, when the caller read
    /// them already (the site, which reads every notes tree once).
    const NotesByTag* notes = nullptr;
    /// The configuration's rules, when the caller read them already.
    const Policy* policy = nullptr;
    /// The caller's reader (of open_commands), instead of one of its own.
    Objects* reader = nullptr;
    /// What earlier runs read of the heads and latest tags, not read again;
    /// left holding what this run read of them.
    KeptObjects* kept = nullptr;
    /// The source's whole listing, split already by the caller.
    const Listing* listing = nullptr;
};

/// The most of one git child's output (a log, a diff, a range-diff) that a
/// load reads, unless quill.view.maxOutput says otherwise.
inline constexpr std::uint64_t kOutputLimit = 8 * 1024 * 1024;

/// What the configuration says of checks and landing: quill.view.bot, and
/// the landing rules when they are origin's own.
struct Policy {
    LandingRules rules;         ///< `bots` always; the rest only when `origin_rules`
    bool origin_rules = false;  ///< read in origin's own repository
    std::uint64_t max_output = kOutputLimit;  ///< quill.view.maxOutput
};

/// quill.view.maxOutput of "git config -z --get-regexp ^quill\." output, as
/// the guard reads its sizes (git's integer syntax, the last value);
/// kOutputLimit when unset. "quill.view.maxOutput is not a size" for zero or
/// a malformed value.
Result<std::uint64_t> output_limit(std::string_view config);

/// The policy for loads from SOURCE: the configuration git reads here.
Result<Policy> read_policy(const Source& source);

/// What the loads of one run learn once for all of them: git's answers,
/// given ahead by run_ahead and keyed by the exact command and input, the
/// listing, and the objects known to be present.
struct Ahead {
    std::map<std::string, Result<CappedOutput>, std::less<>> known;
    /// While run_ahead tries the loads: the commands asked for but not
    /// known yet (each once), and how often an answer was not known.
    bool planning = false;
    std::vector<GitJob> wanted = {};
    std::set<std::string, std::less<>> asked = {};
    std::size_t unknown = 0;
    std::optional<std::string> listed = {};  ///< the source's listing
    std::optional<std::string> listed_branch = {};
    std::map<std::string, Listing, std::less<>> listings = {};  ///< of `listed`, by series
    std::set<std::string, std::less<>> present = {};
    std::map<std::string, bool, std::less<>> ancestors = {};             ///< "OLDER NEWER"
    std::map<std::string, std::optional<std::string>, std::less<>> before = {};  ///< "BRANCH LANDED"
    std::map<std::string, Base, std::less<>> tips = {};  ///< each series' base tip
};

/// What the loads of many versions in one run share (the web site's): one
/// object reader, and the notes on every tag, read once.
struct Shared {
    Objects& reader;                 ///< of Objects::open_commands
    const NotesByTag& notes;         ///< an entry for every tag of the loaded series
    const Policy* policy = nullptr;  ///< read by each load when absent
    NotesTrees* trees = nullptr;     ///< the notes lookups of the run, kept across loads
    /// Series names already checked, and the bases found ("COMMIT TIP" to
    /// the base commit): a series' versions ask for them again and again.
    std::set<std::string, std::less<>> names = {};
    std::map<std::string, std::string, std::less<>> bases = {};
    Ahead* ahead = nullptr;  ///< what the run learnt ahead, shared by its loads
    /// When `record`: the commands whose answers the loads went on with
    /// (each once, as asked; failures left out), and the notes histories
    /// they walked: what a site keeps of a series' loads.
    bool record = false;
    std::vector<GitJob> used = {};
    std::set<std::string, std::less<>> used_keys = {};
    std::vector<KnownHistory> walked = {};  ///< each with a change
    /// The tips whose walk ended at once, each with the most tags it ended
    /// so for (a load's tags are the first of the series').
    std::map<std::string, std::vector<std::string>, std::less<>> no_notes = {};
};

/// What git's answer to JOB is known by in Ahead::known: the command, its
/// input and its limit, exactly.
std::string answer_key(const GitJob& job);

/// One version with everything show prints: its base from the tip its
/// destination had before the series landed (for a landed series), the
/// discussion from the reviewers' notes histories, and the comments of
/// earlier versions carried to it. Errors: "no published reviews",
/// "no such version: SERIES/vN", and those of the library and of git.
Result<VersionView> load_version(Source& source, const ShowRequest& request,
                                 Shared* shared = nullptr);

/// Runs ahead, with at most AT_ONCE git children alive at a time, the git
/// commands that LOADS will ask for (each load with its own Shared, all of
/// them with the same `ahead`), so that the loads then find the answers
/// there: each load is tried, without its children, until it asks for
/// nothing new. Nothing of a load's own result is kept.
void run_ahead(Source& source, const std::vector<std::pair<ShowRequest, Shared*>>& loads,
               std::size_t at_once);

/// The latest version of every series, open ones only unless `all`, sorted
/// newest tag first, then by name. A series that cannot be read is left out
/// and named in `problems`.
Result<Inbox> load_inbox(Source& source, const InboxRequest& request);
inline Result<Inbox> load_inbox(Source& source, bool all) { return load_inbox(source, InboxRequest{all, {}, nullptr}); }

}  // namespace quill::view
