/*
 * Turns events into the text of an Atom feed. Ids come first: EventIds builds them, and callers
 * store them in Event::id, which newer(), newest_first() and render_feed() read. newest_first()
 * reaches the order of newer() without calling it, so a change to one order must be made in the
 * other. render_feed() does not sort; it takes the first pointers it is given. Those pointers lead
 * into the caller's event vector, which must stay unchanged while they or a memo are in use.
 */
#include "view/html/feed.h"

#include <algorithm>
#include <array>

#include "support/text.h"
#include "view/html/escape.h"
#include "view/html/pages.h"
#include "view/html/paths.h"

namespace quill::html {
namespace {

// Fills the authority part of an id when the author's address does not fit, and of each feed's own
// id. Another value here would change those ids, and readers would show known entries as new.
constexpr std::string_view kNobody = "nobody@git-quill.invalid";

// ASCII by hand: std::isalnum follows the locale and is undefined for a negative char.
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

/// An address a tag: URI may name (RFC 4151): letters, digits, "-", "." and
/// "_" before the "@", a host name after it. Anything else ("+", quotes)
/// would make the id no URI at all.
bool plain_address(std::string_view email) {
    std::size_t at = email.find('@');
    // Tested before the host is cut out: npos + 1 wraps to 0 and would take the whole text as the
    // host. A second "@" ends up in the host and fails there.
    if (at == 0 || at == std::string_view::npos) return false;
    for (char c : email.substr(0, at))
        if (!alnum(c) && c != '-' && c != '.' && c != '_') return false;
    std::string_view host = email.substr(at + 1);
    if (host.empty()) return false;
    for (std::string_view label : split(host, '.')) {
        // The empty test goes first, since front() and back() need a character.
        // "ann@mail-1.example" passes, "ann@-x.example" and "ann@a..b" do not.
        if (label.empty() || !alnum(label.front()) || !alnum(label.back())) return false;
        for (char c : label)
            if (!alnum(c) && c != '-') return false;
    }
    return true;
}

// Indexed by the enumerator's value, so the words must stand in the order of Event::Kind. They are
// part of the ids: a reworded kind gives its old events new ids.
const char* kind_word(Event::Kind kind) {
    static constexpr const char* kWords[] = {"published", "reply", "landed", "closed"};
    return kWords[kind];
}

std::string title_of(const Event& e) {
    std::string version = std::string(e.series) + "/v" + decimal(e.version);
    switch (e.kind) {
        case Event::Published: return version + " published: " + std::string(e.summary);
        case Event::Replied:
            return std::string(e.reviewer) + " on " + version +
                   (e.verdict.empty() ? "" : ": " + std::string(e.verdict));
        case Event::Landed: return version + " landed";
        case Event::Closed: return version + " closed";
    }
    return version;
}

/// RFC 3339 in UTC, as every reader takes it.
std::string rfc3339(std::int64_t seconds) {
    std::string minute = utc_minute(seconds);  // "2026-12-25 05:37 UTC"
    // % keeps the sign of the left side: -1 gives -1, which the rest brings to 59.
    std::int64_t s = ((seconds % 60) + 60) % 60;
    // Cuts by position, so it depends on the layout of utc_minute(): the date in the first ten
    // characters, the time from the twelfth.
    return minute.substr(0, 10) + "T" + minute.substr(11, 5) + ":" + (s < 10 ? "0" : "") +
           decimal(static_cast<std::uint64_t>(s)) + "Z";
}

// NAME is written as it is, so it must be a plain tag name; only CONTENT goes through text().
void element(std::string& out, std::string_view name, std::string_view content) {
    out += '<';
    out += name;
    out += '>';
    text(out, content);
    out += "</";
    out += name;
    out += ">\n";
}

void link_to(std::string& out, std::string_view from, std::string_view to, std::string_view rel,
             std::string_view fragment = {}) {
    out += "<link rel=\"" + std::string(rel) + "\" href=\"";
    url_path(out, link(from, to));
    if (!fragment.empty()) {
        out += '#';
        url_path(out, fragment);
    }
    out += "\"/>\n";
}

}  // namespace

std::string event_id(const Event& e) { return EventIds()(e); }

std::string EventIds::operator()(const Event& e) {
    std::string out;
    append(out, e);
    return out;
}

void EventIds::append(std::string& out, const Event& e) {
    // Rounds down, also before 1970: -1 gives -1 and -86401 gives -2. Plain division would give 0
    // for -1, the same as for the first day of 1970, and the cached day text would be reused for
    // the wrong date.
    std::int64_t day = e.when.seconds >= 0 ? e.when.seconds / 86400 : -((-e.when.seconds + 86399) / 86400);
    if (day_ != day) {
        day_ = day;
        day_text_ = rfc3339(e.when.seconds).substr(0, 10);
    }
    // Kept as a copy, so the comparison does not depend on an earlier event's text still being
    // there. Empty at first, it differs from any address, even an empty one.
    if (email_ != e.author.email) {
        email_ = std::string(e.author.email);
        plain_ = plain_address(e.author.email);
    }
    std::string_view authority = plain_ ? e.author.email : kNobody;
    out += "tag:";
    out += authority;
    out += ',';
    out += day_text_;
    out += ':';
    url_path(out, e.series);
    out += "/v";
    out += decimal(e.version);
    out += '/';
    out += kind_word(e.kind);
    // Replies to one version that share an object stay apart by their reviewer.
    if (e.kind == Event::Replied) {
        out += '/';
        url_arg(out, e.reviewer);
    }
    out += '/';
    out += e.object;
}

bool newer(const Event* a, const Event* b) {
    if (a->when.seconds != b->when.seconds) return a->when.seconds > b->when.seconds;
    return a->id < b->id;
}

namespace {

/// An event and the bytes of its id from where its run's ids differ.
struct Key {
    std::int64_t seconds;
    std::array<std::uint64_t, 3> words;
    const Event* event;
};

/// Orders keys of one time by their ids from byte AT on (all of them share
/// the bytes before), 24 bytes at a time: the ids of a run share a long
/// beginning (the author and the day), and the next bytes tell most apart
/// without reaching into the ids again.
void order_by_id(std::vector<Key>::iterator first, std::vector<Key>::iterator last, std::size_t at) {
    // A run of one is in place; this also ends the recursion once ids are told apart.
    if (last - first < 2) return;
    // Bytes past the end count as zero, below any byte of an id.
    for (auto k = first; k != last; ++k) {
        std::string_view id = k->event->id;
        for (std::size_t w = 0; w < 3; ++w) {
            // The first byte goes highest, so comparing words as numbers compares ids byte by
            // byte, unsigned, as newer() does. An id with only "ab" left gives 0x6162000000000000.
            std::uint64_t word = 0;
            for (std::size_t i = at + 8 * w; i < at + 8 * w + 8; ++i)
                word = (word << 8) | (i < id.size() ? static_cast<unsigned char>(id[i]) : 0u);
            k->words[w] = word;
        }
    }
    std::sort(first, last, [](const Key& a, const Key& b) { return a.words < b.words; });
    for (auto run = first; run != last;) {
        auto end = std::find_if(run, last, [&](const Key& k) { return k.words != run->words; });
        // Ids that ended within these bytes are equal.
        if ((run->words[2] & 0xff) != 0) order_by_id(run, end, at + 24);
        run = end;
    }
}

}  // namespace

std::vector<const Event*> newest_first(const std::vector<Event>& events) {
    std::vector<Key> keys;
    keys.reserve(events.size());
    for (const Event& e : events) keys.push_back({e.when.seconds, {}, &e});
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.seconds > b.seconds; });
    for (auto run = keys.begin(); run != keys.end();) {
        auto end = std::find_if(run, keys.end(), [&](const Key& k) { return k.seconds != run->seconds; });
        std::string_view first = run->event->id;
        std::size_t common = first.size();
        for (auto k = run; k != end; ++k) {
            std::string_view id = k->event->id;
            // Shrinks to the beginning shared with each id in turn; the min keeps the comparison
            // inside both. "tag:a" and "tag:b/x" leave 4.
            common = static_cast<std::size_t>(
                std::mismatch(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(std::min(common, id.size())),
                              id.begin())
                    .first -
                first.begin());
        }
        order_by_id(run, end, common);
        run = end;
    }
    std::vector<const Event*> out;
    out.reserve(keys.size());
    for (const Key& k : keys) out.push_back(k.event);
    return out;
}

// ALL must already be newest first: the cut at kMostEntries and the feed's "updated" both rely on
// it.
std::string render_feed(std::string_view page, std::string_view title,
                        const std::vector<const Event*>& all, EntryMemo* memo) {
    std::vector<const Event*> events(all.begin(),
                                     all.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(all.size(), kMostEntries)));
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
    std::string id = "tag:" + std::string(kNobody) + ",2026-01-01:";
    url_path(id, page);
    element(out, "id", id);
    element(out, "title", title);
    // The newest event's time: a feed without news keeps its bytes.
    element(out, "updated", rfc3339(events.empty() ? 0 : events.front()->when.seconds));
    out += "<author><name>git quill-view</name></author>\n";
    link_to(out, page, page, "self");
    std::string_view home = kIndexPage;
    if (page.starts_with("series/")) home = page.substr(0, page.rfind('/') + 1);
    // A series feed leads to the index.html beside it. For a reviewer's feed the last five
    // characters are replaced, so "reviewers/ann.atom" gives "reviewers/ann.html"; a feed ending
    // of another length would break this.
    std::string alternate = page.starts_with("series/") ? std::string(home) + "index.html"
                            : page.starts_with("reviewers/")
                                ? std::string(page.substr(0, page.size() - 5)) + ".html"
                                : std::string(kIndexPage);
    link_to(out, page, alternate, "alternate");
    auto entry = [&](std::string& into, const Event* e) {
        into += "<entry>\n";
        element(into, "id", e->id);
        element(into, "title", title_of(*e));
        element(into, "updated", rfc3339(e->when.seconds));
        into += "<author>";
        element(into, "name", e->author.name.empty() ? "unknown" : e->author.name);
        into += "</author>\n";
        // Without a page for the version the entry simply has no link.
        if (auto to = version_page(e->series, e->version))
            link_to(into, page, *to, "alternate",
                    e->kind == Event::Replied ? std::string_view("reviews") : std::string_view());
        element(into, "summary", e->summary.empty() ? title_of(*e) : e->summary);
        into += "</entry>\n";
    };
    // An entry's links are relative to its feed's folder, the rest is its own.
    std::string folder(page.substr(0, page.rfind('/') + 1));
    for (const Event* e : events) {
        if (!memo) {
            entry(out, e);
            continue;
        }
        // Only a new key is rendered; a known one gives its stored text. The key holds the event's
        // address, so a memo must not be used with a rebuilt event vector.
        auto [made, fresh] = memo->try_emplace({folder, e});
        if (fresh) entry(made->second, e);
        out += made->second;
    }
    out += "</feed>\n";
    return out;
}

}  // namespace quill::html
