// The browser feed's largest messages, and what a turn costs, for every
// recorded GUI log: each log replayed through a server on the fake platform, a
// main loop pass after each line that tells a move (XBoard's "move", Arena's
// "bestmove") and one more that ends the turn, with the feed's messages
// measured as they go out and live.pgn kept. A newcomer is sent the snapshot of
// that moment, so the largest snapshot is what a connection must be able to
// take. The turn's cost is the thread's CPU time of the two passes, and of the
// part before the browsers were handed the turn's messages. The last row is every XBoard log one
// after another: one run of many games, whose finished games the live PGN holds.
//   bench_feed_snapshot_size [LOG ...]   (default: every recording under tests/fixtures)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/server.h"
#include "bench_support.h"
#include "platform/files.h"

using namespace lantrel;
namespace fs = std::filesystem;

namespace {

struct Sizes final : FeedListener {
    std::size_t snapshot = 0, delta = 0;
    std::string deltaType;
    double handedOverAt = -1;  // thread CPU seconds when the pass's first deltas were handed over
    bool deltasWaiting = false;
    void Delta(const FeedMessage& m) override {
        deltasWaiting = true;
        if (m.json->size() <= delta) return;
        delta = m.json->size();
        const std::size_t type = m.json->find("\"type\":\"") + 8;
        deltaType = m.json->substr(type, m.json->find('"', type) - type);
    }
    void Snapshot(const FeedMessage& m) override { snapshot = std::max(snapshot, m.json->size()); }
    void HandOver() override {
        if (deltasWaiting && handedOverAt < 0) handedOverAt = bench::ThreadCpuSeconds();
        deltasWaiting = false;
    }
};

// Microseconds at the given share of the sorted costs.
double Percentile(std::vector<double> costs, double share) {
    if (costs.empty()) return 0;
    std::sort(costs.begin(), costs.end());
    return costs[static_cast<std::size_t>(share * static_cast<double>(costs.size() - 1))] * 1e6;
}

// The log cut after each line that tells a move: what the server reads at
// one pass of its loop.
std::vector<std::string> MovePieces(const std::string& log) {
    std::vector<std::string> pieces(1);
    for (std::size_t start = 0; start < log.size();) {
        const std::size_t end = std::min(log.find('\n', start), log.size() - 1) + 1;
        const std::string_view line(log.data() + start, end - start);
        pieces.back() += line;
        start = end;
        if (line.find("move ") != std::string_view::npos) pieces.emplace_back();
    }
    return pieces;
}

struct Replayed {
    Sizes sizes;
    std::size_t longestLine = 0;
    std::size_t mostPlies = 0;
    std::vector<double> turns, toHandOver;  // CPU seconds, of the passes after a move
};

Replayed Replay(const std::string& log, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    bench::FakePlatform fake(dir.string());
    Server server(fake.platform);
    std::ofstream(dir / "server.ini") << "PATH=gui.log\nDELAY=10\nLIVEPGN=1\n";
    Replayed replayed;
    StartServer(server);
    server.webFeed.AddListener(replayed.sizes);
    server.livePgn.published = [](const std::string&) {};
    auto pass = [&] {
        MainLoopPass(server);
        replayed.mostPlies = std::max(replayed.mostPlies, server.record.current().plies.size());
    };
    pass();
    for (const std::string& piece : MovePieces(log)) {
        AppendBytes((dir / "gui.log").string(), piece);
        replayed.sizes.handedOverAt = -1;
        const double start = bench::ThreadCpuSeconds();
        pass();  // reads the piece
        pass();  // ends the turn, before it would wait
        replayed.turns.push_back(bench::ThreadCpuSeconds() - start);
        if (replayed.sizes.handedOverAt >= 0)
            replayed.toHandOver.push_back(replayed.sizes.handedOverAt - start);
    }
    const double end = fake.clock.Monotonic() + 5;
    while (fake.clock.Monotonic() < end)
        pass();
    for (std::size_t start = 0; start < log.size();) {
        const std::size_t next = std::min(log.find('\n', start), log.size());
        replayed.longestLine = std::max(replayed.longestLine, next - start);
        start = next + 1;
    }
    return replayed;
}

std::vector<fs::path> Recordings() {
    std::vector<fs::path> found;
    const fs::path fixtures = LANTREL_FIXTURES;
    for (const auto& [folder, extension] : {std::pair{"xboard", ".debug"},
                                            {"xboard/openings", ".debug"},
                                            {"arena", ".log"},
                                            {"arena/openings", ".log"}}) {
        for (const auto& entry : fs::directory_iterator(fixtures / folder))
            if (entry.path().extension() == extension) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> logs(argv + 1, argv + argc);
    const fs::path dir =
        fs::temp_directory_path() / ("lantrel-snapshot-" + std::to_string(getpid()));
    const bool recordings = logs.empty();
    if (recordings) logs = Recordings();
    std::printf(
        "| log | longest line | most plies | largest snapshot | largest delta | turn "
        "p50 / p99 | to the hand-over p50 / p99 |\n");
    std::printf("|---|---:|---:|---:|---|---:|---:|\n");
    std::size_t largest = 0;
    std::string run;  // the XBoard logs one after another
    auto report = [&](const std::string& name, const std::string& log) {
        const Replayed r = Replay(log, dir);
        largest = std::max(largest, r.sizes.snapshot);
        std::printf("| %s | %zu B | %zu | %zu B | %zu B (%s) | %.0f / %.0f µs | %.0f / %.0f µs |\n",
                    name.c_str(), r.longestLine, r.mostPlies, r.sizes.snapshot, r.sizes.delta,
                    r.sizes.deltaType.c_str(), Percentile(r.turns, 0.5), Percentile(r.turns, 0.99),
                    Percentile(r.toHandOver, 0.5), Percentile(r.toHandOver, 0.99));
    };
    for (const fs::path& path : logs) {
        const std::string log = ReadWholeFile(path.string()).value_or("");
        std::string name = path.string();
        if (const std::size_t at = name.find("fixtures/"); at != std::string::npos)
            name = name.substr(at + 9);
        if (name.starts_with("xboard/")) run += log;
        report(name, log);
    }
    if (recordings) report("all xboard/ logs as one run", run);
    std::printf("\nlargest snapshot of all: %zu bytes\n", largest);
    fs::remove_all(dir);
    return 0;
}
