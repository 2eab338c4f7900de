// The C library's own headers rather than <cstdio> and <cstdlib>: the release
// builds link against musl, which ships no C++ library and so no <cstdio>.
#include <stdio.h>
#include <stdlib.h>

int main()
{
    for (int counter = 1; counter <= 30; ++counter)
        printf("%d \n", counter + counter);

    // Close standard output here instead of leaving it to exit: some
    // filesystems report a failed write only when the file is closed, and a
    // write lost anywhere in the listing must show in the exit status.
    const bool failed = ferror(stdout) != 0;
    if (fclose(stdout) != 0 || failed)
        return EXIT_FAILURE;
    return EXIT_SUCCESS;
}
