// The files of a job's devices: the image (with or without spare areas, padded
// or whole), a generated image, the dumps of the devices after a job and the
// dumps a later job starts from, a read's data, and the output paths checked
// before a job runs.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Job.h"

namespace sim {
class NandDevice;
}

namespace nandprog {

/// The job's image, read once and shared from here on (the host, the windows
/// and the devices' page store all use this one copy): the file of `job.image`,
/// a generated one, or none. Its size is checked before a byte is read. Throws
/// JobError naming where the job gave the image.
std::shared_ptr<std::vector<std::uint8_t>> loadImage(const Job& job);

/// The image of a file of `size` bytes read from `in`: pages of 2048 + 64 bytes,
/// or 2048 data bytes each (`dataOnly`: the spare areas are 0xFF); a short last
/// page is refused unless `pad` fills it with 0xFF, and a short last block is
/// filled with erased pages. `name` and `where` are for the messages. Throws
/// JobError, also when `in` ends before `size` bytes.
std::shared_ptr<std::vector<std::uint8_t>> readImage(std::istream& in, std::uint64_t size, bool dataOnly, bool pad,
                                                     const std::string& name, const std::string& where);

/// A generated image of `blocks` blocks: seeded random main data, erased spare
/// areas (so the image carries no bad block marks), and the last pages of every
/// fourth block left erased (all 0xFF), as real images have free space.
std::vector<std::uint8_t> generateImage(std::uint32_t blocks, std::uint32_t seed, std::uint32_t pagesPerBlock = 64,
                                        std::uint32_t mainBytes = 2048, std::uint32_t spareBytes = 64);

/// The folders a job writes and reads, checked before it runs: a job whose
/// results cannot be written, or whose devices cannot be read, is a bad job
/// (JobError). Creates the dump folder.
void checkFolders(const Job& job);

/// Write DIR/socketI.bin (every page of blocks first to first+count-1 in order:
/// its data bytes, then its spare bytes), DIR/socketI.bad (factory bad blocks, one
/// per line) and DIR/socketI.wear (erase counts, "BLOCK COUNT" per worn block).
/// Creates DIR. Throws std::runtime_error naming the file on a write failure.
void dumpSocket(const sim::NandDevice& dev, const std::string& dir, unsigned index, std::uint32_t first = 0,
                std::uint32_t count = 0xFFFFFFFF);

/// Start `dev` from DIR/socketI.bin, .bad and .wear as dumpSocket wrote them (the
/// whole device). Throws std::runtime_error naming the file when it is missing,
/// of another size, or malformed.
void loadSocket(sim::NandDevice& dev, const std::string& dir, unsigned index);

/// The lines of a dump's `.bad` file (one block number per line) and of its
/// `.wear` file ("BLOCK COUNT" per line): decimal numbers, blocks below
/// `blocks`, blank lines allowed. Anything else throws JobError naming `file`
/// and the line.
std::vector<std::uint32_t> parseBadList(const std::string& text, const std::string& file, std::uint32_t blocks);
std::vector<std::pair<std::uint32_t, std::uint64_t>> parseWearList(const std::string& text, const std::string& file,
                                                                  std::uint32_t blocks);

/// Write what a read of socket `index` gave: DIR/readI.bin, and DIR/read.bin
/// too for the job's first socket read. Answers what failed, empty when nothing did.
std::string writeRead(const std::vector<std::uint8_t>& data, const std::string& dir, unsigned index, bool first);

}  // namespace nandprog
