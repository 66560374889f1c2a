#pragma once

// The guard's decisions on one push: what origin holds and what the push
// brings, as read so far, in; refusals, or the further facts needed, out.
// Pure: all reading is the driver's (guard.h), which asks git for what a
// decision lists as needed and decides again until nothing is missing.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lifecycle/names.h"

namespace quill::guard {

/// One reference update of a push; an empty ID stands for git's zero ID.
struct Update {
    std::string ref;
    std::string old_id;  ///< empty: the reference is created
    std::string new_id;  ///< empty: the reference is deleted
};

/// A refused reference (as received) and the fixed text of the rule.
struct Refusal {
    std::string ref;
    std::string reason;
    bool operator==(const Refusal&) const = default;
};

/// git's pre-receive input: the updates of well-formed lines, and a refusal
/// for every line that is not "OLD NEW REF" with two full lower-case object
/// IDs of one length, or that names a reference named by another line too.
struct HookInput {
    std::vector<Update> updates;
    std::vector<Refusal> malformed;
};
HookInput parse_hook_input(std::string_view input);

/// "git-quill-guard: REF: REASON" escaped for a terminal, cut to at most 1000
/// bytes with the line feed that ends it.
std::string refusal_line(const Refusal& refusal);

/// Who pushes, as the repository's configuration and environment say.
struct Identity {
    std::optional<std::string> variable;   ///< quill.guard.identityVariable
    std::vector<std::string> maintainers;  ///< quill.guard.maintainer, every value
    std::string pusher;                    ///< the variable's value; empty when unset
};

/// The configured names from "git config -z --get-regexp" output.
Identity parse_identity(std::string_view config);

/// An object as read: its type and, for the type asked for, its raw content.
struct Object {
    std::string type;
    std::string body;
    bool has_body = false;
};

/// One reference as origin holds it now.
struct Listed {
    std::string ref;
    std::string id;
    std::string type;  ///< of the object it names
};

enum class Status { Known, Missing, Failed };

/// Everything read so far. A fact that is not here has not been asked for.
struct View {
    std::optional<Status> identity_status;  ///< Known or Failed once read
    Identity identity;
    /// By object ID: the object, or absent when git does not have it; IDs in
    /// `unreadable` could not be read.
    std::map<std::string, std::optional<Object>, std::less<>> objects;
    std::set<std::string, std::less<>> unreadable;
    /// Series and reviewer names: whether git-quill's name rules pass.
    std::map<std::string, bool, std::less<>> components;
    /// Full reference names: whether "git check-ref-format" passes.
    std::map<std::string, bool, std::less<>> refnames;
    /// By pattern: the references it lists (the name, or below it); absent
    /// when listing failed.
    std::map<std::string, std::optional<std::vector<Listed>>, std::less<>> listings;
    /// (older, newer): whether older is an ancestor of newer; absent when git
    /// could not tell.
    std::map<std::pair<std::string, std::string>, std::optional<bool>> ancestry;
};

/// What a decision could not do without.
struct Needs {
    bool identity = false;
    std::map<std::string, std::string> objects;  ///< ID to the type whose content is wanted
    std::set<std::string> components;
    std::set<std::string> refnames;
    std::set<std::string> listings;
    std::set<std::pair<std::string, std::string>> ancestry;

    bool empty() const {
        return !identity && objects.empty() && components.empty() && refnames.empty() &&
               listings.empty() && ancestry.empty();
    }
};

struct Decision {
    std::vector<Refusal> refusals;  ///< final only when `needs` is empty
    Needs needs;
};

/// Applies every rule to every update of the push.
Decision decide(const std::vector<Update>& updates, const View& view);

/// A review tag reference by git-quill's name rules (its series of the shape
/// of one component), cut into its parts.
std::optional<ReviewTagRef> review_tag_ref(std::string_view ref);

}  // namespace quill::guard
