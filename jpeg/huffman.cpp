// Huffman decoding of a scan's blocks: the tables, the bit reader that takes
// out stuffed bytes and stops at markers, and one block's coefficients.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "jpeg/jpeg_parts.h"

const uint8_t kNaturalOrder[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

bool BuildHuffmanTable(const uint8_t counts[16], const uint8_t* symbols, int symbolCount, HuffmanTable* table) {
  *table = HuffmanTable();
  int32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int n = counts[length - 1];
    table->offset[length] = index - code;
    for (int i = 0; i < n; ++i, ++code, ++index) {
      if (code >= (1 << length)) return false;
      if (length > kFastBits) continue;
      // Every kFastBits-bit prefix that starts with this code.
      const int shift = kFastBits - length;
      for (int fill = 0; fill < (1 << shift); ++fill) {
        table->fast[(code << shift) | fill] = static_cast<uint16_t>(length << 8 | symbols[index]);
      }
    }
    table->maxCode[length] = n ? code - 1 : -1;
    // The codes of a length fit in it, and none is all ones.
    if (code >= (1 << length)) return false;
    code <<= 1;
  }
  for (int i = 0; i < symbolCount; ++i) table->symbols[i] = symbols[i];
  table->defined = true;
  return true;
}

namespace {

// Tops the buffer up to at least 57 bits, zeros past the data.
void Fill(BitReader* bits) {
  while (bits->count <= 56) {
    unsigned byte = 0;
    if (!bits->atMarker) {
      if (bits->at >= bits->size) {
        bits->atMarker = true;
      } else if (bits->data[bits->at] != 0xff) {
        byte = bits->data[bits->at++];
      } else if (bits->at + 1 < bits->size && bits->data[bits->at + 1] == 0) {
        byte = 0xff;
        bits->at += 2;
      } else {
        bits->atMarker = true;  // `at` stays on the marker
      }
    }
    if (bits->atMarker) bits->padding += 8;
    bits->buffer = bits->buffer << 8 | byte;
    bits->count += 8;
  }
}

unsigned Peek(BitReader* bits, int n) {
  if (bits->count < n) Fill(bits);
  return static_cast<unsigned>(bits->buffer >> (bits->count - n)) & ((1u << n) - 1);
}

void Skip(BitReader* bits, int n) { bits->count -= n; }

// A symbol, or -1 for a code the table does not have.
int DecodeSymbol(BitReader* bits, const HuffmanTable& table) {
  const unsigned entry = table.fast[Peek(bits, kFastBits)];
  if (entry) {
    Skip(bits, static_cast<int>(entry >> 8));
    return static_cast<int>(entry & 0xff);
  }
  const unsigned code16 = Peek(bits, 16);
  for (int length = kFastBits + 1; length <= 16; ++length) {
    const int32_t code = static_cast<int32_t>(code16 >> (16 - length));
    if (code <= table.maxCode[length]) {
      Skip(bits, length);
      return table.symbols[(table.offset[length] + code) & 0xff];
    }
  }
  return -1;
}

// `n` (1..15) bits as the signed value they code.
int Extend(BitReader* bits, int n) {
  const int value = static_cast<int>(Peek(bits, n));
  Skip(bits, n);
  return value < (1 << (n - 1)) ? value - (1 << n) + 1 : value;
}

// Whether the bits read so far were all data.
bool WithinData(const BitReader& bits) { return bits.count >= bits.padding; }

}  // namespace

void StartBits(BitReader* bits, const uint8_t* data, size_t size, size_t at) {
  *bits = BitReader();
  bits->data = data;
  bits->size = size;
  bits->at = at;
}

bool DecodeBlock(BitReader* bits, const HuffmanTable& dc, const HuffmanTable& ac, int* prediction, int16_t block[64]) {
  for (int i = 0; i < 64; ++i) block[i] = 0;
  const int size = DecodeSymbol(bits, dc);
  if (size < 0) return false;
  const int difference = size ? Extend(bits, size) : 0;
  const int64_t value = static_cast<int64_t>(*prediction) + difference;
  if (value > INT_MAX || value < INT_MIN) return false;
  *prediction = static_cast<int>(value);
  block[0] = static_cast<int16_t>(value);
  for (int k = 1; k < 64; ++k) {
    const int symbol = DecodeSymbol(bits, ac);
    if (symbol < 0) return false;
    const int run = symbol >> 4, bitCount = symbol & 15;
    if (bitCount) {
      k += run;
      block[kNaturalOrder[k]] = static_cast<int16_t>(Extend(bits, bitCount));
    } else if (run == 15) {
      k += 15;
    } else {
      break;  // end of block
    }
  }
  return WithinData(*bits);
}

bool TakeRestart(BitReader* bits, int number) {
  size_t at = bits->at;
  if (at >= bits->size || bits->data[at] != 0xff) return false;
  while (at < bits->size && bits->data[at] == 0xff) ++at;
  if (at >= bits->size || bits->data[at] != 0xd0 + number) return false;
  StartBits(bits, bits->data, bits->size, at + 1);
  return true;
}
