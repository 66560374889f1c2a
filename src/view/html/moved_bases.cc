#include "view/html/moved_bases.h"

#include <unordered_map>

#include "git/runner.h"
#include "support/text.h"

namespace quill::html {

Result<std::vector<bool>> moved_bases(std::string_view old_tip, std::string_view new_tip,
                                      const std::vector<std::vector<Based>>& groups,
                                      Objects& reader) {
    std::vector<bool> moved(groups.size(), true);
    if (old_tip == new_tip) {
        moved.assign(groups.size(), false);
        return moved;
    }
    // Nothing is known when an object is not in this repository (a clone
    // before its fetch), where rev-list would only print "bad object".
    std::vector<std::string_view> ids{old_tip, new_tip};
    for (const auto& group : groups)
        for (const Based& v : group) ids.push_back(v.commit);
    for (const auto& info : TRY(reader.info_many(ids)))
        if (!info) return moved;
    std::string input = std::string(new_tip) + "\n";
    for (std::size_t i = 2; i < ids.size(); ++i) input.append(ids[i]).push_back('\n');
    input.append("^").append(old_tip).push_back('\n');
    // Children before parents, so one pass each way settles what the new
    // tip brought and which versions reach it.
    Result<std::string> graph =
        git_reading_all_input({"rev-list", "--topo-order", "--parents", "--stdin"}, input);
    if (!graph) return moved;

    struct Node {
        std::vector<std::string_view> parents;
        bool brought = false;  // reachable from the new tip, not the old
        bool reaches = false;  // reaches a commit the new tip brought
    };
    std::vector<Node> nodes;
    std::unordered_map<std::string_view, std::size_t> at;
    for (std::string_view line : split_lines(*graph)) {
        std::vector<std::string_view> words = split(line, ' ');
        if (words.empty() || words[0].empty()) continue;
        at.emplace(words[0], nodes.size());
        nodes.push_back({{words.begin() + 1, words.end()}});
    }
    auto found = at.find(new_tip);
    // The new tip reachable from the old: a move back.
    if (found == at.end()) return moved;
    nodes[found->second].brought = true;
    bool ancestor = false;
    for (Node& node : nodes) {
        if (!node.brought) continue;
        for (std::string_view p : node.parents) {
            if (p == old_tip) ancestor = true;
            if (auto parent = at.find(p); parent != at.end()) nodes[parent->second].brought = true;
        }
    }
    // A forced move: the old tip is gone from the branch's history.
    if (!ancestor) return moved;
    for (std::size_t i = nodes.size(); i-- > 0;) {
        Node& node = nodes[i];
        node.reaches = node.brought;
        for (std::size_t k = 0; k < node.parents.size() && !node.reaches; ++k)
            if (auto parent = at.find(node.parents[k]); parent != at.end())
                node.reaches = nodes[parent->second].reaches;
    }
    // A version the old tip reaches keeps itself as its base.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        moved[g] = false;
        for (const Based& v : groups[g])
            if (auto node = at.find(v.commit); node != at.end() && nodes[node->second].reaches)
                moved[g] = true;
    }
    return moved;
}

}  // namespace quill::html
