// The in-process work of git-quill, timed with Google Benchmark: parsing a
// large advertisement into the catalog, lossy UTF-8 decoding, and the framing
// of "cat-file --batch" responses over an in-memory byte source.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "git/batch_protocol.h"
#include "lifecycle/catalog.h"
#include "support/text.h"

namespace {

/// A 40-digit object ID made from a number.
std::string object_id(unsigned long long n) {
    char id[41];
    std::snprintf(id, sizeof id, "%020llx%020llx", n * 2654435761ull, n);
    return id;
}

/// An advertisement as "ls-remote" prints it, sorted by name: per series one
/// lifecycle head and two annotated review tags with their peeled lines, so
/// five references a series.
std::string advertisement(int references) {
    int series = references / 5;
    std::string heads, tags;
    unsigned long long n = 0;
    for (int i = 0; i < series; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "s%05d", i);
        heads += object_id(n++) + "\trefs/quill/series/" + name + "\n";
        for (int v = 1; v <= 2; ++v) {
            std::string ref = std::string("refs/tags/review/") + name + "/v" + std::to_string(v);
            tags += object_id(n++) + "\t" + ref + "\n";
            tags += object_id(n++) + "\t" + ref + "^{}\n";
        }
    }
    return heads + tags;
}

void Catalog100k(benchmark::State& state) {
    std::string text = advertisement(100000);
    for (auto _ : state) {
        quill::Catalog built = quill::catalog(text);
        benchmark::DoNotOptimize(built);
        if (built.size() != 20000) state.SkipWithError("wrong catalog size");
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(Catalog100k)->Unit(benchmark::kMillisecond);

/// Ten megabytes of ASCII text, two-, three- and four-byte characters, and
/// bytes that are not UTF-8 (a stray continuation byte, 0xff, a truncated
/// three-byte sequence).
std::string mixed_text(std::size_t size) {
    const std::string piece =
        "plain ascii line of a commit message\n"
        "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 "
        "bad \x80 \xff \xe4\xb8 end\n";
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() < size) text += piece;
    text.resize(size);
    return text;
}

void DecodeLossy10MB(benchmark::State& state) {
    std::string text = mixed_text(10u << 20);
    for (auto _ : state) {
        std::string decoded = quill::decode_lossy(text);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
}
BENCHMARK(DecodeLossy10MB)->Unit(benchmark::kMillisecond);

/// The responses to 10000 requests for commits of about 250 bytes, served at
/// most 64 KiB at a time as a pipe would.
void Framing10k(benchmark::State& state) {
    constexpr int objects = 10000;
    std::vector<std::string> ids;
    std::string stream;
    for (int i = 0; i < objects; ++i) {
        ids.push_back(object_id(static_cast<unsigned long long>(i)));
        std::string body = "tree " + object_id(7) + "\nparent " + object_id(8) +
                           "\nauthor A <a@example.com> 1700000000 +0000\n"
                           "committer A <a@example.com> 1700000000 +0000\n\n"
                           "quill-state 1\nversion s/v1\ntag " + object_id(9) + "\nopen\n";
        stream += ids.back() + " commit " + std::to_string(body.size()) + "\n" + body + "\n";
    }
    for (auto _ : state) {
        quill::BufferedReader reader([&stream, at = std::size_t{0}](
                                         char* buffer, std::size_t size) mutable
                                     -> quill::Result<std::size_t> {
            std::size_t n = std::min({size, std::size_t{65536}, stream.size() - at});
            std::memcpy(buffer, stream.data() + at, n);
            at += n;
            return n;
        });
        for (const std::string& id : ids) {
            quill::Result<std::string> body = quill::read_response(reader, id, "commit");
            if (!body) state.SkipWithError(body.error().message().c_str());
            benchmark::DoNotOptimize(body);
        }
    }
    state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(Framing10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
