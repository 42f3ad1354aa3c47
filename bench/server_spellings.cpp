// Counted links whose characters code page 932 holds under two or three
// codes (each such character makes the server look up more spellings) beside
// plain counted links of the same size, through the running link-count
// server, alternately in the same run (VTL_BENCH_RUNS runs, 3 by default;
// medians and ranges of each run's median time per request):
//   - 64 KB targets with six "∵" in the path and six in the query, against
//     the same with "あ" (no other code): with the benchmark's database
//     (20,000 URLs of about 40 bytes) and with one URL of 64 KB stored
//     beside them, which lets every spelling of the long target be looked up;
//   - targets as short as the stored URLs that make the most lookups (four
//     "∵" in the path, whose 81 mixtures are all tried, one in the query);
//   - a 64 KB counted link of escapes of escapes ("%2525252541") against one
//     of plain text of its size, and the key filter of the log over a 64 KB
//     line of them against 64 KB of digits.
// One client sends one request at a time and reads the reply to its end.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "VTLServer.h"
#include "bench_rows.h"
#include "server_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from the connect to the server's close, for one request; -1
// when it got no reply a browser takes.
double TimeOneRequest(unsigned port, const std::string& target) {
    const Clock::time_point begin = Clock::now();
    if (!vtlbench::AskOnce(port, target)) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

std::string Repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

const std::string kBecause = "%E2%88%B5";  // ∵: 81 E6, NEC's 87 9A, IBM's FA 5B
const std::string kA = "%E3%81%82";        // あ: one code

struct Case {
    std::string what;
    std::string crafted;
    std::string plain;
    std::string stored;  // one more URL in the database, or ""
    int requests;
};

// The 64 KB target: a long path (with an escaped blank, so that both of its
// decodings are tried), six of the characters in the path and six in the
// query; as long as the request's 64 KB allow beside its headers.
std::string LongTarget(const std::string& character) {
    const std::string head = "/http://long.example/";
    const std::string tail = Repeat(character, 6) + "?q=" + Repeat(character, 6);
    const std::size_t room = 64 * 1024 - 120;
    std::string pad(room - head.size() - tail.size() - 3, 'a');
    return head + pad + "%20" + tail;
}

// A 64 KB counted link whose path repeats unit.
std::string NestedTarget(const std::string& unit) {
    const std::string head = "/http://nested.example/";
    std::string target = head;
    while (target.size() + unit.size() < 64 * 1024 - 120) target += unit;
    return target + std::string(64 * 1024 - 120 - target.size(), 'a');
}

// The key filter that every log line passes once the server has its key,
// over a 64 KB line of nested escapes beside 64 KB of one run of digits (the
// most a line without escapes costs it).
void KeyFilterRow() {
    const std::string what = "key filter, a 64 KB log line of nested \"%25\" escapes (reference: 64 KB of digits)";
    if (!vtlbench::Wanted(what)) return;
    VTLServer::GetCommandKey();
    std::string nested;
    while (nested.size() < 64 * 1024) nested += "%2525252541";
    const std::string digits(nested.size(), 'a');
    std::size_t sink = 0;
    const auto timeOf = [&sink](const std::string& line) {
        return vtlbench::Seconds([&] {
            for (int i = 0; i < 50; ++i) sink += VTLServer::KeyOutOfLog(line).size();
        });
    };
    vtlbench::TimeRow(what, [&] { return timeOf(nested); }, [&] { return timeOf(digits); }, 2.0);
    if (sink == 0) std::fprintf(stderr, "nothing filtered\n");
}

}  // namespace

int main() {
    KeyFilterRow();
    vtlbench::PrepareForManyConnections();
    std::vector<Case> cases;
    // A stored URL that shares the long targets' path as far as it goes, so
    // that each lookup compares the whole spelling.
    const std::string longStored = "http://long.example/" + std::string(64 * 1024, 'a');
    cases.push_back({"counted link of 64 KB, six U+2235 in path and query (reference: U+3042)", LongTarget(kBecause),
                     LongTarget(kA), "", 200});
    cases.push_back({"counted link of 64 KB, the same with a 64 KB URL stored", LongTarget(kBecause), LongTarget(kA),
                     longStored, 200});
    // No longer than the stored URLs, or no spelling would be made.
    cases.push_back({"counted link as short as the stored URLs, four U+2235 in the path and one in the query "
                     "(reference: U+3042)",
                     "/http://site1.example/" + Repeat(kBecause, 4) + "%20?q=" + kBecause,
                     "/http://site1.example/" + Repeat(kA, 4) + "%20?q=" + kA, "", 2000});
    // Escapes of escapes ("%2525252541" is "A" escaped four times): the key
    // filter takes the log's text of a request and every log line; a request
    // of them costs about what one of plain text of its size does.
    cases.push_back({"counted link of 64 KB of nested \"%25\" escapes (reference: plain text of its size)",
                     NestedTarget("%2525252541"), NestedTarget("page/"), "", 200});
    for (const Case& c : cases) {
        if (!vtlbench::Wanted(c.what)) continue;
        std::vector<double> crafted, plain;
        for (int run = 0; run < vtlbench::Repetitions(3); ++run) {
            vtlbench::OurServer server(c.stored);
            if (!server.up) return 1;
            std::vector<double> oneCrafted, onePlain;
            for (int i = 0; i < c.requests; ++i) {
                const double p = TimeOneRequest(server.port, c.plain);
                const double t = TimeOneRequest(server.port, c.crafted);
                if (p < 0 || t < 0) {
                    std::fprintf(stderr, "%s: a request got no reply\n", c.what.c_str());
                    return 1;
                }
                onePlain.push_back(p);
                oneCrafted.push_back(t);
            }
            crafted.push_back(vtlbench::Median(oneCrafted));
            plain.push_back(vtlbench::Median(onePlain));
        }
        vtlbench::PrintRow(c.what, vtlbench::SpreadOf(crafted), vtlbench::SpreadOf(plain), "ms/request",
                           vtlbench::SpreadOf(vtlbench::Ratios(crafted, plain)), 2.0);
    }
    return 0;
}
