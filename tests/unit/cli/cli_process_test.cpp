// The command-line program as a process: what it does when its standard output is lost and when
// it is handed files that are no files to read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Where standard output of the child goes.
enum class Output { devFull, closed, pipe };

// Status stays -1 when the pipes cannot be made; a child ended by a signal is reported as 128 plus
// the signal number.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads until end of file or error, then closes the descriptor. End of file arrives only when
// every write end is closed, which is why both processes close their copies.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// Runs corvane-cli with `words`, standard input from /dev/null, and the image allocation variable
// set to `maxAlloc` when given.
Outcome runCli(const std::vector<std::string>& words, Output output,
               const char* maxAlloc = nullptr) {
    int errPipe[2];
    int outPipe[2];
    // If either pipe fails the default Outcome comes back, and its -1 status fails any check on
    // the exit code.
    if (::pipe(errPipe) != 0 || ::pipe(outPipe) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // /dev/full makes every write fail with "No space left on device"; a closed stdout makes
        // writes fail with "Bad file descriptor"; the pipe mode captures the output.
        if (output == Output::devFull) {
            ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
        } else if (output == Output::closed) {
            ::close(STDOUT_FILENO);
        } else {
            ::dup2(outPipe[1], STDOUT_FILENO);
        }
        // Leaves the child only its three standard streams, closing the original pipe ends and the
        // /dev/null descriptor when they sit above stderr.
        for (int fd : {errPipe[0], errPipe[1], outPipe[0], outPipe[1], devNull}) {
            if (fd > STDERR_FILENO) {
                ::close(fd);
            }
        }
        // The variable is set only in the child, so the test process keeps its own environment.
        if (maxAlloc != nullptr) {
            ::setenv("QT_IMAGEIO_MAXALLOC", maxAlloc, 1);
        }
        // The first argument is the program path; the word pointers stay valid because `words`
        // outlives the exec.
        std::vector<char*> argv{const_cast<char*>(CORVANE_CLI_PATH)};
        for (const std::string& word : words) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        // execv needs a null-terminated list; exit code 127 marks a failed exec.
        argv.push_back(nullptr);
        ::execv(CORVANE_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    ::close(outPipe[1]);
    Outcome outcome;
    // Standard output is drained to its end before standard error is read.
    outcome.out = drain(outPipe[0]);
    outcome.err = drain(errPipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class CliProcess : public ::testing::Test {
  protected:
    // Every test gets a fresh folder holding a passphrase file, an empty vault sealed into v.cvx,
    // and c.png drawn from 154 'a' characters. The later tests read these back.
    void SetUp() override {
        writeText(path("pass"), "my passphrase is long\n");
        writeText(path("vault.json"), R"({"v":2,"accounts":[],"logins":[]})");
        ASSERT_EQ(runCli({"export", "seal", path("vault.json"), "--passphrase-file", path("pass"),
                          "-o", path("v.cvx")},
                         Output::pipe)
                      .status,
                  0);
        ASSERT_EQ(
            runCli({"code", "encode", std::string(154, 'a'), "-o", path("c.png")}, Output::pipe)
                .status,
            0);
    }
    std::string path(const char* name) const { return (folder.path() + "/" + name).toStdString(); }

    QTemporaryDir folder;
};

// The same three commands run with a pipe first, so a failure under the other two outputs can come
// only from the lost output.
TEST_F(CliProcess, LostOutputIsAFailure) {
    const std::vector<std::vector<std::string>> commands = {
        {"totp", "--secret", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", "--at", "59"},
        {"export", "open", path("v.cvx"), "--passphrase-file", path("pass")},
        {"code", "decode", path("c.png")},
    };
    const struct {
        Output output;
        const char* reason;
    } outputs[] = {
        {Output::devFull, "No space left on device"},
        {Output::closed, "Bad file descriptor"},
    };
    for (const auto& words : commands) {
        EXPECT_EQ(runCli(words, Output::pipe).status, 0) << words[0];
        for (const auto& o : outputs) {
            const Outcome outcome = runCli(words, o.output);
            // A lost output must give exit status 2 and a message ending with the system's error
            // text for the failed write.
            EXPECT_EQ(outcome.status, 2) << words[0] << " " << o.reason;
            EXPECT_EQ(outcome.err,
                      std::string("Bad state: Cannot write the output: ") + o.reason + "\n")
                << words[0];
        }
    }
}

TEST_F(CliProcess, FilesThatAreNoFilesAreRefusedAtOnce) {
    const std::string fifo = path("fifo");
    // A fifo with no writer: a reader that opened it would wait, so the expected message shows the
    // type is checked before any read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    writeText(path("drawing.png"),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"900\" height=\"900\">"
              "<circle cx=\"450\" cy=\"450\" r=\"400\"/></svg>");
    const std::string sparse = path("huge.cvx");
    {
        // An empty file is extended by truncate to 1 GiB (1,073,741,824 bytes) without writing
        // data; that is far beyond the 64 MiB (67,108,864 bytes) limit in the message.
        std::ofstream(sparse).close();
        ::truncate(sparse.c_str(), 1LL << 30);
    }
    const struct {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"export", "open", path("v.cvx"), "--passphrase-file", "/dev/zero"},
         "Bad state: Cannot read /dev/zero: it is a device, not a regular file\n"},
        {{"export", "open", path("v.cvx"), "--passphrase-file", fifo},
         "Bad state: Cannot read " + fifo + ": it is a pipe, not a regular file\n"},
        {{"export", "open", fifo, "--passphrase-file", path("pass")},
         "Bad state: Cannot read " + fifo + ": it is a pipe, not a regular file\n"},
        {{"export", "open", sparse, "--passphrase-file", path("pass")},
         "Bad state: Cannot read " + sparse + ": larger than 64 MiB\n"},
        {{"code", "decode", path("drawing.png")},
         "Format error: Vector images (SVG, PDF, PostScript) are not read; use a photo or a PNG "
         "or JPEG file\n"},
        {{"code", "decode", "/dev/null"},
         "Bad state: Cannot read /dev/null: it is a device, not a regular file\n"},
        {{"export", "seal", path("vault.json"), "--passphrase-file", path("pass"), "-o",
          "/dev/null/out.cvx"},
         "Bad state: Cannot write /dev/null/out.cvx: Not a directory\n"},
    };
    // Each case must fail with status 2, print nothing on stdout, and print exactly the expected
    // line on stderr.
    for (const auto& c : cases) {
        const Outcome outcome = runCli(c.words, Output::pipe);
        EXPECT_EQ(outcome.status, 2) << c.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
    }
}

TEST_F(CliProcess, TheLargestCodeDrawnIsReadBack) {
    // The hex string is 8 plus 146, that is 154 characters, the same length as the payload drawn
    // in SetUp.
    const std::string hex = "43565349" + std::string(146, 'c');
    // At --size 10000 the drawing must still read back, while the 10001-sided image below is
    // refused as larger than 100 megapixels.
    const Outcome drawn =
        runCli({"code", "encode", hex, "-o", path("large.png"), "--size", "10000"}, Output::pipe);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const Outcome read = runCli({"code", "decode", path("large.png")}, Output::pipe);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, hex + "\n");
}

// A PNG of `side` × `side` white grey pixels: a few hundred kilobytes that unpack to side².
std::string pngBomb(std::uint32_t side) {
    // Writes a 32-bit value as four bytes, most significant first, as PNG lengths and sizes are
    // stored.
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // A PNG chunk: data length, type, data, then a CRC taken over type and data.
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const QByteArray crcInput = QByteArray::fromStdString(type + data);
        std::uint32_t crc = 0xffffffffu;
        for (const char c : crcInput) {
            crc ^= static_cast<std::uint8_t>(c);
            for (int k = 0; k < 8; ++k) {
                // One bit of the CRC per step; the register starts with all bits set and is
                // inverted when the chunk is built.
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
            }
        }
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(~crc);
    };
    const std::string header = be32(side) + be32(side) + std::string("\x08\x00\x00\x00\x00", 5);
    QByteArray rows;
    // Each row is a zero filter byte followed by `side` bytes of 0xff.
    const QByteArray row = QByteArray(1, '\0') + QByteArray(static_cast<qsizetype>(side), '\xff');
    // For side 10001 this is 10001 rows of 10002 bytes, 100,030,002 bytes in all, which compress
    // to a small fraction because every row is the same.
    for (std::uint32_t y = 0; y < side; ++y) {
        rows += row;
    }
    // qCompress puts a four-byte length before the zlib stream.
    const QByteArray compressed = qCompress(rows, 9).mid(4);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", compressed.toStdString()) + chunk("IEND", "");
}

// 10001 × 10001 is 100,020,001 pixels, just over the 100-megapixel limit.
TEST_F(CliProcess, TheImageLimitIsTheProgramsWhateverTheEnvironmentSays) {
    writeText(path("bomb.png"), pngBomb(10001));
    // "1" would be a tiny allocation limit under which the small c.png must still decode. "0" and
    // no variable at all must both leave the bomb refused by the program's own limit.
    const struct {
        const char* maxAlloc;
        std::string file;
        int status;
        std::string err;
    } cases[] = {
        {"1", path("c.png"), 0, ""},
        {"0", path("bomb.png"), 2,
         "Format error: Image of 10001 × 10001 pixels is larger than the 100 megapixels read\n"},
        {nullptr, path("bomb.png"), 2,
         "Format error: Image of 10001 × 10001 pixels is larger than the 100 megapixels read\n"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = runCli({"code", "decode", c.file}, Output::pipe, c.maxAlloc);
        EXPECT_EQ(outcome.status, c.status) << c.file;
        EXPECT_EQ(outcome.err, c.err) << c.file;
        // Output appears exactly when the command succeeds.
        EXPECT_EQ(outcome.out.empty(), c.status != 0) << c.file;
    }
}

}  // namespace
