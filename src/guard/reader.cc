/*
 * Asks one long-lived git cat-file child about objects in two steps: "info" first, then "contents"
 * when type and size allow it. Requests and answers share one stream in order, so an answer must
 * be read to its end before the next request.
 */
#include "guard/reader.h"

#include <string>
#include <utility>

#include "git/objects.h"
#include "support/text.h"

namespace quill::guard {

ObjectProbe::ObjectProbe(proc::Child child, BufferedReader reader)
    : process_(std::move(child)), output_(std::move(reader)) {}

Result<ObjectProbe> ObjectProbe::open() {
    CatFile started = TRY(start_cat_file("--batch-command"));
    return ObjectProbe(std::move(started.child), std::move(started.output));
}

Result<std::optional<Object>> ObjectProbe::read(std::string_view oid, std::string_view wanted,
                                                std::uint64_t limit) {
    TRY(process_.stdin_pipe.write_all(fill("info {}\n", {oid})));
    std::optional<ObjectInfo> info = TRY(read_info(output_, oid));
    if (!info) return std::nullopt;
    Object object{info->type, {}, false, info->size};
    // The object goes back without content but with its real type and size, from which the rules
    // pick their refusal.
    if (info->type != wanted || info->size > limit) return object;
    TRY(process_.stdin_pipe.write_all(fill("contents {}\n", {oid})));
    std::optional<RawObject> read = TRY(read_object(output_, oid, wanted));
    // Objects never change, nor vanish while the hook runs.
    if (!read || read->type != info->type) return fail(fill("cannot read Git object {}", {oid}));
    object.body = std::move(read->body);
    object.has_body = true;
    return object;
}

ObjectProbe::~ObjectProbe() {
    // The child ends when its input does; draining first would wait for output that never ends.
    process_.stdin_pipe.close();
    (void)output_.drain();
}

}  // namespace quill::guard
