/*
 * Spawns git with posix_spawn. The argv is the resolved executable, then "-c core.quotepath=off",
 * then the caller's arguments, and the environment is built only from the given map. Standard
 * input reads /dev/null; standard output always goes to a pipe, and standard error goes to a
 * second pipe or to /dev/null. After spawning, the parent closes its write ends, drains the pipes
 * with poll until every open one reaches end of file, then reaps the child with waitpid. The child
 * starts with SIGPIPE at its default, an empty signal mask and its own process group.
 */
#include "git/GitProcess.h"

#include "agents/process/ShellEnvironment.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace GitProcess {

namespace {

    // Owns both ends of one pipe; closeFd resets an end to -1, so closing twice or destroying
    // after closeWrite is harmless.
    class Pipe
    {
    public:
        Pipe() = default;
        Pipe(const Pipe &) = delete;
        Pipe &operator=(const Pipe &) = delete;
        ~Pipe()
        {
            closeRead();
            closeWrite();
        }
        // O_CLOEXEC: a child started by another thread meanwhile must not keep our write end open,
        // or we would never see end of file.
        bool open() { return ::pipe2(m_fds, O_CLOEXEC) == 0; }
        int readEnd() const { return m_fds[0]; }
        int writeEnd() const { return m_fds[1]; }
        void closeRead() { closeFd(m_fds[0]); }
        void closeWrite() { closeFd(m_fds[1]); }

    private:
        static void closeFd(int &fd)
        {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        int m_fds[2] = {-1, -1};
    };

    QString describe(int error)
    {
        return qt_error_string(error);
    }

    // The returned Outcome keeps started false and exitStatus -1; only the message is filled in.
    Outcome startFailure(const QString &program, const QString &folder, int error)
    {
        Outcome outcome;
        outcome.startFailure = QStringLiteral("%1 を %2 で起動できませんでした: %3")
                                   .arg(program, folder, describe(error));
        return outcome;
    }

    // Reads both pipes to end of file, whichever fills first.
    void drain(Pipe &out, Pipe *err, QByteArray &output, QByteArray &error)
    {
        // fds[1] is -1 when standard error is discarded; poll ignores negative descriptors, so the
        // array can stay two long.
        pollfd fds[2];
        QByteArray *sinks[2] = {&output, &error};
        fds[0] = {out.readEnd(), POLLIN, 0};
        fds[1] = {err ? err->readEnd() : -1, POLLIN, 0};
        int open = err ? 2 : 1;
        // Each ready descriptor gets one read of up to 64 KiB per poll round.
        char buffer[65536];
        while (open > 0) {
            // EINTR retries the poll; any other poll error stops draining and keeps what was read
            // so far.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                // Hang-up and error events are included so that a closed writer still leads to the
                // read returning 0, which ends that stream.
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, n);
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    fds[i].fd = -1; // poll skips negative descriptors
                    --open;
                }
            }
        }
    }

} // namespace

QString executable()
{
    if (const auto found = ShellEnvironment::find(QStringLiteral("git")))
        return *found;
    return QStringLiteral("/usr/bin/git");
}

Outcome run(const QStringList &arguments,
    const QString &folder,
    const QMap<QString, QString> &environment,
    Stderr stderrMode)
{
    const QString program = executable();

    std::vector<std::string> argStrings;
    // The extra 3 are the program, "-c" and the option; the terminating nullptr goes only into
    // argv.
    argStrings.reserve(arguments.size() + 3);
    argStrings.push_back(program.toStdString());
    argStrings.emplace_back("-c");
    argStrings.emplace_back("core.quotepath=off");
    for (const QString &argument : arguments)
        argStrings.push_back(argument.toStdString());
    // argv points into argStrings, so argStrings must not grow or be destroyed before posix_spawn
    // returns.
    std::vector<char *> argv;
    for (std::string &s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    envStrings.reserve(environment.size());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        envStrings.push_back((it.key() + u'=' + it.value()).toStdString());
    std::vector<char *> envp;
    for (std::string &s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    Pipe out;
    Pipe err;
    const bool captureErr = stderrMode == Stderr::Capture;
    // The errno left by the failed pipe2 becomes the start-failure message.
    if (!out.open() || (captureErr && !err.open()))
        return startFailure(program, folder, errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as input, git cannot block waiting to read from the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.writeEnd(), STDOUT_FILENO);
    if (captureErr)
        posix_spawn_file_actions_adddup2(&actions, err.writeEnd(), STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string dir = folder.toStdString();
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    // The program ignores SIGPIPE; git and the commands it starts must see the default again.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    // A process group of 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int spawnError =
        ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0)
        return startFailure(program, folder, spawnError);

    // The parent must drop its write ends, or read never returns 0 and drain waits forever; for a
    // discarded err the end is already -1.
    out.closeWrite();
    err.closeWrite();

    Outcome outcome;
    outcome.started = true;
    // Draining happens before waitpid, because a child blocked on a full pipe would never exit.
    drain(out, captureErr ? &err : nullptr, outcome.output, outcome.error);

    int status = 0;
    // Retries on EINTR; on any other error it returns the outcome with exitStatus still -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return outcome;
    }
    // Only a normal exit sets exitStatus; a signal death leaves -1.
    if (WIFEXITED(status))
        outcome.exitStatus = WEXITSTATUS(status);
    return outcome;
}

} // namespace GitProcess
