#include "frontend/present_posix.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "frontend/texts.h"
#include "platform/notices.h"
#include "platform/notices_posix.h"
#include "platform/write_all_posix.h"

namespace frame2bmp {
namespace {

// The reason after a failure's text; empty when none is known.
std::string_view ReasonOf(const ConvertReport& report, std::span<char> room) {
    switch (report.detail) {
        case Detail::ShortFrame:
            return TEXT_SHORT_FRAME;  // after the count, by Rest
        case Detail::InputIsOutput:
            return TEXT_INPUT_IS_OUTPUT;
        case Detail::WrittenEarlier:
            return TEXT_WRITTEN_FROM;  // the earlier frame follows, by Rest
        case Detail::Terminal:
            return TEXT_NO_TERMINAL_FRAMES;
        case Detail::NotOnDisk:  // said before the reason, by Rest
        case Detail::None:
            break;
    }
    if (!report.error) return {};
    // The GNU strerror_r (C++ compilers define _GNU_SOURCE): it may return a
    // constant string instead of filling `room`. Unlike strerror it is safe
    // with threads.
    return strerror_r(report.error.code, room.data(), room.size());
}

// Whether a frame that could not be opened looks like an option given
// after the files: options come first, and the first file ends them.
bool LooksLikeLateOption(std::string_view frame, const ConvertReport& report) {
    return report.failure == Failure::CantOpen && frame.size() > 1 && frame[0] == '-';
}

// A temporary that could not be removed, named by a path usable from where
// the run started, as its bitmap is named: the temporary is a name in the
// output's folder.
void LeftBehind(NoticeLine& line, std::string_view output, const char* leftover) {
    const std::size_t folderEnd = output.rfind('/') + 1;  // 0 without one
    char path[PATH_MAX + sizeof ConvertReport::leftover];
    const std::size_t name = std::strlen(leftover);
    const std::size_t folder = std::min(folderEnd, sizeof path - name);
    std::memcpy(path, output.data(), folder);
    std::memcpy(path + folder, leftover, name);
    line.Text(TEXT_LEFT_BEHIND).Quoted({path, folder + name});
}

// Everything of a report's line after "frame2bmp: FRAME: ", for a report
// that Says something.
void Rest(NoticeLine& line, std::string_view frame, std::string_view output, const ConvertReport& report) {
    switch (report.outcome) {
        case ConvertOutcome::Converted:
        case ConvertOutcome::Kept:
            if (report.broken) break;
            line.Text(report.outcome == ConvertOutcome::Converted ? TEXT_WRITTEN : TEXT_KEPT).Quoted(output);
            return;
        case ConvertOutcome::Skipped:
            line.Text(TEXT_SKIPPED);
            return;
        case ConvertOutcome::NotAsked:
            break;
        case ConvertOutcome::Declined:
        case ConvertOutcome::Failed:
            line.Text(TextOf(report.failure));
            break;
        case ConvertOutcome::Parked:  // never shown: it has no line yet
            return;
    }
    if (report.outcome == ConvertOutcome::Kept || report.outcome == ConvertOutcome::NotAsked) {
        // A file that is no whole bitmap says so as the line's reason.
        line.Quoted(output).Text(TEXT_NOT_REPLACED);
        if (report.broken) line.Text(TEXT_NOT_WHOLE);
        return;
    }
    if (report.failure == Failure::CantCreate) line.Text(" ").Quoted(output);
    if (report.failure == Failure::WriteError) line.Text(TEXT_WRITE_ERROR_ON).Quoted(output);
    char room[256];
    const std::string_view reason = ReasonOf(report, room);
    if (report.detail == Detail::NotOnDisk) line.Text(": ").Text(TEXT_NOT_ON_DISK);
    if (!reason.empty()) {
        line.Text(": ");
        if (report.detail == Detail::ShortFrame) line.Number(report.bytesRead).Text(TEXT_BYTES);
        line.Text(reason);
        if (report.detail == Detail::WrittenEarlier) line.Quoted(report.earlier).Text(TEXT_IN_THIS_RUN);
    }
    if (LooksLikeLateOption(frame, report)) line.Text(TEXT_LATE_OPTION);
    if (report.leftover[0] != '\0') LeftBehind(line, output, report.leftover.data());
}

// The bitmap as a box names it: by its last name when it is in its frame's
// folder, which the box's first line names already, so that a long folder
// is read once and the box is no wider for it.
std::string_view BesideFrame(std::string_view frame, std::string_view output) {
    const std::size_t frameName = frame.rfind('/') + 1;  // 0 without one
    const std::size_t outputName = output.rfind('/') + 1;
    // No substr (docs/internals.md, "Rules of the code").
    const bool sameFolder = std::string_view(frame.data(), frameName) == std::string_view(output.data(), outputName);
    return sameFolder ? std::string_view(output.data() + outputName, output.size() - outputName) : output;
}

// Shown in a box: the frame, an empty line, then what the line would say
// after it. With files after this one, the box also offers to show no more
// failures in boxes for the rest of the run.
bool InBox(const Presenter& presenter, std::string_view frame, const NoticeLine& rest, bool laterFiles) {
    NoticeLine text;
    text.Text(frame).Text("\n\n").Text(rest.Written());
    const BoxAnswer answer = laterFiles ? ShowNoticeAmongSeveral(text.Written()) : ShowNotice(text.Written());
    if (answer == BoxAnswer::NoMoreBoxes) presenter.failureBoxes.stopped = true;
    return answer != BoxAnswer::NotShown;
}

// "N frames: N written, ...", the counts of a run of several files.
void Summary(NoticeLine& line, const Tally& tally) {
    line.Number(tally.files + tally.stopped).Text(TEXT_FRAMES);
    const char* separator = " ";
    const auto part = [&](std::size_t count, std::string_view what) {
        if (count == 0) return;
        line.Text(separator).Number(count).Text(" ").Text(what);
        separator = ", ";
    };
    part(tally.written, TEXT_SUM_WRITTEN);
    part(tally.kept, TEXT_SUM_KEPT);
    part(tally.skipped, TEXT_SUM_SKIPPED);
    part(tally.notReplaced, TEXT_SUM_NOT_REPLACED);
    part(tally.failed, TEXT_SUM_FAILED);
    part(tally.stopped, TEXT_SUM_STOPPED);
}

}  // namespace

bool Says(const Presenter& presenter, const ConvertReport& report) {
    switch (report.outcome) {
        case ConvertOutcome::Converted:
            return presenter.verbose;
        case ConvertOutcome::Kept:
            return presenter.verbose || report.broken;
        case ConvertOutcome::Declined:
        case ConvertOutcome::Parked:
            return false;
        case ConvertOutcome::Skipped:
        case ConvertOutcome::NotAsked:
        case ConvertOutcome::Failed:
            break;
    }
    return true;
}

void Present(const Presenter& presenter, std::string_view frame, std::string_view output, const ConvertReport& report,
             bool laterFiles) {
    if (!Says(presenter, report)) return;
    // Only failures are worth a box; a box that cannot be shown is a line,
    // and so is a failure after the user asked for no more boxes.
    if (presenter.boxes && report.outcome == ConvertOutcome::Failed) {
        if (presenter.failureBoxes.stopped) {
            ++presenter.failureBoxes.unboxed;
        } else {
            NoticeLine rest;
            Rest(rest, frame, BesideFrame(frame, output), report);
            if (InBox(presenter, frame, rest, laterFiles)) return;
        }
    }
    NoticeLine line;
    line.Text("frame2bmp: ").Quoted(frame).Text(": ");
    Rest(line, frame, output, report);
    line.Text("\n").Write();
}

Reply Ask(const Presenter& presenter, std::string_view frame, std::string_view output, bool laterFiles) {
    if (presenter.boxes) {
        NoticeLine question;
        question.Text(frame).Text("\n\n").Quoted(BesideFrame(frame, output)).Text(": ").Text(TEXT_REPLACE);
        switch (laterFiles ? AskAmongSeveral(question.Written()) : AskYesNo(question.Written())) {
            case BoxAnswer::Yes:
                return {Answer::Yes};
            case BoxAnswer::No:
            case BoxAnswer::NoMoreBoxes:  // a failure's answer, never a question's
                return {Answer::No};
            case BoxAnswer::YesToAll:
                return {Answer::Yes, Reach::LaterFiles};
            case BoxAnswer::NoToAll:
                return {Answer::No, Reach::LaterFiles};
            case BoxAnswer::Stop:
                return {Answer::No, Reach::RunEnds};
            case BoxAnswer::NotShown:
                break;
        }
    }
    if (!presenter.terminal) return {Answer::NotAsked};
    NoticeLine prompt;
    prompt.Text("frame2bmp: ").Quoted(frame).Text(": ").Quoted(output).Text(": ").Text(TEXT_REPLACE);
    prompt.Text(TEXT_ASK_ANSWERS).Write();
    const TerminalAnswer answer = ReadAnswerLine();
    // The terminal echoes the user's newline; at its end, end the line.
    if (!answer.ended) WriteText(STDERR_FILENO, "\n");
    return {answer.yes ? Answer::Yes : Answer::No};
}

void Tally::Count(const ConvertReport& report) {
    // Not ended yet: counted once its group has named it.
    if (report.outcome == ConvertOutcome::Parked) return;
    ++files;
    switch (report.outcome) {
        case ConvertOutcome::Converted:
            ++written;
            break;
        // What is no whole bitmap was not replaced, and is not done.
        case ConvertOutcome::Kept:
            ++(report.broken ? notReplaced : kept);
            break;
        case ConvertOutcome::Skipped:
            ++skipped;
            break;
        case ConvertOutcome::Declined:
        case ConvertOutcome::NotAsked:
            ++notReplaced;
            break;
        case ConvertOutcome::Failed:
            ++failed;
            break;
        case ConvertOutcome::Parked:
            break;
    }
}

void PresentSummary(const Tally& tally) {
    NoticeLine line;
    line.Text("frame2bmp: ");
    Summary(line, tally);
    line.Text("\n").Write();
}

void PresentUnboxed(const Presenter& presenter, const Tally& tally) {
    if (presenter.failureBoxes.unboxed == 0) return;
    NoticeLine text;
    Summary(text, tally);
    text.Text("\n\n").Text(TEXT_UNBOXED).Number(presenter.failureBoxes.unboxed);
    ShowNotice(text.Written());
}

}  // namespace frame2bmp
