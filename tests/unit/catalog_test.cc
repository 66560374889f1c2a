/*
 * Feeds literal reference advertisements to catalog() and compares the result, written out as
 * text, with the expected text. shown() flattens a Catalog into lines, so one string comparison
 * covers names, heads, versions, the overflow mark and their order together. tag() builds the pair
 * of lines that makes a tag count as annotated, and the table adds odd inputs such as lone lines,
 * bad version texts, CRLF ends and repeats. The IDs are short labels such as H1 and T1, so a
 * failure shows which input line won.
 */
#include "lifecycle/catalog.h"

#include <gtest/gtest.h>

#include <string>

namespace quill {
namespace {

/// One line per entry, in catalog order: "NAME head=H vN=ID ... overflow".
std::string shown(const Catalog& catalog) {
    std::string out;
    // Entries and versions are written in the order the catalog yields them. Sorting here would
    // make the rows on upper case first and on v2 before v10 prove nothing.
    for (const auto& [name, series] : catalog) {
        out += name;
        if (series.head) out += " head=" + *series.head;
        for (const auto& [number, id] : series.versions) {
            out += " v" + std::to_string(number) + "=" + id;
        }
        if (series.version_overflow) out += " overflow";
        // No expected text contains this mark, so a catalog that took a disposition from an
        // advertisement would fail its row.
        if (series.disposition) out += " disposition!";
        out += "\n";
    }
    return out;
}

/// An annotated tag as origin advertises it: its own line and the peeled one.
std::string tag(const std::string& ref, const std::string& id) {
    // With T1 for the ID the peeled line carries CT1, so a catalog that took the peeled ID would
    // show v1=CT1 instead of v1=T1.
    return id + "\t" + ref + "\n" + "C" + id + "\t" + ref + "^{}\n";
}

TEST(Catalog, FromAdvertisement) {
    struct Case {
        std::string name;
        std::string advertisement;
        std::string expected;
    };
    // 2^64 - 1, the largest value 64 bits hold. The overflow row writes the number one above it
    // and expects the entry to stay, with v2 and the overflow mark.
    const std::string kMax = "18446744073709551615";
    const Case cases[] = {
        {"empty advertisement", "", ""},
        {"lifecycle head alone", "H1\trefs/quill/series/topic", "topic head=H1\n"},
        {"head and annotated tag, last line without line feed",
         "H1\trefs/quill/series/topic\nT1\trefs/tags/review/topic/v1\nP1\trefs/tags/review/topic/v1^{}",
         "topic head=H1 v1=T1\n"},
        {"tag object's ID, not the peeled one", tag("refs/tags/review/topic/v1", "T1"),
         "topic v1=T1\n"},
        {"lightweight tag without a peeled line", "T1\trefs/tags/review/topic/v1\n", ""},
        {"peeled line without its tag", "P1\trefs/tags/review/topic/v1^{}\n", ""},
        {"malformed version texts",
         tag("refs/tags/review/topic/v01", "T1") + tag("refs/tags/review/topic/v0", "T2") +
             tag("refs/tags/review/topic/v", "T3") + tag("refs/tags/review/topic/v1a", "T4") +
             tag("refs/tags/review/topic/v-1", "T5") + tag("refs/tags/review/topic/v+1", "T6") +
             tag("refs/tags/review/topic/V1", "T7"),
         ""},
        {"names with a slash",
         "H1\trefs/quill/series/a/b\n" + tag("refs/tags/review/a/b/v1", "T1") +
             tag("refs/tags/review/x/v2/v3", "T2"),
         ""},
        {"largest version", tag("refs/tags/review/topic/v" + kMax, "T1"),
         "topic v" + kMax + "=T1\n"},
        {"overflowing version keeps the entry, without the version",
         tag("refs/tags/review/topic/v18446744073709551616", "T1") +
             tag("refs/tags/review/topic/v2", "T2"),
         "topic v2=T2 overflow\n"},
        {"versions compare as numbers",
         tag("refs/tags/review/topic/v10", "T10") + tag("refs/tags/review/topic/v2", "T2"),
         "topic v2=T2 v10=T10\n"},
        {"CRLF line ends",
         "H1\trefs/quill/series/topic\r\nT1\trefs/tags/review/topic/v1\r\n"
         "P1\trefs/tags/review/topic/v1^{}\r\n",
         "topic head=H1 v1=T1\n"},
        {"CRLF line ends, the last line feed removed by the runner",
         "H1\trefs/quill/series/topic\r\nT1\trefs/tags/review/topic/v1\r\n"
         "P1\trefs/tags/review/topic/v1^{}\r",
         "topic head=H1 v1=T1\n"},
        {"repeated names: the last line wins",
         "H1\trefs/quill/series/topic\nT1\trefs/tags/review/topic/v1\n"
         "H2\trefs/quill/series/topic\nP1\trefs/tags/review/topic/v1^{}\n"
         "T2\trefs/tags/review/topic/v1\n",
         "topic head=H2 v1=T2\n"},
        {"byte-wise order of names, upper case first",
         "H1\trefs/quill/series/beta\nH2\trefs/quill/series/alpha\nH3\trefs/quill/series/Zed\n"
         "H4\trefs/quill/series/Alpha\nH5\trefs/quill/series/_x\n",
         "Alpha head=H4\nZed head=H3\n_x head=H5\nalpha head=H2\nbeta head=H1\n"},
        {"other namespaces and lines without a tab",
         "N1\trefs/notes/reviews/qa\nM1\trefs/heads/main\nno tab here\n"
         "T1 refs/tags/review/topic/v1\nX1\trefs/quill/other/topic\n",
         ""},
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, and the row's name tells them
        // apart.
        EXPECT_EQ(shown(catalog(c.advertisement)), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quill
