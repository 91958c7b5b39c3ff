// The tool's outputs and inputs when they are not plain new files: the
// input itself, links, FIFOs, devices, read-only and hard-linked files, long
// names, pipes and process substitution, and memory that runs out.
//
//   Fixture: a folder, an input, the bytes a plain conversion gives
//   outputs that are inputs / links / FIFOs and devices / refused targets
//   kept permissions, owner and links / long names
//   inputs read once / allocation failure

#include <gtest/gtest.h>

#if !defined(_WIN32) && defined(KEP_TOOL_PATH)

#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "test_support.h"
#include "tool_runner.h"

namespace kep::test {
namespace {

namespace fs = std::filesystem;

enum {
    kOutputIsInput = 6,
    kReadOnly = 7,
    kNotWritable = 8,
    kOutOfMemory = 16,
};

uint32_t Pattern(int32_t x, int32_t y) {
    return static_cast<uint32_t>((x * 41 + y * 3) & 255) << 16 | static_cast<uint32_t>((x ^ y) & 255);
}

class ToolOutputTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = TempPath(std::string("tool-output-") + info->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        input_ = Path("card.ppm");
        WritePpm(input_, 60, 40, Pattern);
        ToolRun plain = RunTool({"convert", input_, "-o", Path("plain.png")});
        ASSERT_EQ(plain.status, 0) << plain.err;
        png_ = ReadFile(Path("plain.png"));
        fs::remove(Path("plain.png"));
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(folder_, error);
        StoreTest::TearDown();
    }
    std::string Path(const std::string &name) const { return folder_ + "/" + name; }

    // The folder holds no temporary of the tool's.
    void ExpectNoTemporaries() const {
        for (const std::string &name : FilesIn(folder_))
            EXPECT_EQ(name.find(".kepxfm"), std::string::npos) << "left behind: " << name;
    }

    std::string folder_, input_, png_;
};

// ---- An output that is an input ------------------------------------------------

TEST_F(ToolOutputTest, AnOutputThatIsTheInputIsRefusedUnlessInPlace) {
    const std::string original = ReadFile(input_);
    fs::create_hard_link(input_, Path("second-name.ppm"));
    fs::create_symlink("card.ppm", Path("link.ppm"));
    const char *outputs[] = {".", "card.ppm", "./card.ppm", "second-name.ppm", "link.ppm"};
    for (const char *output : outputs) {
        ToolRun run = RunTool({"scale", "50%", input_, "-o", Path(output)});
        EXPECT_EQ(run.status, kOutputIsInput) << output << ": " << run.err;
        EXPECT_NE(run.err.find("--in-place"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(input_), original) << "the input was replaced through " << output;
    }
    ExpectNoTemporaries();

    ToolRun inPlace = RunTool({"scale", "50%", input_, "-o", folder_, "--in-place"});
    ASSERT_EQ(inPlace.status, 0) << inPlace.err;
    ToolRun info = RunTool({"info", input_});
    EXPECT_NE(info.out.find("size: 30 x 20"), std::string::npos) << info.out;
}

// ---- Links, FIFOs and devices ---------------------------------------------------

TEST_F(ToolOutputTest, SymbolicLinksAreWrittenThroughToTheirTargets) {
    WriteFile(Path("real.png"), "old");
    fs::create_symlink("real.png", Path("link.png"));
    fs::create_symlink("sub/new.png", Path("dangling.png"));
    fs::create_directories(Path("sub"));
    for (const char *link : {"link.png", "dangling.png"}) {
        ToolRun run = RunTool({"convert", input_, "-o", Path(link)});
        ASSERT_EQ(run.status, 0) << link << ": " << run.err;
        EXPECT_TRUE(fs::is_symlink(Path(link))) << link << " is no longer a link";
    }
    EXPECT_EQ(ReadFile(Path("real.png")), png_);
    EXPECT_EQ(ReadFile(Path("sub/new.png")), png_);
    ExpectNoTemporaries();
}

TEST_F(ToolOutputTest, FifosAndCharacterDevicesAreWrittenDirectly) {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = ReadFile(Path("fifo")); });
    ToolRun run = RunTool({"convert", input_, "-f", "png", "-o", Path("fifo")});
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received, png_) << "the reader got " << received.size() << " bytes";
    EXPECT_TRUE(fs::is_fifo(Path("fifo")));

    // A link whose target is no name in a folder: the pipe of standard output.
    run = RunTool({"convert", input_, "-f", "png", "-o", "/dev/stdout"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, png_);

    // The null device, as the superuser could replace it.
    if (mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device nodes here (not the superuser)";
    run = RunTool({"convert", input_, "-f", "png", "-o", Path("null")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_character_file(Path("null")));
    ExpectNoTemporaries();
}

// ---- Refused targets -------------------------------------------------------------

TEST_F(ToolOutputTest, ReadOnlyFilesAndOtherKindsOfTargetAreRefused) {
    WriteFile(Path("kept.png"), "keep me");
    fs::permissions(Path("kept.png"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ToolRun run = RunTool({"convert", input_, "-o", Path("kept.png")});
    EXPECT_EQ(run.status, kReadOnly) << run.err;
    EXPECT_NE(run.err.find("kept.png: the output file is read-only"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(Path("kept.png")), "keep me");

    // A socket cannot take a file's bytes.  Socket names are short, so it
    // lives in /tmp and the output names it through a link.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string socketPath = "/tmp/kepxfm-test-" + std::to_string(getpid()) + ".sock";
    unlink(socketPath.c_str());
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    fs::create_symlink(socketPath, Path("sock.png"));
    run = RunTool({"convert", input_, "-o", Path("sock.png")});
    close(fd);
    EXPECT_EQ(run.status, kNotWritable) << run.err;
    EXPECT_TRUE(fs::is_socket(socketPath));
    unlink(socketPath.c_str());
    ExpectNoTemporaries();
}

// ---- What a replaced file keeps ---------------------------------------------------

TEST_F(ToolOutputTest, AReplacedFileKeepsItsPermissionsOwnerAndLinks) {
    WriteFile(Path("private.png"), "old");
    chmod(Path("private.png").c_str(), 0640);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(Path("private.png").c_str(), 1234, 2345), 0);
    }
    ToolRun run = RunTool({"convert", input_, "-o", Path("private.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat after;
    ASSERT_EQ(stat(Path("private.png").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(after.st_uid, 1234u);
        EXPECT_EQ(after.st_gid, 2345u);
    }
    EXPECT_EQ(ReadFile(Path("private.png")), png_);

    // Two names of one file: both see the new image, still one file, and
    // nothing of the longer old contents is left after it.
    WriteFile(Path("first.png"), std::string(100000, 'x'));
    fs::create_hard_link(Path("first.png"), Path("second.png"));
    struct stat before;
    ASSERT_EQ(stat(Path("first.png").c_str(), &before), 0);
    run = RunTool({"convert", input_, "-o", Path("first.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(stat(Path("second.png").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(ReadFile(Path("second.png")), png_);

    // A new file gets what the umask gives.
    mode_t mask = umask(0);
    umask(mask);
    run = RunTool({"convert", input_, "-o", Path("fresh.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(stat(Path("fresh.png").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0666u & ~mask);
    ExpectNoTemporaries();
}

// A full disk while a hard-linked file is replaced in place: the room is
// claimed before any old byte is overwritten, so the old contents stay
// whole.  Needs a small file system of its own (the superuser's tmpfs).
TEST_F(ToolOutputTest, AFullDiskLeavesAHardLinkedFileWhole) {
    std::string disk = Path("disk");
    fs::create_directories(disk);
    std::string mount = "mount -t tmpfs -o size=48k tmpfs '" + disk + "' 2>/dev/null";
    if (geteuid() != 0 || std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "no small file system to fill (needs the superuser)";
    WritePpm(Path("mid.ppm"), 100, 100, Pattern);  // about 30 KB as a bitmap
    const std::string old(4000, 'o');
    WriteFile(disk + "/first.bmp", old);
    fs::create_hard_link(disk + "/first.bmp", disk + "/second.bmp");
    // The temporary fits beside the old file; the old file's growth does not.
    ToolRun run = RunTool({"convert", Path("mid.ppm"), "-o", disk + "/first.bmp"});
    std::string first = ReadFile(disk + "/first.bmp"), second = ReadFile(disk + "/second.bmp");
    std::vector<std::string> left = FilesIn(disk);
    EXPECT_EQ(std::system(("umount '" + disk + "'").c_str()), 0);
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_EQ(first, old);
    EXPECT_EQ(second, old);
    EXPECT_EQ(left, (std::vector<std::string>{"first.bmp", "second.bmp"}));
}

// ---- Names ------------------------------------------------------------------------

// Every name the file system takes is a name the tool can write: the
// temporary beside it has a short name of its own.
TEST_F(ToolOutputTest, EveryValidOutputNameCanBeWritten) {
    for (size_t length : {200u, 225u, 235u, 240u, 255u}) {
        std::string name = std::string(length - 4, 'n') + ".png";
        ToolRun run = RunTool({"convert", input_, "-o", Path(name)});
        EXPECT_EQ(run.status, 0) << length << " bytes: " << run.err;
        EXPECT_EQ(ReadFile(Path(name)), png_) << length << " bytes";
        fs::remove(Path(name));
    }
    ExpectNoTemporaries();
}

// ---- Inputs read once -------------------------------------------------------------

TEST_F(ToolOutputTest, PipesFifosAndProcessSubstitutionAreReadOnce) {
    std::string err;
    EXPECT_EQ(RunToolInShell("$K info <(cat card.ppm) > info.txt", err, folder_), 0) << err;
    EXPECT_NE(ReadFile(Path("info.txt")).find("size: 60 x 40"), std::string::npos);
    EXPECT_EQ(RunToolInShell("$K convert <(cat card.ppm) -f png -o sub.png", err, folder_), 0) << err;
    EXPECT_EQ(ReadFile(Path("sub.png")), png_);

    // A named FIFO: a second open would wait for a writer that has gone.
    ASSERT_EQ(mkfifo(Path("in.fifo").c_str(), 0644), 0);
    std::thread writer([&] { WriteFile(Path("in.fifo"), ReadFile(input_)); });
    ToolRun run = RunTool({"convert", Path("in.fifo"), "-f", "png", "-o", Path("fifo.png")});
    writer.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(Path("fifo.png")), png_);
}

// ---- Memory that runs out ----------------------------------------------------------

TEST_F(ToolOutputTest, AllocationFailureEndsWithTheOutOfMemoryStatusNeverAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    std::string err;
    // An endless standard input under a small address-space limit.
    int status = RunToolInShell(
        "ulimit -v 60000; $K convert - --input-format bmp --max-memory none "
        "-o zero.png < /dev/zero",
        err, folder_);
    EXPECT_EQ(status, kOutOfMemory) << err;
    EXPECT_NE(err.find("standard input: out of memory"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("zero.png")));
    ExpectNoTemporaries();
}

}  // namespace
}  // namespace kep::test

#endif
