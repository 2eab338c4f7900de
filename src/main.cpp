#include <cstdio>
#include <cstdlib>

int main()
{
    for (int counter = 1; counter <= 30; ++counter)
        std::printf("%d \n", counter + counter);

    // Flush before checking, so that a write lost anywhere in the listing
    // shows in the exit status instead of vanishing at exit.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return EXIT_FAILURE;
    return EXIT_SUCCESS;
}
