#pragma once

// A push as git's own client would speak it to receive-pack, but of any
// commands with a pack of exactly the objects named: what plain git refuses
// to send (objects missing, a tag whose type header lies), sent all the same.

#include <string>
#include <vector>

#include "sandbox.h"

namespace quill::test {

/// One command of the push; an empty ID stands for git's zero ID.
struct RawCommand {
    std::string old_id;
    std::string new_id;
    std::string ref;
};

/// How the request reaches origin: piped into "git receive-pack", or through
/// "git http-backend" as a web server hands it a POST of an authenticated
/// user.
enum class RawWay { ReceivePack, HttpBackend };

struct RawPushed {
    /// "ok REF" or "ng REF REASON" per command, as receive-pack reported them;
    /// empty when it reported nothing (the request was cut short).
    std::vector<std::string> report;
    std::string err;  ///< what origin's side wrote on standard error: the hooks' lines
};

/// Pushes COMMANDS to the sandbox's origin with a pack, built in `from`, of
/// exactly OBJECTS; atomic when asked. `user` is the authenticated user of
/// the HTTP way.
RawPushed raw_push(const Sandbox& sandbox, const fs::path& from,
                   const std::vector<RawCommand>& commands, const std::vector<std::string>& objects,
                   bool atomic, RawWay way, const std::string& user = "forger");

}  // namespace quill::test
