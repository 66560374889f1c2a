#pragma once

// Who the inbox is for: pure filters over the loaded entries.

#include <string_view>

#include "view/model.h"

namespace quill::view {

/// Whether NAME is the person: their name, or the local part of their e-mail.
bool is_person(const Person& who, std::string_view name);

/// Whether the entry is an open series whose latest version has no verdict
/// from the reviewer and was not tagged by them.
bool waits_for(const InboxEntry& entry, std::string_view reviewer);
/// The same where GIVEN says whether REVIEWER's verdict is among the entry's.
bool waits_for(const InboxEntry& entry, std::string_view reviewer, bool given);

/// Keeps the entries that wait for the reviewer.
void waiting_for(Inbox& inbox, std::string_view reviewer);

/// Keeps the series whose latest version the person tagged.
void tagged_by(Inbox& inbox, std::string_view tagger);

}  // namespace quill::view
