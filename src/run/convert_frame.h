// One conversion run: frame file in, bitmap file out. The run returns what
// happened to the file; whoever called it decides what the user sees.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files.h"
#include "run/function_ref.h"

// MAX_PATH_LENGTH, the longest path the program opens, in bytes. Longer paths
// are refused, never cut to fit: a cut path names some other file.
#include "path_limits.h"

namespace frame2bmp {

// The bytes of a frame file that a conversion reads and converts in place:
// the header and the three planes; anything after them is ignored.
inline constexpr std::size_t FRAME_READ_SIZE = 76080;

// The memory a conversion reads its frame into and converts in place, lent
// by the caller: one frame for each conversion that may run at once. Best
// outside the stack, where its 19 pages would each fault in as the
// hardened build's stack probes touch them one by one: a static frame for
// a thread that converts one file at a time, mapped once and used for all.
using FrameMemory = std::span<std::uint8_t, FRAME_READ_SIZE>;

// What happens to a file that stands at the output's name already.
enum class ReplacePolicy {
    Ask,    // the user is asked, and only Yes replaces it
    Force,  // replaced without asking
    Keep,   // kept without asking
};

// An answer to "Output file exists. Replace?".
enum class Answer {
    Yes,
    No,
    NotAsked,  // nobody can be asked (no terminal, no box): the file stays
};

// How the run asks, lent by the caller, which presents the question as it
// presents everything else. Empty: nobody can be asked.
using AskToReplace = FunctionRef<Answer()>;

// Where the frame comes from: a frame file, opened through its folder, or
// a stream already open (standard input), which is read and left open.
struct Source {
    const char* path = nullptr;
    InputFile stream;

    static Source File(const char* path) {
        Source source;
        source.path = path;
        return source;
    }
    static Source Stream(const InputFile& stream) {
        Source source;
        source.stream = stream;
        return source;
    }
    bool IsStream() const { return stream.handle != NO_FILE; }
};

// Takes a whole bitmap (standard output's writer): the system's error when
// it could not take all of it.
using BitmapSink = FunctionRef<SystemError(Blocks bitmap)>;

// Where the bitmap goes: a file, written whole or not at all and asked
// about when something stands at its name, or a sink, which nothing is
// asked about.
struct Destination {
    const char* path = nullptr;
    BitmapSink sink;
    // The file the sink writes to, when known: a frame that is that very
    // file is refused before anything is written.
    FileIdentity sinkFile;

    static Destination File(const char* path) {
        Destination destination;
        destination.path = path;
        return destination;
    }
    static Destination Sink(BitmapSink sink, FileIdentity sinkFile) {
        Destination destination;
        destination.sink = sink;
        destination.sinkFile = sinkFile;
        return destination;
    }
};

// What a run does with every file, fixed once for the run.
struct RunPolicy {
    ReplacePolicy replace = ReplacePolicy::Ask;
    // Any Windows bitmap given in place of a frame is skipped rather than
    // converted: a wildcard over a folder of frames without extensions
    // matches the bitmaps of an earlier run too, and a bitmap made by another
    // program must never be overwritten with its own bytes converted.
    bool skipBitmaps = false;
    // --sync: every bitmap's data on disk before it takes its name, and the
    // name on disk after, when the run says it converted it. Without it only
    // a replacement is flushed first (it must never cost the file it
    // replaces); a new bitmap reaches the disk when the system writes it out.
    bool sync = false;
};

// What one conversion is given beside the run's policy.
struct ConvertOptions {
    AskToReplace ask;
    // Not empty: the frame, as given, of another file of the same run whose
    // bitmap stands at the output's name. Once the frame has been read, it
    // fails rather than replace that bitmap, and the report names it.
    std::string_view writtenEarlier;
    // Names are expected free (a run that has met no taken name so far):
    // a new bitmap is linked at its name at once, which refuses a taken
    // one by itself, and the name is looked at only then; under Force, the
    // entry to replace is looked at once, as it is opened. Unset (and
    // always under Keep, which would write for nothing where a bitmap
    // stands), the name is looked at first.
    bool expectFree = false;
    // Set: the bitmaps to be flushed are parked in it, to be flushed and
    // named with others of the same thread, and reported Parked; the
    // group's results are the caller's to take (by `tag`). Flushed before
    // the frame is read from a stream, which may keep the run waiting.
    FlushGroup* group = nullptr;
    std::size_t tag = 0;
};

enum class ConvertOutcome {
    Converted,  // the whole bitmap stands at the output path, or went to the sink
    Declined,   // the user did not let an existing output be replaced
    NotAsked,   // an existing output stays: nobody could be asked
    Kept,       // an existing output was kept, as the policy asked
    Skipped,    // the input is a bitmap, not a frame
    Failed,     // see the failure
    // The bitmap waits in the options' group for its flush, complete under
    // a temporary name: nothing stands at the output path yet. Never shown:
    // once the group has flushed and named it, FinishParked gives the
    // report that is.
    Parked,
};

// Why a file failed (each has its fixed text: frontend/texts.h); the first
// two are about the frame, the last two about the bitmap.
enum class Failure {
    None,
    CantOpen,
    ReadError,
    CantCreate,
    WriteError,
};

// More about a failure than the system's error says.
enum class Detail {
    None,
    ShortFrame,      // the frame ended after `bytesRead` bytes
    InputIsOutput,   // the bitmap would go into the frame's own file
    WrittenEarlier,  // another frame of the same run wrote a bitmap at that name
    Terminal,        // the frame is a terminal, where nobody types a frame
};

// What one conversion did.
struct ConvertReport {
    ConvertOutcome outcome = ConvertOutcome::Failed;
    Failure failure = Failure::None;
    SystemError error;
    Detail detail = Detail::None;
    // The bytes the frame delivered before it ended, for a short frame.
    std::size_t bytesRead = 0;
    // A temporary file that could not be removed again, by its name in the
    // output's folder; empty when nothing was left behind.
    std::array<char, 256> leftover{};
    // WrittenEarlier: the frame, as given, whose bitmap is at the name.
    std::string_view earlier;
    // Kept: what stands at the name is a regular file but no whole bitmap
    // of this program's layout (a file cut short by a power cut, or someone
    // else's); the run does not count it as done.
    bool broken = false;
    // Something stood at the output's name when it was looked at or named.
    bool nameTaken = false;
};

// The final report of a Parked bitmap, once its group has flushed and named
// it (or could not), as it would have been had the bitmap been written
// alone: the one place where a Parked report ends.
ConvertReport FinishParked(const ConvertReport& report, const WriteResult& named, const RunPolicy& policy);

// Reads the frame from `source`, asks before replacing anything that stands
// at the destination's path (as the policy says), converts, and writes the
// bitmap whole or not at all.
ConvertReport ConvertFrame(const Source& source, const Destination& destination, FrameMemory frame,
                           const RunPolicy& policy, const ConvertOptions& options = {});

}  // namespace frame2bmp
