// A complete file waiting under its hidden temporary name for its flush
// group, on a POSIX system: one value that moves. The NewFile that wrote it
// hands it to its group (FlushGroup::Park), which names it or removes it,
// or gives it back when it cannot hold it; whoever holds it when it goes
// removes its name. Its descriptor holds the run's lock on the name
// (dead_temporaries_posix.h), its slot the hold for a signal's removal
// (temporaries_posix.h). The Windows program parks nothing.
#pragma once

#include <climits>
#include <cstddef>

#include "platform/files.h"

namespace frame2bmp {

class ParkedFile {
public:
    ParkedFile() = default;
    // Takes over `file`, the descriptor of the file named `temporary` in
    // `folder`, and its slot `held`, the file to be named `name` (over
    // whatever stands there with `replace`), its results told by `tag`.
    ParkedFile(const Folder& folder, int file, const char* temporary, int held, const char* name, bool replace,
               std::size_t tag);
    ~ParkedFile() { Discard(); }
    ParkedFile(ParkedFile&& other) noexcept { *this = static_cast<ParkedFile&&>(other); }
    ParkedFile& operator=(ParkedFile&& other) noexcept;
    ParkedFile(const ParkedFile&) = delete;
    ParkedFile& operator=(const ParkedFile&) = delete;

    bool Holds() const { return file_ >= 0; }
    std::size_t Tag() const { return tag_; }
    // Its descriptor, by which its file system can be flushed.
    int File() const { return file_; }
    // The output name it takes.
    const char* Output() const { return name_; }
    // The folder it was made in, while it is handed over.
    const Folder& From() const { return *from_; }

    // Held from now on through `at`, another descriptor of the same folder,
    // which outlives the folder it was made in.
    void HoldThrough(int at);
    // Named as its write asked, now that its data was flushed (`flushed`:
    // the flush's error, 0 when it succeeded), or removed; empty after.
    WriteResult Name(int flushed);
    // Removed, never named; empty after.
    void Discard();
    // Back to the NewFile that made it, the descriptor and the slot; the
    // name is its again. Empty after.
    void GiveBack(FileHandle& file, int& held);

private:
    const Folder* from_ = nullptr;
    int at_ = -1;    // the folder, where its name is and is held
    int file_ = -1;  // open until the name is gone: the run's lock on it
    int held_ = -1;
    bool replace_ = false;
    std::size_t tag_ = 0;
    char temporary_[NAME_MAX + 1] = "";
    char name_[NAME_MAX + 1] = "";
};

}  // namespace frame2bmp
