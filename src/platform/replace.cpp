// How a whole file takes its name, the same on every system: what may be
// replaced, when a file is written in place instead, and when the new file
// is flushed to disk first. The steps themselves are each system's
// (new_file.h).
#include "platform/files.h"
#include "platform/new_file.h"

namespace frame2bmp {

namespace {

// Whether a file whose data must be flushed first (`data`) waits for that
// in a flush group: decided once, as the file is made for it.
bool Grouped(bool data, const Durability& durability) {
    return data && durability.group != nullptr;
}

// Writes the file and gives it its name, its data flushed first where
// `data` says: in a group where there is one, else alone.
WriteResult WriteAndName(NewFile& file, Blocks blocks, NewFile::NameRule naming, bool data,
                         const Durability& durability) {
    const bool grouped = Grouped(data, durability);
    if (const SystemError error = file.Write(blocks, data && !grouped)) {
        return file.Fail(WriteOutcome::WriteFailed, error);
    }
    if (grouped) return file.Park(*durability.group, naming, durability.tag);
    return file.Commit(naming, durability.names);
}

}  // namespace

WriteResult CreateWholeFile(const Folder& folder, const char* name, Blocks blocks, std::uint32_t permissions,
                            const Durability& durability) {
    const bool data = durability.data || durability.names;
    NewFile file(folder, name, nullptr, permissions, Grouped(data, durability));
    if (!file.IsOpen()) return FailedWrite(WriteOutcome::CantCreate, file.Error());
    // Never over whatever has appeared at the name since it was looked at.
    return WriteAndName(file, blocks, NewFile::NameRule::NoReplace, data, durability);
}

WriteResult ReplaceWholeFile(const Folder& folder, const char* name, Blocks blocks, const Replacing& asked,
                             const Durability& durability) {
    const OldEntry old(folder, name);
    // Where nobody looked before, the entry looked at now is the one to
    // replace, and the only one ever written in place.
    Replacing replacing = asked;
    if (!asked.lookedAt) replacing.askedAbout = old.identity;
    if (old.refusal) return FailedWrite(WriteOutcome::CantCreate, old.refusal);
    // Another entry than the one asked about has taken the name since: its
    // protections are not the ones the user agreed to replace.
    if (replacing.askedAbout.Known() && old.identity.Known() && old.identity != replacing.askedAbout) {
        return FailedWrite(WriteOutcome::Taken, {});
    }
    if (old.kind == OldEntry::Kind::Stream) return WriteToStream(folder, name, blocks);
    // Nothing to replace, where nobody looked: a new file, which takes the
    // name only while it is free, so that nothing unseen is replaced.
    if (old.kind == OldEntry::Kind::None && !replacing.lookedAt) {
        return CreateWholeFile(folder, name, blocks, replacing.permissions, durability);
    }
    const bool oldIsFile = old.kind == OldEntry::Kind::File;
    // Where names cannot be replaced at all, nothing is made that could not
    // be removed again.
    if (const SystemError refused = RenamesRefused(folder)) {
        return oldIsFile ? WriteInPlace(folder, name, blocks, replacing, durability.data)
                         : FailedWrite(WriteOutcome::CantCreate, refused);
    }
    // Where no new file can take the name, the file asked about may still
    // be written in place, when nothing was left behind.
    const auto inPlaceOr = [&](const WriteResult& failure) {
        if (!oldIsFile || failure.leftover[0] != '\0' || !NewFilesForbidden(failure)) return failure;
        const WriteResult inPlace = WriteInPlace(folder, name, blocks, replacing, durability.data);
        return inPlace.outcome == WriteOutcome::CantCreate && !inPlace.error
                   ? FailedWrite(WriteOutcome::CantCreate, failure.error)
                   : inPlace;
    };

    NewFile file(folder, name, oldIsFile ? &old : nullptr, replacing.permissions, Grouped(true, durability));
    if (!file.IsOpen()) return inPlaceOr(FailedWrite(WriteOutcome::CantCreate, file.Error()));
    if (const SystemError error = file.Protect()) return file.Fail(WriteOutcome::CantCreate, error);
    // The bitmap's data is on disk before it takes the old file's name:
    // renamed over it unflushed, a power cut could leave the name holding
    // neither the old file nor the new one (XFS does not order the two).
    const WriteResult renamed = WriteAndName(file, blocks, NewFile::NameRule::Replace, true, durability);
    return renamed.outcome == WriteOutcome::Written ? renamed : inPlaceOr(renamed);
}

}  // namespace frame2bmp
