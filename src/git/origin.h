#pragma once

// Observing origin directly: what it advertises, and its objects by ID. No
// remote-tracking reference or configured refspec takes part, and nothing
// here creates, moves or deletes a local reference except pin_review's tag.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/runner.h"
#include "support/error.h"

namespace quill {

/// Downloads the objects by ID ("git fetch ... origin ID..."), at most 256
/// IDs per child, in order. Each ID must be 40 or 64 hex digits, else
/// "invalid advertised object ID". An empty list starts nothing.
Result<> fetch_oids(const std::vector<std::string_view>& oids);

/// The same in one child, whatever the number of IDs, which it reads from
/// its standard input ("fetch --quiet --no-progress ... --stdin origin"):
/// no progress reaches the terminal.
Result<> fetch_oids_at_once(const std::vector<std::string_view>& oids);

/// One line of an "ls-remote" listing: object ID, tab, reference name.
struct AdvertisedRef {
    std::string_view id;
    std::string_view ref;
};

/// The lines of a listing that have a tab, in order (borrowing from it).
std::vector<AdvertisedRef> advertised_refs(std::string_view listing);

/// The object ID that an "ls-remote" text advertises for exactly `name`.
std::optional<std::string_view> advertised_id(std::string_view listing, std::string_view name);

/// Asks origin for the named references with one "ls-remote --refs" and
/// downloads what it advertises; absent entries for names it lacks.
template <std::size_t N>
Result<std::array<std::optional<std::string>, N>> fetch(const std::array<std::string, N>& names);

/// Pins a review tag locally: checks that origin's object `id` is an annotated
/// tag of a commit, then creates REF or confirms that it already names `id`.
Result<std::string> pin_review(std::string_view ref, const std::optional<std::string>& id);

namespace detail {
/// The shared body of fetch: returns one entry per name, in order.
Result<std::vector<std::optional<std::string>>> fetch_names(const std::vector<std::string>& names);
}  // namespace detail

template <std::size_t N>
Result<std::array<std::optional<std::string>, N>> fetch(const std::array<std::string, N>& names) {
    std::vector<std::optional<std::string>> found =
        TRY(detail::fetch_names(std::vector<std::string>(names.begin(), names.end())));
    std::array<std::optional<std::string>, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = std::move(found[i]);
    return out;
}

}  // namespace quill
