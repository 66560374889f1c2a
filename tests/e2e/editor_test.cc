#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lifecycle.h"
#include "sandbox.h"
#include "world.h"

namespace quill::test {
namespace {

// Without -m, publish and reply leave the message to git, which starts the
// user's editor. vim, nano or emacs -nw draw on the terminal: all three of
// their standard streams must be it. Run as a user runs them, in a
// pseudo-terminal.

const std::string kLead = "-c advice.graftFileDeprecated=false ";

class AtTheTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        world.sandbox.commit(author, "file", "reviewed\n");
        // Reports what a terminal editor would find, then "types" the text.
        write_script(editor, "exec 3>'" + seen.string() + "'\n"
                             "for fd in 0 1 2; do\n"
                             "    case $fd in 0) name=stdin ;; 1) name=stdout ;; 2) name=stderr ;; esac\n"
                             "    if [ -t $fd ]; then state=tty; else state='NOT tty'; fi\n"
                             "    echo \"$name $state\" >&3\n"
                             "done\n"
                             "printf 'written in the editor\\n' >\"$1\"\n");
        // Notes each git child whose standard output is the terminal.
        write_script(hook, "[ -t 1 ] && printf '%s\\n' \"$*\" >>'" + wired.string() + "'\n"
                           "exit 0\n");
    }

    Outcome at_terminal(const fs::path& dir, const Args& args) {
        world.sandbox.clear_log();
        for (const fs::path& file : {seen, wired}) fs::remove(file);
        return world.sandbox.quill_in_terminal(
            dir, args, {{"GIT_EDITOR", editor.string()}, {"QUILL_GIT_HOOK", hook.string()}});
    }

    /// The git children that had the terminal as standard output, in order.
    std::string children_at_terminal() const {
        return fs::exists(wired) ? read_file(wired) : "";
    }

    /// The git command line (after the leading pair) that holds WORD.
    Args command_with(const std::string& word) const {
        for (const Args& command : world.sandbox.commands()) {
            if (!command.empty() && command.front() == word) return command;
            if (command.size() > 3 && command[0] == "notes" && command[2] == word) return command;
        }
        return {};
    }

    std::string publish_author_v1() {
        Outcome done = world.sandbox.quill(author, {"publish", "topic", "-m", "by -m"});
        EXPECT_EQ(done.status, 0) << done.err;
        return world.at_origin("refs/tags/review/topic/v1");
    }

    World world;
    const fs::path author = world.work;
    const fs::path editor = world.sandbox.root() / "editor";
    const fs::path seen = world.sandbox.root() / "editor.seen";
    const fs::path hook = world.sandbox.root() / "wiring";
    const fs::path wired = world.sandbox.root() / "wiring.log";
};

const std::string kAllTerminals = "stdin tty\nstdout tty\nstderr tty\n";

TEST_F(AtTheTerminal, PublishGivesTheEditorTheTerminal) {
    Outcome done = at_terminal(author, {"publish", "topic"});
    ASSERT_EQ(done.status, 0) << done.out;
    EXPECT_TRUE(done.out.ends_with("review/topic/v1\r\n")) << done.out;
    EXPECT_EQ(done.out.find("git-quill:"), std::string::npos) << done.out;
    EXPECT_EQ(read_file(seen), kAllTerminals);
    EXPECT_EQ(command_with("tag"), (Args{"tag", "-a", "--", "review/topic/v1", "HEAD"}));
    EXPECT_EQ(children_at_terminal(), kLead + "tag -a -- review/topic/v1 HEAD\n");
    EXPECT_EQ(world.sandbox.git_ok(world.sandbox.origin(), {"tag", "-l", "--format=%(contents)",
                                                            "review/topic/v1"}),
              "written in the editor");
}

TEST_F(AtTheTerminal, ReplyGivesTheEditorTheTerminal) {
    std::string tag = publish_author_v1();
    fs::path qa = world.sandbox.clone("qa");
    Outcome done = at_terminal(qa, {"reply", "topic/v1", "--as", "qa"});
    ASSERT_EQ(done.status, 0) << done.out;
    EXPECT_EQ(done.out.find("git-quill:"), std::string::npos) << done.out;
    EXPECT_EQ(read_file(seen), kAllTerminals);
    const std::string notes = "--ref=refs/notes/reviews/qa";
    EXPECT_EQ(command_with("append"), (Args{"notes", notes, "append", tag}));
    EXPECT_EQ(children_at_terminal(), kLead + "notes " + notes + " append " + tag + "\n");
    EXPECT_EQ(world.sandbox.git_ok(world.sandbox.origin(),
                                   {"notes", "--ref=refs/notes/reviews/qa", "show", tag}),
              "written in the editor");
}

// With -m no editor starts, and every child's output is read as before.
TEST_F(AtTheTerminal, WithAMessageNothingChanges) {
    Outcome published = at_terminal(author, {"publish", "topic", "-m", "typed"});
    ASSERT_EQ(published.status, 0) << published.out;
    EXPECT_TRUE(published.out.ends_with("review/topic/v1\r\n")) << published.out;
    EXPECT_EQ(command_with("tag"),
              (Args{"tag", "-a", "-m", "typed", "--", "review/topic/v1", "HEAD"}));
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_EQ(children_at_terminal(), "");

    std::string tag = world.at_origin("refs/tags/review/topic/v1");
    fs::path qa = world.sandbox.clone("qa");
    Outcome replied = at_terminal(qa, {"reply", "topic/v1", "--as", "qa", "-m", "Verdict: approve"});
    ASSERT_EQ(replied.status, 0) << replied.out;
    EXPECT_EQ(replied.out.find("git-quill:"), std::string::npos) << replied.out;
    EXPECT_EQ(command_with("append"), (Args{"notes", "--ref=refs/notes/reviews/qa", "append", "-m",
                                            "Verdict: approve", tag}));
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_EQ(children_at_terminal(), "");
}

// git quill-view review starts the editor itself, by git's rules, on the
// version quoted; what the reviewer writes under a line of the diff goes to
// git quill reply as a comment on that line.
class ReviewInTheEditor : public AtTheTerminal {
protected:
    void SetUp() override {
        AtTheTerminal::SetUp();
        tag = publish_author_v1();
        qa = world.sandbox.clone("qa");
        // Keeps the file it was given, then writes under two quoted lines.
        write_script(reviewer, "cp \"$1\" '" + given.string() + "'\n"
                               "awk '{ print }\n"
                               "     $0 == \"> +reviewed\" { print \"Looks right.\"; print \"says qa\" }\n"
                               "     $0 == \"> Commits (1):\" { print \"Small and clear.\" }\n"
                               "     END { print \"Verdict: approve\" }' \"$1\" >\"$1.new\"\n"
                               "mv \"$1.new\" \"$1\"\n");
    }

    Outcome review(const std::string& git_editor, bool with_quill = true, const std::string& series = "topic") {
        world.sandbox.clear_log();
        // git finds "git quill" where the two programs are installed together.
        std::string path = (world.sandbox.root() / "bin").string() + ":" +
                           (with_quill ? fs::path(QUILL_BINARY).parent_path().string() + ":" : "") +
                           std::getenv("PATH");
        return world.sandbox.view_in_terminal(
            qa, {"review", series, "--as", "qa"}, {{"GIT_EDITOR", git_editor}, {"PATH", path}});
    }

    /// The "quill reply" commands git was asked to run.
    std::vector<Args> replies() const {
        std::vector<Args> out;
        for (const Args& command : world.sandbox.commands()) {
            if (command.size() > 1 && command[0] == "quill" && command[1] == "reply") out.push_back(command);
        }
        return out;
    }

    std::string tag;
    fs::path qa;
    const fs::path reviewer = world.sandbox.root() / "reviewer";
    const fs::path given = world.sandbox.root() / "given.eml";
};

TEST_F(ReviewInTheEditor, WhatIsWrittenUnderALineIsRepliedAsItsComment) {
    // The fixture's editor reports the terminal on a copy; a command with a
    // shell character ("'") runs through the shell, as git runs it.
    write_script(editor.string() + "-both", "cp \"$1\" \"$1.copy\"; '" + editor.string() + "' \"$1.copy\"\n"
                                            "exec '" + reviewer.string() + "' \"$1\"\n");
    Outcome done = review("'" + editor.string() + "-both'");
    ASSERT_EQ(done.status, 0) << done.out;
    EXPECT_EQ(read_file(seen), kAllTerminals);
    const std::string message = "Small and clear.\n\nfile:1: Looks right.\n  says qa\n\nVerdict: approve";
    EXPECT_EQ(replies(), (std::vector<Args>{{"quill", "reply", "topic/v1", "--as", "qa", "-m", message}}));
    EXPECT_EQ(done.out,
              "replied to topic/v1 as qa:\r\n    Small and clear.\r\n\r\n    file:1: Looks right.\r\n"
              "      says qa\r\n\r\n    Verdict: approve\r\n");
    EXPECT_EQ(world.sandbox.git_ok(world.sandbox.origin(), {"notes", "--ref=refs/notes/reviews/qa", "show", tag}),
              message);
    // The editor was given the version quoted, as git prints each line.
    std::string quoted = read_file(given);
    EXPECT_TRUE(quoted.starts_with("> tag review/topic/v1\n> Tagger: ")) << quoted;
    EXPECT_NE(quoted.find("\n> +++ b/file\n> @@ -0,0 +1 @@\n> +reviewed\n"), std::string::npos) << quoted;

    // And show reads the comment back under the line it was written under.
    Outcome shown = world.sandbox.view(qa, {"show", "topic", "--line-numbers", "--no-color"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("@@ -0,0 +1 @@\n  1 +reviewed\n    >> qa: Looks right.\n"), std::string::npos)
        << shown.out;
    Outcome json = world.sandbox.view(qa, {"show", "topic", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["reviews"][0]["inline"],
              nlohmann::json::parse(R"([{"path":"file","line":1,"text":"Looks right.\nsays qa"}])"));
}

// The round trip through real git's diff: what is written under a quoted
// line is read back by show on that line, whatever kind of line and file.
TEST_F(ReviewInTheEditor, EveryCommentReadsBackWhereItWasWritten) {
    auto numbered = [](const std::string& stem, int from, int to) {
        std::string out;
        for (int i = from; i <= to; ++i) out += stem + std::to_string(i) + "\n";
        return out;
    };
    world.main_commit("a.c", numbered("l", 1, 12));
    world.main_commit("sp ace \u00e9.txt", numbered("s", 1, 6));
    world.main_commit("gone.txt", "g1\n");
    world.sandbox.git_ok(author, {"fetch", "--quiet", "origin"});
    world.sandbox.git_ok(author, {"checkout", "--quiet", "-b", "names", "origin/main"});
    write_file(author / "a.c", "l1\nL2\n" + numbered("l", 3, 10) + "new 11\nl11\nl12\n");
    world.sandbox.git_ok(author, {"mv", "sp ace \u00e9.txt", "new n\u00e9v.txt"});
    write_file(author / "new n\u00e9v.txt", "s1\ns2\nS3\ns4\ns5\ns6\n");
    write_file(author / "added file.txt", "x1\nx2\n");
    write_file(author / "r\u202eev.txt", "z\n");  // reorders what follows it on a terminal
    world.sandbox.git_ok(author, {"rm", "--quiet", "gone.txt"});
    world.sandbox.git_ok(author, {"add", "--all"});
    world.sandbox.git_ok(author, {"commit", "--quiet", "-m", "names"});
    ASSERT_EQ(world.quill({"publish", "names", "-m", "Names"}).status, 0);

    struct Case {
        std::string under;  ///< the quoted line, after "> "
        std::string text;
        nlohmann::json read;  ///< the inline comment show reads, without its text
    };
    const Case cases[] = {
        {" l1", "on a context line", {{"path", "a.c"}, {"line", 1}}},
        {"-l2", "on a removed line", {{"path", "a.c"}, {"line", 2}, {"removed", true}}},
        {"+L2", "on an added line", {{"path", "a.c"}, {"line", 2}}},
        {" l10", "in the second hunk", {{"path", "a.c"}, {"line", 10}}},
        {"+new 11", "of two lines\nthe second", {{"path", "a.c"}, {"line", 11}}},
        {" l12", "the hunk's last", {{"path", "a.c"}, {"line", 13}}},
        {"+x2", "in an added file with a space", {{"path", "added file.txt"}, {"line", 2}}},
        {"-g1", "in a deleted file", {{"path", "gone.txt"}, {"line", 1}, {"removed", true}}},
        {"-s3", "renamed, removed", {{"path", "new n\u00e9v.txt"}, {"line", 3}, {"removed", true}}},
        {"+S3", "renamed, added", {{"path", "new n\u00e9v.txt"}, {"line", 3}}},
        {" s6", "renamed, context", {{"path", "new n\u00e9v.txt"}, {"line", 6}}},
        {"+z", "a name to show escaped", {{"path", "r\u202eev.txt"}, {"line", 1}}},
    };
    // The editor writes each case's text under its quoted line, in order
    // ("\n" in the table for a line break).
    fs::path table = world.sandbox.root() / "table";
    std::string rows;
    nlohmann::json expected = nlohmann::json::array();
    for (const Case& c : cases) {
        std::string escaped = c.text;
        for (std::size_t at; (at = escaped.find('\n')) != std::string::npos;) escaped.replace(at, 1, "\\n");
        rows += c.under + "\t" + escaped + "\n";
        nlohmann::json comment = c.read;
        comment["text"] = c.text;
        expected.push_back(comment);
    }
    write_file(table, rows);
    write_script(editor.string() + "-table",
                 "awk -v table='" + table.string() + "' '\n"
                 "BEGIN { while ((getline row < table) > 0) { n++; t = index(row, \"\\t\")\n"
                 "        key[n] = substr(row, 1, t - 1); val[n] = substr(row, t + 1) }\n"
                 "        i = 1 }\n"
                 "{ print; while (i <= n && $0 == \"> \" key[i]) { v = val[i]; gsub(/\\\\n/, \"\\n\", v); print v; i++ } }\n"
                 "END { if (i <= n) exit 1; print \"Verdict: rework\" }' \"$1\" >\"$1.new\" && mv \"$1.new\" \"$1\"\n");
    Outcome done = review(editor.string() + "-table", true, "names");
    ASSERT_EQ(done.status, 0) << done.out;
    EXPECT_NE(done.out.find("\r\n    r\\u{202e}ev.txt:1: a name to show escaped\r\n"), std::string::npos)
        << done.out;
    EXPECT_EQ(done.out.find("\u202e"), std::string::npos) << done.out;

    Outcome shown = world.sandbox.view(qa, {"show", "names", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    nlohmann::json version = nlohmann::json::parse(shown.out);
    ASSERT_EQ(version["reviews"].size(), 1u) << shown.out;
    EXPECT_EQ(version["reviews"][0]["inline"], expected) << version["reviews"][0]["note"];
    EXPECT_EQ(version["reviews"][0]["verdict"], "rework");
    EXPECT_EQ(version["reviews"][0]["text"], "Verdict: rework");
    EXPECT_EQ(version["comments_on_no_line"], nlohmann::json::array());
    // The terminal shows each under its line too.
    Outcome text = world.sandbox.view(qa, {"show", "names", "--no-color"});
    EXPECT_NE(text.out.find("\n-l2\n>> qa: on a removed line\n+L2\n>> qa: on an added line\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\n+new 11\n>> qa: of two lines\n>>     the second\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\n-g1\n>> qa: in a deleted file\n"), std::string::npos) << text.out;
}

TEST_F(ReviewInTheEditor, AnUnchangedOrEmptiedFileRepliesNothing) {
    struct Case {
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {"exit 0\n", "review left unchanged; nothing replied"},
        {"sed 's/$/\r/' \"$1\" >\"$1.new\"; mv \"$1.new\" \"$1\"\n", "review left unchanged; nothing replied"},
        {": >\"$1\"\n", "review left empty; nothing replied"},
        {"grep -v '^> Date:' \"$1\" >\"$1.new\"; mv \"$1.new\" \"$1\"\n", "review left empty; nothing replied"},
        {"exit 3\n", "there was a problem with the editor '" + editor.string() + "-case' (exit code: 3)"},
    };
    for (const Case& c : cases) {
        write_script(editor.string() + "-case", c.body);
        Outcome done = review(editor.string() + "-case");
        EXPECT_EQ(done.status, 1) << c.message;
        EXPECT_TRUE(done.out.ends_with("git-quill-view: " + c.message + "\r\n")) << done.out;
        EXPECT_TRUE(replies().empty()) << c.message;
    }
    EXPECT_EQ(world.at_origin("refs/notes/reviews/qa"), "");
}

TEST_F(ReviewInTheEditor, AFailedReplyKeepsTheReview) {
    Outcome done = review(reviewer.string(), false);
    EXPECT_EQ(done.status, 1) << done.out;
    EXPECT_NE(done.out.find("'quill' is not a git command"), std::string::npos) << done.out;
    EXPECT_TRUE(done.out.ends_with("git-quill-view: git quill reply failed (exit code: 1); the review is kept in "
                                   ".git/QUILL_REVIEW.eml\r\n"))
        << done.out;
    EXPECT_NE(read_file(qa / ".git" / "QUILL_REVIEW.eml").find("\nLooks right.\nsays qa\n"), std::string::npos);
    EXPECT_EQ(world.at_origin("refs/notes/reviews/qa"), "");
}

}  // namespace
}  // namespace quill::test
