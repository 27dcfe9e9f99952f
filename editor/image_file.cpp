// Image files into host frames of 1, 3 or 4 bytes per pixel with the alpha
// kept apart, and back: JPEG through libjpeg-turbo, the other formats
// through the Windows Imaging Component; the resolution and orientation of
// JPEG, PNG and TIFF files as the command-line tool reads them.
#include <wincodec.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

#include "editor/host.h"
#include "imagetags/imagetags.h"

namespace {

// Releases a COM pointer at the end of a scope.
template <typename T>
struct ComRef {
  // Null until a COM call fills it through operator&. The member is public, so calls such as
  // CopyPalette take the raw pointer, which they borrow while this object keeps the reference.
  T* p = nullptr;
  ComRef() = default;
  // A copy would hold the same pointer without an AddRef, and the two destructors would then
  // release one reference twice.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p) p->Release();
  }
  // Hands out the address without releasing what p already holds, so a ComRef is to be filled
  // once; filling it again would leak the first object.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

std::string HresultText(const char* what, HRESULT result) {
  return std::string(what) + " (" + HresultErrorText(result) + ")";
}

// A null `stop` means the work cannot be cancelled. `error` is written only when the result is
// true, so callers can pass the string that holds their own message.
bool Stopped(const volatile LONG* stop, std::string* error) {
  if (!(stop && *stop)) return false;
  *error = "stopped";
  return true;
}

// Rows read or written in one call.
const int kStripRows = 64;

// The list holds pointers, so the GUID constants are compared in place and not copied.
bool IsAnyOf(const GUID& format, std::initializer_list<const GUID*> formats) {
  for (const GUID* candidate : formats) {
    if (IsEqualGUID(format, *candidate)) return true;
  }
  return false;
}

// Any failure counts as no alpha, so an indexed image whose palette cannot be read is still
// loaded, as plain BGR.
bool PaletteHasAlpha(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
  ComRef<IWICPalette> palette;
  if (FAILED(factory->CreatePalette(&palette))) return false;
  if (FAILED(frame->CopyPalette(palette.p))) return false;
  BOOL hasAlpha = FALSE;
  return SUCCEEDED(palette->HasAlpha(&hasAlpha)) && hasAlpha;
}

// The WIC format the host reads a source format as: grey stays grey, CMYK
// stays CMYK, anything with transparency becomes BGRA (colour plus alpha),
// the rest BGR.
GUID HostFormatFor(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, const GUID& source) {
  // Deeper and shallower greys all end at 8 bits, which gives the one-byte host frame.
  if (IsAnyOf(source, {&GUID_WICPixelFormatBlackWhite, &GUID_WICPixelFormat2bppGray, &GUID_WICPixelFormat4bppGray,
                       &GUID_WICPixelFormat8bppGray, &GUID_WICPixelFormat16bppGray,
                       &GUID_WICPixelFormat16bppGrayFixedPoint, &GUID_WICPixelFormat16bppGrayHalf,
                       &GUID_WICPixelFormat32bppGrayFloat, &GUID_WICPixelFormat32bppGrayFixedPoint})) {
    return GUID_WICPixelFormat8bppGray;
  }
  // Alpha stored beside CMYK is dropped here: DecodeImage fills the alpha plane for BGRA alone.
  if (IsAnyOf(source, {&GUID_WICPixelFormat32bppCMYK, &GUID_WICPixelFormat64bppCMYK,
                       &GUID_WICPixelFormat40bppCMYKAlpha, &GUID_WICPixelFormat80bppCMYKAlpha})) {
    return GUID_WICPixelFormat32bppCMYK;
  }
  // The pixel format of an indexed image does not tell whether it has transparency; its palette
  // does, so the frame is asked.
  if (IsAnyOf(source, {&GUID_WICPixelFormat1bppIndexed, &GUID_WICPixelFormat2bppIndexed,
                       &GUID_WICPixelFormat4bppIndexed, &GUID_WICPixelFormat8bppIndexed})) {
    return PaletteHasAlpha(factory, frame) ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  }
  // Premultiplied sources are listed too. The target is straight BGRA, so the converter divides
  // the colours by alpha again.
  if (IsAnyOf(source, {&GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppRGBA,
                       &GUID_WICPixelFormat32bppPBGRA, &GUID_WICPixelFormat32bppPRGBA,
                       &GUID_WICPixelFormat64bppRGBA, &GUID_WICPixelFormat64bppBGRA,
                       &GUID_WICPixelFormat64bppPRGBA, &GUID_WICPixelFormat64bppPBGRA,
                       &GUID_WICPixelFormat16bppBGRA5551})) {
    return GUID_WICPixelFormat32bppBGRA;
  }
  // What no list names is read as three bytes; 48-bit RGB, for instance, is reduced to 8 bits per
  // channel.
  return GUID_WICPixelFormat24bppBGR;
}

// Tells whether the field exists and ignores its value. The PROPVARIANT starts empty and is
// cleared on both outcomes, because a successful read may leave it owning memory.
bool QueryHasValue(IWICMetadataQueryReader* reader, const wchar_t* query) {
  PROPVARIANT value;
  PropVariantInit(&value);
  HRESULT result = reader->GetMetadataByName(query, &value);
  PropVariantClear(&value);
  return SUCCEEDED(result);
}

// Pixels per inch of the file, 72 when it gives none. WIC reports 96 for a
// file without resolution, so 96 counts only when the metadata has a field.
int ResolutionOf(IWICBitmapFrameDecode* frame) {
  double dpiX = 0, dpiY = 0;
  // Written as negated comparisons so that a NaN fails them and gives 72 as well. The upper bound
  // keeps the cast to int at the end in range. The vertical resolution is read but not used.
  if (FAILED(frame->GetResolution(&dpiX, &dpiY)) || !(dpiX > 0.5) || !(dpiX < 1e6)) return 72;
  // Exactly 96 is ambiguous, so the metadata decides: with a field it stays 96, without one it
  // becomes 72. A value such as 96.012 is outside the tolerance, skips the question and rounds to
  // 96.
  if (std::fabs(dpiX - 96.0) < 1e-9) {
    bool present = false;
    ComRef<IWICMetadataQueryReader> reader;
    if (SUCCEEDED(frame->GetMetadataQueryReader(&reader))) {
      // The paths are those of PNG, TIFF and JFIF metadata. A path that does not belong to the
      // file's container just fails, so they can be tried in turn.
      present = QueryHasValue(reader.p, L"/pHYs/PixelsPerUnitX") || QueryHasValue(reader.p, L"/ifd/{ushort=282}") ||
                QueryHasValue(reader.p, L"/app0/{ushort=1}");
    }
    if (!present) return 72;
  }
  // Rounds to the nearest whole number: 299.7 gives 300.
  return static_cast<int>(dpiX + 0.5);
}

// The calling thread must have initialised COM, as main does; otherwise CoCreateInstance fails and
// the error text says so. On success the caller owns the reference.
bool CreateFactory(IWICImagingFactory** factory, std::string* error) {
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory));
  if (FAILED(result)) {
    *error = HresultText("the imaging component is not available", result);
    return false;
  }
  return true;
}

std::string Narrow(const std::wstring& text) { return AnsiFromWide(text); }

// Moves the host pixels of rows [y0, y1) out of a WIC buffer in `format`.
void UnpackRows(const uint8_t* buffer, UINT stride, const GUID& format, HostImage* image, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    // The buffer holds one strip, not the image, so its first row is image row y0. With y0 = 64,
    // image row 70 lies 6 strides in.
    const uint8_t* source = buffer + static_cast<size_t>(y - y0) * stride;
    unsigned char* row = ImageRow(*image, y);
    if (IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
      // The alpha plane has one byte per pixel and no row padding: at width 100, row 3 starts at
      // byte 300. DecodeImage must have sized it before this runs.
      uint8_t* alpha = image->alpha.data() + static_cast<size_t>(y) * image->width;
      for (int x = 0; x < image->width; ++x) {
        row[3 * x] = source[4 * x];
        row[3 * x + 1] = source[4 * x + 1];
        row[3 * x + 2] = source[4 * x + 2];
        alpha[x] = source[4 * x + 3];
      }
    } else {
      std::memcpy(row, source, static_cast<size_t>(image->width) * image->bytesPerPixel);
    }
  }
}

// The first frame of `decoder` as a host image; `error` does not name the
// file.
bool DecodeImage(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, HostImage* image,
                 const volatile LONG* stop, std::string* error) {
  *image = HostImage();
  ComRef<IWICBitmapFrameDecode> frame;
  HRESULT result = decoder->GetFrame(0, &frame);
  if (FAILED(result)) {
    *error = HresultText("the image has no readable frame", result);
    return false;
  }
  UINT width = 0, height = 0;
  GUID source = GUID_WICPixelFormatDontCare;
  // A zero width or height is refused here, so the strip arithmetic and CreateImage below work
  // with at least one pixel.
  if (FAILED(frame->GetSize(&width, &height)) || FAILED(frame->GetPixelFormat(&source)) || width == 0 ||
      height == 0) {
    *error = "the image has no size";
    return false;
  }
  GUID target = HostFormatFor(factory, frame.p, source);
  // BGRA counts as 3 because the host frame holds only the colours; the fourth byte goes to the
  // separate alpha plane. wicBytes below keeps the 4 bytes WIC delivers.
  int bytesPerPixel = IsEqualGUID(target, GUID_WICPixelFormat8bppGray)    ? 1
                      : IsEqualGUID(target, GUID_WICPixelFormat32bppCMYK) ? 4
                                                                          : 3;
  UINT wicBytes = IsEqualGUID(target, GUID_WICPixelFormat32bppBGRA) ? 4 : static_cast<UINT>(bytesPerPixel);
  // One byte per pixel is added to the estimate, so grey counts as 2 and BGRA as 5. The width test
  // keeps a row of 4-byte pixels within a signed 32-bit number: 536870911 * 4 = 2147483644.
  if (static_cast<uint64_t>(width) * height * (wicBytes + 1) > kMaxImageBytes || width > 0x7fffffffu / 4) {
    *error = "the image is too large";
    return false;
  }
  ComRef<IWICFormatConverter> converter;
  // Borrowed, not counted: it points at the frame or, after a conversion is set up, at the
  // converter, and both outlive the loop.
  IWICBitmapSource* pixels = frame.p;
  // Sources already in the target format skip the converter. Otherwise Initialize only sets up the
  // conversion; the pixels pass through it when CopyPixels asks for them.
  if (!IsEqualGUID(source, target)) {
    result = factory->CreateFormatConverter(&converter);
    if (SUCCEEDED(result)) {
      result = converter->Initialize(frame.p, target, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom);
    }
    if (FAILED(result)) {
      *error = HresultText("the image's pixel format cannot be converted", result);
      return false;
    }
    pixels = converter.p;
  }
  if (!CreateImage(image, static_cast<int>(width), static_cast<int>(height), bytesPerPixel)) {
    *error = "not enough memory for the image";
    return false;
  }
  // Only BGRA gets an alpha plane. An empty one is how PackImage and VerifyEncoded recognise an
  // image without transparency.
  if (IsEqualGUID(target, GUID_WICPixelFormat32bppBGRA)) image->alpha.assign(static_cast<size_t>(width) * height, 0);
  // Strips of rows keep the extra memory small for large images, and a stop
  // is seen between them.
  UINT stride = width * wicBytes;
  std::vector<uint8_t> buffer(static_cast<size_t>(stride) * kStripRows);
  for (int y = 0; y < static_cast<int>(height); y += kStripRows) {
    // The last strip may be shorter: 150 rows are read as 64, 64 and 22, at y = 0, 64 and 128.
    int rows = static_cast<int>(height) - y < kStripRows ? static_cast<int>(height) - y : kStripRows;
    WICRect strip = {0, y, static_cast<INT>(width), rows};
    // A stop is turned into E_ABORT so that it leaves through the same branch as a failed read.
    // Stopped has by then written "stopped", which the test for E_ABORT below keeps from being
    // overwritten.
    result = Stopped(stop, error) ? E_ABORT : pixels->CopyPixels(&strip, stride, stride * static_cast<UINT>(rows),
                                                                 buffer.data());
    if (FAILED(result)) {
      // The frame is partly filled at this point, so it is released before returning false.
      FreeImage(image);
      if (result != E_ABORT) *error = HresultText("the image data cannot be read", result);
      return false;
    }
    UnpackRows(buffer.data(), stride, target, image, y, y + rows);
  }
  // Asked of the frame and not of the converter, since the metadata reader that ResolutionOf needs
  // belongs to the frame.
  image->resolution = ResolutionOf(frame.p);
  return true;
}

bool LoadWithWic(IWICImagingFactory* factory, const std::wstring& path, HostImage* image, const volatile LONG* stop,
                 std::string* error) {
  ComRef<IWICBitmapDecoder> decoder;
  HRESULT result = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                      WICDecodeMetadataCacheOnDemand, &decoder);
  if (FAILED(result)) {
    *error = Narrow(path) + ": " + HresultText("not an image that can be read", result);
    return false;
  }
  // DecodeImage leaves the path out of its message; it is collected here and prefixed once.
  std::string reason;
  if (!DecodeImage(factory, decoder.p, image, stop, &reason)) {
    *error = Narrow(path) + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace

// The path is checked, the whole file read for its tags, and the decoder chosen by content, not by
// extension: a JPEG named .png still goes to LoadJpeg. Resolution and orientation are then applied
// in the same way whichever decoder ran.
bool LoadImageFile(const std::wstring& path, HostImage* image, std::string* error, const volatile LONG* stop) {
  *image = HostImage();
  ComRef<IWICImagingFactory> factory;
  if (!CreateFactory(&factory.p, error)) return false;
  DWORD attributes = GetFileAttributesW(path.c_str());
  // Asking for the attributes first gives a folder its own message instead of a failed read.
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = Narrow(path) + ": " + Win32ErrorText(GetLastError());
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *error = Narrow(path) + ": is a folder, not an image file";
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!ReadWholeFile(path, &bytes, &reason)) {
    *error = Narrow(path) + ": " + reason;
    return false;
  }
  // The tags must be read before the branches below, because both release the file's bytes.
  const ImageTags tags = ReadImageTags(bytes.data(), bytes.size());
  if (LooksLikeJpeg(bytes)) {
    const JpegLoadResult result = LoadJpeg(bytes, image, stop, &reason);
    // Swapping with an empty vector returns the memory at once, where clear() would keep the
    // capacity. Turning the image upright below may need room for a second frame.
    std::vector<uint8_t>().swap(bytes);
    if (result != kJpegLoaded) {
      *error = Narrow(path) + ": " + (result == kJpegLoadStopped ? std::string("stopped") : reason);
      return false;
    }
  } else {
    // WIC opens the path itself, so the copy in memory has no further use.
    std::vector<uint8_t>().swap(bytes);
    if (!LoadWithWic(factory.p, path, image, stop, error)) return false;
  }
  // WIC's reading of the tags is not the tool's; BMP keeps WIC's.
  if (tags.read) image->resolution = tags.resolution;
  // Neither decoder path applies the orientation, so the pixels are turned here, once. A frame
  // that could not be turned is released instead of being returned lying on its side.
  if (!TurnUpright(image, tags.orientation)) {
    FreeImage(image);
    *error = Narrow(path) + ": not enough memory to turn the image upright";
    return false;
  }
  return true;
}

namespace {

bool ContainerForPath(const std::wstring& path, GUID* container) {
  size_t dot = path.find_last_of(L'.');
  size_t slash = path.find_last_of(L"\\/");
  // A dot before the last separator belongs to a folder: "C:\scans.v2\photo" has no extension and
  // is refused.
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return false;
  std::wstring extension = path.substr(dot + 1);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(towlower(c));
  if (extension == L"png") {
    *container = GUID_ContainerFormatPng;
  } else if (extension == L"jpg" || extension == L"jpeg") {
    *container = GUID_ContainerFormatJpeg;
  } else if (extension == L"tif" || extension == L"tiff") {
    *container = GUID_ContainerFormatTiff;
  } else if (extension == L"bmp") {
    *container = GUID_ContainerFormatBmp;
  } else {
    return false;
  }
  return true;
}

// The image in its own WIC format, rows packed.
GUID PackImage(const HostImage& image, std::vector<uint8_t>* buffer, UINT* stride) {
  // Alpha counts only beside three-byte pixels; grey and CMYK images are packed without it.
  bool withAlpha = image.bytesPerPixel == 3 && !image.alpha.empty();
  UINT pixelBytes = withAlpha ? 4 : static_cast<UINT>(image.bytesPerPixel);
  *stride = static_cast<UINT>(image.width) * pixelBytes;
  buffer->resize(static_cast<size_t>(*stride) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const unsigned char* row = ImageRow(image, y);
    // No padding is added between rows: 5 BGR pixels take exactly 15 bytes. The stride passed to
    // WIC must be this same number.
    uint8_t* target = buffer->data() + static_cast<size_t>(y) * *stride;
    if (withAlpha) {
      const uint8_t* alpha = image.alpha.data() + static_cast<size_t>(y) * image.width;
      for (int x = 0; x < image.width; ++x) {
        target[4 * x] = row[3 * x];
        target[4 * x + 1] = row[3 * x + 1];
        target[4 * x + 2] = row[3 * x + 2];
        target[4 * x + 3] = alpha[x];
      }
    } else {
      std::memcpy(target, row, *stride);
    }
  }
  // The format returned must describe the bytes just packed, because EncodeImage compares it with
  // what the encoder accepts.
  if (image.bytesPerPixel == 1) return GUID_WICPixelFormat8bppGray;
  if (image.bytesPerPixel == 4) return GUID_WICPixelFormat32bppCMYK;
  return withAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
}

// The option is a float from 0 to 1, hence VT_R4. The result of Write is not looked at: if the
// option is refused, the encoder goes on with its default quality.
void SetJpegQuality(IPropertyBag2* options) {
  PROPBAG2 option = {};
  option.pstrName = const_cast<wchar_t*>(L"ImageQuality");
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R4;
  value.fltVal = 0.95f;
  options->Write(1, &option, &value);
}

// Writes the image into `stream` in `container`'s format, every step of the
// encoder checked; a stop is seen between strips of rows.
bool EncodeImage(IWICImagingFactory* factory, IStream* stream, const GUID& container, const HostImage& image,
                 const volatile LONG* stop, std::string* error) {
  ComRef<IWICBitmapEncoder> encoder;
  // From here each step runs only if the ones before it succeeded, so the first failure is the one
  // reported.
  HRESULT result = factory->CreateEncoder(container, nullptr, &encoder);
  if (SUCCEEDED(result)) result = encoder->Initialize(stream, WICBitmapEncoderNoCache);
  ComRef<IWICBitmapFrameEncode> frame;
  ComRef<IPropertyBag2> options;
  if (SUCCEEDED(result)) result = encoder->CreateNewFrame(&frame, &options);
  // The options take effect only if written between CreateNewFrame and the frame's Initialize,
  // which reads them.
  if (SUCCEEDED(result) && options && IsEqualGUID(container, GUID_ContainerFormatJpeg)) SetJpegQuality(options.p);
  if (SUCCEEDED(result)) result = frame->Initialize(options.p);
  if (SUCCEEDED(result)) result = frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height));
  if (SUCCEEDED(result)) result = frame->SetResolution(image.resolution, image.resolution);
  std::vector<uint8_t> pixels;
  UINT stride = 0;
  GUID own = PackImage(image, &pixels, &stride);
  // SetPixelFormat writes back the format the encoder will really take, so a copy is passed and
  // `own` remains to compare with.
  GUID accepted = own;
  if (SUCCEEDED(result)) result = frame->SetPixelFormat(&accepted);
  if (FAILED(result)) {
    *error = HresultText("the encoder refuses the image", result);
    return false;
  }
  // The format cannot hold every kind of pixels as they are (CMYK in PNG or
  // BMP, alpha in JPEG): those are converted to what the encoder takes.
  ComRef<IWICBitmap> bitmap;
  ComRef<IWICFormatConverter> converter;
  // For example, an image with alpha saved as JPEG is packed as BGRA, the encoder answers with a
  // format without alpha, and the rows go through the converter.
  bool convert = !IsEqualGUID(accepted, own);
  if (convert) {
    result = factory->CreateBitmapFromMemory(static_cast<UINT>(image.width), static_cast<UINT>(image.height), own,
                                             stride, stride * static_cast<UINT>(image.height), pixels.data(), &bitmap);
    if (SUCCEEDED(result)) result = factory->CreateFormatConverter(&converter);
    if (SUCCEEDED(result)) {
      result = converter->Initialize(bitmap.p, accepted, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom);
    }
  }
  for (int y = 0; SUCCEEDED(result) && y < image.height; y += kStripRows) {
    // Returning here skips the commits and leaves an incomplete stream, which the caller must not
    // use.
    if (Stopped(stop, error)) return false;
    int rows = image.height - y < kStripRows ? image.height - y : kStripRows;
    if (convert) {
      WICRect strip = {0, y, image.width, rows};
      // The frame encoder appends rows after those already written, so the strips must come from
      // top to bottom without gaps.
      result = frame->WriteSource(converter.p, &strip);
    } else {
      result = frame->WritePixels(static_cast<UINT>(rows), stride, stride * static_cast<UINT>(rows),
                                  pixels.data() + static_cast<size_t>(y) * stride);
    }
  }
  // The order matters: the encoder can finish the container only after its frame is committed, and
  // the stream is complete only after the encoder.
  if (SUCCEEDED(result)) result = frame->Commit();
  if (SUCCEEDED(result)) result = encoder->Commit();
  if (SUCCEEDED(result)) result = stream->Commit(STGC_DEFAULT);
  if (FAILED(result)) {
    *error = HresultText("the image cannot be encoded", result);
    return false;
  }
  return true;
}

bool IsLossless(const GUID& container) { return !IsEqualGUID(container, GUID_ContainerFormatJpeg); }

// The encoded file reads back as the image: the same size and, where the
// format keeps them, the same pixels.
bool VerifyEncoded(IWICImagingFactory* factory, const uint8_t* bytes, size_t size, const GUID& container,
                   const HostImage& image, const volatile LONG* stop, std::string* error) {
  ComRef<IWICStream> stream;
  ComRef<IWICBitmapDecoder> decoder;
  // InitializeFromMemory takes a 32-bit size, so larger data is refused before the cast could cut
  // it short.
  HRESULT result = size <= 0xffffffffu ? factory->CreateStream(&stream) : E_OUTOFMEMORY;
  // The stream reads from `bytes` without copying them, so they must stay valid until the decoder
  // is gone. The const_cast only satisfies the signature.
  if (SUCCEEDED(result)) result = stream->InitializeFromMemory(const_cast<uint8_t*>(bytes), static_cast<DWORD>(size));
  if (SUCCEEDED(result)) {
    result = factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
  }
  if (FAILED(result)) {
    *error = HresultText("the encoded image does not read back", result);
    return false;
  }
  HostImage back;
  std::string reason;
  if (!DecodeImage(factory, decoder.p, &back, stop, &reason)) {
    // A stop also makes DecodeImage fail. Stopped is asked again so that the message is then the
    // plain "stopped", not a complaint about the encoded data.
    if (!Stopped(stop, error)) *error = "the encoded image does not read back: " + reason;
    return false;
  }
  bool same = back.width == image.width && back.height == image.height;
  // An image the format had to convert comes back as another kind. CMYK saved as PNG, for example,
  // returns with 3 bytes per pixel, and then only the sizes are compared.
  bool sameKind = back.bytesPerPixel == image.bytesPerPixel && back.alpha.empty() == image.alpha.empty();
  // JPEG changes pixel values by design, so for it the size alone decides.
  if (same && sameKind && IsLossless(container)) same = SameImagePixels(back, image);
  FreeImage(&back);
  if (!same) *error = "the encoded image does not read back as it was written";
  return same;
}

}  // namespace

// The order is encode, add the recipe to a PNG, verify, write. Nothing touches `path` until the
// last step, so a failure or a stop before it leaves an existing file as it was.
bool SaveImageFile(const std::wstring& path, const HostImage& image, std::string* error, const volatile LONG* stop) {
  GUID container;
  if (!ContainerForPath(path, &container)) {
    *error = Narrow(path) + ": unknown image type (use .png, .jpg, .tif or .bmp)";
    return false;
  }
  if (!image.frame) {
    *error = Narrow(path) + ": no image to save";
    return false;
  }
  ComRef<IWICImagingFactory> factory;
  if (!CreateFactory(&factory.p, error)) return false;
  // Encoded in memory first, so that every byte the encoder gives is
  // written and checked here; the file replaces the target only when whole.
  ComRef<IStream> memory;
  std::string reason;
  bool saved = false;
  // TRUE makes the stream own its global memory, which is freed with the last reference; no
  // GlobalFree is needed here.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &memory))) {
    reason = "not enough memory to encode the image";
  } else if (EncodeImage(factory.p, memory.p, container, image, stop, &reason)) {
    STATSTG status = {};
    HGLOBAL global = nullptr;
    const uint8_t* bytes = nullptr;
    // Stat gives the number of bytes written. The global block can be larger than that, so its own
    // size serves only as an upper bound below.
    if (SUCCEEDED(memory->Stat(&status, STATFLAG_NONAME)) && SUCCEEDED(GetHGlobalFromStream(memory.p, &global))) {
      bytes = static_cast<const uint8_t*>(GlobalLock(global));
    }
    size_t size = static_cast<size_t>(status.cbSize.QuadPart);
    std::vector<uint8_t> withRecipe;
    // A null `bytes` is tested first, so GlobalSize is not asked about a handle that was never
    // obtained.
    if (!bytes || size == 0 || size > GlobalSize(global)) {
      reason = "the encoder gave no data";
    } else if (IsEqualGUID(container, GUID_ContainerFormatPng) && !image.parms.empty() &&
               !AddPngRecipe(bytes, size, image.parms, image.resolution, &withRecipe)) {
      reason = "the encoder gave no PNG header";
    } else {
      // withRecipe stays empty for other formats and for images without parms; the encoder's bytes
      // are then used in place. What is verified is exactly what gets written, recipe included.
      const uint8_t* file = withRecipe.empty() ? bytes : withRecipe.data();
      const size_t fileSize = withRecipe.empty() ? size : withRecipe.size();
      if (VerifyEncoded(factory.p, file, fileSize, container, image, stop, &reason)) {
        saved = WriteFileReplacing(path, file, fileSize, stop, &reason);
      }
    }
    // Unlocked only after the write, because `file` may point into this block.
    if (bytes) GlobalUnlock(global);
  }
  if (!saved) *error = Narrow(path) + ": " + reason;
  return saved;
}
