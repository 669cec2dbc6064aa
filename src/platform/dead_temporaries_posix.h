// The hidden temporaries that dead runs left in a folder, and their removal.
//
// A run that dies of SIGKILL, of a power cut or with its node leaves the
// temporary names it held (".clip1.BMP.frame2bmp-k3qz7a"): no signal
// handler ran. While a run lives, every such name it has made is locked
// (flock) through a descriptor the run holds open, from before the name
// is used until after it is gone. The kernel drops the lock when the
// process dies; on a network file system the server drops it when the
// client's lease ends. So a temporary whose lock can be taken belongs to no
// live run, on this machine or on another node, and may go; one whose lock
// cannot be taken is a live run's, and is never touched.
//
// The one moment a live run's file is unmarked is between being made
// under its name (where the file system makes no unnamed files) and being
// locked: it is empty then. A cleaner that takes it first removes it, and
// the run, which finds its lock taken or its name gone, makes another.
#pragma once

#include <climits>
#include <dirent.h>

#include "platform/files.h"

namespace frame2bmp {

struct FoundTemporary {
    enum class Fate {
        Removed,     // no run held it: it is gone
        Held,        // a live run holds it: kept
        Unproven,    // whether a run holds it could not be learnt: kept
        NotRemoved,  // no run held it, yet it could not be removed
    };

    char name[NAME_MAX + 1] = "";
    Fate fate = Fate::Held;
    SystemError error;  // why, for Unproven and NotRemoved
};

// The temporaries of one folder, looked at and removed one by one. Only the
// program's own names (IsTemporaryName) of regular files are looked at; a
// name that goes while it is looked at was a live run's, and is passed over.
class TemporariesIn {
public:
    explicit TemporariesIn(const char* folder);
    ~TemporariesIn();
    TemporariesIn(const TemporariesIn&) = delete;
    TemporariesIn& operator=(const TemporariesIn&) = delete;

    // Why the folder could not be opened or listed to its end.
    SystemError Error() const { return error_; }

    // The next temporary and what became of it; false once there is none.
    bool Next(FoundTemporary& found);

private:
    bool Examine(FoundTemporary& found);

    DIR* listing_ = nullptr;
    SystemError error_;
};

}  // namespace frame2bmp
