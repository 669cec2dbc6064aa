// How a whole file takes its name, the same on every system: what may be
// replaced, when a file is written in place instead, and when the new file
// is flushed to disk first. The steps themselves are each system's
// (new_file.h).
#include "platform/files.h"
#include "platform/new_file.h"

namespace frame2bmp {

WriteResult CreateWholeFile(const Folder& folder, const char* name, Blocks blocks,
                            std::uint32_t permissions) {
    NewFile file(folder, name, nullptr, permissions);
    if (!file.IsOpen()) return Failure(WriteOutcome::CantCreate, file.Error());
    if (const SystemError error = file.Write(blocks, false)) return file.Fail(WriteOutcome::WriteFailed, error);
    // Never over whatever has appeared at the name since it was looked at.
    return file.Commit(NewFile::Naming::NoReplace);
}

WriteResult ReplaceWholeFile(const Folder& folder, const char* name, Blocks blocks,
                             const Replacing& replacing) {
    const OldEntry old(folder, name);
    if (old.refusal) return Failure(WriteOutcome::CantCreate, old.refusal);
    // Another entry than the one asked about has taken the name since: its
    // protections are not the ones the user agreed to replace.
    if (replacing.askedAbout.Known() && old.identity.Known() && old.identity != replacing.askedAbout) {
        return Failure(WriteOutcome::Taken, {});
    }
    if (old.kind == OldEntry::Kind::Stream) return WriteToStream(folder, name, blocks);
    const bool oldIsFile = old.kind == OldEntry::Kind::File;
    // Where names cannot be replaced at all, nothing is made that could not
    // be removed again.
    if (const SystemError refused = RenamesRefused(folder)) {
        return oldIsFile ? WriteInPlace(folder, name, blocks, replacing)
                         : Failure(WriteOutcome::CantCreate, refused);
    }
    // Where no new file can take the name, the file asked about may still
    // be written in place, when nothing was left behind.
    const auto inPlaceOr = [&](const WriteResult& failure) {
        if (!oldIsFile || failure.leftover[0] != '\0' || !NewFilesForbidden(failure)) return failure;
        const WriteResult inPlace = WriteInPlace(folder, name, blocks, replacing);
        return inPlace.outcome == WriteOutcome::CantCreate && !inPlace.error
                   ? Failure(WriteOutcome::CantCreate, failure.error)
                   : inPlace;
    };

    NewFile file(folder, name, oldIsFile ? &old : nullptr, replacing.permissions);
    if (!file.IsOpen()) return inPlaceOr(Failure(WriteOutcome::CantCreate, file.Error()));
    if (const SystemError error = file.Protect()) return file.Fail(WriteOutcome::CantCreate, error);
    // Replacing the frame itself: the bitmap is on disk before it takes the
    // frame's name, as the frame may be the only copy.
    const bool durable = replacing.frame.Known() &&
                         (replacing.frame == replacing.askedAbout || replacing.frame == old.identity);
    if (const SystemError error = file.Write(blocks, durable)) {
        return file.Fail(WriteOutcome::WriteFailed, error);
    }
    const WriteResult renamed = file.Commit(NewFile::Naming::Replace);
    return renamed.outcome == WriteOutcome::Written ? renamed : inPlaceOr(renamed);
}

}  // namespace frame2bmp
