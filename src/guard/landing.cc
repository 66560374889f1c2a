#include "guard/landing.h"

#include <algorithm>

#include "git/objects.h"
#include "git/runner.h"
#include "lifecycle/names.h"
#include "lifecycle/record.h"
#include "review/landing_rules.h"
#include "review/verdict.h"
#include "support/text.h"
#include "view/objects_text.h"

namespace quill::guard {
namespace {

constexpr std::string_view kUnreadableConfig = "cannot check: unreadable configuration";
constexpr std::string_view kGitFailed = "cannot check: git failed";

/// The tag that a landing state commit records; absent for any other commit.
Result<std::optional<std::string>> landed_tag(std::string_view state, Objects& reader) {
    std::string raw = TRY(reader.read(state, "commit"));
    std::optional<std::string_view> message = commit_message(raw);
    std::optional<RecordLines> record =
        message ? record_lines(trim_trailing_newlines(*message)) : std::nullopt;
    if (!record || disposition_word(record->disposition) != "landed") return std::nullopt;
    return std::string(record->tag);
}

/// What the landed version still needs under RULES, from the notes on it.
Result<std::vector<std::string>> needs_of(const LandingRules& rules, const std::string& tag,
                                          const std::vector<NotesTip>& notes, Objects& reader) {
    std::optional<view::TagFields> fields = view::parse_tag(TRY(reader.read(tag, "tag")));
    if (!fields) return fail("invalid review tag");
    view::Person tagger = fields->tagger ? fields->tagger->person : view::Person{};
    NotesByTag on = TRY(notes_on({tag}, notes, reader));
    std::vector<Given> given;
    for (const TagNote& note : on.find(tag)->second) {
        if (std::optional<std::string_view> verdict = note_verdict(note.text))
            given.push_back({note.reviewer, *verdict});
    }
    return landing_needs(rules, given, tagger.name, tagger.email);
}

}  // namespace

std::vector<Refusal> landing_refusals(const std::vector<Update>& updates,
                                      const std::vector<Refusal>& refused) {
    std::vector<const Update*> lifecycles;
    for (const Update& update : updates) {
        bool judged = std::any_of(refused.begin(), refused.end(),
                                  [&](const Refusal& r) { return r.ref == update.ref; });
        if (!judged && update.ref.starts_with(kSeriesRefPrefix) && !update.new_id.empty())
            lifecycles.push_back(&update);
    }
    if (lifecycles.empty()) return {};
    std::vector<Refusal> out;
    auto refuse_all = [&](std::string_view reason) {
        for (const Update* update : lifecycles) out.push_back({update->ref, std::string(reason)});
        return out;
    };
    Result<std::string> config = quill_config();
    Result<LandingRules> rules = config ? parse_landing_rules(*config)
                                        : Result<LandingRules>(std::unexpected(config.error()));
    if (!rules) return refuse_all(kUnreadableConfig);
    if (!rules->any()) return {};

    Result<Objects> reader = Objects::open();
    Result<std::string> listing =
        git({"for-each-ref", "--format=%(objectname)%09%(refname)", std::string(kNotesRefPrefix)});
    if (!reader || !listing) return refuse_all(kGitFailed);
    std::vector<NotesTip> notes = notes_list(*listing);
    for (const Update* update : lifecycles) {
        Result<std::vector<std::string>> needs = [&]() -> Result<std::vector<std::string>> {
            std::optional<std::string> tag = TRY(landed_tag(update->new_id, *reader));
            if (!tag) return std::vector<std::string>();
            return needs_of(*rules, *tag, notes, *reader);
        }();
        if (!needs) out.push_back({update->ref, std::string(kGitFailed)});
        else if (!needs->empty()) out.push_back({update->ref, join(*needs, "; ")});
    }
    return out;
}

}  // namespace quill::guard
