#include "run/convert_frame.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "convert/convert_pixels.h"
#include "convert/frame_format.h"
#include "platform/flush_group.h"
#include "platform/memory.h"

namespace frame2bmp {
namespace {

bool Fits(const char* path) {
    return std::strlen(path) <= MAX_PATH_LENGTH;
}

ConvertReport Fail(Failure failure, SystemError error, Detail detail = Detail::None) {
    ConvertReport report;
    report.failure = failure;
    report.error = error;
    report.detail = detail;
    return report;
}

ConvertReport Ended(ConvertOutcome outcome) {
    ConvertReport report;
    report.outcome = outcome;
    return report;
}

std::uint32_t Little32(const std::uint8_t* bytes) {
    return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8 | static_cast<std::uint32_t>(bytes[2]) << 16 |
           static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint32_t Little16(const std::uint8_t* bytes) {
    return bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8;
}

// Whether a file that begins with `start` begins with the whole header of a
// Windows bitmap of any program's, consistent in itself: the signature
// "BM"; an information header of a size some version of the format has
// (OS/2's 12, 16 and 64; Windows' 40, 52, 56, 108 and 124); one plane; a
// depth and a compression the format knows; a width and a height; pixels
// that start after the headers and, when uncompressed, fit before the end
// the size field claims. A frame's 48-byte header is not interpreted, so a
// field or two of it could match by chance, never all of them together.
// That the size field is the file's length is checked by IsBitmap.
bool BeginsLikeBitmap(std::span<const std::uint8_t> start) {
    constexpr std::size_t FILE_HEADER_SIZE = 14;
    if (start.size() < FILE_HEADER_SIZE + 12 || start[0] != 'B' || start[1] != 'M') return false;
    const std::uint8_t* header = start.data();
    const std::uint64_t claimed = Little32(header + 2);    // the file's size
    const std::uint64_t pixelsAt = Little32(header + 10);  // where the pixels start
    const std::uint32_t information = Little32(header + 14);
    switch (information) {
        case 12:
        case 16:
        case 40:
        case 52:
        case 56:
        case 64:
        case 108:
        case 124:
            break;
        default:
            return false;
    }
    if (start.size() < FILE_HEADER_SIZE + information) return false;
    // OS/2 1.x (12 bytes): 16-bit width and height; all others 32-bit,
    // Windows' height negative for rows stored top first.
    const bool core = information == 12;
    const std::int64_t width = core ? std::int64_t{Little16(header + 18)}
                                    : std::int64_t{static_cast<std::int32_t>(Little32(header + 18))};
    const std::int64_t height = core ? std::int64_t{Little16(header + 20)}
                                     : std::int64_t{static_cast<std::int32_t>(Little32(header + 22))};
    const std::uint32_t planes = Little16(header + (core ? 22 : 26));
    const std::uint32_t depth = Little16(header + (core ? 24 : 28));  // bits a pixel
    // Compression, and the pixels' size (may be 0 when uncompressed): none
    // in the two shortest headers. 0 none, 1 and 2 run lengths, 3 bit
    // fields (OS/2: Huffman), 4 JPEG (OS/2: 24-bit run lengths), 5 PNG, 6
    // bit fields with alpha.
    const std::uint32_t compression = information >= 20 ? Little32(header + 30) : 0;
    const std::uint64_t pixelsSize = information >= 24 ? Little32(header + 34) : 0;
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    const bool knownDepth = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32 ||
                            (depth == 0 && (compression == 4 || compression == 5));
    if (planes != 1 || !knownDepth || compression > 6 || width <= 0 || height == 0) return false;
    if (pixelsAt < FILE_HEADER_SIZE + information || pixelsAt > claimed) return false;
    // Rows of whole 4-byte words.
    const auto rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    const std::uint64_t pixels = uncompressed && depth != 0
                                     ? (static_cast<std::uint64_t>(width) * depth + 31) / 32 * 4 * rows
                                     : pixelsSize;
    return pixels <= claimed - pixelsAt;
}

// Whether the input, of which `start` has been read (all of it when `ended`),
// is a Windows bitmap: it begins like one and is as long as its size field
// says. Only a stream of unknown length that begins with a whole consistent
// header is read further, to its end or just past the length it claims;
// any other is judged on its first bytes, without waiting for its end.
bool IsBitmap(const InputFile& input, std::span<const std::uint8_t> start, bool ended) {
    if (!BeginsLikeBitmap(start)) return false;
    const std::uint64_t claimed = Little32(start.data() + 2);
    if (ended) return claimed == start.size();
    if (input.size >= 0) return claimed == static_cast<std::uint64_t>(input.size);
    if (claimed < start.size()) return false;
    std::uint64_t left = claimed - start.size();
    std::uint8_t rest[4096];
    for (;;) {
        const std::size_t want = left < sizeof rest ? static_cast<std::size_t>(left) + 1 : sizeof rest;
        const ReadResult got = ReadBlock(input.handle, std::span(rest, want));
        if (got.size > left) return false;
        left -= got.size;
        if (got.size < want) return left == 0 && !got.error;
    }
}

// Whether the regular file that stands at `name` (looked at as `entry`) is
// a whole bitmap, of this program's or of any other's: the rule that skips
// a bitmap given as a frame (IsBitmap), so that what -n keeps and what a run
// skips are one thing. A file that cannot be read is taken as whole:
// nothing says otherwise.
bool HoldsWholeBitmap(const Folder& folder, const char* name, const Entry& entry) {
    SystemError error;
    const InputFile file = OpenForReading(folder, name, error);
    if (file.handle == NO_FILE) return true;
    // The file header and the longest information header (Windows' fifth).
    std::array<std::uint8_t, 14 + 124> start{};
    const ReadResult read = ReadBlock(file.handle, start);
    const bool whole = !read.error && IsBitmap(file, std::span(start.data(), read.size), read.size < start.size());
    CloseFile(file.handle);
    if (file.identity != entry.identity || read.error) return true;
    return whole;
}

ConvertReport FailedWriting(const WriteResult& result) {
    ConvertReport report = Fail(result.outcome == WriteOutcome::CantCreate ? Failure::CantCreate : Failure::WriteError,
                                result.error);
    report.leftover = result.leftover;
    if (result.named) report.detail = Detail::NotOnDisk;
    return report;
}

}  // namespace

ConvertReport FinishParked(const ConvertReport& report, const WriteResult& named, const RunPolicy& policy) {
    const ReplacePolicy replace = policy.replace;
    ConvertReport finished = report;
    finished.outcome = ConvertOutcome::Converted;
    switch (named.outcome) {
        case WriteOutcome::Written:
            return finished;
        case WriteOutcome::Taken:
            // Something took the free name while the bitmap waited for it:
            // it stays, as it would have had it been there first; under -f
            // the bitmap is not renamed over what nobody looked at.
            finished = replace == ReplacePolicy::Keep  ? Ended(ConvertOutcome::Kept)
                       : replace == ReplacePolicy::Ask ? Ended(ConvertOutcome::NotAsked)
                                                       : Fail(Failure::CantCreate, NAME_TAKEN);
            finished.nameTaken = true;
            return finished;
        case WriteOutcome::CantCreate:
        case WriteOutcome::WriteFailed:
            break;
    }
    return FailedWriting(named);
}

namespace {

// The frame's folder, opened once from the path as given, and the frame
// opened in it; a frame read from an open file (standard input) has none.
// The report that ends the run where the frame cannot be opened.
std::optional<ConvertReport> OpenFrame(const Source& source, std::optional<Folder>& folder, InputFile& input) {
    input = source.stream;
    if (source.IsStream()) return std::nullopt;
    if (!Fits(source.path)) return Fail(Failure::CantOpen, NAME_TOO_LONG);
    folder.emplace(source.path);
    if (!folder->IsOpen()) return Fail(Failure::CantOpen, LastError());
    SystemError error;
    input = OpenForReading(*folder, folder->Name(), error);
    if (input.handle == NO_FILE) return Fail(Failure::CantOpen, error);
    // Refused as standard input at a terminal is (/dev/tty, or /dev/stdin
    // there): the run would wait for keys.
    if (input.terminal) {
        CloseFile(input.handle);
        return Fail(Failure::CantOpen, {}, Detail::Terminal);
    }
    return std::nullopt;
}

// Reads the header and the planes in one block: only the first 76080 bytes
// are read; anything after them is ignored. The frame is closed after it
// (unless it is a stream the caller owns). The report that ends the run
// where the file is a bitmap already or no whole frame.
std::optional<ConvertReport> ReadFrame(const InputFile& input, bool ownHandle, FrameMemory bytes,
                                       const RunPolicy& policy, const ConvertOptions& options) {
    MapAhead(bytes);
    // A stream may keep the run waiting for its frame: the bitmaps already
    // written take their names first.
    if (options.group != nullptr && input.size < 0) options.group->Flush();
    const ReadResult read = ReadBlock(input.handle, bytes);
    const bool whole = read.size == bytes.size();
    const bool isBitmap = policy.skipBitmaps && !read.error &&
                          IsBitmap(input, std::span(bytes.data(), read.size), !whole);
    if (ownHandle) CloseFile(input.handle);
    if (isBitmap) return Ended(ConvertOutcome::Skipped);
    if (whole) return std::nullopt;
    ConvertReport report = Fail(Failure::ReadError, read.error, read.error ? Detail::None : Detail::ShortFrame);
    report.bytesRead = read.size;
    return report;
}

// Where the bitmap goes, in the folder it was opened from.
struct Output {
    const Folder& folder;
    const char* name;
};

// What the run knows of the output's name between its tries to write
// there. A name expected free is not looked at first: the bitmap is made
// only if it is still free (or, under -f, over whatever stands there), and
// looked at when that write fails.
struct NameWatch {
    bool look = true;           // looked at before each write
    bool taken = false;         // a write after a look found it taken
    std::optional<Entry> seen;  // a look made already, for the next try
};

// What stands at the name for this try: nothing known where it is not
// looked at. Once the name was found taken, it is asked about even if it
// cannot be seen now, and then replaced: a name that comes and goes cannot
// keep the run going round.
Entry LookAtName(NameWatch& watch, const Output& output) {
    if (!watch.look) return {};
    Entry existing = watch.seen ? *watch.seen : LookAt(output.folder, output.name);
    watch.seen.reset();
    if (watch.taken && existing.kind == EntryKind::None) existing.kind = EntryKind::Other;
    return existing;
}

// What is kept at the name under -n, told when it is no whole bitmap (a
// file cut short, or someone else's), so that it is not taken for done;
// the frame's own file is a frame, not its bitmap.
ConvertReport Kept(const Entry& existing, const Output& output, const InputFile& input) {
    ConvertReport report = Ended(ConvertOutcome::Kept);
    report.nameTaken = true;
    report.broken = existing.size >= 0 && existing.identity != input.identity &&
                    !HoldsWholeBitmap(output.folder, output.name, existing);
    return report;
}

// Whether the run may write over what stands at the name: nothing to end
// the run for, or the report that ends it. Anything there is asked about,
// whatever it is and whether or not it can be read; only a directory cannot
// be replaced. The input is closed by now, so an output that names the
// input itself is asked about too, and replaced by its bitmap after a Yes.
std::optional<ConvertReport> Decide(const Entry& existing, const Output& output, const InputFile& input,
                                    const RunPolicy& policy, const ConvertOptions& options) {
    if (existing.kind == EntryKind::Directory) return Fail(Failure::CantCreate, IS_A_FOLDER);
    // An empty file holds nothing to lose, and is what a power cut leaves
    // of a bitmap whose data never reached the disk: it is replaced as if
    // nothing stood there, unasked.
    const bool empty = existing.kind == EntryKind::Other && existing.size == 0;
    if (existing.kind != EntryKind::Other || empty || policy.replace == ReplacePolicy::Force) return std::nullopt;
    if (policy.replace == ReplacePolicy::Keep) return Kept(existing, output, input);
    const Answer answer = options.ask ? options.ask() : Answer::NotAsked;
    if (answer == Answer::Yes) return std::nullopt;
    ConvertReport report = Ended(answer == Answer::No ? ConvertOutcome::Declined : ConvertOutcome::NotAsked);
    report.nameTaken = true;
    return report;
}

// Writes the bitmap: made where the name is free, or over what stands
// there (what was looked at, or under -f, unlooked, whatever the
// replacement finds).
WriteResult Write(const Entry& existing, bool replace, bool lookedAt, const Output& output, Blocks bitmap,
                  const InputFile& input, const RunPolicy& policy, const ConvertOptions& options) {
    const Durability durability = {
        .data = policy.sync, .names = policy.sync, .group = options.group, .tag = options.tag};
    if (!replace) return CreateWholeFile(output.folder, output.name, bitmap, input.permissions, durability);
    return ReplaceWholeFile(output.folder, output.name, bitmap,
                            {.askedAbout = existing.identity,
                             .frame = input.identity,
                             .permissions = input.permissions,
                             .lookedAt = lookedAt},
                            durability);
}

// What a write's result means: the report that ends the run, or nothing,
// to look at the name again and decide anew.
std::optional<ConvertReport> AfterWrite(const WriteResult& result, const Entry& existing, bool replaced,
                                        NameWatch& watch, const Output& output) {
    if (!watch.look && !replaced && result.outcome != WriteOutcome::Written && !result.named &&
        result.leftover[0] == '\0') {
        // Linked without a look, the bitmap found the name taken, or failed
        // before it took it: where something stands at the name, the run
        // goes on as if it had looked first (it asks, it may write in
        // place); where nothing does, the failure is the bitmap's.
        watch.seen = LookAt(output.folder, output.name);
        if (result.outcome != WriteOutcome::Taken && watch.seen->kind == EntryKind::None) {
            return FailedWriting(result);
        }
        watch.look = true;
        return std::nullopt;
    }
    if (result.outcome == WriteOutcome::Taken) {
        // Something appeared at the name after it was looked at (or not
        // looked at, under Force), or another entry took the place of the
        // one asked about: look again, and ask.
        watch.taken = watch.look;
        watch.look = true;
        return std::nullopt;
    }
    if (result.outcome != WriteOutcome::Written) return FailedWriting(result);
    ConvertReport report = Ended(result.parked ? ConvertOutcome::Parked : ConvertOutcome::Converted);
    report.nameTaken = existing.kind != EntryKind::None || watch.taken;
    return report;
}

// The bitmap of the frame read into `planes`, at its name: looked at,
// decided on, written, until a report ends the run.
ConvertReport WriteAtName(const Output& output, std::span<std::uint8_t, FRAME_DATA_SIZE> planes, const InputFile& input,
                          const RunPolicy& policy, const ConvertOptions& options) {
    NameWatch watch;
    watch.look = !options.expectFree || policy.replace == ReplacePolicy::Keep;
    bool converted = false;
    for (;;) {
        const Entry existing = LookAtName(watch, output);
        if (std::optional<ConvertReport> ended = Decide(existing, output, input, policy, options)) return *ended;
        if (!converted) {
            // The pixels take the planes' place: one frame buffer, not two.
            ConvertPixelsInPlace(planes);
            converted = true;
        }
        const bool replace = watch.look ? existing.kind != EntryKind::None : policy.replace == ReplacePolicy::Force;
        const WriteResult result = Write(existing, replace, watch.look, output, {BitmapHeaderTemplate, planes}, input,
                                         policy, options);
        if (std::optional<ConvertReport> ended = AfterWrite(result, existing, replace, watch, output)) return *ended;
    }
}

}  // namespace

ConvertReport ConvertFrame(const Source& source, const Destination& destination, FrameMemory bytes,
                           const RunPolicy& policy, const ConvertOptions& options) {
    const std::span<std::uint8_t, FRAME_DATA_SIZE> planes = bytes.subspan<INPUT_HEADER_SIZE>();

    // The frame is read from its folder, and the bitmap lands in it (or in
    // the output's own folder, opened once too), whatever is swapped on the
    // way meanwhile.
    std::optional<Folder> frameFolder;
    InputFile input;
    if (std::optional<ConvertReport> failed = OpenFrame(source, frameFolder, input)) return *failed;
    // Written into the frame's own file (frame2bmp -c s.dat 1<>s.dat), the
    // bitmap would destroy what it is made from: refused as cat refuses.
    if (destination.sink && destination.sinkFile.Known() && destination.sinkFile == input.identity) {
        if (frameFolder) CloseFile(input.handle);
        return Fail(Failure::CantCreate, {}, Detail::InputIsOutput);
    }
    if (std::optional<ConvertReport> ended = ReadFrame(input, frameFolder.has_value(), bytes, policy, options)) {
        return *ended;
    }

    if (destination.sink) {
        ConvertPixelsInPlace(planes);
        const SystemError error = destination.sink({BitmapHeaderTemplate, planes});
        return error ? Fail(Failure::WriteError, error) : Ended(ConvertOutcome::Converted);
    }
    const char* outputPath = destination.path;
    if (!Fits(outputPath)) return Fail(Failure::CantCreate, NAME_TOO_LONG);
    if (!options.writtenEarlier.empty()) {
        ConvertReport report = Fail(Failure::CantCreate, {}, Detail::WrittenEarlier);
        report.earlier = options.writtenEarlier;
        return report;
    }
    const std::size_t outputNameStart = Folder::NameStart(outputPath);
    std::optional<Folder> ownFolder;
    if (!frameFolder || std::string_view(outputPath, outputNameStart) != frameFolder->Path()) {
        ownFolder.emplace(outputPath);
        if (!ownFolder->IsOpen()) return Fail(Failure::CantCreate, LastError());
    }
    const Output output = {ownFolder ? *ownFolder : *frameFolder, outputPath + outputNameStart};
    return WriteAtName(output, planes, input, policy, options);
}

}  // namespace frame2bmp
