// Public face of imagetags/: the resolution and orientation an image file's
// tags give, read from its bytes as the command-line tool's libvips reads
// them, so that the editor and the page take the tool's values; and the turn
// that makes stored pixels upright. Portable, no allocation, never throws;
// every read is checked against the buffer, so a damaged file gives what
// its readable part says.
#pragma once

#include <cstddef>
#include <cstdint>

// The resolution that stands for "none" (pixels per inch).
const int kImageTagsDefaultResolution = 72;

struct ImageTags {
  // Whether the bytes start as a JPEG, PNG or TIFF file (the kinds read).
  bool read = false;
  // Pixels per millimetre across and down, as libvips reports them; about
  // the default resolution when the file gives none.
  double xres = kImageTagsDefaultResolution / 25.4;
  double yres = kImageTagsDefaultResolution / 25.4;
  // The whole pixels per inch the effect runs at (ImageTagsPixelsPerInch).
  int resolution = kImageTagsDefaultResolution;
  // The EXIF orientation 1..8; 1 (upright) when none or out of range.
  int orientation = 1;
};

// JPEG: the last JFIF APP0 block of at least 14 bytes (its density, unless
// unit 0 or a density of 1), then IFD0 of the first APP1 "Exif" block in its
// place (RATIONAL or SRATIONAL X and Y resolutions of one value each, a
// SHORT or LONG unit of one value that is 1, 2 or 3, inches when missing;
// the orientation a SHORT or LONG, its first value); every block
// before the first scan counts, also after the frame header. PNG: pHYs in
// metres before the image data (another unit gives no resolution), then an
// eXIf chunk's IFD0 as in a JPEG. TIFF: IFD0's orientation and resolution.
// Other bytes give the defaults.
ImageTags ReadImageTags(const uint8_t* bytes, size_t size);

// Pixels per millimetre to the whole pixels per inch the tool runs the
// effect at: nearest, within 1..100000; the default for none (0, negative,
// not a number, or exactly 1, which libvips reports for files without a
// resolution).
int ImageTagsPixelsPerInch(double perMillimetre);

// The size of a page of storedWidth x storedHeight once turned upright.
void UprightSize(int orientation, int storedWidth, int storedHeight, int* width, int* height);

// Copies the stored pixels `from` (rows `fromStride` bytes apart) into `to`
// upright for EXIF `orientation` (2..8; anything else copies as it is).
// `to` holds UprightSize's pixels in rows `toStride` bytes apart.
void TurnPixelsUpright(const uint8_t* from, size_t fromStride, int storedWidth, int storedHeight, int pixelBytes,
                       int orientation, uint8_t* to, size_t toStride);
