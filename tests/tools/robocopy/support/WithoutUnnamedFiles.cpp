// Runs a program as on a file system without unnamed files: a seccomp filter answers every
// openat with O_TMPFILE with EOPNOTSUPP, as such a file system does.
#include <bit>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc < 2) {
        return 127;
    }
    // The flags are the third argument; a 32-bit load reads the half that holds them.
    constexpr unsigned flagsOffset = offsetof(struct seccomp_data, args[2]) +
                                     (std::endian::native == std::endian::little ? 0 : 4);
    constexpr unsigned unnamedBit = O_TMPFILE & ~O_DIRECTORY;
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOffset),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamedBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program {
        sizeof(filter) / sizeof(filter[0]), filter
    };
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        return 126;
    }
    // The filter must be seen to work, or a test through it would prove nothing.
    if (const int probe = ::openat(AT_FDCWD, ".", O_TMPFILE | O_WRONLY, 0600);
        probe >= 0 || errno != EOPNOTSUPP) {
        return 125;
    }
    ::execvp(argv[1], argv + 1);
    return 127;
}
