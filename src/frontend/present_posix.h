// What the POSIX program shows of a file's report: a line on standard
// error, "frame2bmp: FRAME: TEXT[: reason]", or with --gui a message box.
// Every line about a file leads with the frame as given, so that the first
// field lists the frames to convert again; where the bitmap is at fault its
// path follows in the text. The one home of every notice's wording.
#pragma once

#include <cstddef>
#include <string_view>

#include "run/convert_frame.h"

namespace frame2bmp {

// With --gui, what became of the failure boxes: the user may stop them for
// the rest of the run, whose later failures are then lines, counted.
struct FailureBoxes {
    bool stopped = false;
    std::size_t unboxed = 0;  // failures since, shown as lines only
};

struct Presenter {
    bool verbose = false;   // -v: bitmaps written and kept are said too
    bool boxes = false;     // --gui: failures and the question in boxes
    bool terminal = false;  // standard input is a terminal, where a question can be answered
    // Changed as the run shows its files, by the one thread that shows
    // them, in argument order.
    mutable FailureBoxes failureBoxes;
};

// Whether Present has anything to show for the report: a run that
// converts silently need not even name its bitmap.
bool Says(const Presenter& presenter, const ConvertReport& report);

// Shows what became of the frame `frame`, whose bitmap is `output`. With
// files after this one (`laterFiles`), a failure's box also offers No more
// boxes.
void Present(const Presenter& presenter, std::string_view frame, std::string_view output, const ConvertReport& report,
             bool laterFiles = false);

// What an answer holds for: its own file, every later question of the run
// too (Yes to all, No to all), or the rest of the run, which ends (Stop: No
// for this file, and no later file is converted or asked about).
enum class Reach {
    ThisFile,
    LaterFiles,
    RunEnds,
};

struct Reply {
    Answer answer;
    Reach reach = Reach::ThisFile;
};

// Asks whether `output`, the bitmap of `frame`, may be replaced: in a box
// with --gui, else at the terminal when standard input is one. Otherwise
// nobody is asked and standard input is never read (it is a script's data).
// With files after this one (`laterFiles`), the box also offers Yes to all,
// No to all and Stop; the terminal's question is always for one file.
Reply Ask(const Presenter& presenter, std::string_view frame, std::string_view output, bool laterFiles);

// How many files ended each way, for the summary of a run of several.
struct Tally {
    std::size_t files = 0;
    std::size_t written = 0;
    std::size_t kept = 0;
    std::size_t skipped = 0;
    std::size_t notReplaced = 0;
    std::size_t failed = 0;
    std::size_t stopped = 0;  // never reached: the run was stopped before them

    void Count(const ConvertReport& report);
    bool AllDone() const { return notReplaced == 0 && failed == 0 && stopped == 0; }
};

// "frame2bmp: 20000 frames: 19910 written, 90 failed".
void PresentSummary(const Tally& tally);

// After a run whose failure boxes the user stopped, with failures since:
// one last box with the run's counts and how many failures had no box.
void PresentUnboxed(const Presenter& presenter, const Tally& tally);

}  // namespace frame2bmp
