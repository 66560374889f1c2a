/*
 * Exercises the rules that accept or refuse reference updates, with origin modelled in memory
 * instead of a repository. The table tests hand PushCase rows to run(), which builds a new World
 * per row, lets the row change it and passes the push to settle(). That function calls decide() in
 * rounds, answering the needs it reports from the World until none are left, and the refusals are
 * then compared with the expected ones. Other tests call the readers and formatters directly, on
 * tag and tree bodies, configuration, hook input, notes and refusal lines. Object IDs are made-up
 * strings, not hashes, so a row can give an object another body and keep its ID.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "guard/rules.h"
#include "guard/tag_format.h"
#include "lifecycle/record.h"

namespace quill::guard {

// GoogleTest finds this by argument-dependent lookup, which does not look into an unnamed
// namespace, so it has to stay above the one that opens below. With it a failed comparison shows
// the reference and the reason of each refusal.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.ref << ": " << refusal.reason;
}

namespace {

/// A full object ID: KIND repeated, then N in two digits.
std::string oid(char kind, int n) {
    // 38 letters and two digits make the 40 digits of a SHA-1 ID: oid('a', 20) is 38 times "a" and
    // then "20". N must lie in 0 to 99, since 100 would put ':' in the tens place, and KIND must
    // be a hexadecimal digit wherever the ID goes through raw_tree().
    return std::string(38, kind) + static_cast<char>('0' + n / 10) +
           static_cast<char>('0' + n % 10);
}

// How a hook input line says that there is no object. The Update values written out in the rule
// tests use an empty string for the same thing.
const std::string kZero(40, '0');

// Each commit made here gets the same tree, so a state commit has the tree of its tagged commit
// without further work; a row that wants another tree replaces the first line. The parent lines
// come right after the tree line, where git looks for them, and a blank line ends the header.
std::string commit_body(const std::vector<std::string>& parents, const std::string& message) {
    std::string body = "tree " + oid('f', 1) + "\n";
    for (const std::string& parent : parents) body += "parent " + parent + "\n";
    return body + "author A <a@example.com> 1 +0000\ncommitter C <c@example.com> 1 +0000\n\n" +
           message + "\n";
}

// TYPE is what the header claims and is not derived from TARGET, so a row can make a tag whose
// claim differs from the object it points to.
std::string tag_body(const std::string& target, const std::string& type, const std::string& name) {
    return "object " + target + "\ntype " + type + "\ntag " + name +
           "\ntagger T <t@example.com> 1 +0000\n\nmessage\n";
}

/// Origin as the rules may read it: objects, references, ancestry, names
/// that git rejects, configuration and the pusher.
struct World {
    // Holds an object's type, its body, whether the body was read, and a size. Being in this map
    // does not make an object reachable: kT3 and kC3 are here before any reference names them, as
    // objects that arrive with a push would be.
    std::map<std::string, Object> objects;
    std::map<std::string, std::string> refs;
    // Pairs of (ancestor, descendant). They are looked up as they stand, with no walk through
    // parents: origin() lists kC1 to kC2 and kC2 to kC3 but not kC1 to kC3, so a row that needs
    // another pair must insert it.
    std::set<std::pair<std::string, std::string>> ancestors;
    // Serves both questions settle() answers about names, so an entry is either one component such
    // as "a.lock" or a full reference such as "refs/heads/a..b".
    std::set<std::string> rejected_names;
    // Objects whose reading fails, as opposed to objects that are absent from the map. settle()
    // reports the two in different ways, though for a pushed tag both end in "cannot check:
    // unreadable object".
    std::set<std::string> unreadable;
    // An empty string is a configuration that was read and sets nothing; no value at all is one
    // that could not be read.
    std::optional<std::string> config = std::string();
    // Reaches the rules only when the configuration names an identity variable; otherwise settle()
    // leaves it out.
    std::string pusher;

    // Replaces whatever the ID held before, which is how rows rewrite a commit in place. Only the
    // body learns of the parents; ancestry questions are answered from `ancestors`, which this
    // leaves alone.
    void commit(const std::string& id, const std::vector<std::string>& parents,
                const std::string& message = "change") {
        objects[id] = {"commit", commit_body(parents, message), true};
    }
    void tag(const std::string& id, const std::string& target, const std::string& name,
             const std::string& type = "commit") {
        objects[id] = {"tag", tag_body(target, type, name), true};
    }
    // A state commit is an ordinary commit whose message is the state record. The rules read its
    // parents by position: first the tagged commit, then the old lifecycle head if there is one,
    // then the observed tip for a landing that needs it.
    void state(const std::string& id, const std::vector<std::string>& parents,
               const std::string& series, std::uint64_t version, const std::string& tag,
               const std::string& disposition) {
        commit(id, parents, state_record(series, version, tag, disposition));
    }
};

/// Decides as the driver does, reading every needed fact from the world.
std::vector<Refusal> settle(const std::vector<Update>& updates, const World& world,
                            Mode mode = Mode::Push) {
    // Starts with no facts and lives through all the rounds, so what one round answers is still
    // known in the next, when the decision may ask for more on the strength of it.
    View view;
    // A decision may need several rounds: a tag's body has to be read before its target is known.
    // The bound turns a need that is asked for again and again into a failed test instead of an
    // endless loop.
    for (int round = 0; round < 32; ++round) {
        Decision decision = decide(updates, view, mode);
        const Needs& needs = decision.needs;
        // Refusals count only once nothing is needed any more. With needs still open the decision
        // rests on missing facts, so its refusals are not looked at.
        if (needs.empty()) return decision.refusals;
        if (needs.identity) {
            // A failed read is itself an answer. The status then says Failed and the limits stay
            // as the View was created with, while the rules refuse with "cannot check: unreadable
            // configuration".
            view.identity_status = world.config ? Status::Known : Status::Failed;
            if (world.config) view.identity = parse_identity(*world.config);
            // value() throws if the limit is malformed, so a row's configuration must hold limits
            // that can be read. What malformed ones give is checked apart from this, in the
            // GuardConfig tests.
            if (world.config) view.max_object_size = parse_max_object_size(*world.config).value();
            if (world.config) {
                view.max_new_tags =
                    parse_size(*world.config, "quill.guard.maxnewtags", kDefaultMaxNewTags).value();
            }
            // Without an identity variable nobody is authenticated, even if the world has a
            // pusher. The row "maintainers without an identity variable" rests on this: its pusher
            // "lead" is a listed maintainer and is refused all the same.
            if (view.identity.variable) view.identity.pusher = world.pusher;
        }
        for (const std::string& name : needs.components) {
            // The view keeps whether git accepts the name, the world keeps the names it rejects,
            // hence the negation.
            view.components[name] = !world.rejected_names.contains(name);
        }
        for (const std::string& ref : needs.refnames) {
            view.refnames[ref] = !world.rejected_names.contains(ref);
        }
        for (const std::string& pattern : needs.listings) {
            std::vector<Listed> listed;
            for (const auto& [ref, id] : world.refs) {
                // The slash keeps neighbours out: "refs/tags/review/topic" matches itself and
                // "refs/tags/review/topic/v1", but not "refs/tags/review/topics/v1".
                if (ref == pattern || ref.starts_with(pattern + "/")) {
                    auto object = world.objects.find(id);
                    listed.push_back(
                        {ref, id, object == world.objects.end() ? "" : object->second.type});
                }
            }
            // An empty list is stored as well. It states that origin has nothing there, which
            // differs from a listing that has not been read yet.
            view.listings[pattern] = listed;
        }
        for (const auto& [id, wanted] : needs.objects) {
            if (world.unreadable.contains(id)) {
                // Checked before the lookup, so an object can be present in the world and still
                // fail to be read.
                view.unreadable.insert(id);
                continue;
            }
            auto object = world.objects.find(id);
            if (object == world.objects.end()) {
                // Records that the object is known to be missing. Without an entry the fact would
                // still be open.
                view.objects[id] = std::nullopt;
                continue;
            }
            const Object& made = object->second;
            // A size of 0 stands for "as long as the body". A row can therefore claim a size above
            // the limit, such as kDefaultMaxObjectSize + 1, without building megabytes of text.
            std::uint64_t size = made.size ? made.size : made.body.size();
            // The body goes along only if the object has the type asked for and is within the
            // limit. Otherwise the rules get the true type and size with an empty body, which is
            // what they need to refuse a blob in place of a commit, or an object that is too
            // large.
            bool body = made.type == wanted && size <= view.max_object_size;
            view.objects[id] = Object{made.type, body ? made.body : "", body, size};
        }
        for (const auto& pair : needs.ancestry) {
            // A commit counts as its own ancestor, as it does for git merge-base --is-ancestor.
            // This lets a landing name the same ID as tip and as landing commit without a pair for
            // it in the world.
            view.ancestry[pair] = pair.first == pair.second || world.ancestors.contains(pair);
        }
    }
    ADD_FAILURE() << "the decision never settled";
    return {};
}

// Commits, tags and states of the series topic: v1 and v2 published and
// open on origin, v3 ready to be pushed.
const std::string kC1 = oid('c', 1), kC2 = oid('c', 2), kC3 = oid('c', 3), kMain = oid('c', 10),
                  kOther = oid('c', 11);
const std::string kT1 = oid('a', 1), kT2 = oid('a', 2), kT3 = oid('a', 3);
// kS1 and kS2 are the states origin already has, kS2 being the current head. kNew is the state
// commit a row pushes; origin() does not create it, so a row that pushes it has to.
const std::string kS1 = oid('d', 1), kS2 = oid('d', 2), kNew = oid('d', 9);
const std::string kN1 = oid('e', 1), kN2 = oid('e', 2), kBlob = oid('b', 1), kTree = oid('f', 1);
const std::string kLifecycle = "refs/quill/series/topic";
// Ends in "v" so that a row only appends the number: kTagRef + "3" is the reference of v3.
const std::string kTagRef = "refs/tags/review/topic/v";
const std::string kNotes = "refs/notes/reviews/qa";
const std::string kBranch = "refs/heads/main";

// The state most rows start from. kC1, kC2 and kC3 form one line, kMain branches off kC1, and
// kOther is related to none of them. Objects for v3 and for the second notes commit exist, but no
// reference holds them yet, so pushing them is the natural next step.
World origin() {
    World w;
    w.commit(kC1, {});
    w.commit(kC2, {kC1});
    w.commit(kC3, {kC2});
    w.commit(kMain, {kC1});
    w.commit(kOther, {});
    w.tag(kT1, kC1, "review/topic/v1");
    w.tag(kT2, kC2, "review/topic/v2");
    w.tag(kT3, kC3, "review/topic/v3");
    w.state(kS1, {kC1}, "topic", 1, kT1, "open");
    w.state(kS2, {kC2, kS1}, "topic", 2, kT2, "open");
    w.commit(kN1, {});
    w.commit(kN2, {kN1});
    // Type only, with the body marked as not read. That is enough where the rules refuse an object
    // for its type.
    w.objects[kBlob] = {"blob", "", false};
    w.objects[kTree] = {"tree", "", false};
    w.refs = {{kTagRef + "1", kT1},
              {kTagRef + "2", kT2},
              {kLifecycle, kS2},
              {kBranch, kMain},
              {kNotes, kN1}};
    // kC2 is not an ancestor of kMain, so v2 has not landed. A row that lands it either moves the
    // branch in the same push or inserts the missing pair.
    w.ancestors = {{kN1, kN2}, {kC1, kMain}, {kC1, kC2}, {kC2, kC3}};
    return w;
}

std::string landing(const std::string& tip, const std::string& commit,
                    const std::string& evidence = "reachable",
                    const std::string& destination = kBranch) {
    // TIP is the branch tip that was observed, COMMIT the one on the branch said to carry the
    // change; they may be the same. The record takes the destination first, while here it comes
    // last so that it can default to main.
    return landing_record(destination, tip, commit, evidence);
}

std::string upper(std::string text) {
    for (char& c : text) {
        // Only a to f change, so the ID keeps its value and length and differs in spelling alone.
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

/// One push against the world as `prepare` leaves it, and the refusal it
/// must give ("" for none) for its first update.
struct PushCase {
    std::string name;
    // May be null for a row that needs nothing beyond origin(); run() tests it before the call.
    std::function<void(World&)> prepare;
    // Must not be empty when a reason is given, because run() takes the reference of the first
    // update for the expected refusal.
    std::vector<Update> push;
    std::string reason;
    std::vector<Refusal> also = {};  ///< the refusals of further updates
    Mode mode = Mode::Push;
};

// Each row gets its own world, so nothing one row changes can leak into the next. The whole lists
// are compared: a refusal too many, one missing or another order fails the row. For an accepted
// push both lists are empty.
void run(const std::vector<PushCase>& cases) {
    for (const PushCase& c : cases) {
        World world = origin();
        if (c.prepare) c.prepare(world);
        std::vector<Refusal> expected;
        if (!c.reason.empty()) expected.push_back({c.push.front().ref, c.reason});
        expected.insert(expected.end(), c.also.begin(), c.also.end());
        EXPECT_EQ(settle(c.push, world, c.mode), expected) << c.name;
    }
}

Update lifecycle(const std::string& old_id, const std::string& new_id) {
    return {kLifecycle, old_id, new_id};
}

// The pushes that must go through, from the first publish to landing, closing and replying. A rule
// that becomes too strict shows up here, while the tests that follow mostly watch for refusals.
TEST(GuardRules, WhatGitQuillPushesPasses) {
    run({
        {"publish v3",
         [](World& w) {
             // Publishing v3 takes both updates. The state has the v3 commit as first parent and
             // the old head kS2 as second, and the tag that the record names arrives in the same
             // push.
             w.state(kNew, {kC3, kS2}, "topic", 3, kT3, "open");
         },
         {lifecycle(kS2, kNew), {kTagRef + "3", "", kT3}},
         ""},
        {"first publish of a series",
         [](World& w) {
             // No reference of this series exists on origin, so version 1 is the next one and the
             // state commit has no old head: the tagged commit is its only parent.
             w.tag(oid('a', 20), kC1, "review/fresh/v1");
             w.state(kNew, {kC1}, "fresh", 1, oid('a', 20), "open");
         },
         {{"refs/quill/series/fresh", "", kNew}, {"refs/tags/review/fresh/v1", "", oid('a', 20)}},
         ""},
        {"first record of tags published without one",
         [](World& w) {
             // v1 and v2 stay published while the lifecycle goes. The first record may then name
             // the latest tag without pushing it again, and may close the series at once.
             w.refs.erase(kLifecycle);
             w.state(kNew, {kC2}, "topic", 2, kT2, "closed\nreason: gone");
         },
         {lifecycle("", kNew)},
         ""},
        {"land by fast-forward: the branch moves to the recorded tip",
         [](World& w) {
             // Tip and landing commit are both kC2, the tagged commit, which is the first parent
             // already; the state needs no third one. The branch update to kC2 in the same push
             // makes the recorded tip true.
             w.state(kNew, {kC2, kS2}, "topic", 2, kT2, landing(kC2, kC2));
         },
         {lifecycle(kS2, kNew), {kBranch, kMain, kC2}},
         ""},
        {"land by a merge built on the tip",
         [](World& w) {
             // The merge has the old main and the reviewed commit as parents. The pair inserted
             // next says that it contains kC2, and the state lists it as third parent, since it is
             // the observed tip and differs from the tagged commit.
             w.commit(oid('c', 20), {kMain, kC2});
             w.ancestors.insert({kC2, oid('c', 20)});
             w.state(kNew, {kC2, kS2, oid('c', 20)}, "topic", 2, kT2,
                     landing(oid('c', 20), oid('c', 20)));
         },
         {lifecycle(kS2, kNew), {kBranch, kMain, oid('c', 20)}},
         ""},
        {"record a landing already on the branch",
         [](World& w) {
             // Puts v2 on main beforehand. The push then needs no branch update: the observed tip
             // kMain is what origin holds, and kC2 is reachable from it.
             w.ancestors.insert({kC2, kMain});
             w.state(kNew, {kC2, kS2, kMain}, "topic", 2, kT2, landing(kMain, kC2));
         },
         {lifecycle(kS2, kNew)},
         ""},
        {"attested landing commit in upper case",
         [](World& w) {
             // kC1 is on main but does not contain the reviewed kC2. With "reachable" as evidence
             // that would be refused for not carrying the reviewed commit; the attestation takes
             // the place of that check. The landing commit may be in upper case, unlike the tag ID
             // in a state record.
             w.state(kNew, {kC2, kS2, kMain}, "topic", 2, kT2,
                     landing(kMain, upper(kC1), "maintainer-attested"));
         },
         {lifecycle(kS2, kNew)},
         ""},
        {"close",
         [](World& w) {
             // The reason is free text: a CR, a second line and trailing spaces pass. The lines
             // above it in the record are strict, and a CR LF there makes the record malformed.
             w.state(kNew, {kC2, kS2}, "topic", 2, kT2, "closed\nreason: a\r\nb  ");
         },
         {lifecycle(kS2, kNew)},
         ""},
        {"a review tag of a series without a record",
         [](World& w) { w.refs.erase(kLifecycle); },
         {{kTagRef + "3", "", kT3}},
         ""},
        {"first reply", nullptr, {{"refs/notes/reviews/lead", "", kN1}}, ""},
        {"reply fast-forwards", nullptr, {{kNotes, kN1, kN2}}, ""},
        {"branches are not this program's business",
         nullptr,
         {{kBranch, kMain, ""}, {"refs/heads/x", "", kBlob}, {"refs/tags/v1", "", kTree}},
         ""},
        {"other references under refs/quill/", nullptr, {{"refs/quill/other", "", kBlob}}, ""},
    });
}

// Rows often give kT3 another body or size and leave the push the same, so only the object differs
// between them. A version has one spelling, hence v03 is refused although it reads as 3, and
// 99999999999999999999 is above the 64-bit maximum of 18446744073709551615. A tag's target is
// judged twice, by the type the object has and by the type the header claims.
TEST(GuardRules, ReviewTags) {
    run({
        {"deleted", nullptr, {{kTagRef + "1", kT1, ""}}, "review tags are never moved or deleted"},
        {"moved", nullptr, {{kTagRef + "1", kT1, kT2}}, "review tags are never moved or deleted"},
        {"no version", nullptr, {{"refs/tags/review/next", "", kT3}}, "not a review tag reference"},
        {"leading zero",
         nullptr,
         {{"refs/tags/review/topic/v03", "", kT3}},
         "not a review tag reference"},
        {"two components",
         nullptr,
         {{"refs/tags/review/a/b/v1", "", kT3}},
         "not a review tag reference"},
        {"a name git rejects",
         [](World& w) { w.rejected_names.insert("a.lock"); },
         {{"refs/tags/review/a.lock/v1", "", kT3}},
         "not a review tag reference"},
        {"a version beyond 64 bits",
         nullptr,
         {{"refs/tags/review/topic/v99999999999999999999", "", kT3}},
         "not a review tag reference"},
        {"lightweight", nullptr, {{kTagRef + "3", "", kC3}}, "not an annotated tag"},
        {"another name", nullptr, {{kTagRef + "4", "", kT3}}, "tag name differs from reference"},
        {"of a tree",
         [](World& w) { w.tag(kT3, kTree, "review/topic/v3"); },
         {{kTagRef + "3", "", kT3}},
         "tag does not point to a commit"},
        {"of a blob whose header says commit",
         [](World& w) { w.tag(kT3, kBlob, "review/topic/v3"); },
         {{kTagRef + "3", "", kT3}},
         "tag does not point to a commit"},
        {"of a commit whose header says tree",
         [](World& w) { w.tag(kT3, kC3, "review/topic/v3", "tree"); },
         {{kTagRef + "3", "", kT3}},
         "tag type differs from its object"},
        {"a version skipped",
         [](World& w) { w.tag(oid('a', 4), kC3, "review/topic/v4"); },
         {{kTagRef + "4", "", oid('a', 4)}},
         "review tag version is not the next one"},
        {"a first version other than 1",
         [](World& w) { w.tag(oid('a', 20), kC1, "review/fresh/v2"); },
         {{"refs/tags/review/fresh/v2", "", oid('a', 20)}},
         "review tag version is not the next one"},
        {"a series name that is not UTF-8",
         [](World& w) { w.tag(oid('a', 20), kC1, "review/\xc3/v1"); },
         {{"refs/tags/review/\xc3/v1", "", oid('a', 20)}},
         "series name must be UTF-8 without invisible characters"},
        {"a series name with a zero-width joiner",
         [](World& w) { w.tag(oid('a', 20), kC1, "review/a\u200db/v1"); },
         {{"refs/tags/review/a\u200db/v1", "", oid('a', 20)}},
         "series name must be UTF-8 without invisible characters"},
        {"a tag that git mktag refuses: no blank line after the tagger",
         [](World& w) {
             // Object, type and tag lines are in order and the name fits the reference, so the tag
             // gets past the checks on those. Only the missing blank line after the tagger is left
             // to refuse it.
             w.objects[kT3] = {"tag", "object " + kC3 + "\ntype commit\ntag review/topic/v3\ntagger T "
                                      "<t@example.com> 1 +0000\n", true};
         },
         {{kTagRef + "3", "", kT3}},
         "review tag is not one that git mktag accepts"},
        {"a series name with an accent passes",
         [](World& w) { w.tag(oid('a', 20), kC1, "review/caf\u00e9/v1"); },
         {{"refs/tags/review/caf\u00e9/v1", "", oid('a', 20)}},
         ""},
        {"above the size limit",
         [](World& w) { w.objects[kT3].size = kDefaultMaxObjectSize + 1; },
         {{kTagRef + "3", "", kT3}},
         "object exceeds quill.guard.maxObjectSize"},
        // git reads object, type and tag only in this order at the start.
        {"its name after the tagger line",
         [](World& w) {
             // The needed lines are there, with the right values, but the tagger line stands
             // before the tag line. A reader that searched for "tag " anywhere in the header would
             // accept this body.
             w.objects[kT3] = {"tag",
                               "object " + kC3 + "\ntype commit\ntagger T <t@example.com> 1 +0000" +
                                   "\ntag review/topic/v3\n\nmessage\n",
                               true};
         },
         {{kTagRef + "3", "", kT3}},
         "not an annotated tag"},
        {"its object after the type line",
         [](World& w) {
             w.objects[kT3] = {"tag",
                               "type commit\nobject " + kC3 + "\ntag review/topic/v3\n\nmessage\n",
                               true};
         },
         {{kTagRef + "3", "", kT3}},
         "not an annotated tag"},
        {"the namespace itself",
         nullptr,
         {{"refs/tags/review", "", kT3}},
         "not a review tag reference"},
        {"missing",
         [](World& w) { w.objects.erase(kT3); },
         {{kTagRef + "3", "", kT3}},
         "cannot check: unreadable object"},
        {"unreadable",
         [](World& w) { w.unreadable.insert(kT3); },
         {{kTagRef + "3", "", kT3}},
         "cannot check: unreadable object"},
    });
}

// Once a series has a lifecycle, a new tag is accepted only together with a record of that very
// version. Otherwise the tags could run ahead of the record that names the latest one.
TEST(GuardRules, ReviewTagsOfASeriesWithARecord) {
    const std::string kT4 = oid('a', 4);
    // v3 and v4 in one push, the record naming v4.
    auto two_versions = [kT4](std::vector<std::string> parents) {
        // kT4 and the parents are copied into the returned function, because it runs later, from
        // run(), when the arguments of this call are gone.
        return [kT4, parents](World& w) {
            w.tag(kT4, kC3, "review/topic/v4");
            w.state(kNew, parents, "topic", 4, kT4, "open");
        };
    };
    run({
        {"alone",
         nullptr,
         {{kTagRef + "3", "", kT3}},
         "review tag must be recorded in the same push"},
        {"alone after a landing",
         [](World& w) {
             // Rewrites the commit that origin's lifecycle reference already points to. The series
             // is thus landed before the push, with no change to the references.
             w.state(kS2, {kC2, kS1}, "topic", 2, kT2, landing(kC2, kC2));
         },
         {{kTagRef + "3", "", kT3}},
         "review tag must be recorded in the same push"},
        {"with a record of another version",
         two_versions({kC3, kS2}),
         {{kTagRef + "3", "", kT3}, {kTagRef + "4", "", kT4}, lifecycle(kS2, kNew)},
         "review tag must be recorded in the same push",
         {{kTagRef + "4", "review tag version is not the next one"}}},
        {"with a first record of another version",
         [&](World& w) {
             // Without the old head the state may have kC3 as its only parent. Both tags are
             // refused for reasons of their own: v3 would be next after v2 but the record names
             // v4, and v4 has its record but skips v3.
             w.refs.erase(kLifecycle);
             two_versions({kC3})(w);
         },
         {{kTagRef + "3", "", kT3}, {kTagRef + "4", "", kT4}, lifecycle("", kNew)},
         "review tag must be recorded in the same push",
         {{kTagRef + "4", "review tag version is not the next one"}}},
        // git refuses the record's update; the tag alone is the
        // transaction's to judge (GuardRules.Transactions).
        {"with a record whose update cannot apply",
         [](World& w) { w.state(kNew, {kC3, kS1}, "topic", 3, kT3, "open"); },
         {{kTagRef + "3", "", kT3}, lifecycle(kS1, kNew)},
         ""},
    });
}

// Walks a state commit from the outside in: the reference, the place of the old head among the
// parents, whether the series is still open, the text of the record, its version against the
// published tags, and its disposition. Many rows break one thing in an otherwise correct update
// from kS2 to kNew, so the expected reason points at one rule.
TEST(GuardRules, Lifecycle) {
    auto next = [](std::vector<std::string> parents, std::string message) {
        // Parents and message are held by value, since the function outlives the call to next()
        // that made it.
        return [parents, message](World& w) { w.commit(kNew, parents, message); };
    };
    auto open_v2 = [](const std::string& disposition) {
        // Fixes series, version and tag to those of the current head, so a row varies the
        // disposition alone.
        return state_record("topic", 2, kT2, disposition);
    };
    run({
        {"deleted", nullptr, {lifecycle(kS2, "")}, "lifecycle references are never deleted"},
        {"not one component",
         nullptr,
         {{"refs/quill/series/a/b", "", kS1}},
         "not a lifecycle reference"},
        {"the namespace itself",
         nullptr,
         {{"refs/quill/series", "", kS1}},
         "not a lifecycle reference"},
        {"a tag instead of a commit", nullptr, {lifecycle(kS2, kT2)}, "not a state commit"},
        {"rewound", nullptr, {lifecycle(kS2, kS1)}, "lifecycle must advance by one state commit"},
        {"replaced",
         next({kC2}, open_v2("open")),
         {lifecycle(kS2, kNew)},
         "lifecycle must advance by one state commit"},
        {"two commits at once",
         [](World& w) {
             // The new commit's second parent is oid('d', 3), and kS2 is only reachable through
             // that. Reachability is not enough: the old head must be a direct parent, so that
             // each state is judged when it is pushed.
             w.state(oid('d', 3), {kC2, kS2}, "topic", 2, kT2, "open");
             w.state(kNew, {kC2, oid('d', 3)}, "topic", 2, kT2, "open");
         },
         {lifecycle(kS2, kNew)},
         "lifecycle must advance by one state commit"},
        // git counts only the parent lines right after the tree line.
        {"the old head as a parent after the committer line",
         [](World& w) {
             std::string body = commit_body({kC2}, state_record("topic", 2, kT2, "open"));
             // find() gives the end of the committer line and the + 1 steps over its line feed.
             // The extra line thus lands before the blank line, still inside the header, but after
             // author and committer, where it does not count as a parent. What remains is kC2
             // alone, without the old head.
             body.insert(body.find("\n\n") + 1, "parent " + kS2 + "\n");
             w.objects[kNew] = {"commit", body, true};
         },
         {lifecycle(kS2, kNew)},
         "lifecycle must advance by one state commit"},
        {"no tree line first",
         [](World& w) {
             std::string body = commit_body({kC2, kS2}, state_record("topic", 2, kT2, "open"));
             // Cuts the first line with its line feed, so the body begins with "parent ". The type
             // is still commit, but its header cannot be read as one.
             w.objects[kNew] = {"commit", body.substr(body.find('\n') + 1), true};
         },
         {lifecycle(kS2, kNew)},
         "not a state commit"},
        {"the old head as a third parent",
         [](World& w) {
             w.state(oid('d', 3), {kC2, kS2}, "topic", 2, kT2, "closed\nreason: x");
             // Here the old head is a direct parent, but in third place, with another state commit
             // in second. The position decides, not the mere presence.
             w.state(kNew, {kC2, oid('d', 3), kS2}, "topic", 2, kT2, "open");
         },
         {lifecycle(kS2, kNew)},
         "lifecycle must advance by one state commit"},
        {"a parent more",
         next({kC2, kS2, kOther}, open_v2("open")),
         {lifecycle(kS2, kNew)},
         "lifecycle must advance by one state commit"},
        {"a parent more on a first record",
         [](World& w) {
             w.refs.erase(kLifecycle);
             // With no old head a first record may have just the tagged commit as parent. An
             // unrelated second one is refused as if it were a head that origin does not hold.
             w.state(kNew, {kC2, kOther}, "topic", 2, kT2, "open");
         },
         {lifecycle("", kNew)},
         "lifecycle must advance by one state commit"},
        {"after a landing",
         [](World& w) {
             // Turns the current head itself into a landing record; the push is then an otherwise
             // ordinary next state.
             w.state(kS2, {kC2, kS1}, "topic", 2, kT2, landing(kC2, kC2));
             w.state(kNew, {kC2, kS2}, "topic", 2, kT2, "open");
         },
         {lifecycle(kS2, kNew)},
         "series is terminal"},
        {"after a closing",
         [](World& w) {
             // The new state publishes v3 properly, tag included. It is refused because of the old
             // record alone: a closed series is not reopened by a new version.
             w.state(kS2, {kC2, kS1}, "topic", 2, kT2, "closed\nreason: no");
             w.state(kNew, {kC3, kS2}, "topic", 3, kT3, "open");
         },
         {lifecycle(kS2, kNew), {kTagRef + "3", "", kT3}},
         "series is terminal"},
        // Terminal is anything but "open" without its trailing white space,
        // as the commands count it.
        {"after an open record with more lines",
         [](World& w) {
             // The disposition is the whole rest of the record after the tag line. "open\nmore" is
             // therefore not "open", and the series counts as ended.
             w.state(kS2, {kC2, kS1}, "topic", 2, kT2, "open\nmore");
             w.state(kNew, {kC2, kS2}, "topic", 2, kT2, "open");
         },
         {lifecycle(kS2, kNew)},
         "series is terminal"},
        {"after a record of an unknown disposition",
         [](World& w) {
             w.state(kS2, {kC2, kS1}, "topic", 2, kT2, "merged");
             w.state(kNew, {kC2, kS2}, "topic", 2, kT2, "open");
         },
         {lifecycle(kS2, kNew)},
         "series is terminal"},
        {"after an open record with white space at its end",
         [](World& w) {
             // Trimming "open\n \t" at its end leaves "open", so the series still runs and can be
             // closed.
             w.state(kS2, {kC2, kS1}, "topic", 2, kT2, "open\n \t");
             w.state(kNew, {kC2, kS2}, "topic", 2, kT2, "closed\nreason: x");
         },
         {lifecycle(kS2, kNew)},
         ""},
        {"garbage", next({kC2, kS2}, "garbage"), {lifecycle(kS2, kNew)}, "malformed state record"},
        {"another header",
         next({kC2, kS2}, "quill-state 2\nversion topic/v2\ntag " + kT2 + "\nopen"),
         {lifecycle(kS2, kNew)},
         "malformed state record"},
        {"NUL",
         next({kC2, kS2}, open_v2(std::string("open\0", 5))),
         {lifecycle(kS2, kNew)},
         "malformed state record"},
        {"CR LF",
         next({kC2, kS2}, "quill-state 1\r\nversion topic/v2\r\ntag " + kT2 + "\r\nopen"),
         {lifecycle(kS2, kNew)},
         "malformed state record"},
        {"not UTF-8",
         next({kC2, kS2}, open_v2("closed\nreason: \xff")),
         {lifecycle(kS2, kNew)},
         "malformed state record"},
        {"version with a leading zero",
         next({kC2, kS2}, "quill-state 1\nversion topic/v02\ntag " + kT2 + "\nopen"),
         {lifecycle(kS2, kNew)},
         "malformed state record"},
        {"tag in upper case",
         next({kC2, kS2}, state_record("topic", 2, upper(kT2), "open")),
         {lifecycle(kS2, kNew)},
         "malformed state record"},
        {"another series",
         next({kC2, kS2}, state_record("other", 2, kT2, "open")),
         {lifecycle(kS2, kNew)},
         "state record names another series"},
        {"another tag",
         next({kC2, kS2}, state_record("topic", 2, kT1, "open")),
         {lifecycle(kS2, kNew)},
         "state record tag differs from the review tag"},
        {"below the old version",
         next({kC1, kS2}, state_record("topic", 1, kT1, "open")),
         {lifecycle(kS2, kNew)},
         "state record version goes back"},
        {"below the highest tag",
         [](World& w) {
             // With v3 on origin, a record of v2 is behind the latest tag, although 2 is not below
             // the version of the old record.
             w.refs[kTagRef + "3"] = kT3;
             w.state(kNew, {kC2, kS2}, "topic", 2, kT2, "open");
         },
         {lifecycle(kS2, kNew)},
         "state record version is not the latest published"},
        {"a version that is not published",
         next({kC3, kS2}, state_record("topic", 3, kT3, "open")),
         {lifecycle(kS2, kNew)},
         "state record version is not the latest published"},
        {"the same version as open again",
         next({kC2, kS2}, open_v2("open")),
         {lifecycle(kS2, kNew)},
         "an open record must publish the next version"},
        {"a new version without its tag",
         [](World& w) {
             // The v3 tag is already on origin and not part of the push. An open record has to
             // bring its tag along; naming one that was published earlier does not count as
             // publishing the next version.
             w.refs[kTagRef + "3"] = kT3;
             w.state(kNew, {kC3, kS2}, "topic", 3, kT3, "open");
         },
         {lifecycle(kS2, kNew)},
         "an open record must publish the next version"},
        {"another tree",
         [](World& w) {
             std::string body = commit_body({kC2, kS2}, state_record("topic", 2, kT2, "closed\nreason: x"));
             // Takes the place of the first line only. The rest of the body, from its first line
             // feed on, stays as it was, so the parents and the closing record are correct and the
             // tree is the one difference.
             w.objects[kNew] = {"commit", "tree " + oid('f', 2) + body.substr(body.find('\n')), true};
         },
         {lifecycle(kS2, kNew)},
         "state commit tree is not the tagged commit's tree"},
        {"above the size limit",
         [](World& w) {
             w.state(kNew, {kC2, kS2}, "topic", 2, kT2, "closed\nreason: x");
             // Set after state(), which replaces the whole object and would bring the size back to
             // 0.
             w.objects[kNew].size = kDefaultMaxObjectSize + 1;
         },
         {lifecycle(kS2, kNew)},
         "object exceeds quill.guard.maxObjectSize"},
        {"first parent is not the tagged commit",
         next({kC1, kS2}, open_v2("open")),
         {lifecycle(kS2, kNew)},
         "first parent is not the tagged commit"},
        {"no parent at all",
         [](World& w) {
             // The lifecycle is removed first, so the absent old head is no fault here and the
             // missing tagged commit is what remains.
             w.refs.erase(kLifecycle);
             w.commit(kNew, {}, state_record("topic", 2, kT2, "open"));
         },
         {lifecycle("", kNew)},
         "first parent is not the tagged commit"},
        {"unknown disposition",
         next({kC2, kS2}, open_v2("merged")),
         {lifecycle(kS2, kNew)},
         "unknown series disposition"},
        {"open and more",
         next({kC2, kS2}, open_v2("open\nmore")),
         {lifecycle(kS2, kNew)},
         "unknown series disposition"},
        {"nothing after the tag line",
         next({kC2, kS2}, open_v2("")),
         {lifecycle(kS2, kNew)},
         "malformed state record"},
        {"white space for a disposition",
         next({kC2, kS2}, open_v2(" ")),
         {lifecycle(kS2, kNew)},
         "unknown series disposition"},
        {"closing without reason",
         next({kC2, kS2}, open_v2("closed\nreason:  \t")),
         {lifecycle(kS2, kNew)},
         "malformed closing record"},
        {"closing in another shape",
         next({kC2, kS2}, open_v2("closed")),
         {lifecycle(kS2, kNew)},
         "malformed closing record"},
    });
}

// A landing record names a destination, the tip observed there, a landing commit and its evidence.
// The rows check the form first, then the parents, then whether commit and tip really are on the
// branch as it stands after this push, and last whether the commit contains the reviewed one.
TEST(GuardRules, Landing) {
    auto landed = [](const std::string& disposition,
                     std::vector<std::string> parents = {kC2, kS2}) {
        // The defaults, kC2 and kS2, fit a record whose tip is the tagged commit. A row that gives
        // other parents does so to test the third place, which belongs to an observed tip that
        // differs from it.
        return [disposition, parents](World& w) {
            w.state(kNew, parents, "topic", 2, kT2, disposition);
        };
    };
    std::string header = landing_header(kBranch);
    // In the CR LF row, substr(7) drops "landed\n", which is 7 bytes, and the row puts back
    // "landed\r\n". One line ending differs and nothing else, and that is enough to make the
    // record malformed.
    run({
        {"without evidence",
         landed(header + "observed tip: " + kC2 + "\nlanding commit: " + kC2),
         {lifecycle(kS2, kNew)},
         "malformed landing record"},
        {"other evidence",
         landed(landing(kMain, kC1, "fast-forward")),
         {lifecycle(kS2, kNew)},
         "malformed landing record"},
        {"short commit",
         landed(landing(kMain, kC1.substr(0, 12))),
         {lifecycle(kS2, kNew)},
         "malformed landing record"},
        {"a line more",
         landed(landing(kMain, kC1) + "\nmore"),
         {lifecycle(kS2, kNew)},
         "malformed landing record"},
        {"CR LF",
         landed("landed\r\n" + landing(kMain, kC1).substr(7)),
         {lifecycle(kS2, kNew)},
         "malformed landing record"},
        {"a tag as destination",
         landed(landing(kMain, kC1, "reachable", "refs/tags/v1")),
         {lifecycle(kS2, kNew)},
         "landing destination must be a branch"},
        {"a branch name git rejects",
         [](World& w) {
             // The full reference is rejected, not a component of it, because a destination is
             // checked as a whole name.
             w.rejected_names.insert("refs/heads/a..b");
             w.state(kNew, {kC2, kS2}, "topic", 2, kT2,
                     landing(kMain, kC1, "reachable", "refs/heads/a..b"));
         },
         {lifecycle(kS2, kNew)},
         "landing destination must be a branch"},
        {"a parent besides the observed tip",
         landed(landing(kMain, kC1), {kC2, kS2, kMain, kOther}),
         {lifecycle(kS2, kNew)},
         "lifecycle must advance by one state commit"},
        {"a third parent that is not the observed tip",
         landed(landing(kMain, kC1), {kC2, kS2, kOther}),
         {lifecycle(kS2, kNew)},
         "lifecycle must advance by one state commit"},
        {"the tagged commit again for the observed tip",
         landed(landing(kC2, kC2), {kC2, kS2, kC2}),
         {lifecycle(kS2, kNew), {kBranch, kMain, kC2}},
         "lifecycle must advance by one state commit"},
        {"commit not on the branch",
         landed(landing(kMain, kC2)),
         {lifecycle(kS2, kNew)},
         "landing commit is not on its destination"},
        {"branch that origin lacks",
         landed(landing(kMain, kC1, "reachable", "refs/heads/gone")),
         {lifecycle(kS2, kNew)},
         "landing commit is not on its destination"},
        {"a commit that does not exist",
         landed(landing(kMain, oid('c', 99))),
         {lifecycle(kS2, kNew)},
         "landing commit is not on its destination"},
        {"a tree as landing commit",
         landed(landing(kMain, kTree)),
         {lifecycle(kS2, kNew)},
         "landing commit is not on its destination"},
        {"reachable, but without the reviewed commit",
         landed(landing(kMain, kMain), {kC2, kS2, kMain}),
         {lifecycle(kS2, kNew)},
         "landing commit does not carry the reviewed commit"},
        {"merged, but without the reviewed commit",
         [](World& w) {
             // The branch moves forward and reaches the recorded tip, so the update itself is in
             // order. The merge brings in kOther instead of kC2, though, and no pair says that it
             // contains kC2.
             w.commit(oid('c', 20), {kMain, kOther});
             w.ancestors.insert({kMain, oid('c', 20)});
             w.state(kNew, {kC2, kS2, oid('c', 20)}, "topic", 2, kT2,
                     landing(oid('c', 20), oid('c', 20)));
         },
         {lifecycle(kS2, kNew), {kBranch, kMain, oid('c', 20)}},
         "landing commit does not carry the reviewed commit"},
        {"the branch moves elsewhere",
         landed(landing(kC2, kC2)),
         {lifecycle(kS2, kNew), {kBranch, kMain, kOther}},
         "destination does not move to the recorded tip"},
        {"the branch is deleted",
         landed(landing(kC2, kC2)),
         {lifecycle(kS2, kNew), {kBranch, kMain, ""}},
         "destination does not move to the recorded tip"},
        {"a branch update that cannot apply is left to git and the transaction",
         landed(landing(kC2, kC2)),
         {lifecycle(kS2, kNew), {kBranch, kOther, kC2}},
         ""},
        {"the branch moved away from the commit meanwhile",
         [](World& w) {
             // Main now holds kOther, which has no relation to kMain. The landing commit kC1 is an
             // ancestor of the recorded tip, but that tip is no longer on the branch, so the
             // record describes a state that has passed.
             w.refs[kBranch] = kOther;
             w.state(kNew, {kC2, kS2, kMain}, "topic", 2, kT2, landing(kMain, kC1));
         },
         {lifecycle(kS2, kNew)},
         "observed tip is not on its destination"},
    });
}

// In the transaction, each update is judged from the reference's value under
// its lock, whatever old value the transaction names, and only what the
// transaction holds goes in together.
TEST(GuardRules, Transactions) {
    // The same state as in the publish that passes as a push. Run with the record or the tag left
    // out, it shows that each half is refused without the other.
    auto published = [](World& w) { w.state(kNew, {kC3, kS2}, "topic", 3, kT3, "open"); };
    auto landed = [](World& w) {
        w.state(kNew, {kC2, kS2}, "topic", 2, kT2, landing(kC2, kC2));
    };
    const Mode t = Mode::Transaction;
    // Here the old value in an update is not relied on: v1 moved with an empty old value is still
    // seen as a move, because the reference holds kT1. Rewriting v1 with kT1 changes nothing and
    // passes. So does its deletion, which Push mode refuses in the ReviewTags rows.
    run({
        {"a publish", published, {lifecycle(kS2, kNew), {kTagRef + "3", "", kT3}}, "", {}, t},
        {"its tag alone",
         nullptr,
         {{kTagRef + "3", "", kT3}},
         "review tag must be recorded in the same push",
         {},
         t},
        {"its record alone",
         published,
         {lifecycle(kS2, kNew)},
         "state record version is not the latest published",
         {},
         t},
        {"a landing with its branch", landed, {lifecycle(kS2, kNew), {kBranch, kMain, kC2}}, "", {}, t},
        {"a landing without its branch",
         landed,
         {lifecycle(kS2, kNew)},
         "observed tip is not on its destination",
         {},
         t},
        {"a tag moved without naming its old value",
         nullptr,
         {{kTagRef + "1", "", kT2}},
         "review tags are never moved or deleted",
         {},
         t},
        // git's own packing: every reference written again, then deleted loose.
        {"a reference written again as it is", nullptr, {{kTagRef + "1", "", kT1}}, "", {}, t},
        {"a reference deleted", nullptr, {{kTagRef + "1", kT1, ""}}, "", {}, t},
        {"a lifecycle replaced without naming its old value",
         [](World& w) { w.state(kNew, {kC2}, "topic", 2, kT2, "closed\nreason: x"); },
         {lifecycle("", kNew)},
         "lifecycle must advance by one state commit",
         {},
         t},
    });
}

// git deletes a reference whatever it holds when the deletion names no
// object origin has (the zero ID included): such a command is judged as the
// deletion of the reference's current value, by either hook.
TEST(GuardRules, DeletionsWhateverTheOldValue) {
    // No object with this ID is put into any world here, so it stands for an old value that origin
    // cannot look up.
    const std::string kLacked = oid('9', 1);
    const std::string kTagFixed = "review tags are never moved or deleted";
    const std::string kLifecycleFixed = "lifecycle references are never deleted";
    const std::string kNotesFixed = "review notes are never deleted";
    std::vector<PushCase> cases;
    // The first rows run in both modes, as the rule holds for both hooks. A row for one mode only
    // goes into the block for Push below.
    for (Mode mode : {Mode::Push, Mode::Transaction}) {
        // The last row has no current value to protect: v7 does not exist. As a push it is refused
        // all the same, in a transaction it passes.
        std::vector<PushCase> rows = {
            {"a tag, naming the zero ID", nullptr, {{kTagRef + "1", "", ""}}, kTagFixed},
            {"a lifecycle, naming the zero ID", nullptr, {lifecycle("", "")}, kLifecycleFixed},
            {"notes, naming the zero ID", nullptr, {{kNotes, "", ""}}, kNotesFixed},
            {"a reference that does not exist, naming the zero ID",
             nullptr,
             {{kTagRef + "7", "", ""}},
             mode == Mode::Push ? kTagFixed : ""},
        };
        // These rows depend on the old value that the push names. If origin lacks that object, the
        // update is judged against what the reference really holds; if origin has it, a wrong old
        // value is left to git.
        if (mode == Mode::Push) {
            rows.push_back({"a tag, naming an object origin lacks",
                            nullptr,
                            {{kTagRef + "1", kLacked, ""}},
                            kTagFixed});
            rows.push_back({"a lifecycle, naming an object origin lacks",
                            nullptr,
                            {lifecycle(kLacked, "")},
                            kLifecycleFixed});
            rows.push_back(
                {"notes, naming an object origin lacks", nullptr, {{kNotes, kLacked, ""}}, kNotesFixed});
            rows.push_back({"a move naming an object origin lacks",
                            nullptr,
                            {{kTagRef + "1", kLacked, kT2}},
                            kTagFixed});
            // Objects origin has: git checks them and refuses the lost race.
            rows.push_back({"a deletion naming another value", nullptr, {{kTagRef + "1", kT2, ""}}, ""});
            // v1 exists, so a creation cannot apply, and git turns it down. The guard adds no
            // refusal of its own, not even for kT3 being named v3.
            rows.push_back({"a creation of what exists", nullptr, {{kTagRef + "1", "", kT3}}, ""});
        }
        for (PushCase& row : rows) {
            // Both modes share their row names; the suffix tells them apart in a failure message.
            row.name += mode == Mode::Push ? " (pre-receive)" : " (transaction)";
            // The rows above leave the mode at its default of Push, so it has to be set before
            // they join the list.
            row.mode = mode;
            cases.push_back(std::move(row));
        }
    }
    run(cases);
}

// A series that origin holds nothing of takes a name with one spelling, that
// every clone can hold and that no other series has but for case; series
// that exist keep their names.
TEST(GuardRules, NewSeriesNames) {
    const std::string kFresh = oid('a', 20);
    auto fresh = [&](const std::string& series) {
        // The inner function copies the series name. It runs after fresh() has returned, when a
        // reference to the argument could be dangling.
        return [=](World& w) { w.tag(kFresh, kC1, "review/" + series + "/v1"); };
    };
    auto v1 = [&](const std::string& series) {
        return std::vector<Update>{{"refs/tags/review/" + series + "/v1", "", kFresh}};
    };
    // The two café rows must differ in bytes: é as one code point in the first, e with a combining
    // accent in the second. They look alike on screen, and an editor that normalises text on
    // saving would make them equal and break the second row.
    const std::string kNfc = "series name must be in NFC";
    const std::string kWindows = "series name must be one a Windows clone can hold";
    const std::string kWindowsReviewer = "reviewer name must be one a Windows clone can hold";
    run({
        {"composed", fresh("café"), v1("café"), ""},
        {"decomposed", fresh("café"), v1("café"), kNfc},
        {"a Windows device", fresh("con"), v1("con"), kWindows},
        {"a Windows device in capitals with an extension", fresh("AUX.txt"), v1("AUX.txt"), kWindows},
        {"a numbered device", fresh("Com1"), v1("Com1"), kWindows},
        {"a character Windows forbids", fresh("a|b"), v1("a|b"), kWindows},
        {"a case twin of a series with a lifecycle", fresh("Topic"), v1("Topic"),
         "series name differs from series \"topic\" only in case"},
        {"a case twin by full folding",
         [&](World& w) {
             // Full case folding turns ß into "ss", so "straße" and "STRASSE" both become
             // "strasse". Lowering letter by letter would keep the ß and miss the twin.
             fresh("STRASSE")(w);
             w.refs["refs/tags/review/straße/v1"] = kT1;
         },
         v1("STRASSE"), "series name differs from series \"straße\" only in case"},
        {"case twins in one push",
         [&](World& w) {
             // Neither name is on origin. The two are compared within the push, and each is
             // refused with the other one named, so the order of the updates does not pick a
             // winner.
             fresh("Parser")(w);
             w.tag(oid('a', 21), kC1, "review/parser/v1");
         },
         {{"refs/tags/review/Parser/v1", "", kFresh}, {"refs/tags/review/parser/v1", "", oid('a', 21)}},
         "series name differs from series \"parser\" only in case",
         {{"refs/tags/review/parser/v1", "series name differs from series \"Parser\" only in case"}}},
        {"a new version of a series from before these rules",
         [&](World& w) {
             w.tag(kFresh, kC2, "review/con/v2");
             // The existing v1 makes this an old series, so the rule on Windows names no longer
             // applies to "con". The version still has to be the next one, which v2 is.
             w.refs["refs/tags/review/con/v1"] = kT1;
         },
         {{"refs/tags/review/con/v2", "", kFresh}},
         ""},
        {"a new version of a decomposed series",
         [&](World& w) {
             w.tag(kFresh, kC2, "review/café/v2");
             w.refs["refs/tags/review/café/v1"] = kT1;
         },
         {{"refs/tags/review/café/v2", "", kFresh}},
         ""},
        {"a first lifecycle of a new series",
         [&](World& w) {
             fresh("nul")(w);
             // Reuses the ID of a state commit for another series, which does no harm as the topic
             // series takes no part in this push. Both the lifecycle and the tag carry the new
             // name, so both are refused.
             w.state(kS1, {kC1}, "nul", 1, kFresh, "open");
         },
         {{"refs/quill/series/nul", "", kS1}, {"refs/tags/review/nul/v1", "", kFresh}},
         kWindows,
         {{"refs/tags/review/nul/v1", kWindows}}},
        {"a new reviewer named like a device", nullptr, {{"refs/notes/reviews/lpt1", "", kN2}},
         kWindowsReviewer},
        {"a reviewer from before these rules",
         [](World& w) { w.refs["refs/notes/reviews/prn"] = kN1; },
         {{"refs/notes/reviews/prn", kN1, kN2}},
         ""},
    });
}

// A review tag as git writes and checks one; the guard reads no other.
TEST(GuardTag, WhatGitMktagAccepts) {
    // The three lines git reads first, in their fixed order. Rows that end in a plain refusal of
    // the tagger or the blank line keep this part intact.
    const std::string head = "object " + kC1 + "\ntype commit\ntag review/topic/v3\n";
    const std::string tagger = "tagger T <t@example.com> 1 +0000\n";
    struct Case {
        std::string name;
        std::string body;
        bool accepted;
    };
    const Case cases[] = {
        {"as git tag writes it", head + tagger + "\nmessage\n", true},
        {"an empty message", head + tagger + "\n", true},
        {"a message without a line feed", head + tagger + "\nmessage", true},
        {"a NUL in the message", head + tagger + "\nmes\0sage\n", true},
        {"a signature in the message", head + tagger + "\nm\n-----BEGIN PGP SIGNATURE-----\n", true},
        {"an empty tagger name", head + "tagger  <t@example.com> 1 +0000\n\nm\n", true},
        {"ending after the tagger line", head + tagger, false},
        {"ending inside the tagger line", head + "tagger T <t@example.com> 1 +0000", false},
        {"no tagger", head + "\nmessage\n", false},
        {"a header after the tagger", head + tagger + "gpgsig x\n\nm\n", false},
        {"a NUL in the header", head + "tagger T <t@e\0xample.com> 1 +0000\n\nm\n", false},
        {"no date", head + "tagger T <t@example.com>\n\nm\n", false},
        {"no email", head + "tagger T t@example.com 1 +0000\n\nm\n", false},
        {"no space before the email", head + "tagger T<t@example.com> 1 +0000\n\nm\n", false},
        {"no name", head + "tagger <t@example.com> 1 +0000\n\nm\n", false},
        {"a zero-padded date", head + "tagger T <t@example.com> 01 +0000\n\nm\n", false},
        {"a date beyond 63 bits",
         head + "tagger T <t@example.com> 9223372036854775807 +0000\n\nm\n", false},
        {"the largest date", head + "tagger T <t@example.com> 9223372036854775806 +0000\n\nm\n",
         true},
        {"a short time zone", head + "tagger T <t@example.com> 1 +000\n\nm\n", false},
        {"a time zone and more", head + "tagger T <t@example.com> 1 +0000 x\n\nm\n", false},
        {"an unknown type", "object " + kC1 + "\ntype thing\ntag x\n" + tagger + "\nm\n", false},
        {"no tag line", "object " + kC1 + "\ntype commit\n" + tagger + "\nm\n", false},
        {"an abbreviated object", "object " + kC1.substr(0, 12) + "\ntype commit\ntag x\n" + tagger +
                                      "\nm\n", false},
    };
    // Some limits lie close together. A tagger name may be empty if both spaces around it are
    // there, so "tagger  <" passes and "tagger <" does not. The date 9223372036854775806 is the
    // largest accepted, one below 2^63 - 1, and a message may be empty but the blank line before
    // it may not be missing.
    for (const Case& c : cases) EXPECT_EQ(mktag_accepts(c.body), c.accepted) << c.name;
}

/// A raw tree of (mode, name, ID) entries.
std::string raw_tree(const std::vector<std::array<std::string, 3>>& entries) {
    std::string body;
    for (const auto& [mode, name, id] : entries) {
        // Adds the NUL as a character. Inside a string literal it would end the text and be lost,
        // and the name would run into the ID.
        body += mode + " " + name + '\0';
        for (std::size_t i = 0; i < id.size(); i += 2) {
            // Two hexadecimal digits become one byte, so an ID of 40 digits takes the 20 bytes a
            // tree stores. stoi() throws on a pair that does not start with a hexadecimal digit.
            body += static_cast<char>(std::stoi(id.substr(i, 2), nullptr, 16));
        }
    }
    return body;
}

TEST(GuardTree, Entries) {
    const std::string kId = oid('b', 1);
    // "100644 x" with its NUL is 9 bytes, and 20 bytes of ID make 29. The row with the short ID
    // cuts this to 28.
    std::string bytes = raw_tree({{"100644", "x", kId}});
    struct Case {
        std::string name;
        std::string body;
        std::optional<std::size_t> count;  ///< absent: unreadable
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"one", bytes, 1},
        {"two", raw_tree({{"40000", "ab", kId}, {"160000", "c d", kId}}), 2},
        {"an ID cut short", bytes.substr(0, bytes.size() - 1), std::nullopt},
        {"no NUL", "100644 x", std::nullopt},
        {"no mode", std::string("x\0", 2) + bytes.substr(bytes.size() - 20), std::nullopt},
    };
    for (const Case& c : cases) {
        // 20 is the length of a binary SHA-1 ID. It must be passed in, since the bytes of a tree
        // do not say where an ID ends.
        std::optional<std::vector<TreeEntry>> entries = tree_entries(c.body, 20);
        // Stops the test on a mismatch, so the count below is not read from an absent value.
        ASSERT_EQ(entries.has_value(), c.count.has_value()) << c.name;
        if (entries) {
            EXPECT_EQ(entries->size(), *c.count) << c.name;
        }
    }
    // Only the first space ends the mode, so "c d" keeps its own space as part of the name. The
    // binary ID comes back as hexadecimal text that can be compared with the one put in.
    std::string body = raw_tree({{"40000", "ab", kId}, {"160000", "c d", kTree}});
    std::vector<TreeEntry> two = *tree_entries(body, 20);
    EXPECT_EQ(two[0].mode, "40000");
    EXPECT_EQ(two[1].name, "c d");
    EXPECT_EQ(two[1].id, kTree);
}

TEST(GuardConfig, MaxObjectSize) {
    auto set = [](const std::string& value) {
        // One entry in the form of git config's NUL-separated listing: the key, a line feed, the
        // value, a NUL. The key is in lower case, as git prints it.
        return "quill.guard.maxobjectsize\n" + value + std::string(1, '\0');
    };
    // An absent key gives the default, but a key that cannot be read gives no value, so a typing
    // mistake does not pass for the default. The last entry wins, as 1k followed by 3 shows. A
    // leading 0 means octal: 010 is 8 and 08 is an error. 18014398509481984k is 2^54 times 2^10,
    // which is 2^64 and one more than 64 bits hold.
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"", kDefaultMaxObjectSize},
        {std::string("quill.guard.maintainer\nlead") + '\0', kDefaultMaxObjectSize},
        {set("4096"), 4096},
        {set("64k"), 64 * 1024},
        {set("2M"), 2 << 20},
        {set("1g"), 1ull << 30},
        {set("1k") + set("3"), 3},
        // git reads the number as C does: octal, hexadecimal, a sign, spaces.
        {set("010"), 8},
        {set("0x10k"), 16 * 1024},
        {set(" +5"), 5},
        {set("0"), 0},
        {set("08"), std::nullopt},
        {set("0x"), std::nullopt},
        {set(""), std::nullopt},
        {set("k"), std::nullopt},
        {set("12x"), std::nullopt},
        {set("-1"), std::nullopt},
        {set("1.5m"), std::nullopt},
        {set("99999999999999999999"), std::nullopt},
        {set("18014398509481984k"), std::nullopt},
        {"quill.guard.maxobjectsize", std::nullopt},
    };
    for (const auto& [config, size] : cases) {
        EXPECT_EQ(parse_max_object_size(config), size) << config;
    }
}

// The push-wide settings read as the object limit is, each by its own name.
TEST(GuardConfig, PushWideLimits) {
    // All three settings stand in one listing, so reading a neighbour's value by mistake would
    // show: 1k, 8m and 3 have no value in common.
    const std::string config = std::string("quill.guard.maxobjectsize\n1k") + '\0' +
                               "quill.guard.maxpushsize\n8m" + '\0' + "quill.guard.maxnewtags\n3" +
                               '\0';
    EXPECT_EQ(parse_size(config, "quill.guard.maxpushsize", kDefaultMaxPushSize), 8u << 20);
    EXPECT_EQ(parse_size(config, "quill.guard.maxnewtags", kDefaultMaxNewTags), 3u);
    EXPECT_EQ(parse_max_object_size(config), 1024u);
    // The same difference as for the object limit: nothing set gives the default, while "many"
    // gives no value.
    EXPECT_EQ(parse_size("", "quill.guard.maxpushsize", kDefaultMaxPushSize), kDefaultMaxPushSize);
    EXPECT_EQ(parse_size(std::string("quill.guard.maxnewtags\nmany") + '\0', "quill.guard.maxnewtags",
                         kDefaultMaxNewTags),
              std::nullopt);
}

// git-quill publishes one version at a time: more new review tags in one
// push are refused, each, unless quill.guard.maxNewTags allows them.
TEST(GuardRules, NewReviewTagsInOnePush) {
    // Creates the objects only. Both are correct first versions of new series, so the number of
    // tags is all that can be wrong with the push.
    auto two = [](World& w) {
        w.tag(oid('a', 20), kC1, "review/one/v1");
        w.tag(oid('a', 21), kC1, "review/two/v1");
    };
    const std::vector<Update> push = {{"refs/tags/review/one/v1", "", oid('a', 20)},
                                      {"refs/tags/review/two/v1", "", oid('a', 21)}};
    // Expected for both tags, not just for the second: the limit is on the push as a whole, and no
    // tag in it is preferred.
    const std::string kCap = "push creates more review tags than quill.guard.maxNewTags";
    run({
        {"two new series", two, push, kCap, {{"refs/tags/review/two/v1", kCap}}},
        {"two new series where two are allowed",
         [&](World& w) {
             two(w);
             // Two new tags equal the limit of 2, and the limit itself is still allowed.
             w.config = std::string("quill.guard.maxnewtags\n2") + '\0';
         },
         push, ""},
        {"one new series", two, {push.front()}, ""},
    });
}

TEST(GuardRules, NotesTrees) {
    // kRoot is the notes tree being pushed, kOldRoot the one before it, and kFan a directory
    // inside it.
    const std::string kRoot = oid('f', 10), kOldRoot = oid('f', 11), kFan = oid('f', 12);
    const std::string kNote = oid('b', 2), kBad = oid('b', 3), kBig = oid('b', 4);
    // qa's next notes commit on a root tree of ENTRIES, after a first one on
    // OLD (none: an empty tree).
    auto notes = [=](std::vector<std::array<std::string, 3>> entries,
                     std::vector<std::array<std::string, 3>> old = {}) {
        // Builds both notes commits anew, on top of what origin() made under the same IDs. The
        // reference and the pair from kN1 to kN2 stay valid, so the push remains a fast-forward.
        return [=](World& w) {
            w.objects[kRoot] = {"tree", raw_tree(entries), true};
            w.objects[kOldRoot] = {"tree", raw_tree(old), true};
            std::string body = commit_body({kN1}, "notes");
            // commit_body() writes the common tree; its first line is exchanged here so that the
            // commit points to the tree with the row's entries.
            w.objects[kN2] = {"commit", "tree " + kRoot + body.substr(body.find('\n')), true};
            std::string first = commit_body({}, "notes");
            w.objects[kN1] = {"commit", "tree " + kOldRoot + first.substr(first.find('\n')), true};
            w.objects[kNote] = {"blob", "looks fine\nVerdict: approve\n", true};
            // The semicolon would let one verdict read as two entries, the second in the name of
            // someone else.
            w.objects[kBad] = {"blob", "Verdict: approve; alice: approve\n", true};
            // Has a claimed size and no body; the size alone has to be enough to refuse it.
            w.objects[kBig] = {"blob", "", false, kDefaultMaxObjectSize + 1};
            // The entry is named by the last 38 digits of kT1. Under a directory named "aa", its
            // first two, the path joins up to the full ID, which is how git spreads notes over
            // directories.
            w.objects[kFan] = {"tree", raw_tree({{"100644", kT1.substr(2), kNote}}), true};
        };
    };
    const Update push{kNotes, kN1, kN2};
    const std::string kMalformed = "malformed notes tree";
    // Only a plain file (100644) named by the rest of a full ID in lower case, or a directory
    // (40000) of two digits, is well formed. Flat and spread-out paths count as the same name: kT1
    // next to aa/ with its other 38 digits gives two notes for one object.
    run({
        {"a note", notes({{"100644", kT1, kNote}}), {push}, ""},
        {"a note in a fan-out directory", notes({{"40000", kT1.substr(0, 2), kFan}}), {push}, ""},
        {"a gitlink", notes({{"160000", kT1, kC1}}), {push}, kMalformed},
        {"a symbolic link", notes({{"120000", kT1, kNote}}), {push}, kMalformed},
        {"a tree named by a full ID", notes({{"40000", kT1, kFan}}), {push}, kMalformed},
        {"a directory of three digits", notes({{"40000", kT1.substr(0, 3), kFan}}), {push}, kMalformed},
        {"a directory of upper-case digits", notes({{"40000", "AA", kFan}}), {push}, kMalformed},
        {"a note named by an abbreviated ID", notes({{"100644", kT1.substr(0, 12), kNote}}), {push},
         kMalformed},
        {"a note named in upper case", notes({{"100644", upper(kT1), kNote}}), {push}, kMalformed},
        {"a file of another name", notes({{"100644", ".gitattributes", kNote}}), {push}, kMalformed},
        {"a tree for a note", notes({{"100644", kT1, kFan}}), {push}, kMalformed},
        {"two notes for one object",
         notes({{"100644", kT1, kNote}, {"40000", kT1.substr(0, 2), kFan}}),
         {push},
         "two notes for one object"},
        {"one name twice in a tree", notes({{"100644", kT1, kNote}, {"100644", kT1, kNote}}),
         {push}, kMalformed},
        {"a verdict with the separator", notes({{"100644", kT2, kBad}}), {push},
         "verdict must not contain \";\" or a character that can pass for a separator"},
        {"the separator before the verdict line", 
         [=](World& w) {
             notes({{"100644", kT2, kNote}})(w);
             // Must come after notes(), which writes this blob itself and would undo the change.
             // The semicolon stands in free text here, and only the verdict line is checked for
             // it.
             w.objects[kNote].body = "a; b\nVerdict: approve\n";
         },
         {push}, ""},
        {"a note above the limit", notes({{"100644", kT2, kBig}}), {push},
         "object exceeds quill.guard.maxObjectSize"},
        {"a notes tree above the limit",
         [=](World& w) {
             notes({{"100644", kT2, kNote}})(w);
             // Also set after notes(), which replaces the tree and its size.
             w.objects[kRoot].size = kDefaultMaxObjectSize + 1;
         },
         {push},
         "object exceeds quill.guard.maxObjectSize"},
        // What the push leaves as it was is not judged again.
        {"a broken entry from before",
         notes({{"160000", kT1, kC1}, {"100644", kT2, kNote}}, {{"160000", kT1, kC1}}),
         {push},
         ""},
        {"a first notes reference",
         notes({{"100644", kT1, kNote}}),
         {{"refs/notes/reviews/lead", "", kN2}},
         ""},
    });
}

// A fast-forward is judged by the pair (old, new). The world has (kN1, kN2) but not the reverse,
// so going back from kN2 to kN1 is refused, as is kC1, a commit without any relation. A new
// reference has no old value to compare, but its tip must still be a commit.
TEST(GuardRules, Notes) {
    run({
        {"deleted", nullptr, {{kNotes, kN1, ""}}, "review notes are never deleted"},
        {"rewound",
         [](World& w) { w.refs[kNotes] = kN2; },
         {{kNotes, kN2, kN1}},
         "review notes must fast-forward"},
        {"replaced", nullptr, {{kNotes, kN1, kC1}}, "review notes must fast-forward"},
        {"a blob", nullptr, {{kNotes, kN1, kBlob}}, "notes tip is not a commit"},
        {"a tag", nullptr, {{"refs/notes/reviews/lead", "", kT1}}, "notes tip is not a commit"},
        {"two components",
         nullptr,
         {{"refs/notes/reviews/team/qa", "", kN1}},
         "not a reviewer notes reference"},
        {"the namespace itself",
         nullptr,
         {{"refs/notes/reviews", "", kN1}},
         "not a reviewer notes reference"},
        {"ending in a dot",
         nullptr,
         {{"refs/notes/reviews/qa.", "", kN1}},
         "not a reviewer notes reference"},
    });
}

TEST(GuardRules, Identity) {
    // Names the variable that carries the pusher. The value is not read from the environment in
    // these rows; it comes from World::pusher.
    const std::string kVariable = std::string("quill.guard.identityvariable\nQUILL_USER") + '\0';
    const std::string kMaintainers =
        std::string("quill.guard.maintainer\nlead") + '\0' + "quill.guard.maintainer\nboss" + '\0';
    // Sets configuration and pusher, then runs MORE, which may be empty. Everything is copied,
    // since the row's function runs after this call has ended.
    auto as = [](std::string config, std::string pusher, std::function<void(World&)> more = {}) {
        return [config, pusher, more](World& w) {
            w.config = config;
            w.pusher = pusher;
            if (more) more(w);
        };
    };
    // A correct closing, so that the rows that use it can be refused for the pusher alone.
    auto closing = [](World& w) {
        w.state(kNew, {kC2, kS2}, "topic", 2, kT2, "closed\nreason: x");
    };
    auto publishing = [](World& w) { w.state(kNew, {kC3, kS2}, "topic", 3, kT3, "open"); };
    // With an identity variable set, an empty pusher is refused for each guarded namespace shown
    // here, but not for a branch. Names are compared byte for byte, so "QA" may not write the
    // notes of "qa". Maintainers matter for landing and closing; publishing is open to other
    // pushers too.
    run({
        {"reply as oneself", as(kVariable, "qa"), {{kNotes, kN1, kN2}}, ""},
        {"reply as another reviewer",
         as(kVariable, "lead"),
         {{kNotes, kN1, kN2}},
         "notes of another reviewer"},
        {"names compare byte for byte",
         as(kVariable, "QA"),
         {{kNotes, kN1, kN2}},
         "notes of another reviewer"},
        {"no pusher", as(kVariable, ""), {{kNotes, kN1, kN2}}, "no authenticated pusher"},
        {"no pusher for a review tag",
         as(kVariable, ""),
         {{kTagRef + "3", "", kT3}},
         "no authenticated pusher"},
        {"no pusher for other references under refs/quill/",
         as(kVariable, ""),
         {{"refs/quill/other", "", kBlob}},
         "no authenticated pusher"},
        {"no pusher for the notes namespace itself",
         as(kVariable, ""),
         {{"refs/notes/reviews", "", kN1}},
         "no authenticated pusher"},
        {"no pusher is nothing to branches", as(kVariable, ""), {{kBranch, kMain, kC2}}, ""},
        {"an empty variable name",
         as(std::string("quill.guard.identityvariable") + '\0', "qa"),
         {{kNotes, kN1, kN2}},
         "no authenticated pusher"},
        {"without an identity variable notes are anyone's",
         as("", "lead"),
         {{kNotes, kN1, kN2}},
         ""},
        {"a maintainer closes",
         as(kVariable + kMaintainers, "boss", closing),
         {lifecycle(kS2, kNew)},
         ""},
        {"another pusher closes",
         as(kVariable + kMaintainers, "qa", closing),
         {lifecycle(kS2, kNew)},
         "only a maintainer may land or close"},
        {"another pusher lands",
         as(kVariable + kMaintainers, "qa",
            [](World& w) {
                // The same landing by fast-forward that passes without maintainers configured; the
                // pusher is what makes the difference.
                w.state(kNew, {kC2, kS2}, "topic", 2, kT2, landing(kC2, kC2));
            }),
         {lifecycle(kS2, kNew), {kBranch, kMain, kC2}},
         "only a maintainer may land or close"},
        {"anyone publishes",
         as(kVariable + kMaintainers, "qa", publishing),
         {lifecycle(kS2, kNew), {kTagRef + "3", "", kT3}},
         ""},
        {"maintainers without an identity variable",
         as(kMaintainers, "lead", closing),
         {lifecycle(kS2, kNew)},
         "only a maintainer may land or close"},
        {"unreadable configuration",
         [](World& w) { w.config.reset(); },
         {{kNotes, kN1, kN2}},
         "cannot check: unreadable configuration"},
    });
}

// Four updates and three refusals: the branch deletion in second place is not the guard's to judge
// and leaves no line. The others come out in the order of the push, and one refusal does not stop
// the check of the next.
TEST(GuardRules, EveryRefusedReferenceHasItsLine) {
    World world = origin();
    std::vector<Update> push = {{kTagRef + "1", kT1, ""},
                                {kBranch, kMain, ""},
                                {kNotes, kN1, kBlob},
                                {kLifecycle, kS2, kS1}};
    std::vector<Refusal> expected = {{kTagRef + "1", "review tags are never moved or deleted"},
                                     {kNotes, "notes tip is not a commit"},
                                     {kLifecycle, "lifecycle must advance by one state commit"}};
    EXPECT_EQ(settle(push, world), expected);
}

// A lightweight tag counts as no version: the record that names it names a
// version that is not published.
TEST(GuardRules, ARefusedTagMakesNoVersion) {
    World world = origin();
    // The record gives kC3, a commit, where a tag ID belongs, and the pushed v3 reference holds
    // that same commit. Record and reference agree, so the refusal has to come from the tag not
    // being an annotated one.
    world.state(kNew, {kC3, kS2}, "topic", 3, kC3, "open");
    std::vector<Update> push = {lifecycle(kS2, kNew), {kTagRef + "3", "", kC3}};
    std::vector<Refusal> expected = {
        {kLifecycle, "state record version is not the latest published"},
        {kTagRef + "3", "not an annotated tag"}};
    EXPECT_EQ(settle(push, world), expected);
}

TEST(HookInput, LinesAndTheirFaults) {
    const std::string a = std::string(40, 'a'), b = std::string(40, 'b');
    // 64 digits is the length of a SHA-256 ID. Both lengths are accepted, but not mixed on one
    // line.
    const std::string long_a = std::string(64, 'a'), long_b = std::string(64, 'b');
    struct Case {
        std::string input;
        std::vector<std::string> updates;  ///< "ref old new" with "-" for an empty ID
        std::vector<std::string> malformed;
    };
    auto line = [](const std::string& old_id, const std::string& new_id, const std::string& ref) {
        // The hook gives old, new and then the reference, while an Update begins with the
        // reference. Comparing the parsed parts by name would reveal a mix-up.
        return old_id + " " + new_id + " " + ref + "\n";
    };
    // A line needs its line feed, two full IDs in lower case and one reference without spaces. A
    // fault is reported under the reference if there is one to read, and under "-" if there is
    // not. A reference named twice is refused on both lines and none of its updates is kept, while
    // refs/y beside it still goes through.
    const Case cases[] = {
        {"", {}, {}},
        {line(kZero, a, "refs/x"), {"refs/x - a"}, {}},
        {line(a, kZero, "refs/x") + line(a, b, "refs/y"), {"refs/x a -", "refs/y a b"}, {}},
        {line(long_a, long_b, "refs/x"), {"refs/x A B"}, {}},
        {a + " " + b + " refs/x", {}, {"refs/x"}},
        {line(a, long_b, "refs/x"), {}, {"refs/x"}},
        {line(std::string(40, 'A'), b, "refs/x"), {}, {"refs/x"}},
        {line(a, b.substr(1), "refs/x"), {}, {"refs/x"}},
        {line(a, b, "refs/x y"), {}, {"refs/x"}},
        {line(a, b, ""), {}, {""}},
        {a + " " + b + "\n", {}, {"-"}},
        {"\n", {}, {"-"}},
        {line(a, b, "refs/x") + line(b, a, "refs/x") + line(a, b, "refs/y"),
         {"refs/y a b"},
         {"refs/x", "refs/x"}},
    };
    for (const Case& c : cases) {
        HookInput got = parse_hook_input(c.input);
        std::vector<std::string> updates;
        for (const Update& u : got.updates) {
            auto shown = [](const std::string& id) {
                if (id.empty()) return std::string("-");
                // Shortens an ID to its first letter, in upper case for one of 64 digits, so that
                // "refs/x A B" shows that both long IDs came through at full length.
                char first = id.size() == 64 ? static_cast<char>(id[0] - 'a' + 'A') : id[0];
                return std::string(1, first);
            };
            updates.push_back(u.ref + " " + shown(u.old_id) + " " + shown(u.new_id));
        }
        std::vector<std::string> malformed;
        for (const Refusal& r : got.malformed) {
            EXPECT_EQ(r.reason, "cannot check: malformed hook input");
            malformed.push_back(r.ref);
        }
        EXPECT_EQ(updates, c.updates) << c.input;
        EXPECT_EQ(malformed, c.malformed) << c.input;
    }
}

TEST(RefusalLine, EscapedAndCut) {
    struct Case {
        std::string ref;
        std::string expected;
    };
    // 17 bytes long. With the line feed at the end this leaves 982 bytes for the text, within a
    // line of at most 1000.
    const std::string prefix = "git-quill-guard: ";
    const Case cases[] = {
        {"refs/x", prefix + "refs/x: why\n"},
        {"refs/\x1b[31mred", prefix + "refs/\\u{1b}[31mred: why\n"},
        {"refs/\r\x7f", prefix + "refs/\\u{d}\\u{7f}: why\n"},
        {"refs/x\nremote: forged\r\n", prefix + "refs/x\\u{a}remote: forged\\u{d}\\u{a}: why\n"},
        {"refs/\xff", prefix + "refs/\xEF\xBF\xBD: why\n"},
        {std::string(2000, 'r'), prefix + std::string(999 - prefix.size(), 'r') + "\n"},
        // A two-byte character across the limit goes whole.
        {std::string(998 - prefix.size(), 'r') + "\xC3\xA9" + "rest",
         prefix + std::string(998 - prefix.size(), 'r') + "\n"},
        {std::string(997 - prefix.size(), 'r') + "\xC3\xA9" + "rest",
         prefix + std::string(997 - prefix.size(), 'r') + "\xC3\xA9\n"},
    };
    for (const Case& c : cases) {
        std::string line = refusal_line({c.ref, "why"});
        EXPECT_EQ(line, c.expected);
        EXPECT_LE(line.size(), 1000u);
    }
}

// Only what the rules read of a note is kept: a push of many large notes
// weighs no more in memory than one.
TEST(NoteKept, WhatTheRulesReadOfANote) {
    // As large as an object may be, so the notes built from it are longer than the limit. The
    // function itself sets no bound on its input; it must only return little.
    const std::string big(kDefaultMaxObjectSize, 'x');
    const struct {
        std::string name, note;
        bool refused;
    } cases[] = {
        {"a verdict", "looks fine\nVerdict: approve\n", false},
        {"no verdict", "a; b\n", false},
        {"the separator before the verdict line", "a; b\nVerdict: approve\n", false},
        {"a verdict with the separator", "Verdict: approve; alice: approve\n", true},
        {"a large note", big + "\nVerdict: approve\n", false},
        {"a large note with the separator", big + "\nVerdict: a; " + big + "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string kept = note_kept(c.note);
        // The bound holds for the notes with "big" on either side of the separator as well, so the
        // kept text does not grow with the note.
        EXPECT_LT(kept.size(), 32u);
        // Keeping what was kept changes nothing, so it makes no difference to the rules whether
        // they get a note or its kept form.
        EXPECT_EQ(note_kept(kept), kept);
        // Something is kept only of a note that will be refused; for the others an empty string is
        // enough.
        EXPECT_EQ(!kept.empty(), c.refused);
    }
}

TEST(Identity, FromTheConfiguration) {
    Identity none = parse_identity("");
    EXPECT_FALSE(none.variable);
    EXPECT_TRUE(none.maintainers.empty());
    // The two keys follow different rules. Of several identity variables the last one wins, so "A"
    // gives way to "REMOTE_USER", while maintainers add up in their order. A maintainer key
    // without a value is kept as an empty name, and a key that is not known is passed over.
    Identity set = parse_identity(std::string("quill.guard.identityvariable\nA") + '\0' +
                                  "quill.guard.maintainer\nJane Doe" + '\0' +
                                  "quill.guard.identityvariable\nREMOTE_USER" + '\0' +
                                  "quill.guard.other\nx" + '\0' + "quill.guard.maintainer" + '\0');
    EXPECT_EQ(set.variable, "REMOTE_USER");
    EXPECT_EQ(set.maintainers, (std::vector<std::string>{"Jane Doe", ""}));
}

TEST(ReviewTagRef, GitQuillsNameRules) {
    struct Case {
        std::string ref;
        std::optional<std::string> series;
        // False for a version that is well formed but too large for 64 bits.
        bool fits = true;
    };
    // The last row is 2^64, one above the largest number that fits. The reference still counts as
    // a review tag and its series is known, but it has no number. The caller can thus tell it from
    // a name of another shape and still refuse it, as the ReviewTags rows expect.
    const Case cases[] = {
        {"refs/tags/review/topic/v1", "topic"},
        {"refs/tags/review/topic/v12", "topic"},
        {"refs/tags/review/next", std::nullopt},
        {"refs/tags/review/topic/v0", std::nullopt},
        {"refs/tags/review/topic/v02", std::nullopt},
        {"refs/tags/review/topic/V1", std::nullopt},
        {"refs/tags/review/topic/v1a", std::nullopt},
        {"refs/tags/review/a/b/v1", std::nullopt},
        {"refs/tags/review//v1", std::nullopt},
        {"refs/tags/review/-x/v1", std::nullopt},
        {"refs/tags/review/x./v1", std::nullopt},
        {"refs/tags/topic/v1", std::nullopt},
        {"refs/tags/review/topic/v18446744073709551616", "topic", false},
    };
    for (const Case& c : cases) {
        std::optional<ReviewTagRef> got = review_tag_ref(c.ref);
        ASSERT_EQ(got.has_value(), c.series.has_value()) << c.ref;
        // Both sides are absent here, as the assertion above has made sure, so there is nothing
        // more to compare.
        if (!got) continue;
        EXPECT_EQ(got->series, *c.series);
        EXPECT_EQ(got->number.has_value(), c.fits) << c.ref;
    }
}

}  // namespace
}  // namespace quill::guard
