// git-quill-view's loader behind its observation seam: a source of our own
// that lists what a hostile server could advertise.
#include <gtest/gtest.h>

#include "sandbox.h"
#include "support.h"
#include "view/loader.h"

namespace quill::test {
namespace {

/// Lists a fixed text and makes nothing present (the objects are local).
class Listing final : public view::Source {
public:
    explicit Listing(std::string text) : text_(std::move(text)) {}
    // The request is ignored: the same text answers whatever is wanted, so the test controls each
    // advertised line.
    Result<std::string> references(const view::Wanted&) override { return text_; }
    // Reports success without doing anything, which is enough because the listed tag and commit
    // are already in the clone.
    Result<> make_present(const std::vector<std::string_view>&) override { return {}; }

private:
    std::string text_;
};

// An option in the place of an ID must make load_version fail with a message that fits the line it
// stood on. The second listing is then repeated with a real ID and must load, so the bad ID alone
// explains that failure.
TEST(ViewSource, AdvertisedIdsThatAreNoIdsNeverReachGit) {
    Sandbox sandbox;
    sandbox.seed();
    fs::path work = sandbox.clone("work");
    std::string commit = sandbox.git_ok(work, {"rev-parse", "HEAD"});
    sandbox.git_ok(work, {"tag", "-a", "-m", "cover", "review/x/v1"});
    std::string tag = sandbox.git_ok(work, {"rev-parse", "refs/tags/review/x/v1"});
    fs::path written = sandbox.root() / "written";
    // A git command given this as an argument could take it for an option and create the file, so
    // the file's absence is checked after each case.
    const std::string option = "--output=" + written.string();
    struct Case {
        std::string listing;
        std::string error;
    };
    const Case cases[] = {
        {tag + "\trefs/tags/review/x/v1\n" + option + "\trefs/tags/review/x/v1^{}\n",
         "invalid review tag refs/tags/review/x/v1"},
        {"ref: refs/heads/main\tHEAD\n" + option + "\tHEAD\n" + tag + "\trefs/tags/review/x/v1\n" +
             commit + "\trefs/tags/review/x/v1^{}\n",
         "invalid advertised object ID"},
    };
    InSandbox inside(sandbox, work);
    for (const Case& c : cases) {
        Listing source(c.listing);
        Result<view::VersionView> shown = view::load_version(source, {"x", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        ASSERT_FALSE(shown) << c.listing;
        EXPECT_EQ(shown.error().message(), c.error);
        EXPECT_FALSE(fs::exists(written));
    }
    // The same listing with IDs shows the version.
    Listing fine("ref: refs/heads/main\tHEAD\n" + commit + "\tHEAD\n" + tag + "\trefs/tags/review/x/v1\n" +
                 commit + "\trefs/tags/review/x/v1^{}\n");
    Result<view::VersionView> shown = view::load_version(fine, {"x", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(shown) << shown.error().message();
    EXPECT_EQ(shown->tag.commit, commit);
    EXPECT_EQ(shown->tag.message, "cover");
    // The tagged commit is also the advertised HEAD, so no commit lies between the base and the
    // version.
    EXPECT_TRUE(shown->commits.empty());
}

}  // namespace
}  // namespace quill::test
