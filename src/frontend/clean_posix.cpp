/*
 * Removes the hidden temporaries in each folder given to --clean and reports on them.
 * TemporariesIn yields one FoundTemporary after another, and Present counts each one in a shared
 * CleanTally by its fate and writes its notice line. A folder whose reading ends in error counts
 * as one failure and gets its own line. With verbose, the sums end the run.
 */
#include "frontend/clean_posix.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "frontend/texts.h"
#include "platform/dead_temporaries_posix.h"
#include "platform/notices_posix.h"

namespace frame2bmp {
namespace {

struct CleanTally {
    std::size_t removed = 0;
    std::size_t held = 0;
    std::size_t failed = 0;  // temporaries kept for want of proof or not removed, folders not read
};

// The reason of a system error, as the other notices give it.
std::string_view ReasonOf(SystemError error, char (&room)[256]) {
    return strerror_r(error.code, room, sizeof room);
}

// "frame2bmp: FOLDER/NAME: " for a temporary of `folder` as it was given:
// a path usable from where the program was started.
NoticeLine& Begin(NoticeLine& line, std::string_view folder, const char* name) {
    char path[PATH_MAX + NAME_MAX + 2];
    const std::size_t nameLength = std::strlen(name);
    // A slash is added only between a non-empty folder and the name: "out" with "x" gives "out/x",
    // "out/" gives "out/x", and "" gives just "x".
    const bool separator = !folder.empty() && folder.back() != '/';
    // The folder is cut short so that the name, the slash and one spare byte still fit in path.
    std::size_t length = std::min(folder.size(), sizeof path - nameLength - 2);
    std::memcpy(path, folder.data(), length);
    if (separator) path[length++] = '/';
    std::memcpy(path + length, name, nameLength);
    length += nameLength;
    return line.Text("frame2bmp: ").Quoted({path, length}).Text(": ");
}

void Present(const FoundTemporary& found, std::string_view folder, bool verbose, CleanTally& tally) {
    char room[256];
    NoticeLine line;
    // Removed and Held return early and show a line only with verbose. Unproven and NotRemoved
    // always fall through to add the system error's reason.
    switch (found.fate) {
        case FoundTemporary::Fate::Removed:
            ++tally.removed;
            if (verbose) Begin(line, folder, found.name).Text(TEXT_TEMPORARY_REMOVED).Text("\n").Write();
            return;
        case FoundTemporary::Fate::Held:
            ++tally.held;
            if (verbose) Begin(line, folder, found.name).Text(TEXT_TEMPORARY_HELD).Text("\n").Write();
            return;
        case FoundTemporary::Fate::Unproven:
            ++tally.failed;
            Begin(line, folder, found.name).Text(TEXT_TEMPORARY_UNPROVEN);
            break;
        case FoundTemporary::Fate::NotRemoved:
            ++tally.failed;
            Begin(line, folder, found.name).Text(TEXT_TEMPORARY_NOT_REMOVED);
            break;
    }
    line.Text(": ").Text(ReasonOf(found.error, room)).Text("\n").Write();
}

}  // namespace

bool CleanFolders(std::span<char* const> folders, bool verbose) {
    CleanTally tally;
    for (const char* folder : folders) {
        TemporariesIn temporaries(folder);
        FoundTemporary found;
        while (temporaries.Next(found)) Present(found, folder, verbose, tally);
        // Next returning false ends the loop both when the folder is exhausted and when reading
        // fails, so Error tells the two apart.
        if (!temporaries.Error()) continue;
        ++tally.failed;
        char room[256];
        NoticeLine line;
        line.Text("frame2bmp: ").Quoted(folder).Text(": ").Text(TEXT_CANT_READ_FOLDER).Text(": ");
        line.Text(ReasonOf(temporaries.Error(), room)).Text("\n").Write();
    }
    if (verbose) {
        NoticeLine line;
        line.Text("frame2bmp: ").Number(tally.removed).Text(" temporaries removed, ").Number(tally.held);
        line.Text(" in use by running conversions, ").Number(tally.failed).Text(" failed\n").Write();
    }
    // Held temporaries belong to live runs and do not count as failures.
    return tally.failed == 0;
}

}  // namespace frame2bmp
