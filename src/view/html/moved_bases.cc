#include "view/html/moved_bases.h"

#include <set>

#include "git/runner.h"
#include "support/text.h"

namespace quill::html {
namespace {

// Further than this below a version, the walk takes its base as moved.
constexpr std::size_t kMostCommits = 512;

/// The parents of a raw commit.
std::vector<std::string> parents_of(std::string_view raw) {
    std::vector<std::string> out;
    for (std::string_view line : split_lines(raw)) {
        if (line.empty()) break;
        if (line.starts_with("parent ")) out.emplace_back(line.substr(7));
    }
    return out;
}

}  // namespace

Result<std::vector<bool>> moved_bases(std::string_view old_tip, std::string_view new_tip,
                                      const std::vector<std::vector<Based>>& groups,
                                      Objects& reader) {
    std::vector<bool> moved(groups.size(), true);
    if (old_tip == new_tip) {
        moved.assign(groups.size(), false);
        return moved;
    }
    // What the new tip brought; nothing is known when the old one is gone
    // from its history (a forced move) or either is not in this repository
    // (a clone before its fetch), where rev-list would only print "bad
    // object". One child tells the rest: a strict ancestor of the new tip
    // is a parent of a commit it brought, so the walk's boundary names it.
    for (const auto& info : TRY(reader.info_many({old_tip, new_tip})))
        if (!info) return moved;
    Result<std::string> brought =
        git({"rev-list", "--boundary", std::string(new_tip), "--not", std::string(old_tip), "--"});
    if (!brought) return moved;
    std::set<std::string, std::less<>> fresh;
    bool ancestor = false;
    for (std::string_view id : split_lines(*brought)) {
        if (!id.starts_with('-')) fresh.emplace(id);
        else if (id.substr(1) == old_tip) ancestor = true;
    }
    if (!ancestor) return moved;

    struct Walker {
        std::size_t group;
        std::string base;
        std::vector<std::string> frontier;
        std::set<std::string, std::less<>> seen;
    };
    std::vector<Walker> walkers;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        moved[g] = false;
        for (const Based& v : groups[g]) walkers.push_back({g, v.base, {v.commit}, {}});
    }
    // A level of every walk at a time, each level one run of questions.
    for (;;) {
        std::vector<std::string_view> ask;
        std::vector<std::pair<std::size_t, std::string>> who;
        for (std::size_t w = 0; w < walkers.size(); ++w) {
            Walker& walker = walkers[w];
            for (std::string& id : walker.frontier) {
                if (moved[walker.group] || id == walker.base || !walker.seen.insert(id).second)
                    continue;
                if (fresh.contains(id) || walker.seen.size() > kMostCommits) {
                    moved[walker.group] = true;
                    continue;
                }
                who.emplace_back(w, id);
            }
            walker.frontier.clear();
        }
        if (who.empty()) break;
        for (const auto& [w, id] : who) ask.push_back(id);
        std::vector<Result<std::string>> raw = TRY(reader.read_many(ask, "commit"));
        for (std::size_t i = 0; i < who.size(); ++i) {
            Walker& walker = walkers[who[i].first];
            std::vector<std::string> parents = raw[i] ? parents_of(*raw[i]) : std::vector<std::string>();
            // A root below the version without the base: nothing to stop at.
            if (!raw[i] || parents.empty()) moved[walker.group] = true;
            for (std::string& p : parents) walker.frontier.push_back(std::move(p));
        }
    }
    return moved;
}

}  // namespace quill::html
