#ifndef XSERVERS_H
#define XSERVERS_H

// X servers of a test's own, for the tests that kill, stop or fake one: never
// the test run's shared display. Each is made the process's DISPLAY while it
// lives, and is taken down (resumed first) when it goes, however the test ends.
// Linux only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace xservers {

// DISPLAY set to a value for the object's life, the previous value restored.
class DisplayVariable
{
public:
    DisplayVariable() = default;
    ~DisplayVariable() { restore(); }
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

    void set(const std::string& value)
    {
        if (!m_set) {
            const char* old = std::getenv("DISPLAY");
            m_had = old != nullptr;
            m_old = old ? old : "";
            m_set = true;
        }
        setenv("DISPLAY", value.c_str(), 1);
    }
    void restore()
    {
        if (!m_set)
            return;
        if (m_had)
            setenv("DISPLAY", m_old.c_str(), 1);
        else
            unsetenv("DISPLAY");
        m_set = false;
    }

private:
    bool m_set = false;
    bool m_had = false;
    std::string m_old;
};

// The lock file and the socket of display number n, as X servers make them.
inline std::string lockPath(int n)
{
    return "/tmp/.X" + std::to_string(n) + "-lock";
}
inline std::string socketPath(int n)
{
    return "/tmp/.X11-unix/X" + std::to_string(n);
}

// A lock file that names a process no longer there (a test killed, or ended by exit with its
// server's lock file kept).
inline bool staleLock(const std::string& path)
{
    char text[16] = {};
    const int lock = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (lock < 0)
        return false;
    const ssize_t got = read(lock, text, sizeof text - 1);
    close(lock);
    const int pid = got > 0 ? std::atoi(text) : 0;
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Makes display number n this process's, as X servers mark theirs: a lock file naming a live
// process keeps the servers that are given a number (and the scripts that pick one for them)
// off it. A stale lock file is taken over, as X servers do; the claims that take one over go one
// at a time on the machine, so that none removes the lock file another has just made.
inline bool claimLock(int n)
{
    const std::string path = lockPath(n);
    const auto create = [&path] { return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444); };
    int lock = create();
    if (lock < 0 && errno == EEXIST) {
        const int turn = open("/tmp/.X-test-claims", O_RDONLY | O_CREAT | O_CLOEXEC, 0444);
        if (turn >= 0 && flock(turn, LOCK_EX) == 0 && staleLock(path) && unlink(path.c_str()) == 0)
            lock = create();
        if (turn >= 0)
            close(turn);
    }
    if (lock < 0)
        return false;
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    const bool ok = write(lock, pid, std::strlen(pid)) == static_cast<ssize_t>(std::strlen(pid));
    close(lock);
    if (!ok)
        unlink(path.c_str());
    return ok;
}

// A display number of the test's own, locked, on which use(n) succeeded; -1 when none was found.
// The numbers lie far above the ones that servers picking the lowest free number (-displayfd)
// take, as the test run's own display does: those servers look at no lock file, and would take a
// number whose server the test killed. The lock file keeps every other server off it until the
// test releases it, dead server or not.
template <class Use>
int claimFreeNumber(Use use)
{
    for (int n = 700 + getpid() % 200, tries = 0; tries < 100; ++n, ++tries) {
        if (!claimLock(n))
            continue;
        if (use(n))
            return n;
        unlink(lockPath(n).c_str());
    }
    return -1;
}

// An Xvfb of the test's own, on a display number of the test's own.
class Xvfb
{
public:
    Xvfb()
    {
        m_number = claimFreeNumber([this](int n) { return spawn(n); });
        m_numberKept = m_running;
    }
    // A server on the lowest display number free, which it picks itself as the test run's
    // display does: to check the test's own servers against such servers.
    enum LowestFree { LowestFreeNumber };
    explicit Xvfb(LowestFree) { spawn(-1); }
    ~Xvfb()
    {
        resume();
        end(SIGTERM);
        if (m_numberKept) {
            // The socket first: once the lock file is gone, another server may take the number
            // and make its socket there.
            unlink(socketPath(m_number).c_str());
            unlink(lockPath(m_number).c_str());
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Started and ready for clients.
    bool running() const { return m_running; }
    int number() const { return m_number; }
    std::string name() const { return ":" + std::to_string(m_number); }

    // The server dies at once (SIGKILL), its clients' connections break, and a client that
    // connects then finds no server. The display number stays the test's: no other server
    // takes it.
    void kill()
    {
        resume();
        end(SIGKILL);
        // A killed server leaves its socket file, which a client would try and a new server
        // replaces.
        if (m_numberKept)
            unlink(socketPath(m_number).c_str());
    }
    // A new server on the same display number. Tried again for up to ten seconds: a child of
    // the old server may hold its sockets a while longer on a loaded machine.
    bool restart()
    {
        kill();
        for (int tries = 0; tries < 100 && m_numberKept && !m_running; ++tries) {
            if (tries)
                usleep(100000);
            m_running = spawn(m_number);
        }
        return m_running;
    }
    // The server stops answering (SIGSTOP) until resume().
    void stop()
    {
        if (m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0)
            m_stopped = true;
    }
    void resume()
    {
        if (m_pid > 0 && m_stopped)
            ::kill(m_pid, SIGCONT);
        m_stopped = false;
    }

private:
    // Starts Xvfb on number n (-1: the lowest free one) and waits until it writes the number
    // back. With -displayfd the server neither looks at lock files nor makes one: the test's
    // own lock file stays as it is.
    bool spawn(int n)
    {
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0)
            return false;
        // No reset when the last client goes: a reset runs the keymap compiler again, whose
        // process, should it outlive a killed server, keeps the display's sockets from the next.
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                         "-nolisten", "tcp", "-noreset"};
        if (n >= 0)
            args.insert(args.begin() + 1, ":" + std::to_string(n));
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // Ends with the test, however the test ends (a sanitizer may stop it at once).
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            if (pipe[1] == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(pipe[1], 3);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(pipe[1]);
        if (pid < 0) {
            close(pipe[0]);
            return false;
        }
        m_pid = pid;
        std::string text;
        pollfd wait = {pipe[0], POLLIN, 0};
        char buffer[16];
        while (text.find('\n') == std::string::npos && poll(&wait, 1, 30000) > 0) {
            const ssize_t got = read(pipe[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, static_cast<size_t>(got));
        }
        close(pipe[0]);
        if (text.find('\n') == std::string::npos) {
            end(SIGKILL);
            return false;
        }
        m_number = std::atoi(text.c_str());
        m_running = true;
        m_display.set(name());
        return true;
    }

    void end(int signal)
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, signal);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_running = false;
    }

    pid_t m_pid = -1;
    int m_number = -1;
    bool m_running = false;
    bool m_stopped = false;
    bool m_numberKept = false; // the number's lock file is this process's
    DisplayVariable m_display;
};

// Where an X server would listen on a free display number: a Unix socket that
// takes connections and never answers them. Closing it breaks them.
class SilentServer
{
public:
    SilentServer()
    {
        m_number = claimFreeNumber([this](int n) { return listenAt(n); });
        if (m_number >= 0)
            m_display.set(":" + std::to_string(m_number));
    }
    ~SilentServer()
    {
        close();
        if (m_number >= 0)
            unlink(lockPath(m_number).c_str());
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool listening() const { return m_socket >= 0; }
    int number() const { return m_number; }
    // Stops listening: the connections waiting for an answer are reset, and a client that
    // connects then finds no server. The display number stays the test's while it lives.
    void close()
    {
        if (m_socket < 0)
            return;
        ::close(m_socket);
        m_socket = -1;
        unlink(socketPath(m_number).c_str());
    }

private:
    bool listenAt(int n)
    {
        // Made as X servers make it, when no server has made it yet (the mode not cut by umask).
        if (mkdir("/tmp/.X11-unix", 01777) == 0)
            chmod("/tmp/.X11-unix", 01777);
        const std::string path = socketPath(n);
        sockaddr_un address;
        std::memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return false;
        if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 64) != 0) {
            ::close(s);
            return false;
        }
        m_socket = s;
        return true;
    }

protected:
    int m_socket = -1;

private:
    int m_number = -1;
    DisplayVariable m_display;
};

// Between the clients and a real X server, on a free display number of its own (made the
// process's DISPLAY while it lives): relays every connection until its client sends a request
// with the given major opcode; then that connection is closed at both ends, as though the
// server went away just then, and the others go on.
class CuttingRelay : public SilentServer
{
public:
    CuttingRelay(int serverNumber, unsigned char cutAt) : m_serverNumber(serverNumber), m_cutAt(cutAt)
    {
        if (listening() && pipe2(m_stop, O_CLOEXEC) == 0)
            m_thread = std::thread([this] { run(); });
    }
    ~CuttingRelay()
    {
        if (m_thread.joinable()) {
            const char stop = 0;
            (void)!write(m_stop[1], &stop, 1);
            m_thread.join();
        }
        for (int fd : m_stop)
            if (fd >= 0)
                ::close(fd);
    }

    bool relaying() const { return m_thread.joinable(); }
    // Connections that clients made to the relay so far.
    int accepted() const { return m_accepted; }
    // Connections that the server took (answered their set-up with success) so far.
    int connections() const { return m_connections; }
    // Connections cut so far.
    int cuts() const { return m_cuts; }

private:
    struct Link
    {
        int client;
        int server;
        std::string pending; // from the client, not yet whole
        bool setUp = false;
        bool bigEndian = false;
        bool answered = false; // the server has begun its answer to the set-up
    };

    static bool sendAll(int fd, const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

    std::uint32_t number(const Link& link, size_t at, int bytes) const
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint32_t byte = static_cast<unsigned char>(link.pending[at + i]);
            value |= link.bigEndian ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
        }
        return value;
    }

    // Hands on what the client sent as far as whole requests go; false once it is to be cut.
    bool fromClient(Link& link)
    {
        for (;;) {
            size_t size = 0;
            if (!link.setUp) {
                if (link.pending.size() < 12)
                    return true;
                link.bigEndian = link.pending[0] == 'B';
                const size_t name = number(link, 6, 2), data = number(link, 8, 2);
                size = 12 + (name + 3) / 4 * 4 + (data + 3) / 4 * 4;
            } else {
                if (link.pending.size() < 4)
                    return true;
                size = number(link, 2, 2) * 4u;
                if (size == 0) { // a big request
                    if (link.pending.size() < 8)
                        return true;
                    size = number(link, 4, 4) * 4u;
                }
                if (static_cast<unsigned char>(link.pending[0]) == m_cutAt)
                    return false;
            }
            if (link.pending.size() < size)
                return true;
            if (!sendAll(link.server, link.pending.data(), size))
                return false;
            link.pending.erase(0, size);
            link.setUp = true;
        }
    }

    // As the clients' own library connects: to the server's abstract socket, else to its file.
    int connectToServer() const
    {
        const std::string path = socketPath(m_serverNumber);
        for (const bool abstract : {true, false}) {
            sockaddr_un address;
            std::memset(&address, 0, sizeof address);
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + abstract, path.c_str(), path.size());
            const socklen_t size =
                abstract ? static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size()) : sizeof address;
            const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s < 0)
                return -1;
            if (connect(s, reinterpret_cast<sockaddr*>(&address), size) == 0)
                return s;
            ::close(s);
        }
        return -1;
    }

    void run()
    {
        std::vector<Link> links;
        for (;;) {
            std::vector<pollfd> fds = {{m_stop[0], POLLIN, 0}, {m_socket, POLLIN, 0}};
            for (const Link& link : links) {
                fds.push_back({link.client, POLLIN, 0});
                fds.push_back({link.server, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            std::vector<bool> closing(links.size(), false);
            for (size_t i = 0; i < links.size(); ++i) {
                char buffer[65536];
                if (fds[2 + 2 * i].revents) {
                    const ssize_t got = recv(links[i].client, buffer, sizeof buffer, 0);
                    if (got <= 0) {
                        closing[i] = true;
                    } else {
                        links[i].pending.append(buffer, static_cast<size_t>(got));
                        if (!fromClient(links[i])) {
                            closing[i] = true;
                            ++m_cuts;
                        }
                    }
                }
                if (!closing[i] && fds[3 + 2 * i].revents) {
                    const ssize_t got = recv(links[i].server, buffer, sizeof buffer, 0);
                    if (got > 0 && !links[i].answered) {
                        links[i].answered = true;
                        m_connections += buffer[0] == 1; // (0: refused, 2: more authentication)
                    }
                    closing[i] = got <= 0 || !sendAll(links[i].client, buffer, static_cast<size_t>(got));
                }
            }
            for (size_t i = links.size(); i-- > 0;)
                if (closing[i]) {
                    ::close(links[i].client);
                    ::close(links[i].server);
                    links.erase(links.begin() + static_cast<long>(i));
                }
            if (fds[1].revents) {
                const int client = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
                m_accepted += client >= 0;
                const int server = client >= 0 ? connectToServer() : -1;
                if (server >= 0)
                    links.push_back(Link{client, server, std::string()});
                else if (client >= 0)
                    ::close(client);
            }
        }
        for (const Link& link : links) {
            ::close(link.client);
            ::close(link.server);
        }
    }

    const int m_serverNumber;
    const unsigned char m_cutAt;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_cuts{0};
    std::thread m_thread;
};

} // namespace xservers

#endif // XSERVERS_H
