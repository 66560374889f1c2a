/*
 * Builds the notify settings from git's own listing of them, and derives a default list ID from
 * the path of the git directory. read_settings runs git config and hands its output to
 * parse_settings, which starts from the defaults and applies the entries in order; recipients and
 * webhooks add up. The default sendmail command and a configured one both pass through
 * command_words, so they are split alike.
 */
#include "view/notify/config.h"

#include "git/runner.h"
#include "support/text.h"

namespace quill::notify {

// A run of blanks gives no empty words. Quotes and backslashes are ordinary characters, so an
// argument cannot contain a space.
std::vector<std::string> command_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no specified content; this makes it empty for the next word.
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to end it.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

Result<Settings> parse_settings(std::string_view listing) {
    Settings out;
    // An empty sendmail entry replaces this with no words at all, which send_mail reports as an
    // error.
    out.sendmail = command_words(kDefaultSendmail);
    out.from = kDefaultFrom;
    for (std::string_view entry : split(listing, '\0')) {
        // The NUL after the last entry leaves an empty piece at the end of the split.
        if (entry.empty()) continue;
        // Only the first newline separates key from value, so a value may contain more of them.
        // With none, the whole entry is the key.
        std::size_t newline = entry.find('\n');
        std::string_view key = entry.substr(0, newline);
        std::string_view value = newline == std::string_view::npos ? "" : entry.substr(newline + 1);
        std::string text(value);
        if (key == "quill.notify.spool") out.spool = text;
        else if (key == "quill.notify.sendmail") out.sendmail = command_words(value);
        else if (key == "quill.notify.to") out.to.push_back(text);
        else if (key == "quill.notify.from") out.from = text;
        else if (key == "quill.notify.listid") out.list_id = text;
        else if (key == "quill.notify.webhook") out.webhooks.push_back(text);
        else if (key == "quill.notify.webhooksecretfile") out.webhook_secret_file = text;
        else if (key == "quill.notify.events") out.events = text;
        else if (key == "quill.notify.siteurl") {
            while (text.ends_with('/')) text.pop_back();
            out.site_url = text;
        } else if (key == "quill.notify.participants") {
            if (value == "true" || value == "yes" || value == "on" || value == "1") {
                out.participants = true;
            } else if (value == "false" || value == "no" || value == "off" || value == "0" ||
                       value.empty()) {
                out.participants = false;
            } else {
                // One bad value fails the whole read, and notify then returns before it opens the
                // spool.
                return fail("bad quill.notify.participants value: " + printable(value));
            }
        }
    }
    return out;
}

Result<Settings> read_settings() {
    proc::Command command = git_command();
    command.args.insert(command.args.end(), {"config", "-z", "--get-regexp", "^quill\\.notify\\."});
    proc::Completed done = TRY(proc::run(command, proc::Stdio::Null, proc::Stdio::Pipe,
                                         proc::Stdio::Inherit));
    // Exit status 1: no such setting.
    if (!done.status.success() && done.status.code != 1u)
        return fail("git config failed (" + done.status.describe() + ")");
    // With no settings the defaults remain; they name no channel, so notify ends without starting
    // a deliverer.
    return parse_settings(done.status.success() ? decode_lossy_owned(std::move(done.out)) : "");
}

// "/srv/Project_X.git" gives "project-x.quill.localhost"; "/srv/tools/.git" has an empty name once
// the suffix is gone, so its parent gives "tools.quill.localhost".
std::string default_list_id(std::string_view git_dir) {
    // By hand rather than as a path: the name's bytes stay UTF-8 everywhere.
    auto last = [](std::string_view& dir) {
        while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.remove_suffix(1);
        // Cuts at the last separator of either kind and leaves in dir what stood before it, so
        // that a second call yields the parent folder.
        std::size_t cut = dir.find_last_of("/\\");
        std::string_view name = cut == std::string_view::npos ? dir : dir.substr(cut + 1);
        dir = cut == std::string_view::npos ? std::string_view() : dir.substr(0, cut);
        return std::string(name);
    };
    std::string_view dir = git_dir;
    std::string name = last(dir);
    if (name.ends_with(".git")) name.resize(name.size() - 4);
    // A non-bare repository's git dir is ".git" itself: its worktree names it.
    if (name.empty()) name = last(dir);
    std::string label;
    for (char c : name) {
        // Works on bytes: a letter that UTF-8 writes in two bytes becomes two hyphens.
        bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (c >= 'A' && c <= 'Z') label += static_cast<char>(c - 'A' + 'a');
        else label += keep ? c : '-';
    }
    // Reached when the path holds no name, as with "/" alone.
    if (label.empty()) label = "origin";
    return label + ".quill.localhost";
}

}  // namespace quill::notify
