/*
 * Collects formatted debug output in one process-wide text guarded by a mutex, from which it can
 * be read whole, split, searched or cleared. dbgprintf formats into a string of its own and hands
 * it to write, which appends it in one step, so calls from several threads do not mix within a
 * message. Splitting and searching work on a copy, after the lock is released.
 */
#include "DebugText.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "TextFormat.h"
#include "dbgprintf.h"

namespace sim {
namespace {
struct State {
    std::mutex m;
    std::string text;
    bool echo = false;
};
State& S() {
    static State s;
    return s;
}
}  // namespace

std::string DebugText::text() {
    std::lock_guard lock(S().m);
    return S().text;
}

std::vector<std::string> DebugText::lines() {
    // text() locks for itself, so the lock must not be held here: std::mutex is not recursive.
    const std::string t = text();
    std::vector<std::string> out;
    std::size_t pos = 0;
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives only "a".
    while (pos < t.size()) {
        const std::size_t nl = t.find('\n', pos);
        if (nl == std::string::npos) {
            out.push_back(t.substr(pos));
            break;
        }
        out.push_back(t.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

bool DebugText::contains(const std::string& fragment) { return text().find(fragment) != std::string::npos; }

void DebugText::clear() {
    std::lock_guard lock(S().m);
    S().text.clear();
}

void DebugText::setEcho(bool on) {
    std::lock_guard lock(S().m);
    S().echo = on;
}

void DebugText::write(const std::string& s) {
    std::lock_guard lock(S().m);
    S().text += s;
    if (S().echo) std::fputs(s.c_str(), stderr);
}

}  // namespace sim

int dbgprintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s;
    const int n = textfmt::AppendV(s, format, ap);
    va_end(ap);
    sim::DebugText::write(s);
    return n;
}
