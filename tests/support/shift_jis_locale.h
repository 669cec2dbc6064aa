// The folder that holds the Shift-JIS locale ja_JP.SJIS, for LOCPATH: Debian
// ships none prebuilt. Under CTest the shift_jis_locale test builds it before
// the tests that read names in it, and names its folder in
// FRAME2BMP_SHIFT_JIS_LOCALES. A test program run alone builds it itself,
// once, with localedef as that test does, in a temporary folder that goes
// when the program ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace frame2bmp::testing {

// The folder, or empty with the reason in `why` when it could not be built.
inline std::string ShiftJisLocales(std::string& why) {
    if (const char* built = std::getenv("FRAME2BMP_SHIFT_JIS_LOCALES")) return built;
    struct Built {
        std::string folder;
        std::string why;
        Built() {
            char name[] = "/tmp/frame2bmp-locales-XXXXXX";
            if (mkdtemp(name) == nullptr) {
                why = "no temporary folder for the Shift-JIS locale";
                return;
            }
            folder = name;
            // localedef's status says 1 for the warnings it gives about the
            // source; the file it writes tells whether the locale was built.
            const std::string command = "localedef --no-warnings=ascii -i ja_JP -f SHIFT_JIS '" + folder +
                                        "/ja_JP.SJIS' </dev/null >/dev/null 2>&1";
            [[maybe_unused]] const int status = std::system(command.c_str());
            if (access((folder + "/ja_JP.SJIS/LC_CTYPE").c_str(), R_OK) != 0) {
                why =
                    "localedef could not build ja_JP.SJIS here (Debian's locales has its source); "
                    "CTest builds it in the shift_jis_locale test";
            }
        }
        ~Built() {
            std::error_code ignored;
            if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        }
    };
    static const Built built;
    why = built.why;
    return built.why.empty() ? built.folder : std::string();
}

}  // namespace frame2bmp::testing
