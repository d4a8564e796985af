// printf-style formatting into a std::string, for the services that take a
// format and hand the finished text on (event log, debug text).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace textfmt {

/// Append the text `format` and `ap` make to `out`. Answers what vsnprintf
/// answers: the number of characters appended, or a negative value for a
/// format it cannot render (then nothing is appended). `ap` is used up; the
/// caller still ends it.
inline int AppendV(std::string& out, const char* format, std::va_list ap) {
    std::va_list measure;
    va_copy(measure, ap);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n > 0) {
        const std::size_t at = out.size();
        const std::size_t len = static_cast<std::size_t>(n);
        out.resize(at + len + 1);
        std::vsnprintf(out.data() + at, len + 1, format, ap);
        out.resize(at + len);
    }
    return n;
}

/// The text `format` and `ap` make, as a new string (empty for a format
/// vsnprintf cannot render).
inline std::string FormatV(const char* format, std::va_list ap) {
    std::string s;
    AppendV(s, format, ap);
    return s;
}

}  // namespace textfmt
