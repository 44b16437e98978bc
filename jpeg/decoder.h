#pragma once
// JPEG decompression over libjpeg straight into a caller's 32-bit pixel buffer.
// Grey, colour (YCbCr or RGB) and CMYK/YCCK files, baseline and progressive,
// at libjpeg's best quality, at full size or reduced in the DCT domain to the
// size a picture is shown at.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "rtl/sysutils.h"

namespace jpeg {

struct ImageInfo {
    int width = 0;  // the picture's own size, as the file's header gives it
    int height = 0;
    int components = 0;  // in the file: 1 grey, 3 colour, 4 CMYK/YCCK
    bool progressive = false;
    int outputWidth = 0;  // the pixels delivered: the own size, or reduced
    int outputHeight = 0;
};

struct DecodeOptions {
    // When not 0 × 0: decode at the smallest of libjpeg's reductions (1/2, 1/4,
    // 1/8 of each side) whose pixels still cover coverWidth × coverHeight,
    // which costs far less than a full decode of a large photo. 0 × 0, or a
    // box the picture does not cover at full size: the full size.
    int coverWidth = 0;
    int coverHeight = 0;
    // DecodeFile only: when not empty, the path lies in this folder and must
    // not leave it (rtl::OpenRegularFile).
    std::string folder;
};

// Called once the header is read and the size accepted, before any pixel is
// decoded, with the size of the pixels delivered (ImageInfo::outputWidth and
// outputHeight). Returns the first byte of a buffer of `height` rows of `stride` bytes
// each (|stride| >= 4 * width; a negative stride walks upwards), which receives
// 32-bit pixels 0xFFRRGGBB in native byte order, what QImage::Format_RGB32
// expects. May throw; the exception reaches the caller of Decode*. Returning
// null raises EJPEGSizeError.
using Allocate = std::function<std::uint8_t*(int width, int height, std::ptrdiff_t& stride)>;

// Decodes the file at `path` into the buffer `allocate` returns.
// Throws EJPEGFileError when the file cannot be opened or read (a named pipe,
// device or folder is not opened for reading at all, and never blocks),
// EJPEGSizeError when the header claims a picture too large to hold,
// EJPEGScanError for a file of more than kMaxScans scans, EJPEGError for
// anything libjpeg rejects, truncated and corrupt data included. On a throw
// after allocation the buffer holds a partial picture.
ImageInfo DecodeFile(const std::string& path, const Allocate& allocate, const DecodeOptions& options = {});

// The same for `size` bytes at `data`; `nameForErrors` stands for the file in
// messages. `data` only needs to live until the call returns.
ImageInfo DecodeMemory(const std::uint8_t* data, std::size_t size, const Allocate& allocate,
                       const std::string& nameForErrors, const DecodeOptions& options = {});

// Raises what DecodeMemory with the same options raises for these bytes (but
// for a failed allocation, there being none), and returns what it returns,
// without making the pixels: the whole file is read and its entropy-coded
// data decoded, which is where libjpeg finds every error, while no sample is
// reconstructed. At a reduction of 1/8 this is a little under half the work
// of a decode. For a picture whose pixels are wanted later, if at all: its
// errors are known now.
ImageInfo CheckMemory(const std::uint8_t* data, std::size_t size, const std::string& nameForErrors,
                      const DecodeOptions& options = {});
// The errors do not depend on the reduction: a check at one raises what a
// decode at any other does.

// What the header gives (ImageInfo, at the reduction the options ask for),
// raising only the header's errors: for bytes checked before.
ImageInfo ReadInfo(const std::uint8_t* data, std::size_t size, const std::string& nameForErrors,
                   const DecodeOptions& options = {});

// The largest picture accepted, so that a forged header cannot make the caller
// allocate gigabytes.
inline constexpr std::int64_t kMaxPixels = 100'000'000;
inline constexpr int kMaxSide = 65'500;
// The most scans accepted. Cameras and editors write one (baseline) or about
// ten (progressive); each scan walks the whole picture again, so a forged file
// of hundreds of scans would hold the window for many seconds.
inline constexpr int kMaxScans = 100;

// An error libjpeg raised, or a warning of corrupt or missing data (which this
// decoder treats as an error). Message: "JPEG error #<code>: файл «<name>»: <Russian
// text> [<libjpeg text>]".
class EJPEGError : public rtl::Exception {
public:
    EJPEGError(int code, std::string libraryMessage, std::string fileName);
    int Code() const noexcept { return code_; }  // libjpeg's msg_code
    const std::string& LibraryMessage() const noexcept { return libraryMessage_; }
    const std::string& FileName() const noexcept { return fileName_; }

private:
    int code_;
    std::string libraryMessage_;
    std::string fileName_;
};

// The file cannot be opened or read; the message names it and the system's reason.
class EJPEGFileError : public rtl::Exception {
public:
    EJPEGFileError(std::string message, std::string fileName)
        : Exception(std::move(message)), fileName_(std::move(fileName)) {}
    const std::string& FileName() const noexcept { return fileName_; }

private:
    std::string fileName_;
};

// The header claims more than kMaxPixels or a side over kMaxSide, or the
// caller could not allocate the picture.
class EJPEGSizeError : public rtl::Exception {
public:
    EJPEGSizeError(std::string message, std::string fileName, int width, int height)
        : Exception(std::move(message)), fileName_(std::move(fileName)), width_(width), height_(height) {}
    const std::string& FileName() const noexcept { return fileName_; }
    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }

private:
    std::string fileName_;
    int width_;
    int height_;
};

// The file holds more than kMaxScans scans; refused when the next one starts.
class EJPEGScanError : public rtl::Exception {
public:
    EJPEGScanError(std::string message, std::string fileName)
        : Exception(std::move(message)), fileName_(std::move(fileName)) {}
    const std::string& FileName() const noexcept { return fileName_; }

private:
    std::string fileName_;
};

}  // namespace jpeg
