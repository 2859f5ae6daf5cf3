// The floor for rendering: writes N zero bytes to a new file in 1 MiB writes;
// with "fsync", also waits for them to reach the disk, as a safe replacement
// of an existing file must.
//   zerowrite FILE BYTES [fsync]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "fsync") == 0)) {
        std::fprintf(stderr, "usage: zerowrite FILE BYTES [fsync]\n");
        return 2;
    }
    unsigned long long left = std::strtoull(argv[2], nullptr, 10);
    const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const std::vector<char> zeros(1 << 20, 0);
    while (left > 0) {
        const std::size_t n = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
        const ssize_t w = ::write(fd, zeros.data(), n);
        if (w <= 0) {
            std::perror("write");
            return 1;
        }
        left -= static_cast<unsigned long long>(w);
    }
    if (argc == 4 && ::fsync(fd) != 0) {
        std::perror("fsync");
        return 1;
    }
    return ::close(fd) == 0 ? 0 : 1;
}
