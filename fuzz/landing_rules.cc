// The landing rules read from git's configuration, and what a version still
// needs under them: any text reads as rules or as the one error, and the
// needs name only rules that are set.

#include <string>
#include <vector>

#include "check.h"
#include "review/landing_rules.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    std::string_view text = fuzz::text(data, size);
    // The first line is configuration ("key\nvalue\0..." after "|" for NULs),
    // the rest "reviewer verdict" lines.
    std::size_t split = text.find("\n\n");
    std::string config(text.substr(0, split));
    for (char& c : config)
        if (c == '|') c = '\0';
    Result<LandingRules> rules = parse_landing_rules(config);
    if (!rules) {
        QUILL_CHECK(rules.error().message() == "quill.guard.requireApprovals is not a number");
        return 0;
    }
    std::vector<Given> given;
    if (split != std::string_view::npos) {
        for (std::string_view line : split_lines(text.substr(split + 2))) {
            std::size_t space = line.find(' ');
            if (space == std::string_view::npos) continue;
            given.push_back({line.substr(0, space), line.substr(space + 1)});
        }
    }
    std::vector<std::string> needs = landing_needs(*rules, given, "Ada", "ada@example.com");
    if (!rules->any()) QUILL_CHECK(needs.empty());
    QUILL_CHECK(needs.size() <= 1 + rules->blocking.size() + rules->checks.size());
    for (const std::string& need : needs) QUILL_CHECK(need.starts_with("landing "));
    return 0;
}
