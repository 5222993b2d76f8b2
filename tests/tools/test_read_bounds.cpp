// What reading an image costs in memory, in a child process of its own: an endless input
// (the zero device, or standard input fed from it) costs about the 256 MB bound and is
// refused, a regular file above the bound is refused before it is read, and a
// 16384 x 16384 PNG is read into its reduced frame without the whole image ever held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "support/temp_dir.h"

namespace {

constexpr int64_t kMiB = 1 << 20;

// The process's address space now, from its status file; 0 when unknown.
int64_t AddressSpace() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
    return 0;
}

struct ChildRead {
    bool exited = false;  // the child ran to its end (it did not die for want of memory)
    bool loaded = false;
    std::string error;
    int64_t peak_rss = 0;  // bytes
};

// LoadImage(path) in a child whose address space may grow by at most headroom bytes (0: no
// limit), with standard input from stdin_path when given.
ChildRead ReadInChild(const std::string &path, int64_t headroom, const char *stdin_path = nullptr) {
    int pipe_fds[2];
    ChildRead r;
    if (pipe(pipe_fds) != 0) return r;
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // Memory refused ends the child at once: nothing of the test may go on in it.
        std::set_new_handler([] { _exit(5); });
        close(pipe_fds[0]);
        if (stdin_path != nullptr) {
            int fd = open(stdin_path, O_RDONLY);
            if (fd < 0 || dup2(fd, 0) < 0) _exit(3);
        }
        if (headroom > 0) {
            rlimit limit = {static_cast<rlim_t>(AddressSpace() + headroom), static_cast<rlim_t>(AddressSpace() + headroom)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
        }
        imageio::Frame frame;
        std::string error;
        const bool loaded = imageio::LoadImage(path, &frame, &error);
        std::string message = (loaded ? "1" : "0") + error;
        (void)!write(pipe_fds[1], message.data(), message.size());
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string message;
    char buf[256];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return r;
    r.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !message.empty();
    r.loaded = r.exited && message[0] == '1';
    r.error = message.empty() ? "" : message.substr(1);
    r.peak_rss = static_cast<int64_t>(usage.ru_maxrss) * 1024;
    return r;
}

bool UnderSanitizer() {
#if defined(STACK_SANITIZED)
    return true;
#else
    return false;
#endif
}

// The reading routine's bound: within 300 MB of address space (the bound and some room) an
// endless input is read up to the bound and refused, where a string that doubled held the
// half it copied from beside the whole; a regular file above the bound is refused unread.
TEST(ReadBounds, EndlessInputCostsTheBoundAndALargeFileNothing) {
    // A sanitizer's shadow memory takes the address space a limit would count.
    if (UnderSanitizer()) GTEST_SKIP() << "address space limits do not apply under a sanitizer";
    testkit::TempDir dir;
    const std::string sparse = dir.File("sparse.pgm");
    {
        std::ofstream(sparse, std::ios::binary) << "P5\n16384 16384\n255\n";
        ASSERT_EQ(truncate(sparse.c_str(), 300 * kMiB), 0);
    }
    struct Case {
        const char *name;
        std::string path;
        const char *stdin_path;
        int64_t rss_limit;
    } cases[] = {
        {"the zero device", "/dev/zero", nullptr, 300 * kMiB},
        {"standard input from the zero device", "-", "/dev/zero", 300 * kMiB},
        {"a regular file of 300 MB", sparse, nullptr, 64 * kMiB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChildRead r = ReadInChild(c.path, 300 * kMiB, c.stdin_path);
        EXPECT_TRUE(r.exited) << "the read ran out of address space";
        EXPECT_FALSE(r.loaded);
        EXPECT_EQ(r.error, "file larger than 256 MB");
        EXPECT_LT(r.peak_rss, c.rss_limit);
        std::printf("%s: refused, peak resident %.1f MB\n", c.name, static_cast<double>(r.peak_rss) / kMiB);
    }
}

// A 16384 x 16384 PNG of a few hundred kilobytes is read row by row into its reduced frame
// (2341 x 2341): the process never holds the 256 MB image.
TEST(ReadBounds, AHugePngIsReadWithoutTheWholeImage) {
    testkit::TempDir dir;
    const std::string path = dir.File("huge.png");
    {
        FILE *out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, out);
        png_set_IHDR(png, info, 16384, 16384, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_compression_level(png, 1);
        png_write_info(png, info);
        std::vector<uint8_t> row(16384, 255);
        for (int y = 0; y < 16384; ++y) png_write_row(png, row.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
    }
    ChildRead r = ReadInChild(path, 0);
    EXPECT_TRUE(r.exited);
    EXPECT_TRUE(r.loaded) << r.error;
    // The reduced frame is 5.5 MB; the whole image would be 256 MB.
    const int64_t limit = (UnderSanitizer() ? 160 : 64) * kMiB;
    EXPECT_LT(r.peak_rss, limit);
    std::printf("16384 x 16384 PNG: peak resident %.1f MB\n", static_cast<double>(r.peak_rss) / kMiB);
}

}  // namespace
