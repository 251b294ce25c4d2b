/*
 * Forks, lets the child run the work and send its text through a pipe, and collects that text in
 * the parent until the pipe ends or time runs out. The parent reads before it waits for the child,
 * because a text larger than the pipe's buffer would otherwise block both.
 */
#include "ChildRun.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

std::optional<std::string> runInChild(const std::function<std::string()>& work,
                                      std::chrono::milliseconds limit) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return std::nullopt;
    std::fflush(nullptr); // or the child writes out the parent's buffered output again
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        close(pipeEnds[0]);
        const std::string text = work();
        for (size_t done = 0; done < text.size();) {
            const ssize_t written = write(pipeEnds[1], text.data() + done, text.size() - done);
            if (written <= 0)
                _exit(1);
            done += size_t(written);
        }
        // _exit skips the exit handlers and static destructors inherited from the parent.
        _exit(0);
    }
    // While the parent holds this end open, read would never report the end of the pipe.
    close(pipeEnds[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    bool finished = false;
    while (!finished) {
        // Recomputed on each round, so a child that keeps writing small pieces still meets one
        // overall deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&waiting, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t got = read(pipeEnds[0], buffer, sizeof(buffer));
        if (got > 0)
            text.append(buffer, size_t(got));
        else
            finished = true; // end of the pipe: the child is done writing
    }
    close(pipeEnds[0]);
    // Must come before waitpid, which would otherwise wait for a hung child.
    if (!finished)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}
