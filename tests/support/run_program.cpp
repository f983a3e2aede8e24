/*
 * Starts a child with its standard streams on pipes, feeds and drains them from one poll loop,
 * then collects the exit status. Serving all three pipes together keeps parent and child from
 * blocking on each other when input or output exceeds a pipe's capacity. The loop ends once both
 * outputs have reached their end and the input is closed; only then is the child waited for.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// The message reads errno, so ok must come straight from the failing call, with nothing in between
// that could change it.
void must(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd, const std::string& input, bool input_is_null,
                           const std::string& argv0, const child_setup& setup) {
    // A child that exits without reading its input must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    must(pipe(in_pipe) == 0 && pipe(out_pipe) == 0 && pipe(err_pipe) == 0, "pipe");

    // The pointers in argv refer into these strings, so words must be complete before they are
    // taken and must outlive the execv call.
    std::vector<std::string> words;
    words.push_back(argv0.empty() ? program : argv0);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    must(pid >= 0, "fork");
    if (pid == 0) {
        if (input_is_null) {
            int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, 0);
        } else {
            dup2(in_pipe[0], 0);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The originals must go after dup2: a child still holding the write end of its own input
        // pipe would never see end of input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        if (setup)
            setup();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // If the parent kept the output write ends, its reads would never return 0 and the loop below
    // would not end.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    program_result result;
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (input_is_null || input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // Even after poll reports room, a large blocking write could stall while the child is
        // itself stuck on a full output pipe.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open || in_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_open)
            fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open)
            fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0)
            fds[n++] = {in_fd, POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            must(false, "poll");
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == in_fd) {
                ssize_t k = write(in_fd, input.data() + written, input.size() - written);
                if (k > 0)
                    written += static_cast<std::size_t>(k);
                // An error such as EPIPE, when the child has closed its input, counts as
                // everything written, so the pipe is closed below. EAGAIN just waits for the next
                // poll.
                if (k < 0 && errno != EAGAIN)
                    written = input.size();
                if (written == input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            ssize_t k = read(fds[i].fd, buf, sizeof buf);
            if (k <= 0) {
                close(fds[i].fd);
                (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
            } else {
                (fds[i].fd == out_pipe[0] ? result.out : result.err)
                    .append(buf, static_cast<std::size_t>(k));
            }
        }
    }
    int wstatus = 0;
    must(waitpid(pid, &wstatus, 0) == pid, "waitpid");
    // A child ended by a signal has no exit code and gives -1; a failed chdir or execv shows as
    // 127.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return result;
}
