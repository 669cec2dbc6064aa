// A locale's character encoding for one test: LC_CTYPE set to `name`, and
// back to "C" when the scope ends, whatever the test's checks found.
#pragma once

#include <clocale>

namespace frame2bmp::testing {

class LocaleScope {
public:
    explicit LocaleScope(const char* name) { ok_ = std::setlocale(LC_CTYPE, name) != nullptr; }
    ~LocaleScope() { std::setlocale(LC_CTYPE, "C"); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace frame2bmp::testing
