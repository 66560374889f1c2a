#pragma once

// The fixed positional grammar of the command line. Pure: no git, no output.

#include <string>
#include <variant>
#include <vector>

#include "review/commands.h"
#include "support/error.h"

namespace quill::cli {

struct Help {};
struct ListOpen {};
struct StatusOf {
    std::string series;
};
struct PublishOf {
    std::string series;
    MessageArgs message;
};
struct OpenOf {
    std::string version;
    std::string path;
};
struct ReplyTo {
    std::string version;
    std::string reviewer;
    MessageArgs message;
};
struct LandOf {
    std::string version;
    std::string branch;
    LandMode mode;
};
struct CloseOf {
    std::string version;
    std::string reason;
};

/// One recognised command line.
using Invocation =
    std::variant<Help, ListOpen, StatusOf, PublishOf, OpenOf, ReplyTo, LandOf, CloseOf>;

/// Matches the arguments (without the program name) against the grammar.
/// Errors: the whole usage text, or the "--commit" error.
Result<Invocation> parse(const std::vector<std::string>& args);

/// Message arguments from what follows a command's fixed positions.
Result<MessageArgs> message(const std::vector<std::string>& rest);

}  // namespace quill::cli
