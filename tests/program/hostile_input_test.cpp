// Unusual and hostile input: files that are not frames, names built to
// confuse, and names in encodings where a byte is not a character.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "fixture.h"
#include "shift_jis_locale.h"

namespace frame2bmp::testing {
namespace {

TEST_F(ProgramTest, InputsThatAreNotPlainFiles) {
    fs::create_directory(At("folder.dat"));
    EXPECT_EQ(Run({"folder.dat"}).err, Line("folder.dat", "Can't open file: Is a directory"));
    EXPECT_FALSE(fs::exists(At("folder.BMP")));

    // /dev/zero never ends: the first 76080 bytes make an all-zero frame.
    fs::create_symlink("/dev/zero", At("zero.dat"));
    EXPECT_EQ(Run({"zero.dat"}).err, "");
    const Bytes zero = ReadFile(At("zero.BMP"));
    ASSERT_EQ(zero.size(), BITMAP_FILE);
    const auto bgr = ExactBgr({0, 0, 0});
    for (std::size_t at = 54; at < BITMAP_FILE; at += 3) {
        ASSERT_TRUE(zero[at] == bgr[0] && zero[at + 1] == bgr[1] && zero[at + 2] == bgr[2]) << at;
    }

    // A FIFO whose writer gives up after a thousand bytes. The writer is
    // there before the run starts (opened read-write, which does not wait
    // for a reader): a FIFO is read from the writers it has, and one with
    // none yet ends at once.
    ASSERT_EQ(mkfifo(At("pipe.dat").c_str(), 0600), 0);
    std::thread writer([fd = open(At("pipe.dat").c_str(), O_RDWR | O_CLOEXEC)] {
        const Bytes some = FixtureFrame(1000);
        EXPECT_EQ(write(fd, some.data(), some.size()), 1000);
        // Gone only once the run has read them: a FIFO's bytes go with its
        // last holder.
        int waiting = 0;
        for (int left = 1; left > 0 && waiting < 10000; ++waiting) {
            if (ioctl(fd, FIONREAD, &left) != 0) break;
            usleep(1000);
        }
        close(fd);
    });
    // The count is of the bytes this FIFO delivered, not of a size it has not.
    EXPECT_EQ(Run({"pipe.dat"}).err, Line("pipe.dat", "Read error" + ShortFrame(1000)));
    writer.join();
    EXPECT_FALSE(fs::exists(At("pipe.BMP")));

    // A FIFO nobody writes to: the run does not wait for a writer.
    ASSERT_EQ(mkfifo(At("unwritten.dat").c_str(), 0600), 0);
    RunOptions unwritten{{"unwritten.dat"}, ""};
    unwritten.timeoutSeconds = WAITS_FOR_NOTHING_SECONDS;
    EXPECT_EQ(Run(unwritten).err, Line("unwritten.dat", "Read error" + ShortFrame(0)));
    EXPECT_FALSE(fs::exists(At("unwritten.BMP")));

    // A FIFO whose writer sends a whole frame, in pieces.
    ASSERT_EQ(mkfifo(At("stream.dat").c_str(), 0600), 0);
    std::thread streamer([fd = open(At("stream.dat").c_str(), O_RDWR | O_CLOEXEC)] {
        const Bytes frame = FixtureFrame();
        for (std::size_t at = 0; at < frame.size(); at += 4096) {
            const std::size_t piece = std::min<std::size_t>(4096, frame.size() - at);
            EXPECT_EQ(write(fd, frame.data() + at, piece), static_cast<ssize_t>(piece));
        }
        close(fd);
    });
    EXPECT_EQ(Run({"stream.dat"}).err, "");
    streamer.join();
    EXPECT_TRUE(SameBytes(ReadFile(At("stream.BMP")), ExpectedBitmap()));
}

// A frame that is a terminal is refused as standard input at a terminal
// is: nobody types a frame, and the run would wait for keys. Named as the
// controlling terminal, or as /dev/stdin when that is one; the frames
// after it are converted as ever.
TEST_F(ProgramTest, FramesThatAreTerminalsAreRefused) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    const std::string refused = "Can't open file: frames are not read from a terminal";
    const struct {
        std::string label;
        std::vector<std::string> args;
        bool typed;  // standard input the terminal
        std::string err;
    } cases[] = {
        {"the controlling terminal, -c", {"-c", "/dev/tty"}, false, Line("/dev/tty", refused)},
        {"standard input at a terminal, -c", {"-c", "/dev/stdin"}, true, Line("/dev/stdin", refused)},
        {"the controlling terminal among frames", {"-f", "/dev/tty", "clip1.dat"}, false, Line("/dev/tty", refused)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(At("clip1.BMP"));
        RunOptions options{c.args, ""};
        options.terminalInput = c.typed;
        options.controllingTerminal = ControllingTerminal::Pty;
        options.timeoutSeconds = WAITS_FOR_NOTHING_SECONDS;
        EXPECT_EQ(Run(options, 1).err, c.err);
        EXPECT_EQ(fs::exists(At("clip1.BMP")), c.args.back() == "clip1.dat");
    }
    EXPECT_FALSE(fs::exists("/dev/tty.BMP"));
}

// A frame's 48-byte header is not interpreted: whatever it holds, only a
// whole bitmap header, consistent in itself and with the length, makes the
// file a bitmap to skip. Each case is the fixture frame with header fields
// written over its own (all within its 48 bytes, so that a frame converts
// to the fixture's bitmap), as a file and through a pipe.
TEST_F(ProgramTest, OnlyAWholeBitmapHeaderIsSkipped) {
    struct Field {
        std::size_t at;
        std::uint32_t value;
        int bytes;
    };
    // A header consistent with a file of the frame's length: 54 bytes of
    // headers, 4 by 6335 pixels of 24 bits, rows of 12 bytes: 76074 bytes.
    const std::vector<Field> whole = {
        {0, 'B' | 'M' << 8, 2}, {2, FRAME_FILE, 4}, {6, 0, 4},   {10, 54, 4}, {14, 40, 4}, {18, 4, 4},
        {22, 6335, 4},          {26, 1, 2},         {28, 24, 2}, {30, 0, 4},  {34, 0, 4},
    };
    const auto with = [&](std::vector<Field> changed) {
        std::vector<Field> fields = whole;
        fields.insert(fields.end(), changed.begin(), changed.end());
        return fields;
    };
    const struct {
        std::string label;
        std::vector<Field> fields;
        bool skipped;
    } cases[] = {
        {"a whole consistent header", whole, true},
        {"BM, the length and 40, the rest the frame's",
         {{0, 'B' | 'M' << 8, 2}, {2, FRAME_FILE, 4}, {14, 40, 4}},
         false},
        {"no plane", with({{26, 0, 2}}), false},
        {"7 bits a pixel", with({{28, 7, 2}}), false},
        {"no width", with({{18, 0, 4}}), false},
        {"one row more than the file holds", with({{22, 6336, 4}}), false},
        {"pixels inside the headers", with({{10, 20, 4}}), false},
        {"pixels past the end", with({{10, FRAME_FILE + 1, 4}}), false},
        {"an unknown compression", with({{30, 9, 4}}), false},
    };
    const Bytes bitmap = ExpectedBitmap();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes frame = FixtureFrame();
        for (const Field& f : c.fields) {
            for (int i = 0; i < f.bytes; ++i)
                frame[f.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(f.value >> (8 * i));
        }
        fs::remove(At("look.BMP"));
        WriteFile(At("look.dat"), frame);
        EXPECT_EQ(Run({"look.dat"}).err, c.skipped ? Line("look.dat", "skipped: already a bitmap") : "");
        EXPECT_EQ(fs::exists(At("look.BMP")), !c.skipped);
        if (!c.skipped) {
            EXPECT_TRUE(SameBytes(ReadFile(At("look.BMP")), bitmap));
        }
        const RunResult piped = RunProgram(
            {{FRAME2BMP_BINARY, "-"}, std::string(frame.begin(), frame.end()), dir_.string()});
        EXPECT_EQ(piped.exitCode, 0);
        EXPECT_EQ(piped.err, c.skipped ? Line("(standard input)", "skipped: already a bitmap") : "");
        EXPECT_EQ(piped.out.size(), c.skipped ? 0 : BITMAP_FILE);
    }

    // A stream that begins like a bitmap of 100000 bytes, but with the
    // frame's header after the signature, the size and 40: it cannot be
    // one, and converts on its first bytes while its writer is still there.
    Bytes stream = FixtureFrame();
    const std::uint8_t start[] = {'B', 'M', 0xA0, 0x86, 0x01, 0x00};
    std::copy(std::begin(start), std::end(start), stream.begin());
    stream[14] = 40;
    stream[15] = stream[16] = stream[17] = 0;
    RunOptions open{{FRAME2BMP_BINARY, "-"}, std::string(stream.begin(), stream.end()), dir_.string()};
    open.inputLeftOpen = true;
    open.timeoutSeconds = WAITS_FOR_NOTHING_SECONDS;
    const RunResult r = RunProgram(open);
    EXPECT_TRUE(r.exited) << "the run waited for the stream's end";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(SameBytes(Bytes(r.out.begin(), r.out.end()), bitmap));
}

// An output that is a FIFO opens for reading, so it is asked about; with
// nobody reading it, creating it fails at once rather than waiting forever.
TEST_F(ProgramTest, OutputThatIsAFifoWithNoReader) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    ASSERT_EQ(mkfifo(At("clip1.BMP").c_str(), 0600), 0);
    RunOptions options{{"clip1.dat"}, "y\n"};
    options.timeoutSeconds = WAITS_FOR_NOTHING_SECONDS;
    EXPECT_EQ(Run(Typed(options)).err,
              Prompt() + Line("clip1.dat", "Can't create file clip1.BMP: No such device or address"));
    EXPECT_TRUE(fs::is_fifo(At("clip1.BMP")));
    // Without a terminal, it stands like any other file.
    EXPECT_EQ(Run(options).err, NotReplaced());
    EXPECT_TRUE(fs::is_fifo(At("clip1.BMP")));
}

TEST_F(ProgramTest, NamesBuiltToConfuse) {
    const struct {
        std::string file, output;
    } cases[] = {
        {"-clip.dat", "-clip.BMP"},      // after --, not an option
        {"--helpful", "--helpful.BMP"},  // nor is what looks like one
        {"clip1.dat  ", "clip1.BMP"},    // trailing blanks belong to the extension
        {"...", "...BMP"},               // name "..", extension "."
        {"esc\x1b]0;title\x07.dat", "esc\x1b]0;title\x07.BMP"},
        {"new\nline.dat", "new\nline.BMP"},
        {"quote\".dat", "quote\".BMP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(At(c.file), FixtureFrame());
        EXPECT_EQ(Run({"--", c.file}).err, "");
        EXPECT_TRUE(SameBytes(ReadFile(At(c.output)), ExpectedBitmap()));
    }
    // Only dots name folders, never files; the path is shown with its
    // control bytes made harmless.
    EXPECT_EQ(Run({"."}).err, Line(".", "Can't open file: Is a directory"));
    EXPECT_EQ(Run({".."}).err, Line("..", "Can't open file: Is a directory"));
    EXPECT_EQ(Run({"gone\x1b[2J\r.dat"}).err,
              Line("'gone'$'\\033''[2J'$'\\r''.dat'", "Can't open file" + NO_SUCH_FILE));
}

// Every line about a file splits one way: "frame2bmp: ", the frame, ": ",
// the text, where the frame is shown as it is unless it could be misread,
// and then quoted as the shell quotes (bash's eval gives the name back:
// the recipes in the documents do, tests/docs/recipes_test.sh). Two names
// never show alike, and a name never ends its line.
TEST_F(ProgramTest, NamesInNoticesSplitOneWay) {
    const struct {
        std::string name, shown, bitmapShown;
    } cases[] = {
        {"plain.dat", "plain.dat", "plain.BMP"},
        {" lead.dat", " lead.dat", " lead.BMP"},
        {"-dash.dat", "-dash.dat", "-dash.BMP"},
        // Quotes, blanks and the shell's other bytes matter only at the start.
        {"it's \"so\" $x \\ *.dat", "it's \"so\" $x \\ *.dat", "it's \"so\" $x \\ *.BMP"},
        {"vid\xc3\xa9o\xff.dat", "vid\xc3\xa9o\xff.dat", "vid\xc3\xa9o\xff.BMP"},
        {"x: y.dat", "'x: y.dat'", "'x: y.BMP'"},
        {"C:clip.dat", "'C:clip.dat'", "'C:clip.BMP'"},
        {"end:", "'end:'", "'end:.BMP'"},
        {"new\nline.dat", "'new'$'\\n''line.dat'", "'new'$'\\n''line.BMP'"},
        {"t\tab.dat", "'t'$'\\t''ab.dat'", "'t'$'\\t''ab.BMP'"},
        {"\x01\x7f\x1b.dat", "$'\\001\\177\\033''.dat'", "$'\\001\\177\\033''.BMP'"},
        {"it's: x.dat", "'it'\\''s: x.dat'", "'it'\\''s: x.BMP'"},
        {"'q.dat", "\\''q.dat'", "\\''q.BMP'"},
        {"$HOME.dat", "'$HOME.dat'", "'$HOME.BMP'"},
        {"\\n.dat", "'\\n.dat'", "'\\n.BMP'"},
        {"", "''", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // (A leading dash adds that options come first.)
        const std::string missing = Line(c.shown, "Can't open file" + NO_SUCH_FILE);
        EXPECT_EQ(Run({"--", c.name}).err.substr(0, missing.size() - 1), missing.substr(0, missing.size() - 1));
        if (c.name.empty()) continue;
        // The same rule for the bitmap named in the text.
        WriteFile(At(c.name), FixtureFrame());
        EXPECT_EQ(Run({"-v", "--", c.name}).err, Line(c.shown, "written " + c.bitmapShown));
    }
}

// In Shift-JIS the second byte of a double-byte character may be 0x5C, the
// byte of '\'. Read as characters, "a.b" + 0x95 0x5C + "c" is one name with
// the extension ".b表c"; read as bytes it would be a folder "a.b\x95\" and a
// name "c". Linux file names may hold 0x5C, so both readings name a file.
TEST_F(ProgramTest, MultibyteNamesFollowTheLocale) {
    if (UNDER_EMULATOR) GTEST_SKIP() << SHIFT_JIS_UNDER_EMULATOR;
    std::string why;
    const std::string locales = ShiftJisLocales(why);
    if (locales.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> sjis = {"LOCPATH=" + locales, "LC_ALL=ja_JP.SJIS"};
    const std::vector<std::string> utf8 = {"LC_ALL=C.UTF-8"};
    const std::vector<std::string> plain = {"LC_ALL=C"};
    const struct {
        std::string label;
        std::vector<std::string> environment;
        std::string file, output;
    } cases[] = {
        {"Shift-JIS trail byte 0x5C", sjis,
         "a.b\x95\x5C"
         "c",
         "a.BMP"},
        {"same bytes in the C locale", plain,
         "a.b\x95\x5C"
         "c",
         "a.b\x95\x5C"
         "c.BMP"},
        {"Shift-JIS 0x83 0x5C before the dot", sjis, "\x83\x5C.dat", "\x83\x5C.BMP"},
        {"Shift-JIS lead byte cut short", sjis, "x.\x95", "x.BMP"},
        {"UTF-8", utf8, "vid\xc3\xa9o.d\xc3\xa0t", "vid\xc3\xa9o.BMP"},
        {"invalid in UTF-8", utf8, "\xff\xfe.b\xe3", "\xff\xfe.BMP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(At(c.file), FixtureFrame());
        RunOptions options{{c.file}, ""};
        options.environment = c.environment;
        EXPECT_EQ(Run(options).err, "");
        EXPECT_TRUE(SameBytes(ReadFile(At(c.output)), ExpectedBitmap()));
        fs::remove(At(c.file));
        fs::remove(At(c.output));
    }
}

}  // namespace
}  // namespace frame2bmp::testing
