// benchreport STARTUP-PLAN STARTUP-RESULTS SCALING-PLAN SCALING-RESULTS
//
// Writes the results tables of the benchmark, in Markdown, on standard
// output: the start-up cases against the floor, the scaling cases against
// each other, and the peak memory of every case, each figure beside its
// target and whether it is met. Plans and results are those of benchrun.
//
// Targets:
// * the example project within 1.3 times the floor's median wall time, the
//   largest inputs within 1.5 times;
// * a 100 MiB input costs at most 12 times a 10 MiB one;
// * peak resident memory at most the floor's, plus 8 MiB, plus 4 times the
//   size of the inputs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A double, so that dividing byte counts by it keeps the fraction.
constexpr double Mib = 1024.0 * 1024.0;
constexpr double MemoryConstantMib = 8;
constexpr double MemoryPerInputByte = 4;
constexpr double ScalingLimit = 12;

// One plan line together with its recorded runs. The three vectors grow by one entry per result
// line, so the same index in each belongs to the same run; they stay empty for a case without
// results.
struct Case {
    std::string id;
    std::string label;
    double inputBytes = 0;
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
    std::vector<double> rssMib;
};

struct Stats {
    double median = 0;
    double min = 0;
    double max = 0;
};

// Takes its argument by value because it sorts it, which leaves the caller's runs in recorded
// order. No values give all zeros. With an even count the median is the mean of the middle two: 1,
// 2, 4, 9 gives (2 + 4) / 2 = 3.
Stats stats(std::vector<double> values)
{
    Stats s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

// An empty field between two tabs is kept, so later fields hold their positions, but nothing is
// added for a tab that ends the line: "a", tab, tab, "b" gives three fields, "a", tab gives one.
std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

// Cases come back in plan order, which is also the row order of the tables. The run count comes
// from the result lines, not from the plan's second field. If an id occurs twice in the plan, the
// later case receives all its results.
std::vector<Case> readCases(const char *planPath, const char *resultsPath)
{
    std::vector<Case> cases;
    std::map<std::string, size_t> index;
    std::ifstream plan(planPath);
    std::string line;
    while (std::getline(plan, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = splitTabs(line);
        // Short lines are passed over silently here, whereas benchrun stops on them.
        if (f.size() < 5)
            continue;
        Case c;
        c.id = f[0];
        c.inputBytes = std::atof(f[2].c_str());
        c.label = f[3];
        // Must come before the push_back: the current size is the position the new case is about
        // to take. A position stays valid when the vector reallocates, a pointer would not.
        index[c.id] = cases.size();
        cases.push_back(c);
    }
    std::ifstream results(resultsPath);
    while (std::getline(results, line)) {
        const std::vector<std::string> f = splitTabs(line);
        // The id is checked with count because operator[] would insert an unknown one with
        // position 0 and credit its run to the first case.
        if (f.size() < 5 || !index.count(f[0]))
            continue;
        Case &c = cases[index[f[0]]];
        // Results arrive in microseconds and KiB; from here on times are in milliseconds and
        // memory in MiB.
        c.wallMs.push_back(std::atof(f[2].c_str()) / 1000);
        c.cpuMs.push_back(std::atof(f[3].c_str()) / 1000);
        c.rssMib.push_back(std::atof(f[4].c_str()) / 1024);
    }
    // Also reached when the plan cannot be opened, since such a stream yields no lines.
    if (cases.empty()) {
        std::fprintf(stderr, "benchreport: no cases in %s\n", planPath);
        std::exit(1);
    }
    return cases;
}

// The pointer refers into the vector, so it holds only while the vector is neither changed nor
// destroyed. Null when no case has the id.
const Case *find(const std::vector<Case> &cases, const std::string &id)
{
    for (const Case &c : cases) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// The wall-time limit of a start-up case, as a multiple of the floor; 0: none.
double timeLimit(const std::string &id)
{
    if (id == "gatt-example" || id == "hw-config" || id == "hw-hardware")
        return 1.3;
    if (id == "gatt-largest" || id == "hw-full")
        return 1.5;
    return 0;
}

bool isFloor(const std::string &id)
{
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: every id beginning with "floor" counts.
    return id.rfind("floor", 0) == 0;
}

std::string format(const char *pattern, double value)
{
    // The pattern must contain exactly one conversion for a double; text beyond 63 characters is
    // cut off.
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string verdict(bool met)
{
    return met ? "met" : "**missed**";
}

std::string inputSize(double bytes)
{
    if (bytes <= 0)
        return "—";
    if (bytes < 1024 * 1024)
        return format("%.1f KiB", bytes / 1024);
    return format("%.1f MiB", bytes / Mib);
}

struct MemoryCheck {
    double limitMib;
    double peakMib;
    bool met;
};

// Judges the worst run, not the median. With a floor of 20 MiB and 10 MiB of input the limit is 20
// + 8 + 4 × 10 = 68 MiB.
MemoryCheck memoryCheck(const Case &c, double floorRssMib)
{
    MemoryCheck m;
    m.peakMib = stats(c.rssMib).max;
    m.limitMib = floorRssMib + MemoryConstantMib + MemoryPerInputByte * c.inputBytes / Mib;
    m.met = m.peakMib <= m.limitMib;
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: benchreport STARTUP-PLAN STARTUP-RESULTS SCALING-PLAN SCALING-RESULTS\n");
        return 2;
    }
    const std::vector<Case> startup = readCases(argv[1], argv[2]);
    const std::vector<Case> scaling = readCases(argv[3], argv[4]);
    const Case *floor = find(startup, "floor");
    // The floor's medians divide every ratio of the first table and its memory enters the limits
    // of both, so nothing is printed without it.
    if (!floor || floor->wallMs.empty()) {
        std::fprintf(stderr, "benchreport: the start-up results have no floor\n");
        return 1;
    }
    const Stats floorWall = stats(floor->wallMs);
    const Stats floorCpu = stats(floor->cpuMs);
    // The median of the floor's peaks, while cases are held to their maximum.
    const double floorRss = stats(floor->rssMib).median;

    std::printf("### Start-up cost against the floor\n\n");
    std::printf("Wall-clock time from the start of the process to its exit, and its CPU time (user + system). "
                "Times in milliseconds: median (minimum – maximum); \"× floor\" is the median over the floor's "
                "median. The time target applies to the wall-clock median.\n\n");
    std::printf("| Case | Input | Runs | Wall ms | × floor | Time target | CPU ms | × floor | Peak RSS MiB | "
                "RSS limit MiB |\n");
    std::printf("|---|---|---:|---|---:|---|---|---:|---:|---|\n");
    for (const Case &c : startup) {
        const Stats wall = stats(c.wallMs);
        const Stats cpu = stats(c.cpuMs);
        const double ratio = wall.median / floorWall.median;
        const double limit = timeLimit(c.id);
        std::string target = "—";
        if (limit > 0)
            target = format("≤ %.1f×: ", limit) + verdict(ratio <= limit);
        std::string memory = "—";
        // Floor programs are references, so they get no memory target.
        if (!isFloor(c.id)) {
            const MemoryCheck m = memoryCheck(c, floorRss);
            memory = format("%.1f: ", m.limitMib) + verdict(m.met);
        }
        std::printf("| %s | %s | %zu | %.2f (%.2f – %.2f) | %.2f | %s | %.2f (%.2f – %.2f) | %.2f | %.1f | %s |\n",
                    c.label.c_str(), inputSize(c.inputBytes).c_str(), c.wallMs.size(), wall.median, wall.min,
                    wall.max, ratio, target.c_str(), cpu.median, cpu.min, cpu.max, cpu.median / floorCpu.median,
                    stats(c.rssMib).max, memory.c_str());
    }

    std::printf("\n### Scaling with the input size\n\n");
    std::printf("The same documents padded to each size with comments, text and ignored elements and "
                "attributes; each padded document compiles to the same bytes as the unpadded one. "
                "Times in milliseconds: median (minimum – maximum). \"× smaller\" is the median over the "
                "median of the size below it.\n\n");
    std::printf("| Case | Input | Runs | Wall ms | ms per MiB | × smaller | CPU ms | Peak RSS MiB | "
                "RSS limit MiB |\n");
    std::printf("|---|---|---:|---|---:|---:|---|---:|---|\n");
    const Case *previous = nullptr;
    std::vector<std::string> summary;
    // Each row is compared with the one before it, so the plan must list the sizes of one program
    // next to each other, in ascending order.
    for (const Case &c : scaling) {
        const Stats wall = stats(c.wallMs);
        const Stats cpu = stats(c.cpuMs);
        // The program is the id up to its first hyphen, or the whole id if it has none.
        const std::string program = c.id.substr(0, c.id.find('-'));
        const bool sameProgram = previous && previous->id.substr(0, previous->id.find('-')) == program;
        std::string step = "—";
        if (sameProgram) {
            const double ratio = wall.median / stats(previous->wallMs).median;
            step = format("%.2f", ratio);
            const double sizeRatio = c.inputBytes / previous->inputBytes;
            // Picks only the step the target speaks of: 100 MiB after 10 MiB has a size ratio of
            // 10 and passes, 10 MiB after 1 MiB has the same ratio but fails the 50 MiB test. The
            // margin around 10 allows for padded sizes that are not exact.
            if (sizeRatio > 9.5 && sizeRatio < 10.5 && c.inputBytes > 50 * Mib)
                summary.push_back(c.label.substr(0, c.label.find_first_of(", ")) + ": " + inputSize(c.inputBytes)
                                  + format(" costs %.2f×", ratio) + " what " + inputSize(previous->inputBytes)
                                  + format(" costs (target ≤ %.0f×): ", ScalingLimit) + verdict(ratio <= ScalingLimit));
        }
        const MemoryCheck m = memoryCheck(c, floorRss);
        std::printf("| %s | %s | %zu | %.1f (%.1f – %.1f) | %.1f | %s | %.1f (%.1f – %.1f) | %.1f | %.1f: %s |\n",
                    c.label.c_str(), inputSize(c.inputBytes).c_str(), c.wallMs.size(), wall.median, wall.min,
                    wall.max, wall.median / (c.inputBytes / Mib), step.c_str(), cpu.median, cpu.min, cpu.max,
                    m.peakMib, m.limitMib, verdict(m.met).c_str());
        previous = &c;
    }
    // Printed from the collected lines, because list items between the rows would break the
    // Markdown table.
    std::printf("\nScaling targets, 100 MiB against 10 MiB:\n\n");
    for (const std::string &line : summary)
        std::printf("* %s\n", line.c_str());
    std::printf("\nMemory limit of every case: the floor's peak (%.1f MiB) + %.0f MiB + %.0f × the size of "
                "its input files.\n",
                floorRss, MemoryConstantMib, MemoryPerInputByte);
    return 0;
}
