#include "frontend/plan.h"

#include <algorithm>

#include "frontend/paths.h"

namespace frame2bmp {
namespace {

// A path spelt the way that matters here: without "./" steps and repeated
// '/', so that "./a.dat" and "a.dat" meet. Other spellings of one file (a
// link, "dir/../a.dat") are not told apart. Calls `byte` for each byte.
template <typename Byte>
void Plain(std::string_view path, Byte byte) {
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view step(path.data(), std::min(slash, path.size()));
        if (step != "." || slash == std::string_view::npos) {
            for (const char c : step) byte(c);
            if (slash != std::string_view::npos) byte('/');
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
        while (path.starts_with('/')) path.remove_prefix(1);
    }
}

// FNV-1a.
struct Hash {
    std::uint64_t value = 0xcbf29ce484222325;
    void Add(unsigned char c) { value = (value ^ c) * 0x100000001b3; }
};

// The key a path meets others by: its folder, by identity where that can be
// learnt and else by its plain spelling, and its last name with ASCII
// letters of either case alike. The identities of the last two folders
// looked at are kept: a batch's paths mostly share a few folders.
class Keys {
public:
    explicit Keys(RunPlan::IdentifyFolder identify) : identify_(identify) {}

    std::uint64_t Of(const char* path) {
        const std::string_view whole(path);
        const std::size_t nameStart = Folder::NameStart(whole);
        const std::string_view folder(path, nameStart);
        Hash hash;
        const FileIdentity identity = IdentityOf(folder);
        if (identity.Known()) {
            for (const std::uint64_t part : {identity.volume, identity.index}) {
                for (int shift = 0; shift < 64; shift += 8) hash.Add(static_cast<unsigned char>(part >> shift));
            }
            hash.Add('/');
        } else {
            Plain(folder, [&](char c) { hash.Add(static_cast<unsigned char>(c)); });
        }
        // No substr (docs/internals.md, "Rules of the code").
        for (const char c : std::string_view(whole.data() + nameStart, whole.size() - nameStart)) {
            hash.Add(static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        }
        return hash.value;
    }

private:
    FileIdentity IdentityOf(std::string_view folder) {
        if (identify_ == nullptr) return {};
        for (const Kept& kept : kept_) {
            if (kept.length == folder.size() + 1 && std::string_view(kept.path, folder.size()) == folder) {
                return kept.identity;
            }
        }
        // The current folder is spelt empty.
        const std::string_view spelt = folder.empty() ? std::string_view(".") : folder;
        PathBuffer path;
        if (spelt.size() >= path.size()) return {};
        *std::copy(spelt.begin(), spelt.end(), path.data()) = '\0';
        const FileIdentity identity = identify_(path.data());
        // A longer spelling is looked at again for each path.
        if (folder.size() < sizeof kept_[0].path) {
            Kept& kept = kept_[next_];
            next_ = 1 - next_;
            std::copy(folder.begin(), folder.end(), kept.path);
            kept.length = folder.size() + 1;
            kept.identity = identity;
        }
        return identity;
    }

    struct Kept {
        char path[256];
        std::size_t length = 0;  // of the spelling, plus one; 0: unused
        FileIdentity identity;
    };
    RunPlan::IdentifyFolder identify_;
    Kept kept_[2];
    int next_ = 0;
};

struct Name {
    std::uint64_t hash;
    std::uint32_t file;
    std::uint32_t isOutput;

    bool operator<(const Name& other) const {
        return hash != other.hash   ? hash < other.hash
               : file != other.file ? file < other.file
                                    : isOutput < other.isOutput;
    }
};

}  // namespace

bool SamePlainPath(std::string_view a, std::string_view b) {
    PathBuffer plainA;
    // Longer than any path that is opened: spelt as given.
    if (a.size() > plainA.size() || b.size() > plainA.size()) return a == b;
    PathBuffer plainB;
    std::size_t lengthA = 0;
    std::size_t lengthB = 0;
    // A plain spelling is never longer than the path.
    Plain(a, [&](char c) { plainA[lengthA++] = c; });
    Plain(b, [&](char c) { plainB[lengthB++] = c; });
    return std::string_view(plainA.data(), lengthA) == std::string_view(plainB.data(), lengthB);
}

bool RunPlan::Make(std::span<char* const> paths, std::string_view outputFolder, bool named, IdentifyFolder identify) {
    const std::size_t count = paths.size();
    if (!waits_.Make(count) || !earlier_.MakeUnwritten(count)) return false;
    std::fill(earlier_.Data(), earlier_.Data() + count, NO_FILE_BEFORE);
    // Bitmaps that all go to standard output meet no name.
    if (!named) return true;
    OwnedArray<Name> names;
    if (!names.MakeUnwritten(2 * count)) return false;
    std::size_t used = 0;
    Keys keys(identify);
    for (std::size_t i = 0; i < count; ++i) {
        PathBuffer input;
        PathBuffer output;
        // A path that cannot be named fails on its own, touching nothing;
        // standard input's bitmap goes to standard output.
        if (std::string_view(paths[i]) == "-" || NamePaths(paths[i], outputFolder, input, output) != Naming::Named) {
            continue;
        }
        const auto file = static_cast<std::uint32_t>(i);
        names[used++] = {keys.Of(input.data()), file, 0};
        names[used++] = {keys.Of(output.data()), file, 1};
    }
    std::sort(names.Data(), names.Data() + used);
    for (std::size_t group = 0; group < used;) {
        std::size_t end = group;
        while (end < used && names[end].hash == names[group].hash) ++end;
        std::uint32_t lastOutput = NO_FILE_BEFORE;
        for (std::size_t at = group; at < end; ++at) {
            const Name& name = names[at];
            if (names[group].file < name.file) waits_[name.file] |= WAITS;
            if (name.isOutput != 0) {
                if (lastOutput != NO_FILE_BEFORE && lastOutput < name.file) {
                    earlier_[name.file] = lastOutput;
                    waits_[lastOutput] |= MET_LATER;
                    anyMet_ = true;
                }
                lastOutput = name.file;
            }
        }
        group = end;
    }
    return true;
}

}  // namespace frame2bmp
