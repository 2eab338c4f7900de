#include <cstdio>
#include <cstdlib>

int main()
{
    for (int counter = 1; counter <= 30; ++counter)
        std::printf("%d \n", counter + counter);

    // Close standard output here instead of leaving it to exit: some
    // filesystems report a failed write only when the file is closed, and a
    // write lost anywhere in the listing must show in the exit status.
    const bool failed = std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 || failed)
        return EXIT_FAILURE;
    return EXIT_SUCCESS;
}
