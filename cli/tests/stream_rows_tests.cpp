// A streaming run's rows made band by band: whatever the picture's shape,
// the rectangle, the crack scale, the number of workers and the strips the
// encoder asks for, the rows come out as the module's run on whole frames
// makes them, no side waits for ever, and the rows held at once stay within
// the run's figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/stream_effect.h"
#include "cli/stream_rows.h"
#include "cli/tests/cli_test_support.h"
#include "effect/effect.h"
#include "parms/parms.h"

namespace {

const char* const kParams = "3 0.153 7 8 424242";  // 11 px at 72 ppi

uint8_t SourceByte(int x, int y, int band) {
  return static_cast<uint8_t>((x * 9 + y * 5 + band * 50 + (x * y) % 37) & 255);
}

// What the side threads found wrong, asserted on the test's own thread once
// they are joined: an assertion inside a thread would return from it
// without ending its side, and leave the others waiting for ever.
struct SideFailures {
  std::mutex lock;
  std::vector<std::string> said;
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock);
    said.push_back(what);
  }
};

struct StreamCase {
  const char* name;
  int width, height, colourBands;
  bool hasAlpha;
  HostRect rect;
  int scale, threads;
  int decodedRows;  // rows the decoder gives before it stops; the height for all
};

Pixels SourceColour(const StreamCase& c) {
  Pixels colour;
  colour.width = c.width;
  colour.height = c.height;
  colour.bands = c.colourBands;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      for (int b = 0; b < c.colourBands; ++b) colour.bytes.push_back(SourceByte(x, y, b));
  return colour;
}

uint8_t AlphaByte(int x, int y) { return static_cast<uint8_t>(x * 3 + y); }

// Lock held: the bytes of rows and bands the run holds now.
uint64_t HeldBytes(StreamRows& rows) {
  uint64_t held = 0;
  const uint64_t rowBytes = static_cast<uint64_t>(rows.width) * rows.colourBands;
  for (unsigned char* row : rows.source) held += row ? rowBytes : 0;
  for (unsigned char* row : rows.alpha) held += row ? rows.width : 0;
  const uint64_t bandRowBytes = static_cast<uint64_t>(rows.rect.right - rows.rect.left + 1) * rows.colourBands;
  for (unsigned char* band : rows.bandPixels) held += band ? bandRowBytes * rows.bands.bandRows : 0;
  return held;
}

struct StreamOutcome {
  bool planned = false;
  EffectOutcome effect = kEffectFailed;
  bool taken = false;  // every row reached the encoder
  std::vector<std::vector<uint8_t>> rows;  // colour then alpha, as the encoder took them
  uint64_t mostHeld = 0, figure = 0;
};

// The run as the tool makes it: a decoder thread, the workers, and an
// encoder here taking strips of 1 to 70 rows (the odd ones in two halves of
// columns).
StreamOutcome RunStream(const StreamCase& c, SideFailures& failures) {
  StreamOutcome outcome;
  SetEffectThreads(c.threads);
  RunParameters run;
  run.text = kParams;
  run.resolution = 72;
  run.crackScale = c.scale;
  StreamRows rows;
  CrazelRegionPlan* plan = PlanRunRegions(run, c.rect, c.colourBands);
  StreamBands bands;
  if (!plan || !OpenStreamRows(&rows, c.width, c.height, c.colourBands, c.hasAlpha, c.rect) ||
      !LayOutStreamBands(plan, c.rect, c.colourBands, StreamWorkers(), &bands)) {
    FreeCrazelRegionPlan(plan);
    SetEffectThreads(0);
    return outcome;
  }
  outcome.planned = true;
  outcome.figure = StreamRowsMemory(c.width, c.height, c.colourBands, c.hasAlpha, c.rect, bands) -
                   bands.workers * bands.largestSourceBytes;
  std::thread decoder([&] {
    for (int y = 0; y < c.decodedRows; ++y) {
      unsigned char* row = NewSourceRow(&rows, y);
      unsigned char* alpha = c.hasAlpha ? NewAlphaRow(&rows, y) : nullptr;
      if (!row || (c.hasAlpha && !alpha)) {
        failures.Add("no room for source row " + std::to_string(y));
        break;
      }
      for (int x = 0; x < c.width; ++x) {
        for (int b = 0; b < c.colourBands; ++b) row[x * c.colourBands + b] = SourceByte(x, y, b);
        if (alpha) alpha[x] = AlphaByte(x, y);
      }
      PublishDecodedRows(&rows, y + 1);
    }
    DecodeEnded(&rows);
  });
  UseStreamBands(&rows, plan, &bands);
  std::string reason;
  std::thread effect([&] { outcome.effect = MakeStreamBands(&rows, &reason); });
  const int pixelBytes = c.colourBands + (c.hasAlpha ? 1 : 0);
  std::mt19937 random(static_cast<unsigned>(c.width * 31 + c.height));
  outcome.taken = true;
  for (int top = 0; top < c.height && outcome.taken;) {
    const int count = std::min<int>(c.height - top, 1 + static_cast<int>(random() % 70));
    std::vector<uint8_t> strip(static_cast<size_t>(count) * c.width * pixelBytes);
    const size_t stride = static_cast<size_t>(c.width) * pixelBytes;
    const int split = count % 2 == 1 ? c.width / 2 : 0;
    bool took = split == 0 || TakeFinishedRows(&rows, 0, top, split, count, strip.data(), stride);
    took = took && TakeFinishedRows(&rows, split, top, c.width - split, count,
                                    strip.data() + static_cast<size_t>(split) * pixelBytes, stride);
    if (!took) {
      outcome.taken = false;
      break;
    }
    for (int y = 0; y < count; ++y) {
      outcome.rows.emplace_back(strip.begin() + y * stride, strip.begin() + (y + 1) * stride);
    }
    {
      std::lock_guard<std::mutex> hold(rows.lock);
      outcome.mostHeld = std::max(outcome.mostHeld, HeldBytes(rows));
    }
    top += count;
  }
  EncoderEnded(&rows);
  effect.join();
  decoder.join();
  FreeCrazelRegionPlan(plan);
  SetEffectThreads(0);
  return outcome;
}

TEST(StreamRows, EveryShapeComesOutAsTheModulesRunOnWholeFrames) {
  const StreamCase cases[] = {
      {"rgb, one worker", 97, 301, 3, false, {0, 0, 96, 300}, 1, 1, 301},
      {"rgb, five workers", 97, 301, 3, false, {0, 0, 96, 300}, 1, 5, 301},
      {"grey, band edges: 16 rows a band", 40, 128, 1, false, {0, 0, 39, 127}, 1, 2, 128},
      {"grey, a row past a band", 40, 129, 1, false, {0, 0, 39, 128}, 1, 2, 129},
      {"grey, a row short of a band", 40, 127, 1, false, {0, 0, 39, 126}, 1, 2, 127},
      {"rgba", 60, 90, 3, true, {0, 0, 59, 89}, 1, 3, 90},
      {"cmyk, scale 5", 70, 260, 4, false, {0, 0, 69, 259}, 5, 3, 260},
      {"rgb, scale 16", 41, 700, 3, false, {0, 0, 40, 699}, 16, 4, 700},
      {"one pixel", 1, 1, 3, false, {0, 0, 0, 0}, 1, 2, 1},
      {"one column", 1, 300, 3, false, {0, 0, 0, 299}, 1, 3, 300},
      {"one row", 300, 1, 1, false, {0, 0, 299, 0}, 1, 3, 1},
      {"very wide", 6000, 5, 3, false, {0, 0, 5999, 4}, 1, 4, 5},
      {"very tall", 3, 4000, 1, false, {0, 0, 2, 3999}, 3, 4, 4000},
      {"rect inside, alpha", 120, 200, 3, true, {10, 20, 59, 159}, 1, 3, 200},
      {"rect of whole rows", 80, 300, 3, false, {0, 100, 79, 249}, 4, 2, 300},
      {"rect of one column", 60, 50, 1, false, {59, 0, 59, 49}, 1, 2, 50},
      {"rect at the bottom right", 50, 400, 4, false, {5, 330, 49, 399}, 2, 3, 400},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    SideFailures failures;
    const StreamOutcome outcome = RunStream(c, failures);
    for (const std::string& what : failures.said) ADD_FAILURE() << what;
    ASSERT_TRUE(outcome.planned);
    ASSERT_EQ(outcome.effect, kEffectDone);
    ASSERT_TRUE(outcome.taken);
    const Pixels source = SourceColour(c);
    const Pixels expected = ModuleResult(source, kParams, 72, c.rect, c.scale);
    ASSERT_FALSE(expected.bytes.empty());
    ASSERT_EQ(outcome.rows.size(), static_cast<size_t>(c.height));
    int wrongRows = 0;
    const int pixelBytes = c.colourBands + (c.hasAlpha ? 1 : 0);
    for (int y = 0; y < c.height; ++y) {
      std::vector<uint8_t> row;
      for (int x = 0; x < c.width; ++x) {
        for (int b = 0; b < c.colourBands; ++b) row.push_back(expected.at(x, y, b));
        if (c.hasAlpha) row.push_back(AlphaByte(x, y));
      }
      ASSERT_EQ(row.size(), static_cast<size_t>(c.width) * pixelBytes);
      if (row != outcome.rows[y] && ++wrongRows <= 5) ADD_FAILURE() << "row " << y << " differs";
    }
    EXPECT_EQ(wrongRows, 0);
    EXPECT_LE(outcome.mostHeld, outcome.figure) << "more rows held than the run's figure";
  }
}

// A decoder that stops early (a damaged file) fails the run: the workers
// and the encoder give up instead of waiting for ever.
TEST(StreamRows, RowsThatNeverComeFailTheRunWithoutAWait) {
  const StreamCase cases[] = {
      {"no row at all", 50, 300, 3, false, {0, 0, 49, 299}, 1, 3, 0},
      {"half of them", 50, 300, 3, false, {0, 0, 49, 299}, 1, 3, 150},
      {"all but the last", 50, 300, 1, true, {0, 0, 49, 299}, 2, 2, 299},
      {"a rectangle's rows cut", 50, 300, 3, false, {10, 10, 39, 200}, 1, 2, 100},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    SideFailures failures;
    const StreamOutcome outcome = RunStream(c, failures);
    for (const std::string& what : failures.said) ADD_FAILURE() << what;
    ASSERT_TRUE(outcome.planned);
    EXPECT_NE(outcome.effect, kEffectDone);
    EXPECT_FALSE(outcome.taken);
  }
}

}  // namespace

namespace {

// The rows a run holds do not grow with the picture's height once its bands
// are as large as they get: a tall picture holds what a short one of the
// same width does, a small share of it.
TEST(StreamRows, TheRowsHeldStayFlatAsThePictureGrowsTaller) {
  const struct {
    int width, shortHeight, tallHeight, colourBands, scale, threads;
  } cases[] = {
      {3000, 20000, 80000, 3, 1, 4},
      {3000, 20000, 80000, 1, 4, 1},
      {500, 40000, 160000, 4, 16, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " wide, scale " + std::to_string(c.scale));
    SetEffectThreads(c.threads);
    RunParameters run;
    run.text = kParams;
    run.resolution = 72;
    run.crackScale = c.scale;
    uint64_t held[2] = {0, 0};
    const int heights[2] = {c.shortHeight, c.tallHeight};
    for (int i = 0; i < 2; ++i) {
      const HostRect rect = {0, 0, c.width - 1, heights[i] - 1};
      CrazelRegionPlan* plan = PlanRunRegions(run, rect, c.colourBands);
      ASSERT_NE(plan, nullptr);
      StreamBands bands;
      ASSERT_TRUE(LayOutStreamBands(plan, rect, c.colourBands, StreamWorkers(), &bands));
      held[i] = StreamRowsMemory(c.width, heights[i], c.colourBands, false, rect, bands);
      FreeCrazelRegionPlan(plan);
    }
    SetEffectThreads(0);
    EXPECT_EQ(held[0], held[1]);
    const uint64_t shortPicture = static_cast<uint64_t>(c.width) * c.shortHeight * c.colourBands;
    EXPECT_LT(held[0], shortPicture / 8);
  }
}

}  // namespace

namespace {

// A command that ends before its run (a parameter string that can't be
// made, a memory check that fails) abandons the rows: a decoder waiting for
// room, or still to come to the rows it would wait for, gets no more rows
// and stops, instead of waiting for ever or decoding the rest for nobody.
TEST(StreamRows, AbandonedRowsStopTheDecoder) {
  const struct {
    const char* name;
    bool abandonFirst;  // before the decoder starts, else once it waits for room
  } cases[] = {{"waiting for room", false}, {"abandoned first", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = 20, height = 5000;
    StreamRows rows;
    ASSERT_TRUE(OpenStreamRows(&rows, width, height, 3, true, {0, 0, width - 1, height - 1}));
    if (c.abandonFirst) AbandonStreamRows(&rows);
    int made = 0;
    std::thread decoder([&] {
      for (int y = 0; y < height; ++y) {
        unsigned char* row = NewSourceRow(&rows, y);
        unsigned char* alpha = row ? NewAlphaRow(&rows, y) : nullptr;
        if (!row || !alpha) break;
        std::memset(row, 1, static_cast<size_t>(width) * 3);
        PublishDecodedRows(&rows, y + 1);
        ++made;
      }
      DecodeEnded(&rows);
    });
    if (!c.abandonFirst) {
      // The bands are not known yet: the decoder stops at the rows the
      // picture's seed is made of.
      std::unique_lock<std::mutex> hold(rows.lock);
      rows.changed.wait(hold, [&] { return rows.decodedRows >= kPictureSeedRows; });
      hold.unlock();
      AbandonStreamRows(&rows);
    }
    decoder.join();
    EXPECT_EQ(made, c.abandonFirst ? 0 : kPictureSeedRows);
  }
}

}  // namespace
