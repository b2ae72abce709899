#include "execution.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The processor time a running process has had so far, in seconds, from
// /proc/PID/stat (user and system time, fields 14 and 15); -1 if unknown.
double cpuSeconds(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The command name in parentheses may hold blanks: count from its end.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
}

} // namespace

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    if (bytes.isNull())
        bytes = QByteArray(""); // exists, empty
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

Execution execute(const QString &program, const QStringList &arguments, const QString &dir, int timeoutMs)
{
    Execution result;
    const QByteArray programPath = program.toLocal8Bit();
    const QByteArray dirPath = dir.toLocal8Bit();
    const QByteArray outPath = (dir + QStringLiteral("/.stdout")).toLocal8Bit();
    const QByteArray errPath = (dir + QStringLiteral("/.stderr")).toLocal8Bit();
    std::vector<QByteArray> words;
    words.push_back(programPath);
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const double start = now();
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(dirPath.constData()) != 0)
            _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        close(in);
        close(out);
        close(err);
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid, pid);
    result.started = true;

    int status = 0;
    rusage usage {};
    // A hang is a process that has used the limit's worth of processor
    // time: on a loaded machine (a fuzzing campaign runs at low priority)
    // wall time says little. One that waits without computing is stopped
    // after ten times the limit of wall time.
    const double limit = timeoutMs / 1000.0;
    const double deadline = start + 10 * limit;
    // Short sleeps first: most runs end within a few milliseconds.
    long sleepNs = 200000;
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            result.started = false;
            return result;
        }
        if (now() > deadline || (now() > start + limit && cpuSeconds(pid) > limit)) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        timespec pause {0, sleepNs};
        nanosleep(&pause, nullptr);
        if (sleepNs < 5000000)
            sleepNs += 200000;
    }
    // Anything the program left running in its group goes with it.
    kill(-pid, SIGKILL);
    result.seconds = now() - start;
    result.peakRssKiB = usage.ru_maxrss;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = fileContent(dir + QStringLiteral("/.stdout"));
    result.err = fileContent(dir + QStringLiteral("/.stderr"));
    return result;
}
