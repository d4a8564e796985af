// What the job file and the command line share: the text helpers of the
// parsers and the entries both give (an entry name is the flag without its
// dashes). Internal to nandprog's job parsing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Job.h"

namespace nandprog::jobtext {

std::string trim(const std::string& s);
std::string lower(std::string s);
/// The pieces between `sep`, each trimmed.
std::vector<std::string> split(const std::string& s, char sep);
/// A text from the job quoted in a message: at most its first 60 characters.
std::string clip(const std::string& text);

/// A socket index 0 to 3.
unsigned parseSocket(const std::string& s);
/// A block of the device.
std::uint32_t parseBlock(const std::string& s);
/// "I:REST" -> (socket, REST).
std::pair<unsigned, std::string> socketPrefixed(const std::string& spec, const char* what);
/// Blocks of the device, ascending, each once.
std::vector<std::uint32_t> parseBlockList(const std::string& list);
/// A count of seeded bad blocks.
std::uint32_t parseRandomBad(const std::string& s);
/// A path of the job file, against the job file's folder.
std::string resolvePath(const std::string& file, const std::string& path);

/// The parts of a job that the file and the flags both give, by entry name (the
/// flag without its dashes). False when `word` is not one of them.
bool applyEntry(Job& job, const std::string& word, const std::string& value, const std::string& where);

}  // namespace nandprog::jobtext
