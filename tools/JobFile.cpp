// The job file: one KEY = VALUE entry a line (the README gives the format).
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Job.h"
#include "JobText.h"

namespace nandprog {

using namespace jobtext;

namespace {

// Entries that a job gives once; "image" and "generate" are one choice.
std::string onceKey(const std::string& word, const std::string& arg) {
    if (word == "image" || word == "generate") return "image";
    if (word == "fault") return {};
    if (word == "bad" || word == "random-bad") {
        try {
            return word + " " + std::to_string(parseNumber(arg));
        } catch (const std::invalid_argument&) {
            return word + " " + arg;
        }
    }
    if (word == "set") return "set " + arg;
    return word;
}

}  // namespace

Job parseJobText(const std::string& textIn, const std::string& file) {
    Job job;
    job.source = file;
    const std::string where = file.empty() ? std::string("job") : file;
    // A byte-order mark that an editor put in front of the text is no part of it.
    const std::string text = textIn.rfind("\xEF\xBB\xBF", 0) == 0 ? textIn.substr(3) : textIn;
    std::istringstream in(text);
    std::string raw;
    unsigned lineNo = 0;
    bool sawOps = false;
    std::map<std::string, std::pair<unsigned, std::string>> seen;  // once-only entry -> line, as written
    while (std::getline(in, raw)) {
        ++lineNo;
        // A comment starts with '#' at the line start or after blank space, but
        // not within a quoted text of the value.
        bool quoted = false, inValue = false;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (inValue && raw[i] == '"') quoted = !quoted;
            else if (quoted && raw[i] == '\\') ++i;  // an escaped character, a quote among them
            else if (raw[i] == '=') inValue = true;
            else if (!quoted && raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
                raw.resize(i);
                break;
            }
        }
        const std::string line = trim(raw);
        if (line.empty()) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) throw JobError(where, lineNo, "expected 'KEY = VALUE', got " + clip(line));
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        const auto space = key.find_first_of(" \t");
        const std::string word = lower(key.substr(0, space));
        const std::string arg = space == std::string::npos ? std::string() : trim(key.substr(space));
        try {
            if (word != "set" && word != "bad" && word != "random-bad" && !arg.empty())
                throw std::invalid_argument(clip(word) + " takes no argument before '='");
            if (const std::string once = onceKey(word, arg); !once.empty()) {
                auto [it, fresh] = seen.emplace(once, std::make_pair(lineNo, word));
                if (!fresh)
                    throw std::invalid_argument(clip(word) + " given again (" + clip(it->second.second) +
                                                " at line " + std::to_string(it->second.first) + ")");
            }
            if (word == "ops") sawOps = true;
            if (applyEntry(job, word, value, where + ":" + std::to_string(lineNo))) {
                if (word == "image") job.image = resolvePath(file, value);
            } else if (word == "bad") {
                if (arg.empty()) throw std::invalid_argument("expected 'bad SOCKET = BLOCK, ...'");
                job.bad[parseSocket(arg)] = parseBlockList(value);
            } else if (word == "random-bad") {
                if (arg.empty()) throw std::invalid_argument("expected 'random-bad SOCKET = COUNT'");
                job.randomBad[parseSocket(arg)] = parseRandomBad(value);
            } else if (word == "set") {
                if (arg.empty()) throw std::invalid_argument("expected 'set SETTING NAME = VALUE'");
                setJobSetting(job, arg, value);
            } else if (word == "dump" || word == "load") {
                if (value.empty()) throw std::invalid_argument("missing folder name");
                (word == "dump" ? job.dumpDir : job.loadDir) = resolvePath(file, value);
            } else {
                throw std::invalid_argument("unknown entry " + clip(word));
            }
        } catch (const std::invalid_argument& e) {
            throw JobError(where, lineNo, e.what());
        }
    }
    if (!sawOps) job.ops = parseOps("idcheck,erase,blankcheck,program,verify");
    return job;
}

Job loadJobFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw JobError(path, 0, "is a folder, not a job file");
    std::ifstream f(path, std::ios::binary);
    if (!f) throw JobError(path, 0, "cannot read the job file");
    std::ostringstream ss;
    ss << f.rdbuf();
    return parseJobText(ss.str(), path);
}

}  // namespace nandprog
