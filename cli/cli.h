// Public face of cli/: the command-line tool that runs the effect module on
// image files the way a host does. Records are plain; every operation that
// can fail returns false (or an outcome) and a one-line reason.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <vips/vips8>

#include "hostframe/hostframe.h"
#include "contract/fx_records.h"
#include "cli/cancel.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/row_gate.h"

// The crack scale of a run on a width x height image: --scale, else 1 for
// a file and auto for a contact sheet.
int ChooseCrackScale(const CliOptions& options, int width, int height);
// Above this long side the cracks of scale 1, a few pixels each, vanish when
// the image is viewed whole: a run at scale 1 says what auto would take.
enum { kScaleHintLongSide = 2000 };

// ---- Parameters (parameters.cpp) ----
struct RunParameters {
  std::string text;   // the parameter string handed to FXBeginEffect
  FXParms asRead;     // what the module reads from it
  int resolution;     // pixels per inch of the run
  int crackScale;     // every distance of the effect this many pixels; 1 is the module's own run
  bool spacingMoved;  // the string cannot carry the spacing asked for
  int spacingAsked;   // in pixels, before the module keeps it in 4..100
  bool spacingFromParams;
  double spacingInches;
};

// The parameter string of a run at `resolution`: --params read as the module
// reads it, then the separate options; `direction` 0 keeps the chosen one.
// `defaultSeed` is the seed when neither --params nor --seed gives one.
struct LoadedImage;
// That seed for an image: its own (PictureSeed of its first page's first
// rows), so that the same file gives the same cracks in every direction.
int32_t SeedFromPicture(const LoadedImage& image);
bool ChooseParameters(const CliOptions& options, int resolution, int direction, int32_t defaultSeed,
                      RunParameters* run);
// "\"2 0.208 6 9 7\" (direction ne, spacing 15 px at 72 ppi, ...)", with
// " --scale N" after the string when `showScale`.
std::string DescribeParameters(const RunParameters& run, bool showScale);
// The same without the string: "direction ne, spacing 15 px at 72 ppi, ..."
std::string DescribeFields(const RunParameters& run);
// A note when the spacing used is not the one asked for, or "".
std::string SpacingNote(const RunParameters& run);

// ---- Progress on a terminal (progress.cpp) ----
void BeginProgress(const std::string& label, bool show);
// Redraws the bar (throttled); `fraction` 0..1 of the named phase. The
// phases "reading", "cracking" and "writing" are parts of one figure for
// the file; any other phase is shown as it is.
void ShowProgress(const char* phase, double fraction);
// Clears the bar line, so that messages start on a clean line.
void EndProgress();
// The host progress function of an effect run: feeds the bar and answers
// non-zero once a cancel was asked for.
int EffectProgress(int value, int total, int flag);
// Shared by parts of one command (the pages of a file): the effect's
// reports map into [first, first + share) of the bar.
void SetEffectProgressShare(double first, double share);
// The effect run (or its share) is complete: its last report comes before
// the last line.
void FinishEffectProgress();

// ---- Images through libvips (image_library.cpp, image_load.cpp, image_save.cpp) ----
// Owns its frame and alpha: they go with it (ReleaseImage gives them back
// earlier).
struct LoadedImage {
  CFrame* frame = nullptr;         // 1, 3 or 4 bytes per pixel
  unsigned char* alpha = nullptr;  // width * height bytes, or none
  int width;
  int height;
  int bytesPerPixel;
  VipsInterpretation interpretation;  // B_W, sRGB or CMYK
  int resolution;           // pixels per inch, rounded; 72 when none
  double xres, yres;        // pixels per millimetre, kept on output
  vips::VImage source;      // the file as loaded, for its metadata
  std::string notice;       // a one-line note about a conversion, or ""
  int pages;                // pages (frames) one below the other in `frame`
  int pageHeight;
  bool hasAlpha;            // the file has an alpha band (in `alpha` once decoded)
  bool uprighted;           // turned upright from its EXIF orientation
  std::string jpegSubsample;  // "4:2:0", ... for a JPEG input, or ""

  LoadedImage() = default;
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;
  ~LoadedImage();
};
struct LoadChoices {
  bool allPages;              // every page of a multi-page file, else the first
  const char* firstPageHint;  // said when only the first page is used, or ""
  bool keepOrientation;       // the pixels as stored, whatever the EXIF orientation
};

enum IoOutcome { kIoDone, kIoFailed, kIoCancelled };

// Starts libvips with the loaders this tool reads; false when it can't.
bool StartImageLibrary(const char* argv0);
void StopImageLibrary();
// `path` "-" is standard input.
IoOutcome LoadImage(const std::string& path, const LoadChoices& choices, LoadedImage* image, std::string* reason);
// An image opened from its header: the pipeline that decodes it into the
// frame's bands, built and not yet run.
struct OpenedImage {
  vips::VImage loaded;
  vips::VImage work;
  int orientation = 1;        // to turn it upright from, 1 when it is
  uint64_t decoderBytes = 0;  // what the decoder holds of the whole image

  OpenedImage() = default;
  OpenedImage(const OpenedImage&) = delete;
  OpenedImage& operator=(const OpenedImage&) = delete;
  ~OpenedImage();  // CloseOpenedImage
};
// LoadImage in two steps: the header (every field of `image` but its
// pixels), then the decoding into its frame, turned upright.
IoOutcome OpenImage(const std::string& path, const LoadChoices& choices, LoadedImage* image, OpenedImage* opened,
                    std::string* reason);
IoOutcome DecodeOpenedImage(LoadedImage* image, OpenedImage* opened, std::string* reason);
// Or the decoding into a streaming run's rows, on a thread of its own; the
// rows' decoding has ended when it returns.
struct StreamRows;
IoOutcome DecodeIntoRows(OpenedImage* opened, StreamRows* rows, std::string* reason);
// The pipeline goes (on the command's thread, when no decoding runs).
void CloseOpenedImage(OpenedImage* opened);
// A descriptor of INPUT when it is a regular file; -1 with a reason
// otherwise (input_check.cpp).
int OpenInputFile(const std::string& path, std::string* reason);
// A PPM's header gives its sizes as whole decimal numbers above 0 (libvips
// would take "-5" or "0x4" as some size of its own); true for other formats.
// `header` is the file's first kPortableHeaderBytes (or all of a shorter one).
const size_t kPortableHeaderBytes = 4096;
bool CheckPortableHeader(const std::string& header, std::string* reason);
void ReleaseImage(LoadedImage* image);

// ---- Output formats and targets (output_format.cpp) ----
struct OutputFormat {
  const char* suffix;  // libvips' saver suffix: ".png", ".jpg", ...
  const char* name;
  bool lossy;          // takes --quality
  bool holdsCmyk;
  bool holdsAlpha;
  bool holdsPages;
};
struct OutputTarget {
  std::string path;            // the file, or "-" for standard output
  std::string name;            // the path as messages name it
  const OutputFormat* format;
  std::string saveOptions;     // libvips' own, as in "out.jpg[Q=90,strip]", or ""
  int quality;                 // --quality, or 0
};
// What the output's format can't hold of the image, as a one-line note, or "".
std::string FormatLossNote(const LoadedImage& image, const OutputFormat& format);
// The format for a file name's extension, or none.
const OutputFormat* FindOutputFormat(const std::string& path);
// The format --format names ("jpg", "tif[compression=lzw]"), or none.
const OutputFormat* FindOutputFormatByName(const std::string& formatOption);
const char* KnownOutputExtensions();
const char* KnownFormatNames();
// Usage checks of a single OUTPUT: "-" needs --format and no terminal, a
// folder is refused.
bool CheckSingleOutput(const CliOptions& options, std::string* error);
// OUTPUT "-", or an extension alone (".png", ".jpg[Q=80]") as libvips' tools
// take it: that format on standard output.
bool WritesStandardOutput(const std::string& output);
// OUTPUT (or a batch's output name) with --format and --quality.
bool ResolveOutputTarget(const CliOptions& options, const std::string& output, OutputTarget* target,
                         std::string* reason);
// Where a batch writes INPUT: its name in the folder, with the extension
// of --format when given.
std::string BatchOutputPath(const CliOptions& options, const std::string& input);
// The save options as the format's libvips saver takes them (libvips started).
bool CheckSaveOptions(const OutputTarget& target, std::string* reason);
enum { kDefaultJpegQuality = 90 };
// The defaults of a save where the target's options leave them open: JPEG
// quality 90 (or --quality) and the input JPEG's chroma subsampling.
void SetSaveDefaults(const OutputTarget& target, const std::string& inputSubsample, vips::VOption* options);

// Writes `pixels` (a frame like image's, alpha as image's) to `fd`, with the
// image's interpretation and metadata. With a gate, rows are taken as the
// gate releases them.
IoOutcome SaveImage(const LoadedImage& image, CFrame* pixels, const unsigned char* alpha, RowGate* gate, int fd,
                    const OutputTarget& target, std::string* reason);
// The same for a streaming run's rows, taken as the effect finishes them.
IoOutcome SaveStreamedImage(const LoadedImage& image, StreamRows* rows, int fd, const OutputTarget& target,
                            std::string* reason);
// The same for an image made here (the contact sheet), 8-bit in the
// image's interpretation.
IoOutcome SavePicture(const LoadedImage& image, vips::VImage picture, int fd, const OutputTarget& target,
                      std::string* reason);
// The input's metadata that the output keeps, from `from` onto `to`.
void CopyMetadata(vips::VImage from, vips::VImage to);
// A frame's pixels (copied) as a libvips image, plus the alpha band when given.
vips::VImage FrameToVips(CFrame* frame, const unsigned char* alpha, VipsInterpretation interpretation);
// An 8-bit image of `colourBands` (and maybe an alpha band) into a new frame.
IoOutcome VipsToFrame(vips::VImage image, int colourBands, CFrame** frame, unsigned char** alpha,
                      std::string* reason);

// ---- Input formats (input_formats.cpp) ----
// Lets libvips run only the loaders of the formats this tool reads.
void AllowInputLoaders();
// "PNG, JPEG, TIFF, ..." as this libvips reads them.
std::string ReadableFormatNames();
// Whether the loader libvips chose for a file may read it.
bool LoaderAllowed(const char* loaderName);
// A BMP file, read through libvips' ImageMagick loader.
bool ReadAsBmp(const std::string& header);
// The name of a format this tool refuses, from a file's first bytes, or "".
std::string RefusedFormat(const std::string& header);
// Why a file with these first bytes is not read.
std::string RefusedReason(const std::string& header);
// A file's first bytes, enough for telling formats apart.
const size_t kHeaderBytes = 512;
// Whether the loader can give every page of a file at once.
bool LoaderTakesPages(const char* loaderName);

// ---- EXIF orientation (orientation.cpp) ----
// Turns the frame (each page of it) and alpha upright from the stored
// `orientation` 2..8, as a viewer shows the image.
IoOutcome TurnUpright(LoadedImage* image, int orientation, std::string* reason);

// ---- Output files (output_file.cpp) ----
// Discarded when it goes, unless it was committed: no way out of a command
// leaves a temporary file behind.
struct PendingOutput {
  std::string target;     // the file replaced: OUTPUT, or where its symbolic links lead
  std::string temporary;  // the temporary file's name, or "" while it has none
  int fd = -1;
  bool nameless = false;  // made with O_TMPFILE: no name until committed
  mode_t mode = 0;        // permission bits of the result
  bool keepOwner = false;  // an existing file's owner and group are kept
  uid_t owner = 0;
  gid_t group = 0;
  bool toStandardOutput = false;  // fd is standard output: nothing to rename

  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();
};
// Creates the temporary file next to the file `output` replaces; false with
// a reason when that file must not be replaced or the folder can't take it.
bool OpenPendingOutput(const std::string& output, PendingOutput* pending, std::string* reason);
// Writes to standard output instead of a file.
void UseStandardOutput(PendingOutput* pending);
// Moves the finished temporary file over the target, with the target's
// permission bits and owner.
bool CommitPendingOutput(PendingOutput* pending, std::string* reason);
// Closes and removes the temporary file; the target is untouched.
void DiscardPendingOutput(PendingOutput* pending);
// The temporary name a process `pid` uses for `target`.
std::string TemporaryPathFor(const std::string& target, pid_t pid);

// ---- Memory and pixel limits (memory_limit.cpp) ----
const uint64_t kDefaultPixelLimit = 1000000000;  // a gigapixel
// A size such as "512M", "2G", "1.5GiB" or "100000000" (bytes); K, M, G and
// T are powers of 1024.
bool ParseMemorySize(const char* text, uint64_t* bytes);
// The limits of this command: the options, else CRAZEL_LIMIT_MEMORY and
// CRAZEL_LIMIT_PIXELS; false with a message when a variable is malformed.
bool TakeLimitSettings(const CliOptions& options, std::string* error);
// Before any thread starts: allocations that stay within an address-space
// limit the same way every run.
void FitAllocatorToAddressSpace();
// A batch runs `processes` jobs at once: each takes its share of the
// memory the system allows.
void ShareMemoryLimit(int processes);
// The memory an image may still take now, and what sets that limit.
uint64_t MemoryLimit(std::string* source);
// A width x height image needing `workingBytes` fits the limits; false
// with "... needs N MB, the limit is M MB (...)" otherwise.
bool CheckImageSize(int width, int height, uint64_t workingBytes, std::string* reason);
// What a run on a width x height image holds at once: the source and
// destination frames, the alpha plane and the effect's own working memory.
uint64_t RunMemory(int width, int height, int colourBands, bool alpha);
// The effect's own working memory for a width x lines rectangle.
uint64_t EffectMemory(int width, int lines, int colourBands);
// What the encoder of `format` holds of a whole picture; 0 for one that
// takes rows as they come.
uint64_t EncoderMemory(const OutputFormat& format, int width, int height);

// ---- The encoder's target (output_target.cpp) ----
// A libvips target writing to `fd`; `*error` keeps the errno of the first
// failed write, read or seek (0 while there is none).
vips::VTarget DescriptorTarget(int fd, int* error);

// ---- The effect as a host runs it (effect_run.cpp) ----
enum EffectOutcome { kEffectDone, kEffectStopped, kEffectFailed };
// The destination frame of a run: a copy of `source`; none without memory.
CFrame* CreateDestinationFrame(CFrame* source);
// The effect over `rect` with the run's string, resolution and crack scale
// (FXBeginEffect / FXApplyEffect / FXEndEffect at scale 1), into
// `destination`. `progress` is the host progress function of the run.
EffectOutcome RunEffectOnFrames(CFrame* source, CFrame* destination, const HostRect& rect, const RunParameters& run,
                                std::string* reason, FXProgressProc progress = EffectProgress);
// Both: on success `*result` is the destination (the caller destroys it).
EffectOutcome ApplyEffectToFrame(CFrame* source, const HostRect& rect, const RunParameters& run, CFrame** result,
                                 std::string* reason, FXProgressProc progress = EffectProgress);

// ---- Commands (single_file.cpp, batch.cpp, sheet.cpp, command_start.cpp) ----
// What every command that writes one file starts with: the output's format,
// its temporary file and the input image. kExitOk, or the exit status once
// the message is given and nothing is left behind.
// With `opened`, the image is only opened from its header, for the caller
// to decode.
int StartFileCommand(const CliOptions& options, const std::string& input, const std::string& output,
                     const std::string& progressLabel, OutputTarget* target, PendingOutput* pending,
                     LoadedImage* image, OpenedImage* opened = nullptr);
// The message of a failed load; returns the exit status.
int ReportLoadFailure(const std::string& input, IoOutcome outcome, const std::string& reason);
// One INPUT to one OUTPUT; prints its own messages; returns an exit status.
int ProcessOneFile(const CliOptions& options, const std::string& input, const std::string& output);
int PrintParametersOnly(const CliOptions& options);
int RunBatch(const CliOptions& options);
int MakeContactSheet(const CliOptions& options);

// ---- Messages (messages.cpp) ----
// "crazel: SUBJECT: text" on standard error, below any progress bar.
void ReportError(const std::string& subject, const std::string& text);
void ReportNote(const std::string& text);
// Gives closed standard streams /dev/null; false when standard output was
// closed.
bool KeepStandardStreams();
// With -q, notes from the libraries are not shown.
void SetQuietMessages(bool quiet);
void ReportLibraryNote(const std::string& text);
// `text` with every byte outside printable ASCII as \xHH (and \\, \"), so
// that a message never carries control bytes to the terminal.
std::string PrintableText(const std::string& text);
// A system error as the messages say it: "no space left on the device".
std::string SystemErrorText(int error);
// ReportError for a usage error found late (exit status 2), with the pointer to --help.
void ReportUsageError(const std::string& subject, const std::string& text);
