// The floor for the listing's start-up: a program that makes only the two
// system calls that the listing needs, write and then exit, with no C
// library at all. x86-64 Linux only.
namespace
{
const char listing[] =
    "2 \n4 \n6 \n8 \n10 \n12 \n14 \n16 \n18 \n20 \n22 \n24 \n"
    "26 \n28 \n30 \n32 \n34 \n36 \n38 \n40 \n42 \n44 \n46 \n"
    "48 \n50 \n52 \n54 \n56 \n58 \n60 \n";
}

extern "C" [[noreturn]] void _start()
{
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(1), "D"(1), "S"(listing), "d"(sizeof listing - 1)
                 : "rcx", "r11", "memory");
    asm volatile("syscall"
                 :
                 : "a"(231), "D"(result == sizeof listing - 1 ? 0 : 1));
    __builtin_unreachable();
}
