// The parts of the effect run, for effect/ itself and for the tests and
// fuzzers that check them one by one. Other folders use effect.h.
#pragma once

#include <cstdint>

#include "effect/effect.h"
#include "effect/step_rule.h"
#include "pixel/pixel.h"

// ---- The reference path ----

// The run as the reference path alone makes it (run_paths.h), with the
// checks and tables of RunEffect: the oracle of the tests.
int RunEffectStepByStep(FXEffectContext* context, FXParms* parms);

// The host's progress function, through the context's range when it has one;
// non-zero asks the run to stop.
int ReportProgress(FXEffectContext* context, int done, int total, int flag);
// A count as the 32-bit figure a progress report takes: its low 32 bits.
inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// The pixel sizes the effect shades: grey, RGB and CMYK; a run on any other
// does nothing.
inline bool IsShadedPixelSize(int bytesPerPixel) {
  return bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4;
}

// ---- Settings and tables ----

// The values a run works with, bounded on its own copies to the parameters'
// ranges (parms/parms.h); a direction outside its range is the last one, 217.
struct EffectSettings {
  int32_t direction;
  int32_t crackSpacing;
  int32_t crackDepth;
  int32_t brightness;
};
// The settings of a run of `parms`; a spacing below its range is raised in
// the record as well.
EffectSettings TakeRunSettings(FXParms* parms);

// The crack codes a stamp gives the four neighbours of a crack pixel.
struct SideCodes {
  uint8_t leftCode;
  uint8_t rightCode;
  uint8_t belowCode;
  uint8_t aboveCode;
};
// Direction 210..217; any other value gives the codes of 217.
SideCodes SideCodesFor(int direction);

// ---- The crack stamp ----
// A stamp at (x, y) gives five codes, in this order: the left code to
// (x - 1, y), the right to (x + 1, y), the crack to (x, y), the below code to
// (x, y + 1) and the above to (x, y - 1). The crack always lands; a side
// code (never 64) lands only on 127, so the first to reach a pixel stays.
// Every path applies stamps by these three definitions.
enum { kStampLeft, kStampRight, kStampCentre, kStampBelow, kStampAbove };
struct StampOffset {
  int8_t dx, dy;
};
constexpr StampOffset kStampShape[] = {{-1, 0}, {1, 0}, {0, 0}, {0, 1}, {0, -1}};
// The stamp's codes, and how far from its centre they land: every count of
// entries, width of a margin or shared edge below rests on these two.
constexpr int kStampCodes = static_cast<int>(sizeof(kStampShape) / sizeof(kStampShape[0]));
constexpr int StampReachOf(const StampOffset* shape, int codes) {
  int reach = 0;
  for (int i = 0; i < codes; ++i) {
    const int dx = shape[i].dx < 0 ? -shape[i].dx : shape[i].dx;
    const int dy = shape[i].dy < 0 ? -shape[i].dy : shape[i].dy;
    reach = dx > reach ? dx : reach;
    reach = dy > reach ? dy : reach;
  }
  return reach;
}
constexpr int kStampReach = StampReachOf(kStampShape, kStampCodes);
static_assert(kStampAbove + 1 == kStampCodes, "a name for every code of the stamp");
inline uint8_t StampCode(const SideCodes& sides, int i) {
  return i == kStampLeft ? sides.leftCode
         : i == kStampRight ? sides.rightCode
         : i == kStampCentre ? static_cast<uint8_t>(kCodeCrack)
         : i == kStampBelow ? sides.belowCode
                            : sides.aboveCode;
}
// Whether a stamp's code lands on a pixel holding `on`; `crack` says it is
// the crack's (a queued entry tells it by its code, 64).
inline bool StampCodeLands(bool crack, uint8_t on) { return crack || on == kCodeNoCrack; }
enum { kChanceTableEntries = 100 };
// chance[0] = 75 * depth, chance[1 .. spacing - 1] = 20 * depth, the rest 0;
// spacing 4..100 (a bounded setting).
void BuildCrackChanceTable(int32_t chance[kChanceTableEntries], int crackSpacing, int crackDepth);

// ---- Random generator of the crack placement ----
// The generator of step_rule.h.
struct CrackRandom {
  uint32_t state;
};
inline void SeedCrackRandom(CrackRandom& random, int32_t seed) { random.state = static_cast<uint32_t>(seed); }
// 0..32767.
inline int DrawCrackRandom(CrackRandom& random) {
  random.state = random.state * kCrackRandomMultiplier + kCrackRandomIncrement;
  return static_cast<int>((random.state >> 16) & 0x7fff);
}

// ---- Crack map ----

enum { kCrackQueueCapacity = 5000 };
// Rows a queue may span and still be sorted by counting; wider queues are
// merged instead (same order).
enum { kCountingSortRows = 8192 };

struct CrackQueueEntry {
  int32_t x;
  int32_t y;
  uint8_t code;
};

inline int32_t SaturateToInt32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}
// The entries of a crack stamp at (x, y), in stamp order; coordinates
// beyond 32 bits saturate.
inline void WriteStampEntries(CrackQueueEntry* e, const SideCodes& sides, int64_t x, int64_t y) {
  for (int i = 0; i < kStampCodes; ++i)
    e[i] = {SaturateToInt32(x + kStampShape[i].dx), SaturateToInt32(y + kStampShape[i].dy), StampCode(sides, i)};
}

// A queued stamp as the stamp flush sorts it.
struct SortedStamp {
  int32_t index;  // its place in the queue
  int32_t x;
  SideCodes sides;
};

// The destination rectangle as crack codes: the first byte of every pixel.
// One row at a time lives in the host's line buffer.
struct CrackMap {
  int32_t left, top, right, bottom;
  int32_t width;
  int32_t currentRow;
  int32_t rowChanged;
  uint8_t* lineBuffer;  // the host's, not owned
  int32_t bytesPerPixel;
  CFrame* frame;        // the destination, not owned
  int32_t queueCount;
  // Set while the queue holds nothing but whole crack stamps (kStampCodes
  // entries each, in stamp order): the flush can then sort stamps instead of entries.
  int32_t onlyStamps;
  CrackQueueEntry queue[kCrackQueueCapacity];
  // Working space of the sorts.
  CrackQueueEntry sorted[kCrackQueueCapacity];
  int32_t rowCounts[kCountingSortRows + 1];
  SortedStamp sortedStamps[kCrackQueueCapacity / kStampCodes];
};

// True when `frame` has pixels of `bytesPerPixel` bytes and holds the
// rectangle's columns: only then can a row of it be read or written whole.
bool FrameHoldsColumns(const CFrame* frame, const HostRect& rect, int bytesPerPixel);

// Sets every code of the rectangle to 127 (the host sees one Write per row)
// and makes the top row current. None when memory runs out, when the
// destination can't hold the rectangle or a row of the fill is refused (rows
// filled so far keep 127).
CrackMap* CreateCrackMap(FXEffectContext* context);
// The same under the system's wait cursor: the fill is the one long wait of
// a run that the host's progress does not show.
CrackMap* CreateCrackMapShowingWait(FXEffectContext* context);
// Frees the map without writing anything; accepts none. Always 0.
int DestroyCrackMap(CrackMap* map);
void ResetCrackQueue(CrackMap* map);
// Applies the queue in row order: 64 always lands, other codes only on 127.
void FlushCrackQueue(CrackMap* map);
// The same for a queue of whole stamps, sorting the stamps by row; 0 (and
// nothing done) when their rows span too many for the count table.
int FlushStampQueue(CrackMap* map);
// Writes the current row back, changed or not.
void WriteCrackRow(CrackMap* map);
// 1 when row y is current and x inside the rectangle; a row outside the
// rectangle is never read, a row that can't be read leaves the previous one
// current.
int SelectCrackRow(CrackMap* map, int x, int y);
// Copies `count` pixels of the frame from (x, y) into `buffer`; 0 when the
// frame gives no line.
int ReadFrameLine(CFrame* frame, int x, int y, uint8_t* buffer, int count);
// Stable sort of entries by row; `scratch` holds `count` entries and
// `rowCounts` kCountingSortRows + 1 integers.
void SortCrackQueue(CrackQueueEntry* entries, int count, CrackQueueEntry* scratch, int32_t* rowCounts);

// ---- Crack placement ----

struct VerticalCrack {
  int64_t baseX;  // the column it started on
  int64_t x;
  int64_t y;
  int64_t maxY;   // the largest row it reached
  int32_t chance;  // thousandths
};
enum { kVerticalCrackCapacity = 100, kVerticalBatchFull = 96 };

// r mod 100 (as flags) and r mod 1000 for every draw r, so that a step
// needs no division.
struct CrackDrawTables {
  uint8_t hundredths[32768];    // DrawFlagsOfHundredth(r mod 100)
  uint16_t thousandths[32768];  // r mod 1000
};
void BuildCrackDrawTables(CrackDrawTables& tables);

struct CrackPlacement {
  HostRect rect;
  int32_t crackSpacing;  // 4..100
  const int32_t* chance;  // crackSpacing entries
  SideCodes sides;
  VerticalCrack* verticals;  // kVerticalCrackCapacity records
  CrackRandom* random;
  const CrackDrawTables* draws;
};

// A crack stamp's position as a walk records it.
struct StampPoint {
  int32_t x, y;
};

// Queues the codes of a crack stamp at (x, y) (WriteStampEntries),
// flushing first when they don't fit.
void StampCrack(CrackMap* map, const SideCodes& sides, int64_t x, int64_t y);
// Walks the horizontal cracks band by band, then the vertical ones batch by
// batch, reporting progress before each; 0 when the host asked to stop.
// `done` grows by the spacing per band.
int PlaceCracks(FXEffectContext* context, CrackMap* map, const CrackPlacement& placement, int64_t& done,
                int64_t total);
// The same walks without asking the host: every report answers "go on"
// until report `stopAtReport` (counted from 0), which answers stop. Leaves
// the map as PlaceCracks leaves it when the host stops it there. Always 0
// for a report that comes.
int ReplayCracksUntilStop(CrackMap* map, const CrackPlacement& placement, int stopAtReport, int64_t total);
