// Fuzzes the way from argument text to the input and output paths, in the
// C locale, UTF-8 and Shift-JIS (the first byte of an input picks one).
//
// Checked on every input, beyond the sanitizers' own checks:
// - a path is either refused or gives an output that ends in ".BMP";
// - a path that is not refused is rebuilt from its parts as itself;
// - the output is the input with its extension replaced by ".BMP";
// - a path is refused exactly when its folder, name or extension is longer
//   than the platform allows: in the C and UTF-8 locales, where a byte below
//   0x80 is always a character of its own, the parts are found here apart
//   from the program's own scan; in Shift-JIS a refused path must at least
//   be longer than a name may be.

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "check.h"
#include "frontend/paths.h"

namespace {

const char* const LOCALES[] = {"C", "C.UTF-8", "ja_JP.SJIS"};

// Whether the folder, the name or the extension of `path` is too long, by a
// plain scan of bytes: right wherever no trail byte can be '\\', '/' or '.'.
bool HasLongPart(std::string_view path) {
    using namespace frame2bmp;
    const std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    const std::size_t folderEnd = std::max(start, path.find_last_of("\\/") + 1);
    const std::size_t dot = path.find_last_of('.');
    const std::size_t nameEnd = dot != std::string_view::npos && dot >= folderEnd ? dot : path.size();
    return folderEnd - start > MAX_DIRECTORY_LENGTH || nameEnd - folderEnd > MAX_COMPONENT_LENGTH ||
           path.size() - nameEnd > MAX_COMPONENT_LENGTH;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* locale : LOCALES) {
        if (std::setlocale(LC_CTYPE, locale) == nullptr) {
            std::fprintf(stderr, "locale %s is missing (LOCPATH=%s)\n", locale,
                         std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "");
            std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace frame2bmp;
    if (size == 0) return 0;
    const char* locale = LOCALES[data[0] % 3];
    std::setlocale(LC_CTYPE, locale);
    const bool bytesAreCharacters = std::strcmp(locale, "ja_JP.SJIS") != 0;

    // A command line holds no NUL byte.
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));

    const std::string_view path = PathFromArgumentText(TrimArgumentText(text));
    PathParts parts;
    const bool split = SplitPath(path, parts);
    if (bytesAreCharacters) {
        Check(split != HasLongPart(path), split ? "kept a part that is too long" : "refused a path with no long part");
    }
    if (!split) {
        Check(path.size() > MAX_COMPONENT_LENGTH, "refused a path no longer than a name may be");
        return 0;
    }
    PathBuffer input;
    PathBuffer output;
    Check(NamePaths(path, {}, input, output) == Naming::Named, "parts of a split path do not fit");

    const std::size_t inputLength = std::strlen(input.data());
    const std::size_t outputLength = std::strlen(output.data());
    Check(std::string_view(input.data(), inputLength) == path, "input path is not the path");
    Check(outputLength >= 4 && std::memcmp(output.data() + outputLength - 4, ".BMP", 4) == 0,
          "output does not end in .BMP");
    const std::size_t extensionLength = parts.extension.size();
    Check(std::string_view(output.data(), outputLength - 4) == path.substr(0, path.size() - extensionLength),
          "output is not the input with a new extension");
    return 0;
}
