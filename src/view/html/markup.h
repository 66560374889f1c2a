#pragma once

// Building one page: markup of our own goes in as it is, every other text
// through the escaping primitive of its place, links only to pages of the
// site, relative to the page being built.

#include <string>
#include <string_view>
#include <vector>

namespace quill::html {

/// A feed that a page names in its head.
struct FeedLink {
    std::string path;  ///< site path
    std::string title;
};

class Markup {
public:
    /// A page at site path PAGE; links are made relative to it.
    explicit Markup(std::string page) : page_(std::move(page)) {}

    /// Markup written by this program, never text from the repository.
    Markup& tag(std::string_view markup) {
        out_ += markup;
        return *this;
    }
    /// Element text.
    Markup& text(std::string_view text);
    /// An attribute NAME="VALUE" with a leading space.
    Markup& attr(std::string_view name, std::string_view value);
    /// The value of an href to the site page TO, with an optional fragment
    /// (an identifier of our own).
    Markup& href(std::string_view to, std::string_view fragment = {});
    /// <a href="...">TEXT</a> to the site page TO.
    Markup& link(std::string_view to, std::string_view text, std::string_view fragment = {});
    /// The value of an href to FRAGMENT of this page.
    Markup& here(std::string_view fragment);
    /// An id="..." from a text of the repository (a path), as here() links it.
    Markup& id(std::string_view fragment);

    /// The head of the document up to <body>, with TITLE and its FEEDS, and
    /// DATA, a script file of the site that the site's script reads.
    Markup& open(std::string_view title, const std::vector<FeedLink>& feeds = {},
                 std::string_view data = {});
    /// The end of the document, with the footer line FOOTER.
    Markup& close(std::string_view footer);

    /// Room for SIZE more bytes, so that a page of known length grows once.
    void reserve(std::size_t size) { out_.reserve(out_.size() + size); }

    const std::string& page() const { return page_; }
    std::string take() { return std::move(out_); }

private:
    std::string page_;
    std::string out_;
};

/// The one stylesheet, kStylesheet.
std::string_view stylesheet();

/// The one script, kScript: ages in the reader's clock, the search box.
std::string_view script();

}  // namespace quill::html
