/*
 * Checks how events become mail: header lines, addresses, dates, the encoded body and the whole
 * message. The first tests take the pieces one at a time and give them line breaks, control
 * characters and look-alike encodings, which must not start a header of their own or add a
 * recipient. The later ones build an event, compose it under some settings and read single headers
 * back out of the text. Threading rests on IDs made from tags, so a mail can name the one it
 * answers without any record of mails sent.
 */
#include "view/notify/mail.h"

#include <gtest/gtest.h>

#include <string>

#include "support/text.h"

namespace quill::notify {
namespace {

/// What every header line must be, whatever went in: printable ASCII,
/// below 79 columns, and every line after the first a continuation.
void expect_one_header(const std::string& text, const std::string& name) {
    // The text must end its own last line, or the header written after it would run on from this
    // one.
    ASSERT_TRUE(text.ends_with('\n')) << text;
    ASSERT_TRUE(text.starts_with(name + ": ")) << text;
    std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 78u) << text;
        if (i > 0) {
            // A line that doesn't begin with a space would be read as a new header, or as the
            // start of the body if it were empty.
            EXPECT_TRUE(lines[i].starts_with(' ')) << text;
        }
        for (char c : lines[i]) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << text;
    }
}

TEST(NotifyHeader, HostileTextStaysOneHeader) {
    // The inputs cover line breaks, a NUL and an escape sequence, invalid bytes, text that already
    // looks encoded, and runs too long to fold at a space. The explicit length of 8 keeps the NUL
    // inside its string.
    const std::string hostile[] = {
        "plain words",
        "line\r\nBcc: evil@example.org",
        "line\nBcc: evil@example.org",
        "cr\ronly",
        std::string("nul\0byte", 8),
        "\x1b]0;title\x07",
        "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
        "=?UTF-8?B?QmNjOiBldmlsQGV4YW1wbGUub3Jn?=",
        "=?utf-8?q?Bcc=3A_evil?= looks encoded",
        std::string(300, 'x'),
        std::string(200, 'x') + " " + std::string(200, '\xC3') ,
        "\xE2\x80\xAE" "reversed",
        "a, b <evil@example.org>",
        "bad \xFF\xFE bytes",
        std::string(40, ' ') + "spaces",
        "",
    };
    for (const std::string& text : hostile) {
        expect_one_header(header("Subject", text), "Subject");
        // The longer header name leaves less room on the first line, so folding that only works
        // out for "Subject" fails here.
        expect_one_header(header("X-Quill-Series", text), "X-Quill-Series");
    }
}

TEST(NotifyHeader, EncodesWhatAReaderWouldDecodeOrBreak) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"Add the parser", "Subject: Add the parser\n"},
        {"caf\xC3\xA9", "Subject: =?UTF-8?B?Y2Fmw6k=?=\n"},
        // A look-alike goes encoded, so that it reads as the text it is.
        {"=?UTF-8?B?SGk=?=", "Subject: =?UTF-8?B?PT9VVEYtOD9CP1NHaz0/PQ==?=\n"},
        // Controls are written visibly before anything else.
        {"a\r\nBcc: x", "Subject: a\\u{d}\\u{a}Bcc: x\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(header("Subject", c.text), c.expected) << c.text;
}

TEST(NotifyHeader, EncodedWordsNeverSplitACharacter) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "\xE6\x97\xA5";  // 180 bytes of three-byte characters
    std::string out = header("Subject", text);
    expect_one_header(out, "Subject");
    // 30 bytes a word: ten characters each, six words.
    std::size_t words = 0;
    // Thirty bytes become 40 base64 characters, and with 12 around them a word takes 52 columns.
    // Two don't fit on one line, so 180 bytes need six words on six lines.
    for (std::size_t at = out.find("=?UTF-8?B?"); at != std::string::npos;
         at = out.find("=?UTF-8?B?", at + 1)) {
        ++words;
    }
    EXPECT_EQ(words, 6u);
}

TEST(NotifyAddress, OnlyPlainAddressesPass) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    // An address in angle brackets loses its display name, and blanks around a bare one are
    // trimmed. Anything that could hold a second address is refused outright instead of being cut
    // down to the first, and so are quoted, non-ASCII and incomplete addresses.
    const Case cases[] = {
        {"ada@example.org", "ada@example.org"},
        {"Ada Lovelace <ada@example.org>", "ada@example.org"},
        {"  list+reviews@lists.example.org ", "list+reviews@lists.example.org"},
        {"ada@example.org, evil@example.org", std::nullopt},
        {"ada@example.org>, <evil@example.org", std::nullopt},
        {"<ada@example.org>\nBcc: evil@example.org", std::nullopt},
        {"ada@example.org\r\nBcc: evil@example.org", std::nullopt},
        {"\"quoted\"@example.org", std::nullopt},
        {"a b@example.org", std::nullopt},
        {"a@b@example.org", std::nullopt},
        {"@example.org", std::nullopt},
        {"ada@", std::nullopt},
        {"ada", std::nullopt},
        {"caf\xC3\xA9@example.org", std::nullopt},
        {std::string("ada\0@example.org", 16), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(address_of(c.text), c.expected) << c.text;
}

TEST(NotifyAddress, NamesAreQuotedOrEncoded) {
    EXPECT_EQ(mailbox({"Ada Lovelace", "ada@example.org"}), "\"Ada Lovelace\" <ada@example.org>");
    // Inside the quotes, a quote gets a backslash, so the comma and the address in the name stay
    // part of the name. An encoded name, as in the next case, stands without quotes, because
    // readers don't decode it within them.
    EXPECT_EQ(mailbox({"Eve, \"the\" <evil@example.org>", "eve@example.org"}),
              "\"Eve, \\\"the\\\" <evil@example.org>\" <eve@example.org>");
    EXPECT_EQ(mailbox({"Zo\xC3\xAB", "zoe@example.org"}), "=?UTF-8?B?Wm/Dqw==?= <zoe@example.org>");
    EXPECT_EQ(mailbox({"", "anon@example.org"}), "anon@example.org");
    // A name can't rescue a bad address: the whole mailbox is refused.
    EXPECT_EQ(mailbox({"Eve", "eve@example.org, evil@example.org"}), std::nullopt);
}

TEST(NotifyDate, AsMailWritesIt) {
    // The second field is the offset from UTC in minutes, and the clock, the day and the weekday
    // all follow it: 22:24:54 on Saturday is 00:24:54 on Sunday at 120 minutes, and midnight on 29
    // February is 19:00 the day before at -300.
    EXPECT_EQ(mail_date({0, 0, ""}), "Thu, 01 Jan 1970 00:00:00 +0000");
    EXPECT_EQ(mail_date({1798928694, 0, ""}), "Sat, 02 Jan 2027 22:24:54 +0000");
    EXPECT_EQ(mail_date({1798928694, 90, ""}), "Sat, 02 Jan 2027 23:54:54 +0130");
    EXPECT_EQ(mail_date({1798928694, 120, ""}), "Sun, 03 Jan 2027 00:24:54 +0200");
    EXPECT_EQ(mail_date({951782400, 0, ""}), "Tue, 29 Feb 2000 00:00:00 +0000");
    EXPECT_EQ(mail_date({951782400, -300, ""}), "Mon, 28 Feb 2000 19:00:00 -0500");
}

TEST(NotifyBody, QuotedPrintable) {
    EXPECT_EQ(quoted_printable("a=b\n"), "a=3Db\n");
    // A space at the end of a line is encoded because mail systems may strip it. The newline stays
    // a line break, but a carriage return before it is data and becomes "=0D".
    EXPECT_EQ(quoted_printable("trailing \nspace"), "trailing=20\nspace");
    EXPECT_EQ(quoted_printable("caf\xC3\xA9\n"), "caf=C3=A9\n");
    EXPECT_EQ(quoted_printable("cr\r\n"), "cr=0D\n");
    std::string long_line(200, 'x');
    // A line of 200 characters has to be broken up, as quoted-printable allows at most 76 a line.
    for (std::string_view line : split_lines(quoted_printable(long_line))) EXPECT_LE(line.size(), 76u);
}

// Makes the event of version n in a series whose first version has tag "1111". Pass that tag for
// version 1, so that it is its own thread's beginning; another tag makes a later version that
// answers it.
Event version_event(std::uint64_t n, const std::string& tag) {
    Event e;
    e.kind = Kind::Version;
    e.id = version_event_id(tag);
    e.series = "parser";
    e.version = n;
    e.tag = tag;
    e.first = 1;
    e.first_tag = "1111";
    e.subject = "Add the parser";
    e.actor = {"Ada", "ada@example.org"};
    e.participants = {{"Ada", "ada@example.org"}, {"Qa Bot", "QA@example.org"}};
    return e;
}

// Returns one header's value, or an empty string if the header is missing. It stops at the blank
// line that ends the headers, so the body can't match, and appends continuation lines with their
// leading space, which undoes the folding.
std::string header_of(const std::string& message, const std::string& name) {
    std::string out;
    bool in = false;
    for (std::string_view line : split_lines(message)) {
        if (line.empty()) break;
        if (in && line.starts_with(' ')) {
            out += std::string(line);
            continue;
        }
        in = line.starts_with(name + ": ");
        if (in) out = std::string(line.substr(name.size() + 2));
    }
    return out;
}

TEST(NotifyMail, Threads) {
    // With participants off, the list is the only recipient. The domain given here becomes the
    // right side of the message IDs and the List-Id.
    MailSettings settings{"git-quill <git-quill@example.org>", {"list@example.org"}, false,
                          "project.example.org", ""};
    std::string v1 = *compose_mail(version_event(1, "1111"), settings);
    EXPECT_EQ(header_of(v1, "Message-ID"), "<version-1111@project.example.org>");
    EXPECT_EQ(header_of(v1, "In-Reply-To"), "");
    EXPECT_EQ(header_of(v1, "References"), "");
    EXPECT_EQ(header_of(v1, "Subject"), "[quill parser/v1] Add the parser");
    EXPECT_EQ(header_of(v1, "List-Id"), "<project.example.org>");
    EXPECT_EQ(header_of(v1, "X-Quill-Event"), "version");
    EXPECT_EQ(header_of(v1, "From"), "\"git-quill\" <git-quill@example.org>");

    std::string v2 = *compose_mail(version_event(2, "2222"), settings);
    // A new version answers the first version's mail, whose ID is worked out from the first tag
    // carried by the event.
    EXPECT_EQ(header_of(v2, "In-Reply-To"), "<version-1111@project.example.org>");
    EXPECT_EQ(header_of(v2, "References"), "<version-1111@project.example.org>");
    EXPECT_EQ(header_of(v2, "X-Quill-Version"), "2");

    // Replies, landings and closings answer their version's mail.
    struct Answer {
        Kind kind;
        std::uint64_t version;
        std::string tag, subject, in_reply_to, references;
    };
    // References lists the first version's mail and then the one answered. For version 1 these are
    // the same mail, which must be named once, not twice.
    const Answer answers[] = {
        {Kind::Reply, 2, "2222", "Re: [quill parser/v2] Add the parser",
         "<version-2222@project.example.org>",
         "<version-1111@project.example.org> <version-2222@project.example.org>"},
        {Kind::Landing, 2, "2222", "Re: [quill parser/v2] Add the parser",
         "<version-2222@project.example.org>",
         "<version-1111@project.example.org> <version-2222@project.example.org>"},
        {Kind::Closing, 1, "1111", "Re: [quill parser/v1] Add the parser",
         "<version-1111@project.example.org>", "<version-1111@project.example.org>"},
    };
    for (const Answer& a : answers) {
        Event e = version_event(a.version, a.tag);
        e.kind = a.kind;
        // The event needs an ID of its own, as version_event gave it that of the version's mail.
        e.id = std::string(kind_name(a.kind)) + "-4444";
        std::string m = *compose_mail(e, settings);
        EXPECT_EQ(header_of(m, "Subject"), a.subject);
        EXPECT_EQ(header_of(m, "In-Reply-To"), a.in_reply_to);
        EXPECT_EQ(header_of(m, "References"), a.references);
        EXPECT_EQ(header_of(m, "X-Quill-Event"), kind_name(a.kind));
    }
}

TEST(NotifyMail, Recipients) {
    // The second list entry isn't a plain address and must be dropped without losing the rest of
    // the mail.
    MailSettings settings{"git-quill@example.org", {"list@example.org", "bad, list"}, true,
                          "p.example.org", ""};
    Event e = version_event(1, "1111");
    e.participants.push_back({"List Again", "LIST@example.org"});
    e.participants.push_back({"Eve", "eve@example.org, evil@example.org"});
    std::string m = *compose_mail(e, settings);
    EXPECT_EQ(header_of(m, "To"), "list@example.org");
    // Only the sender changes for this one message; m was composed before, so the checks on it
    // below still expect the bare address.
    settings.from = "A name longer than a short string <reviews@example.org>";
    EXPECT_EQ(header_of(*compose_mail(e, settings), "From"),
              "\"A name longer than a short string\" <reviews@example.org>");
    settings.from = "git-quill@example.org";
    EXPECT_EQ(header_of(m, "Cc"), "\"Ada\" <ada@example.org>, \"Qa Bot\" <QA@example.org>");
    EXPECT_EQ(header_of(m, "From"), "git-quill@example.org");

    settings.to.clear();
    settings.participants = false;
    // With no list and no participants there is nobody to write to, and the result is no mail
    // instead of one without recipients.
    EXPECT_EQ(compose_mail(e, settings), std::nullopt);
}

TEST(NotifyMail, BodyIsBoundedAndLinksTheSite) {
    Event e = version_event(1, "1111");
    e.shown = std::string(kMaxBody * 2, 'x') + "\n";
    std::string body = mail_body(e, "https://reviews.example.org");
    // The text shown is twice the limit and must be cut. The extra 100 bytes leave room for what
    // is added around it, such as the link and the note of how many bytes were left out.
    EXPECT_LE(body.size(), kMaxBody + 100);
    EXPECT_NE(body.find("https://reviews.example.org/series/parser/v1.html\n"), std::string::npos);
    EXPECT_NE(body.find("more bytes]\n"), std::string::npos);
}

}  // namespace
}  // namespace quill::notify
