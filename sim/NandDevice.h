// One socket's simulated NAND device, seen through its bus pins (NandPort).
//
// What it models, as far as the engine can tell a real part from it:
// - the large-page command set: 0xFF reset (any state; aborts a program or
//   erase), 0x90 identifier, 0x00-address-0x30 read, 0x70 status and a bare 0x00
//   after it resuming data output, 0x80-address-data-0x10 program, 0x60-row-0xD0
//   erase, and the OTP entry cycles of a device that has an OTP area;
// - cells that only program from 1 to 0 (a page program ANDs the page register,
//   preset to all ones, into the cells) and erase to all ones, with the number of
//   programs of each page counted against the partial-program limit;
// - the busy times of read, program, erase and reset on sim::VirtualClock; a
//   command other than status or reset while busy, any other cycle while busy,
//   and a data read while busy are hazards;
// - factory bad blocks (a non-erased byte at the mark position of the mark pages),
//   write protect, power, chip enable and an empty socket's floating bus;
// - the on-chip ECC (SET FEATURES 0x90): a page programmed with it on carries the
//   device's own parity in its spare area (onChipEccParityBytes);
// - injected faults (program or erase failure, read bit flips, never ready, a
//   wrong identifier byte), once or always.
//
// Storage is sparse and shared: a page costs memory only once it was programmed,
// and then its content lives in a PageStore that devices can share, so that a
// page several sockets hold (or that the image holds) is in memory once.
//
// Units: columns and page sizes are in bus words (bytes on an 8-bit device,
// 16-bit words on a 16-bit device); times in nanoseconds of the virtual clock.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "NandPort.h"
#include "PageStore.h"

namespace sim {

/// Shape of the array and of its address cycles.
struct NandGeometry {
    std::uint32_t blocks = 1024;
    std::uint32_t pagesPerBlock = 64;
    std::uint32_t mainUnits = 2048;  ///< main area per page, bus words
    std::uint32_t spareUnits = 64;   ///< spare area per page, bus words
    unsigned busWidth = 8;           ///< 8 or 16
    unsigned columnCycles = 2;       ///< address cycles of the column
    unsigned rowCycles = 0;          ///< address cycles of the row; 0 = as few as the rows need (at least 2)

    std::uint32_t pageUnits() const { return mainUnits + spareUnits; }
    std::uint32_t unitBytes() const { return busWidth / 8; }
    std::uint32_t rows() const { return blocks * pagesPerBlock; }
    unsigned effectiveRowCycles() const;
};

/// Busy times in nanoseconds of the virtual clock.
struct NandTiming {
    std::uint64_t tR = 25'000;
    std::uint64_t tPROG = 250'000;
    std::uint64_t tBERS = 2'000'000;
    std::uint64_t tRstIdle = 5'000;      ///< reset of an idle device or during a read
    std::uint64_t tRstProgram = 10'000;  ///< reset that aborts a program
    std::uint64_t tRstErase = 500'000;   ///< reset that aborts an erase
};

/// A device's OTP area: the command bytes that enter OTP mode and the confirm
/// commands that its record lists. In OTP mode reads and programs reach a separate
/// store (addressed like the array); a reset leaves OTP mode. An OTP page programs
/// once: a further program of it is refused with the status's fail bit.
struct NandOtpConfig {
    std::vector<std::uint8_t> entryCommands;  ///< empty = the device has no OTP mode
    bool hasReadConfirm = false;              ///< else the page is read at the last address cycle
    std::uint8_t readConfirm = 0x30;
    bool hasProgramConfirm = false;  ///< else each data cycle programs its word at once
    std::uint8_t programConfirm = 0x10;
};

/// What happens to a factory bad block's marks when the block is erased.
enum class BadMarkErasePolicy {
    Keep,  ///< the marks survive (they are rewritten after the erase)
    Lose,  ///< the block erases like any other and the marks are gone
};

/// How a factory bad block shows its mark.
enum class BadMarkForm {
    MarkBytes,  ///< `markValue` at the mark columns of the mark pages
    ZeroPages,  ///< the mark pages read 0x00 throughout (makers that ship bad blocks so)
};

/// Everything that makes one device; defaults are this build's device.
struct NandConfig {
    NandGeometry geometry;
    NandTiming timing;
    /// Identifier bytes after 0x90-0x00, in order (repeated past the end).
    std::vector<std::uint8_t> idBytes{0x01, 0xA1, 0x00, 0x15};
    NandOtpConfig otp;
    /// Factory bad block marks: value written at `markColumn` (0xFFFFFFFF = the
    /// first spare word) of each page in `markPages`.
    std::uint16_t markValue = 0x00;
    std::uint32_t markColumn = 0xFFFFFFFF;
    /// Further columns at which the same mark is written (makers that mark
    /// several spare bytes of a bad block).
    std::vector<std::uint32_t> extraMarkColumns;
    std::vector<std::uint32_t> markPages{0, 1};
    BadMarkForm markForm = BadMarkForm::MarkBytes;
    BadMarkErasePolicy badMarkErase = BadMarkErasePolicy::Keep;
    /// Programs allowed per page before a further one is a hazard (0 = no limit).
    unsigned partialProgramLimit = 4;
    /// Wear: a block that has been erased this many times is worn out; a further
    /// erase or program of it fails (0 = blocks never wear out).
    std::uint64_t wearLimit = 0;
    /// Weak pages: each page read flips one random bit of the page with this
    /// probability (seeded from randomSeed).
    double flipRate = 0;
    /// Strict mode: the undriven upper byte of an 8-bit device reads random
    /// instead of 0xFF, so that a missing compare mask fails loudly.
    bool strict = false;
    std::uint32_t randomSeed = 1;
};

/// Faults that a test plants in one device.
struct NandFault {
    enum class Kind {
        ProgramFail,  ///< the program of a matching page reports fail and leaves the cells as they were
        EraseFail,    ///< the erase of a matching block reports fail and leaves the block as it was
        BitFlip,      ///< a read of a matching page loads `column`'s word XOR `bits`
        NeverReady,   ///< a matching operation never ends (block any: also resets and power-on)
        WrongId,      ///< identifier byte number `column` (0-based) reads `bits`
    };
    static constexpr std::uint32_t kAny = std::numeric_limits<std::uint32_t>::max();
    Kind kind = Kind::ProgramFail;
    std::uint32_t block = kAny;
    std::uint32_t page = kAny;
    std::uint32_t column = 0;
    std::uint16_t bits = 0x01;
    bool once = false;  ///< spent after it struck once
};

/// Something a real part would not accept, or would answer with garbage.
struct NandHazard {
    enum class Kind {
        CommandWhileBusy,     ///< a command other than 0x70 or 0xFF while busy
        CycleWhileBusy,       ///< an address or data write cycle while busy
        DataReadWhileBusy,    ///< a data read cycle (not status) while busy
        UnknownCommand,       ///< a command byte the device does not know
        AddressCycles,        ///< confirm after too few or too many address cycles
        AddressOutOfRange,    ///< block, page or column past the device
        PartialProgramLimit,  ///< a page programmed more often than allowed
        ReadWithoutOutput,    ///< a read cycle with nothing to output
    };
    Kind kind;
    std::string what;       ///< readable detail (command byte, address)
    std::uint64_t atNs = 0; ///< virtual time
};
const char* toString(NandHazard::Kind k);

/// Called for every hazard of every device (tests turn it into a failure).
/// The second argument says whether the device's owner expects hazards.
using NandHazardSink = std::function<void(const NandHazard&, bool expected)>;
void setNandHazardSink(NandHazardSink sink);

/// Cycle counters.
struct NandCounters {
    std::map<std::uint8_t, std::uint64_t> commands;  ///< by command byte
    std::uint64_t addressCycles = 0;
    std::uint64_t dataInCycles = 0;      ///< data words written into the page register
    std::uint64_t strayDataWrites = 0;   ///< data write cycles outside a program (ignored)
    std::uint64_t dataOutCycles = 0;     ///< read cycles answered from the page register
    std::uint64_t statusReads = 0;       ///< read cycles answered with the status
    std::uint64_t idReads = 0;           ///< read cycles answered with an identifier byte
    std::uint64_t floatingReads = 0;     ///< read cycles the device did not drive
    std::uint64_t statusCommands = 0;    ///< 0x70 commands (status polls)
    std::uint64_t resets = 0;
    std::uint64_t pageReads = 0;
    std::uint64_t pagePrograms = 0;
    std::uint64_t blockErases = 0;
    std::uint64_t aborts = 0;            ///< programs or erases ended by a reset
    std::uint64_t protectedRejects = 0;  ///< programs or erases refused under write protect
    std::uint64_t otpPrograms = 0;       ///< OTP page programs accepted
    std::uint64_t otpRefused = 0;        ///< OTP page programs refused (the page was programmed once)
};

class NandDevice : public NandPort {
public:
    explicit NandDevice(NandConfig cfg = {});
    ~NandDevice() override;
    NandDevice(const NandDevice&) = delete;
    NandDevice& operator=(const NandDevice&) = delete;

    // --- NandPort -------------------------------------------------------------
    void writeCycle(bool cle, bool ale, std::uint16_t value) override;
    std::uint16_t readCycle() override;
    void chipEnable(bool selected) override;
    void writeProtect(bool protectedOn) override;
    void power(bool on) override;
    bool ready() override;
    bool writeDataRun(const std::uint16_t* values, std::size_t n) override;
    bool writeDataBytes(const std::uint8_t* values, std::size_t n) override;
    bool readDataRun(std::uint16_t* out, std::size_t n) override;
    const std::uint8_t* takeDataBytes(std::size_t n) override;
    bool peekDataRun(std::uint16_t* out, std::size_t n) override;
    bool steadyOutput(std::uint16_t& now, std::uint64_t& changesAt, std::uint16_t& then) override;
    void takeSteadyReads(std::size_t n) override;

    // --- Set-up by a test -------------------------------------------------------
    const NandConfig& config() const { return m_cfg; }
    /// An empty socket: nothing drives the bus (reads 0xFFFF), nothing is busy.
    void setPresent(bool present) { m_present = present; }
    bool present() const { return m_present; }
    /// Make `block` a factory bad block: its marks are written now.
    void setFactoryBad(std::uint32_t block);
    const std::vector<std::uint32_t>& factoryBadBlocks() const { return m_factoryBad; }
    void inject(const NandFault& f) { m_faults.push_back(f); }
    void clearFaults() { m_faults.clear(); }
    /// The owner expects hazards: they are still recorded, the sink is told so.
    void expectHazards(bool yes) { m_expectHazards = yes; }
    /// Write page contents straight into the cells (no program counted).
    void loadPage(std::uint32_t block, std::uint32_t page, const std::vector<std::uint8_t>& bytes);
    void loadPage(std::uint32_t block, std::uint32_t page, const std::uint8_t* bytes, std::size_t n);
    /// Keep page contents in `store`, shared with the other devices that use it
    /// (an equal page is held once); call before any page is stored. A store of
    /// another page size is ignored.
    void shareStore(std::shared_ptr<PageStore> store);
    const std::shared_ptr<PageStore>& store() const { return m_store; }
    /// Set the erase count of `block` (a device loaded from a dump keeps its wear).
    void setEraseCount(std::uint32_t block, std::uint64_t count);

    // --- Inspection -------------------------------------------------------------
    /// The page as bytes (unit k of a 16-bit device = bytes 2k (low), 2k+1);
    /// an erased page reads all 0xFF.
    std::vector<std::uint8_t> pageBytes(std::uint32_t block, std::uint32_t page) const;
    /// The page's bytes without a copy, or null when it is erased (all 0xFF).
    const std::uint8_t* pageData(std::uint32_t block, std::uint32_t page) const;
    /// One bus word of a page.
    std::uint16_t unit(std::uint32_t block, std::uint32_t page, std::uint32_t column) const;
    bool pageErased(std::uint32_t block, std::uint32_t page) const;
    bool blockErased(std::uint32_t block) const;
    /// Programs of the page since its block was last erased.
    unsigned programCount(std::uint32_t block, std::uint32_t page) const;
    std::uint64_t eraseCount(std::uint32_t block) const;
    /// (block, page) of every successful page program, in order.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& programOrder() const { return m_programOrder; }
    /// The device's on-chip ECC: switched by SET FEATURES (0xEF) at feature
    /// address 0x90, bit 3 of the first parameter byte (the array operation mode
    /// of on-die ECC devices); off at every power change, kept through a reset.
    bool onChipEcc() const { return m_onChipEcc; }
    /// Whether page (block, page) was last programmed with the on-chip ECC on
    /// (false once its block is erased).
    bool programmedWithOnChipEcc(std::uint32_t block, std::uint32_t page) const {
        return m_eccRows.count(block * m_cfg.geometry.pagesPerBlock + page) != 0;
    }
    /// Where a page programmed with the on-chip ECC carries the device's own
    /// parity: the main area falls into sectors of 512 bytes, the spare area into
    /// as many equal sections, and the last eight bytes of section s hold the code
    /// of sector s and of the section's bytes 4 to 7 (byte offsets in the page;
    /// empty when the page is too small for the layout).
    std::vector<std::uint32_t> onChipEccParityBytes() const;
    /// The eight parity bytes the device writes for a sector: CRC-32 (IEEE,
    /// reflected) of the protected bytes little-endian, then their 32-bit sum
    /// little-endian. A fixed code, so that a test can compute it on its own.
    static std::array<std::uint8_t, 8> onChipEccCode(const std::uint8_t* bytes, std::size_t n);
    const NandCounters& counters() const { return m_counters; }
    const std::vector<NandHazard>& hazards() const { return m_hazards; }
    void clearHazards() { m_hazards.clear(); }
    void clearCounters();
    bool inOtpMode() const { return m_otpMode; }
    std::vector<std::uint8_t> otpPageBytes(std::uint32_t block, std::uint32_t page) const;
    /// The status byte as a read would answer it now.
    std::uint8_t status();
    /// Pages currently held in memory (programmed since their block's erase).
    std::size_t storedPages() const { return m_pages.size(); }

private:
    enum class Cmd { None, Read, Id, Program, Erase, SetFeature };
    enum class Output { None, Data, Status, Id };
    enum class Busy { None, Read, Program, Erase, Reset };
    struct Page {
        PageStore::Page data;  ///< shared, immutable; null = all 0xFF
        unsigned programs = 0;
    };
    /// The page's content in the scratch buffer, to change and intern again.
    std::vector<std::uint8_t>& contentOf(const Page& pg);

    void settle();
    void finishBusy();
    void commitProgram();
    /// The device's parity written over its positions of the page `d`.
    void writeOnChipParity(std::uint8_t* d) const;
    void commitErase();
    void undoBusy();
    void clearCommandState();
    void hazard(NandHazard::Kind k, std::string what);
    void command(std::uint8_t c);
    void address(std::uint8_t a);
    void dataIn(std::uint16_t v);
    template <class T>
    bool writeRun(const T* values, std::size_t n);
    std::uint16_t dataOut();
    void startRead();
    void startProgram();
    void startErase();
    /// The address of a program or erase decoded and the command ended: false when it goes
    /// no further (a bad address, or write protection, which counts the rejection).
    bool acceptWrite(bool withColumn, const char* op);
    /// A program or erase under way: the injected failure `fail` (if any) taken, or the block
    /// `worn` out, else the
    /// cells changed by `commit`; then busy for `ns`, for ever where a never-ready fault matches.
    void runWrite(NandFault* fail, bool worn, void (NandDevice::*commit)(), Busy kind, std::uint64_t ns,
                  std::uint32_t block, std::uint32_t page);
    bool wornOut(std::uint32_t block) const;
    void reset();
    bool decodeAddress(bool withColumn, const char* op);
    void startBusy(Busy kind, std::uint64_t ns, bool neverEnds);
    NandFault* matchFault(NandFault::Kind k, std::uint32_t block, std::uint32_t page);
    void spend(NandFault* f);
    bool stuckForever() const;
    std::uint16_t getUnit(const std::vector<std::uint8_t>& d, std::uint32_t col) const;
    void putUnit(std::vector<std::uint8_t>& d, std::uint32_t col, std::uint16_t v) const;
    void writeMarks(std::uint32_t block);
    /// Whether the OTP page at `row` was programmed already (counts the refusal).
    bool otpPageLocked(std::uint32_t row);
    std::uint16_t upperFill();
    std::uint32_t markColumn() const;
    std::uint16_t drive(std::uint16_t low);

    NandConfig m_cfg;
    bool m_present = true;
    bool m_powered = true;
    bool m_selected = true;
    bool m_wp = false;
    bool m_expectHazards = false;

    // Array and bookkeeping.
    std::unordered_map<std::uint32_t, Page> m_pages;     // by row
    std::unordered_map<std::uint32_t, Page> m_otpPages;  // by row
    std::unordered_map<std::uint32_t, std::uint64_t> m_eraseCounts;
    std::vector<std::uint32_t> m_factoryBad;
    std::vector<NandFault> m_faults;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_programOrder;
    bool m_onChipEcc = false;
    std::set<std::uint32_t> m_eccRows;  ///< rows programmed with the on-chip ECC on
    std::vector<std::uint8_t> m_featureBytes;  ///< SET FEATURES parameters received so far
    NandCounters m_counters;
    std::array<std::uint64_t*, 256> m_commandCounts{};  ///< into m_counters.commands (its nodes stay put)
    std::vector<NandHazard> m_hazards;
    std::mt19937 m_rng;
    std::mt19937 m_flipRng;  // the random bit flips of a flip rate
    std::shared_ptr<PageStore> m_store;
    std::vector<std::uint8_t> m_tmp;  // scratch page for a content being changed

    // Command state machine.
    Cmd m_cmd = Cmd::None;
    Output m_out = Output::None;
    std::vector<std::uint8_t> m_addr;
    std::uint32_t m_row = 0;     // last decoded row
    std::uint32_t m_column = 0;  // current column of data in/out
    std::vector<std::uint8_t> m_reg;  // page register
    // The register is all ones but not yet filled (a program's preset, made
    // only where a cycle needs it: a full page's data run writes every byte).
    bool m_regPreset = false;
    void regPresetNow() {
        if (!m_regPreset) return;
        std::fill(m_reg.begin(), m_reg.end(), std::uint8_t(0xFF));
        m_regPreset = false;
    }
    bool m_regValid = false;          // page register holds read data
    bool m_dataStarted = false;       // a program's first data cycle was seen
    std::size_t m_idIndex = 0;
    std::size_t m_otpEntryIndex = 0;
    bool m_otpMode = false;
    bool m_lastFail = false;

    // Busy state.
    Busy m_busy = Busy::None;
    std::uint64_t m_busyUntil = 0;
    bool m_pendingFail = false;  // the running program/erase will report fail
    struct Undo {
        std::uint32_t row;
        bool otp;
        bool existed;
        Page page;
    };
    std::vector<Undo> m_undo;  // what the running program/erase replaced
};

}  // namespace sim
