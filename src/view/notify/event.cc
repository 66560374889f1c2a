/*
 * Turns one Event into the one-line JSON that a program outside reads. event_json first writes the
 * keys that each kind shares, then a switch adds those of the kind at hand. The ordered JSON type
 * keeps keys as they were inserted, so the order of the statements is the order of the output.
 * Everything is computed from the arguments, with no state kept between calls.
 */
#include "view/notify/event.h"

#include <nlohmann/json.hpp>

#include "support/text.h"
#include "view/html/paths.h"

namespace quill::notify {
namespace {

using json = nlohmann::ordered_json;

json person(const view::Person& who) { return {{"name", who.name}, {"email", who.email}}; }

// An absent value becomes null, so the key is still there for a reader to look up.
json optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

}  // namespace

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Reply: return "reply";
        case Kind::Landing: return "landing";
        case Kind::Closing: return "closing";
        // Version leaves the switch and takes the last return, which also serves a value outside
        // the enumeration.
        case Kind::Version: break;
    }
    return "version";
}

std::string version_event_id(std::string_view tag) { return "version-" + std::string(tag); }

std::string event_json(const Event& event, const std::string& site_url) {
    json out = {{"id", event.id},
                {"event", kind_name(event.kind)},
                {"series", event.series},
                {"version", event.version},
                {"tag", event.tag},
                {"subject", event.subject},
                {"actor", person(event.actor)},
                {"date", event.date.iso}};
    std::optional<std::string> page = html::version_page(event.series, event.version);
    // The address is null, not a broken link, when no site is set or version_page gives no page.
    out["url"] = !site_url.empty() && page ? json(site_url + "/" + *page) : json(nullptr);
    switch (event.kind) {
        case Kind::Version: {
            json commits = json::array();
            for (const view::Commit& c : event.commits) {
                commits.push_back({{"id", c.id}, {"subject", c.subject}, {"author", person(c.author)}});
            }
            out["commit"] = event.commit;
            out["cover_letter"] = event.cover;
            out["commits"] = std::move(commits);
            break;
        }
        case Kind::Reply: {
            json comments = json::array();
            for (const view::InlineComment& c : event.comments) {
                comments.push_back({{"path", c.path}, {"line", c.line}, {"text", c.text}});
            }
            out["reviewer"] = event.reviewer;
            out["notes_commit"] = event.notes_commit;
            out["verdict"] = optional_text(event.verdict);
            out["text"] = event.text;
            out["comments"] = std::move(comments);
            break;
        }
        case Kind::Landing:
        case Kind::Closing: {
            const view::Record& r = event.record;
            out["disposition"] = r.disposition;
            // Without a landing these three keys are left out altogether, while "reason" below is
            // then written as null.
            if (r.landing) {
                out["destination"] = r.landing->destination;
                out["landing_commit"] = r.landing->landing_commit;
                out["evidence"] = r.landing->evidence;
            }
            out["reason"] = optional_text(r.reason);
            break;
        }
    }
    // Indent -1 keeps the output on one line. The replace handler puts U+FFFD for bytes that are
    // not UTF-8, where the default handler would throw.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace quill::notify
