/*
 * Narrows a loaded inbox in place to the entries one person has to act on or has tagged, by
 * erasing those that fail a per-entry test.
 */
#include "view/inbox.h"

#include <algorithm>

#include "review/landing_rules.h"

namespace quill::view {

bool is_person(const Person& who, std::string_view name) {
    return quill::is_person(who.name, who.email, name);
}

bool waits_for(const InboxEntry& entry, std::string_view reviewer) {
    // Verdicts are matched by the exact reviewer name. An entry without verdicts gives false here,
    // so an open series waits for anyone but its tagger.
    return waits_for(entry, reviewer,
                     std::any_of(entry.verdicts.begin(), entry.verdicts.end(),
                                 [&](const Verdict& v) { return v.reviewer == reviewer; }));
}

bool waits_for(const InboxEntry& entry, std::string_view reviewer, bool given) {
    return entry.record.state == State::Open && !given && !is_person(entry.tag.tagger, reviewer);
}

void waiting_for(Inbox& inbox, std::string_view reviewer) {
    std::erase_if(inbox.entries, [&](const InboxEntry& entry) { return !waits_for(entry, reviewer); });
}

void tagged_by(Inbox& inbox, std::string_view tagger) {
    std::erase_if(inbox.entries,
                  [&](const InboxEntry& entry) { return !is_person(entry.tag.tagger, tagger); });
}

}  // namespace quill::view
