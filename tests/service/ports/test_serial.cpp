// The UART driver on pseudo-terminals: framing as applied to the terminal, reads with a
// time-out, writes, and the control codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "ports_test.h"

namespace {

// Every wait for bytes that were sent ends at the hang guard at the latest.
constexpr int kArrivalMs = 30000;

// Every test gets a pseudo-terminal that stands in for the device of UART port 1: the driver works
// on the slave side through dev_, and the test plays the far end through pty_. The port is
// registered but not opened, so each test chooses its own settings with open_port or calls the
// driver directly.
class SerialTest : public PortsTest {
  protected:
    // A fatal failure here keeps the test body from running, so the bodies use dev_ without
    // checking it for null.
    void SetUp() override {
        PortsTest::SetUp();
        make_dirs("/dev");
        ASSERT_EQ(sim_pty_open(&pty_, "/dev/ttyS1"), 0);
        ASSERT_EQ(register_device(PORT_KIND_UART, 1, "/dev/ttyS1"), 0);
        dev_ = get_module_ops(PORT_KIND_UART, 1);
        ASSERT_NE(dev_, nullptr);
    }
    // This runs even after a failed assertion, so a descriptor that preset_line left open is still
    // closed. The pseudo-terminal goes last, after the base class has finished.
    void TearDown() override {
        if (own_fd_ >= 0) close(own_fd_);
        PortsTest::TearDown();
        sim_pty_close(&pty_);
    }
    // The settings the driver last applied to its descriptor.
    struct termios applied(int *count = nullptr) const {
        // The lookup goes by the driver's current descriptor, so the port must be open. Tests that
        // pass count compare two of its values to show that nothing was applied in between.
        struct termios t {};
        EXPECT_TRUE(sim_termios_applied(dev_->fd, &t, count));
        return t;
    }
    // Settings made on the line before the driver opens it, through a descriptor of the
    // test's own that stays open.
    void preset_line(speed_t speed, bool two_stop_bits) {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        own_fd_ = open(pty_.slave, O_RDWR | O_NOCTTY);
        ASSERT_GE(own_fd_, 0);
        struct termios t;
        // Starting from the current settings means that only the speed and the stop bits differ
        // afterwards.
        ASSERT_EQ(tcgetattr(own_fd_, &t), 0);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        if (two_stop_bits)
            t.c_cflag |= CSTOPB;
        else
            t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
        ASSERT_EQ(tcsetattr(own_fd_, TCSANOW, &t), 0);
    }
    // Waits until the port has input, without consuming it.
    bool wait_readable(int timeout_ms) const {
        // A time-out (0) and a failed poll (-1) both answer false. The bytes stay queued, so the
        // read, write or flush that follows still meets them.
        struct pollfd p = {dev_->fd, POLLIN, 0};
        return poll(&p, 1, timeout_ms) == 1;
    }
    // Passes on the driver's own answer: the new descriptor, 0 when the port was already open, or
    // -1 on refusal. Tests that need a fresh open therefore check for a value above 0.
    int open_port(int speed, int blocking, int bits, int stop, int parity) {
        SERIAL_PARAM p = {speed, blocking, bits, stop, parity};
        return dev_->open(dev_, &p);
    }
    SimPty pty_;
    PORT_DEVICE *dev_ = nullptr;
    // -1 means that no descriptor is held; whoever closes it before TearDown must put -1 back.
    int own_fd_ = -1;
};

TEST_F(SerialTest, OpensNonBlockingWithSpeedAndFraming) {
    int fd = open_port(9600, 0, 8, 2, 'e');
    ASSERT_GT(fd, 0);
    EXPECT_EQ(dev_->fd, fd);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    struct termios t = applied();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & PARENB, 0u);
    // PARENB alone stands for even parity, so the two modifier bits must be clear as well.
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), 0u);
    EXPECT_NE(t.c_iflag & INPCK, 0u);
    // Raw mode: no input translation, no output processing, no line discipline.
    EXPECT_EQ(t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
}

TEST_F(SerialTest, BlockingOpenLeavesTheDescriptorBlocking) {
    int fd = open_port(115200, 1, 8, 1, 'N');
    ASSERT_GT(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(SerialTest, ParityCharactersSetTheirBits) {
    struct Case {
        int parity;
        tcflag_t cflag;  // of PARENB | PARODD | CMSPAR
        bool check;      // INPCK
    };
    const Case cases[] = {
        {'N', 0, false},
        {'n', 0, false},
        {'O', PARENB | PARODD, true},
        {'o', PARENB | PARODD, true},
        {'E', PARENB, true},
        {'e', PARENB, true},
        {'M', PARENB | CMSPAR, true},
        {'m', PARENB | CMSPAR, true},
        {'S', PARENB | PARODD | CMSPAR, true},
        {'s', PARENB | PARODD | CMSPAR, true},
    };
    for (const Case &c : cases) {
        ASSERT_GT(open_port(19200, 0, 7, 1, c.parity), 0) << static_cast<char>(c.parity);
        struct termios t = applied();
        // All three bits are compared together, so a bit wrongly left over from another parity
        // fails too, not just a missing one.
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.cflag) << static_cast<char>(c.parity);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.check) << static_cast<char>(c.parity);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
        // The close is needed in each round: opening a port that is still open answers 0 and keeps
        // the old settings, which would fail the next ASSERT_GT.
        EXPECT_EQ(dev_->close(dev_, 0), 0);
    }
}

TEST_F(SerialTest, CharacterSizes) {
    const std::pair<int, tcflag_t> cases[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};
    for (const auto &c : cases) {
        ASSERT_GT(open_port(9600, 0, c.first, 1, 'N'), 0) << c.first;
        // The character size is a field of several bits, not one flag per size, so the whole CSIZE
        // field is masked out and compared.
        EXPECT_EQ(applied().c_cflag & CSIZE, c.second) << c.first;
        dev_->close(dev_, 0);
    }
}

TEST_F(SerialTest, InvalidFramingIsRefusedAndThePortLeftClosed) {
    // Sizes 9, 4 and 0 lie outside 5 to 8, and 'x' and 0 are no parity characters. Each entry has
    // one bad field, so each refusal has a single cause.
    const SERIAL_PARAM bad[] = {
        {9600, 0, 9, 1, 'N'}, {9600, 0, 4, 1, 'N'}, {9600, 0, 8, 1, 'x'}, {9600, 0, 8, 1, 0}, {9600, 0, 0, 1, 'E'},
    };
    for (SERIAL_PARAM p : bad) {
        EXPECT_EQ(dev_->open(dev_, &p), -1) << p.dataBits << " " << p.parity;
        EXPECT_EQ(dev_->fd, -1);
    }
    EXPECT_TRUE(logged("set parity error:"));
    // A valid open straight after the refusals shows that they left nothing behind that blocks the
    // port.
    EXPECT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    EXPECT_EQ(dev_->open(nullptr, nullptr), -1);
    // The port is open by now, yet a null parameter must answer -1 and not the 0 that a repeated
    // open gets.
    EXPECT_EQ(module_serial_open(dev_, nullptr), -1);
}

TEST_F(SerialTest, MissingDeviceFailsToOpen) {
    // Registration accepts a path with no device behind it; the failure shows only when the port
    // is opened.
    ASSERT_EQ(register_device(PORT_KIND_UART, 2, "/dev/ttyMissing"), 0);
    PORT_DEVICE *dev = get_module_ops(PORT_KIND_UART, 2);
    SERIAL_PARAM p = {9600, 0, 8, 1, 'N'};
    EXPECT_EQ(dev->open(dev, &p), -1);
    EXPECT_EQ(dev->fd, -1);
    EXPECT_TRUE(logged("Open device file err:"));
}

TEST_F(SerialTest, StopBitsOneAndTwoAreSetOtherValuesKeepTheLine) {
    struct Case {
        bool preset_two;
        int stop;
        bool want_two;
    };
    // For 1 and 2 the preset is the opposite of the wanted result, so the driver must really
    // change the bit: {true, 1, false} starts with CSTOPB set and must end with it clear. For 3
    // and 0 the wanted result equals the preset, as in {true, 3, true}.
    const Case cases[] = {{true, 1, false}, {false, 2, true}, {true, 3, true}, {false, 3, false}, {true, 0, true}};
    for (const Case &c : cases) {
        preset_line(B4800, c.preset_two);
        ASSERT_GT(open_port(4800, 0, 8, c.stop, 'N'), 0);
        EXPECT_EQ((applied().c_cflag & CSTOPB) != 0, c.want_two) << c.stop << " preset " << c.preset_two;
        dev_->close(dev_, 0);
        close(own_fd_);
        // Resetting to -1 stops TearDown from closing the same number again, by which time it
        // could belong to another file.
        own_fd_ = -1;
    }
}

TEST_F(SerialTest, EveryTableSpeedIsApplied) {
    const std::pair<int, speed_t> speeds[] = {
        {115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200}, {9600, B9600},
        {4800, B4800},     {2400, B2400},   {1200, B1200},   {300, B300},
    };
    // Each speed is reached in two ways: given at open, and then set by the control code on a port
    // opened at 300.
    for (const auto &s : speeds) {
        ASSERT_GT(open_port(s.first, 0, 8, 1, 'N'), 0) << s.first;
        // applied() returns a temporary, whose address cannot be taken directly. The cast to a
        // const reference makes that possible, and the temporary lives until the whole expression
        // ends.
        EXPECT_EQ(cfgetospeed(&static_cast<const struct termios &>(applied())), s.second) << s.first;
        dev_->close(dev_, 0);
        ASSERT_GT(open_port(300, 0, 8, 1, 'N'), 0);
        EXPECT_EQ(dev_->ioctrl(dev_, MODULE_IOCRL_SERIAL_SPEED, s.first, nullptr), 0) << s.first;
        struct termios t = applied();
        EXPECT_EQ(cfgetispeed(&t), s.second) << s.first;
        EXPECT_EQ(cfgetospeed(&t), s.second) << s.first;
        dev_->close(dev_, 0);
    }
}

TEST_F(SerialTest, SpeedOutsideTheTableKeepsThePreviousSpeed) {
    preset_line(B2400, false);
    // An unlisted speed does not fail the open: the line stays at the 2400 set beforehand. The
    // control code is stricter and answers -1 for the same 14400, without applying any settings.
    ASSERT_GT(open_port(14400, 0, 8, 1, 'N'), 0);
    EXPECT_EQ(cfgetospeed(&static_cast<const struct termios &>(applied())), static_cast<speed_t>(B2400));
    int count = 0;
    applied(&count);
    EXPECT_EQ(dev_->ioctrl(dev_, MODULE_IOCRL_SERIAL_SPEED, 14400, nullptr), -1);
    int after = 0;
    applied(&after);
    EXPECT_EQ(after, count) << "nothing applied";
    EXPECT_TRUE(logged("serial_set_speed unsupported speed [14400]"));
}

TEST_F(SerialTest, OpeningAnOpenPortKeepsItsSettings) {
    int fd = open_port(38400, 0, 8, 1, 'O');
    ASSERT_GT(fd, 0);
    int count = 0;
    applied(&count);
    // Every field differs from the first open, so anything applied by mistake would show. The
    // answer is 0, not the descriptor, because nothing was newly opened.
    EXPECT_EQ(open_port(9600, 1, 5, 2, 'E'), 0);
    EXPECT_EQ(dev_->fd, fd);
    int after = 0;
    struct termios t = applied(&after);
    EXPECT_EQ(after, count);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB | PARODD));
}

TEST_F(SerialTest, ReadsWhatTheEngineSends) {
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    // The carriage return tests raw mode as well: with ICRNL left on, it would arrive as a second
    // newline.
    ASSERT_EQ(sim_pty_send(&pty_, "hello\r\n", 7), 7);
    uint8_t buf[32] = {};
    EXPECT_EQ(dev_->read(dev_, buf, sizeof buf, kArrivalMs), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 7), "hello\r\n");
}

TEST_F(SerialTest, ReadIsBoundedByTheCallersLength) {
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    ASSERT_EQ(sim_pty_send(&pty_, "0123456789", 10), 10);
    uint8_t buf[4] = {};
    EXPECT_EQ(dev_->read(dev_, buf, 4, kArrivalMs), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 4), "0123");
    // The bytes "456789" are still unread here, so these zeros come from the length or the null
    // buffer and not from an empty line.
    EXPECT_EQ(dev_->read(dev_, buf, 0, 0), 0);
    EXPECT_EQ(dev_->read(dev_, buf, -5, 0), 0);
    EXPECT_EQ(dev_->read(dev_, nullptr, 4, 0), 0);
}

TEST_F(SerialTest, ZeroTimeOutReturnsAtOnce) {
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    uint8_t buf[8];
    EXPECT_EQ(dev_->read(dev_, buf, sizeof buf, 0), 0);
    ASSERT_EQ(sim_pty_send(&pty_, "ab", 2), 2);
    // A read with a zero time-out does not wait for bytes still on their way, so their arrival has
    // to be made certain first.
    ASSERT_TRUE(wait_readable(kArrivalMs));
    EXPECT_EQ(dev_->read(dev_, buf, sizeof buf, 0), 2);
}

TEST_F(SerialTest, ReadTimesOutWithNothing) {
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    uint8_t buf[8];
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    EXPECT_EQ(dev_->read(dev_, buf, sizeof buf, 150), 0);
    clock_gettime(CLOCK_MONOTONIC, &b);
    // The nanosecond part may be negative and is made up by the seconds: from 1 s 900 ms to 2 s 50
    // ms gives 1000 - 850 = 150 ms.
    double ms = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
    // The bound sits below the 150 ms asked for to leave slack. There is no upper bound, since a
    // busy machine may wake the test late.
    EXPECT_GE(ms, 100.0) << "returned before the time-out";
}

TEST_F(SerialTest, NegativeTimeOutIsAFailedWait) {
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    uint8_t buf[8];
    // The caller gets the same 0 as from a time-out; only the log line tells a failed wait from a
    // quiet line.
    EXPECT_EQ(dev_->read(dev_, buf, sizeof buf, -1), 0);
    EXPECT_TRUE(logged("select error"));
    EXPECT_EQ(dev_->read(nullptr, buf, sizeof buf, 0), 0);
}

// The wait must not depend on the descriptor's number: a long-running service may hold
// descriptors above FD_SETSIZE.
TEST_F(SerialTest, ReadsOnADescriptorAboveFdSetSize) {
    struct rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // With glibc's FD_SETSIZE of 1024 this is 1088, which leaves room for descriptor 1034 used
    // below. dup2 refuses a target at or above the soft limit.
    const rlim_t want = FD_SETSIZE + 64;
    if (lim.rlim_cur < want) {
        struct rlimit raised = lim;
        raised.rlim_cur = want;
        // Raising the hard limit takes privilege, so a refusal skips the test instead of failing
        // it.
        if (raised.rlim_max < want) raised.rlim_max = want;
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0) GTEST_SKIP() << "cannot raise the descriptor limit";
    }
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    int high = FD_SETSIZE + 10;
    // The line is duplicated before the low descriptor closes, so it stays open throughout. Once
    // dev_->fd is replaced, the driver knows only the high number.
    ASSERT_EQ(dup2(dev_->fd, high), high);
    close(dev_->fd);
    dev_->fd = high;
    ASSERT_EQ(sim_pty_send(&pty_, "xyz", 3), 3);
    uint8_t buf[8];
    EXPECT_EQ(dev_->read(dev_, buf, sizeof buf, kArrivalMs), 3);
    dev_->close(dev_, 0);
    // The limit belongs to the whole process, so it is put back for the tests that follow.
    setrlimit(RLIMIT_NOFILE, &lim);
}

TEST_F(SerialTest, WritesReachTheEngine) {
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    // The zero byte shows that the length counts and not a string end. The newline shows that
    // output is raw: with OPOST and ONLCR it would go out as two bytes, giving five in all.
    const uint8_t cmd[] = {0x7E, 0x00, 0x0A, 0x0D};
    EXPECT_EQ(dev_->write(dev_, cmd, sizeof cmd), 4);
    uint8_t got[8] = {};
    EXPECT_EQ(sim_pty_receive(&pty_, got, sizeof got, kArrivalMs), 4);
    EXPECT_EQ(memcmp(got, cmd, 4), 0);
}

TEST_F(SerialTest, InputBeforeAWriteIsDiscarded) {
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    ASSERT_EQ(sim_pty_send(&pty_, "stale", 5), 5);
    // The stale bytes must be waiting before the write. If they came in after it, they would
    // escape the discard and the read below would find them.
    ASSERT_TRUE(wait_readable(kArrivalMs));
    // The write itself throws away the pending input, so an answer read afterwards cannot begin
    // with leftovers from before the command.
    EXPECT_EQ(dev_->write(dev_, reinterpret_cast<const uint8_t *>("?"), 1), 1);
    ASSERT_EQ(sim_pty_send(&pty_, "fresh", 5), 5);
    uint8_t buf[16] = {};
    EXPECT_EQ(dev_->read(dev_, buf, sizeof buf, kArrivalMs), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 5), "fresh");
}

TEST_F(SerialTest, WriteOnAClosedPortFails) {
    EXPECT_EQ(dev_->write(dev_, reinterpret_cast<const uint8_t *>("x"), 1), -1);
    EXPECT_TRUE(logged("serial send err "));
    EXPECT_EQ(dev_->write(nullptr, reinterpret_cast<const uint8_t *>("x"), 1), -1);
    // The port is opened so that the last two failures can only come from the null buffer and the
    // negative length.
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    EXPECT_EQ(dev_->write(dev_, nullptr, 1), -1);
    EXPECT_EQ(dev_->write(dev_, reinterpret_cast<const uint8_t *>("x"), -1), -1);
}

TEST_F(SerialTest, FlowControlOnThenOffLeavesItOff) {
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    EXPECT_EQ(dev_->ioctrl(dev_, MODULE_IOCRL_SERIAL_CTSRTS, 1, nullptr), 0);
    EXPECT_NE(applied().c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(dev_->ioctrl(dev_, MODULE_IOCRL_SERIAL_CTSRTS, 0, nullptr), 0);
    EXPECT_EQ(applied().c_cflag & CRTSCTS, 0u);
    EXPECT_TRUE(logged("set_hw_ctsrts [1]"));
    EXPECT_TRUE(logged("set_hw_ctsrts [0]"));
}

TEST_F(SerialTest, FlushDiscardsWaitingInput) {
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    ASSERT_EQ(sim_pty_send(&pty_, "junk", 4), 4);
    // Without this wait the flush could run before the bytes arrive and leave them for the read.
    ASSERT_TRUE(wait_readable(kArrivalMs));
    EXPECT_EQ(dev_->ioctrl(dev_, MODULE_IOCRL_SERIAL_FLUSH, 0, nullptr), 0);
    uint8_t buf[8];
    EXPECT_EQ(dev_->read(dev_, buf, sizeof buf, 0), 0);
}

TEST_F(SerialTest, ControlCodesOfClosedPortsAndOtherKindsFail) {
    EXPECT_EQ(dev_->ioctrl(dev_, MODULE_IOCRL_SERIAL_SPEED, 9600, nullptr), -1);
    EXPECT_EQ(dev_->ioctrl(dev_, MODULE_IOCRL_SERIAL_CTSRTS, 1, nullptr), -1);
    EXPECT_EQ(dev_->ioctrl(nullptr, MODULE_IOCRL_SERIAL_FLUSH, 0, nullptr), -1);
    ASSERT_GT(open_port(9600, 0, 8, 1, 'N'), 0);
    // The port is open, so each -1 here is due to the code itself and not to a closed port as
    // above.
    for (int code : std::initializer_list<int>{MODULE_IOCRL_POWER_ON, MODULE_IOCRL_GPIO_SET, 0x13, 0})
        EXPECT_EQ(dev_->ioctrl(dev_, code, 0, nullptr), -1) << code;
}

TEST_F(SerialTest, CloseMarksThePortClosed) {
    int fd = open_port(9600, 0, 8, 1, 'N');
    ASSERT_GT(fd, 0);
    EXPECT_EQ(dev_->close(dev_, 0), 0);
    EXPECT_EQ(dev_->fd, -1);
    // fcntl fails on the old number, which proves that the descriptor was really closed and not
    // merely forgotten by the driver.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    // Closing a closed port counts as success; only a null device is an error.
    EXPECT_EQ(dev_->close(dev_, 0), 0);
    EXPECT_EQ(dev_->close(nullptr, 0), -1);
}

}  // namespace
