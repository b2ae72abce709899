// benchrun PLAN RESULTS
//
// Runs every case of a plan the number of times the plan asks, and records
// for each run the wall-clock time, the CPU time (user + system) and the
// peak resident memory of the process, as the kernel reports them on exit.
//
// The cases are interleaved: each round runs every case that still needs
// runs, in an order shuffled per round, so that a burst of load on a shared
// machine falls on all cases alike instead of on the one that was running.
// One unrecorded warm-up run of each case comes first.
//
// Plan: one case per line, fields separated by tabs:
//     id  runs  input-bytes  label  program  [argument ...]
// Lines that are empty or start with '#' are skipped. The program's
// standard output and error go to /dev/null; a run that does not exit with
// status 0 stops the benchmark.
//
// Results: one line per recorded run, tab-separated:
//     id  run  wall-us  cpu-us  maxrss-kib
//
// The runner keeps its own memory small: a forked child's peak resident
// size starts out with the pages it shares with its parent.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct Case {
    std::string id;
    int runs = 0;
    std::vector<std::string> argv;
};

struct Run {
    double wallUs = 0;
    double cpuUs = 0;
    long maxRssKib = 0;
};

std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

std::vector<Case> readPlan(const char *path)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "benchrun: cannot read the plan %s\n", path);
        std::exit(2);
    }
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> fields = splitTabs(line);
        if (fields.size() < 5) {
            std::fprintf(stderr, "benchrun: a plan line needs id, runs, input bytes, label and program: %s\n",
                         line.c_str());
            std::exit(2);
        }
        Case c;
        c.id = fields[0];
        c.runs = std::atoi(fields[1].c_str());
        c.argv.assign(fields.begin() + 4, fields.end());
        cases.push_back(c);
    }
    return cases;
}

double seconds(const timespec &t)
{
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double microseconds(const timeval &t)
{
    return double(t.tv_sec) * 1e6 + double(t.tv_usec);
}

Run runOnce(const Case &c)
{
    std::vector<char *> argv;
    for (const std::string &word : c.argv)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);

    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("benchrun: fork");
        std::exit(2);
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("benchrun: wait4");
            std::exit(2);
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "benchrun: case %s did not exit with status 0 (%s %d): %s\n", c.id.c_str(),
                     WIFEXITED(status) ? "status" : "signal",
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), c.argv[0].c_str());
        std::exit(1);
    }
    Run run;
    run.wallUs = (seconds(end) - seconds(start)) * 1e6;
    run.cpuUs = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
    run.maxRssKib = usage.ru_maxrss;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: benchrun PLAN RESULTS\n");
        return 2;
    }
    const std::vector<Case> cases = readPlan(argv[1]);
    FILE *results = std::fopen(argv[2], "w");
    if (!results) {
        std::fprintf(stderr, "benchrun: cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 2;
    }

    for (const Case &c : cases)
        runOnce(c);

    int rounds = 0;
    for (const Case &c : cases)
        rounds = std::max(rounds, c.runs);

    std::mt19937 shuffle(20240101u);
    std::vector<size_t> order;
    for (int round = 0; round < rounds; ++round) {
        order.clear();
        for (size_t i = 0; i < cases.size(); ++i) {
            if (round < cases[i].runs)
                order.push_back(i);
        }
        std::shuffle(order.begin(), order.end(), shuffle);
        for (size_t i : order) {
            const Run run = runOnce(cases[i]);
            std::fprintf(results, "%s\t%d\t%.1f\t%.1f\t%ld\n", cases[i].id.c_str(), round, run.wallUs, run.cpuUs,
                         run.maxRssKib);
        }
        if ((round + 1) % 25 == 0 || round + 1 == rounds)
            std::fprintf(stderr, "  round %d of %d\n", round + 1, rounds);
    }
    std::fclose(results);
    return 0;
}
