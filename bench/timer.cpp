// Times the start-up of programs: runs each in turn, round after round, so
// that whatever else the machine does weighs on all of them alike, and
// prints the median wall time of each run in microseconds.
//
// usage: timer ROUNDS PROGRAM...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: timer ROUNDS PROGRAM...\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const int count = argc - 2;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::vector<double>> times(count);
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < count; ++i)
        {
            char *program[] = {argv[i + 2], nullptr};
            const auto start = std::chrono::steady_clock::now();
            pid_t pid;
            int status;
            if (posix_spawn(&pid, program[0], &actions, nullptr, program,
                            environ) != 0 ||
                waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
            {
                std::fprintf(stderr, "timer: %s failed\n", program[0]);
                return 1;
            }
            const std::chrono::duration<double, std::micro> took =
                std::chrono::steady_clock::now() - start;
            times[i].push_back(took.count());
        }
    for (auto &run : times)
    {
        std::nth_element(run.begin(), run.begin() + run.size() / 2, run.end());
        std::printf("%.1f\n", run[run.size() / 2]);
    }
    return 0;
}
