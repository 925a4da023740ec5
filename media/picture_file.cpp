#include "media/picture_file.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>


#include <jpeglib.h>
#include <jerror.h>
#include <opencv2/imgcodecs.hpp>

#include "base/file_path.hpp"

namespace plix {

namespace {

// No picture of ours is bigger; anything larger is refused before it is read.
constexpr size_t kMaxFileBytes = size_t(1) << 30;

bool IsRestartMarker(unsigned char m) { return m >= 0xD0 && m <= 0xD7; }

uint32_t Big16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Big32(const unsigned char* p) { return Big16(p) << 16 | Big16(p + 2); }
uint32_t Little16(const unsigned char* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t Little32(const unsigned char* p) { return Little16(p + 2) << 16 | Little16(p); }

bool ReadWhole(const std::string& path, std::vector<uchar>* bytes, std::string* error) {
  if (!ReadRegularFile(path, kMaxFileBytes, bytes, error)) return false;
  if (bytes->empty()) *error = "empty file";
  return !bytes->empty();
}

// What JPEG data holds, as far as it matters before decoding.
struct JpegLayout {
  bool complete = false;     // runs from its start marker to its end marker
  unsigned char frame = 0;   // marker of the first frame header (SOFn), 0 if none
  int64_t width = 0, height = 0;
  int64_t codedBytes = 0;    // entropy-coded data of all scans
  int scans = 0;
  int64_t coefficientBytes = 0;  // what a decoder holds of every component's coefficients at once
};

// A decoder keeps every coefficient of the picture while it reads a progressive
// picture, or one whose components come in scans of their own: 64 of 2 bytes a block.
int64_t CoefficientBytes(const unsigned char* frame, size_t length, int64_t width, int64_t height) {
  const int components = frame[5];
  if (length < 6 + 3 * size_t(components)) return 0;
  int hMax = 1, vMax = 1;
  for (int c = 0; c < components; ++c) {
    hMax = std::max(hMax, frame[7 + 3 * c] >> 4);
    vMax = std::max(vMax, frame[7 + 3 * c] & 15);
  }
  int64_t blocks = 0;
  for (int c = 0; c < components; ++c) {
    const int h = std::max(1, frame[7 + 3 * c] >> 4), v = std::max(1, frame[7 + 3 * c] & 15);
    blocks += ((width * h + 8 * hMax - 1) / (8 * hMax) + h) * ((height * v + 8 * vMax - 1) / (8 * vMax) + v);
  }
  return blocks * 64 * 2;
}

bool IsFrameHeader(unsigned char m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

JpegLayout ScanJpeg(const unsigned char* p, size_t n) {
  JpegLayout jpeg;
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return jpeg;
  size_t i = 2;
  while (i + 1 < n) {
    if (p[i] != 0xFF) {  // stray bytes between segments: the decoder skips them too
      ++i;
      continue;
    }
    const unsigned char marker = p[i + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++i;
      continue;
    }
    i += 2;
    if (marker == 0xD9) {  // end of image
      jpeg.complete = true;
      return jpeg;
    }
    if (marker == 0x01 || IsRestartMarker(marker)) continue;  // markers without a length
    if (i + 2 > n) return jpeg;
    const size_t length = Big16(p + i);
    if (length < 2 || i + length > n) return jpeg;
    if (IsFrameHeader(marker) && jpeg.frame == 0 && length >= 8) {
      jpeg.frame = marker;
      jpeg.height = Big16(p + i + 3);
      jpeg.width = Big16(p + i + 5);
      jpeg.coefficientBytes = CoefficientBytes(p + i, length, jpeg.width, jpeg.height);
    }
    i += length;
    if (marker == 0xDA) {
      ++jpeg.scans;
      // Entropy-coded data runs to the next marker that is neither a stuffed
      // zero, a restart marker nor a fill byte.
      const size_t start = i;
      while (i + 1 < n && !(p[i] == 0xFF && p[i + 1] != 0x00 && p[i + 1] != 0xFF &&
                            !IsRestartMarker(p[i + 1]))) {
        ++i;
      }
      jpeg.codedBytes += static_cast<int64_t>(i - start);
    }
  }
  return jpeg;
}

// The size a picture's header claims, read before anything is decoded.
struct Claim {
  int64_t width = 0, height = 0;  // 0 x 0 when the format is not one read here
  bool thin = false;              // far too little data for that size
  int64_t bytesPerPixel = 3;      // what decoding it as BGR holds, the decoder's own buffers included
};

Claim JpegClaim(const JpegLayout& jpeg) {
  Claim claim{jpeg.width, jpeg.height};
  // Huffman coding spends at least one bit on the DC coefficient of every
  // 8 x 8 block of the full-resolution component; real pictures, even flat
  // grey ones at the lowest quality, spend two or more. Less than half a bit
  // per block cannot be the picture claimed. Arithmetic coding (SOF9 and up)
  // can go far lower, so only the pixel limit holds it.
  const int64_t blocks = ((claim.width + 7) / 8) * ((claim.height + 7) / 8);
  claim.thin = jpeg.frame < 0xC9 && jpeg.codedBytes * 8 * 2 < blocks;
  return claim;
}

Claim PngClaim(const unsigned char* p, size_t n) {
  Claim claim;
  int64_t rowBits = 0, coded = 0;
  for (size_t i = 8; i + 8 <= n;) {
    const uint64_t length = Big32(p + i);
    const unsigned char* type = p + i + 4;
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13 && i + 21 <= n) {
      claim.width = Big32(p + i + 8);
      claim.height = Big32(p + i + 12);
      const int channels[] = {1, 0, 3, 1, 2, 0, 4};
      const unsigned char depth = p[i + 16], colour = p[i + 17];
      rowBits = colour < 7 ? claim.width * channels[colour] * depth : 0;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      coded += static_cast<int64_t>(length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    i += 12 + length;
  }
  // Deflate codes at most 258 bytes in two bits, so no stream holds more than
  // 1032 times its size; half that ratio leaves room. Each row adds a filter byte.
  const double raw = double(claim.height) * double(1 + (rowBits + 7) / 8);
  claim.thin = rowBits > 0 && double(coded) * 2064 < raw;
  return claim;
}

Claim TiffClaim(const unsigned char* p, size_t n) {
  Claim claim;
  const bool little = p[0] == 'I';
  const auto u16 = [&](size_t at) { return little ? Little16(p + at) : Big16(p + at); };
  const auto u32 = [&](size_t at) { return little ? Little32(p + at) : Big32(p + at); };
  const size_t ifd = u32(4);
  if (ifd + 2 > n) return claim;
  const size_t entries = u16(ifd);
  for (size_t e = 0; e < entries && ifd + 2 + 12 * (e + 1) <= n; ++e) {
    const size_t at = ifd + 2 + 12 * e;
    const uint32_t tag = u16(at), type = u16(at + 2);
    const int64_t value = type == 3 ? u16(at + 8) : type == 4 ? u32(at + 8) : 0;
    if (tag == 256) claim.width = value;
    if (tag == 257) claim.height = value;
  }
  // Strips or tiles of up to four 16-bit samples are read before they become BGR.
  claim.bytesPerPixel = 3 + 8;
  if (claim.width <= 0 || claim.height <= 0) claim = Claim{};
  return claim;
}

Claim BmpClaim(const unsigned char* p, size_t n) {
  Claim claim;
  if (n < 26) return claim;
  const uint32_t header = Little32(p + 14);
  int64_t width = 0, height = 0, bits = 0, compression = 0;
  if (header == 12) {
    width = Little16(p + 18);
    height = Little16(p + 20);
    bits = Little16(p + 24);
  } else if (header >= 40 && n >= 34) {
    width = static_cast<int32_t>(Little32(p + 18));
    height = std::llabs(static_cast<int32_t>(Little32(p + 22)));  // negative: rows top down
    bits = Little16(p + 28);
    compression = Little32(p + 30);
  }
  if (width <= 0 || height <= 0) return claim;  // the decoder's to refuse
  claim.width = width;
  claim.height = height;
  // Uncompressed rows (plain or with bit fields) are stored whole, each padded to four bytes.
  if (compression == 0 || compression == 3) {
    const int64_t offset = Little32(p + 10);
    const double rowBytes = double((width * bits + 31) / 32 * 4);
    claim.thin = double(n) - double(offset) < rowBytes * double(height);
  }
  return claim;
}

Claim WebpClaim(const unsigned char* p, size_t n) {
  Claim claim;
  if (n < 30) return claim;
  if (std::memcmp(p + 12, "VP8X", 4) == 0) {
    claim.width = 1 + (Little32(p + 24) & 0xFFFFFF);
    claim.height = 1 + (Little32(p + 26) >> 8);
  } else if (std::memcmp(p + 12, "VP8L", 4) == 0) {
    const uint32_t bits = Little32(p + 21);
    claim.width = 1 + (bits & 0x3FFF);
    claim.height = 1 + (bits >> 14 & 0x3FFF);
  } else if (std::memcmp(p + 12, "VP8 ", 4) == 0) {
    claim.width = Little16(p + 26) & 0x3FFF;
    claim.height = Little16(p + 28) & 0x3FFF;
  }
  // Decoded with its alpha, then made BGR.
  claim.bytesPerPixel = 4 + 3;
  return claim;
}

bool StartsWith(const std::vector<uchar>& bytes, size_t at, const char* text) {
  const size_t n = std::strlen(text);
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}

// Formats whose headers are read here; any other is decoded and then measured.
Claim ClaimOf(const std::vector<uchar>& bytes) {
  const unsigned char* p = bytes.data();
  if (StartsWith(bytes, 0, "\x89PNG\r\n\x1A\n")) return PngClaim(p, bytes.size());
  if (StartsWith(bytes, 0, "BM")) return BmpClaim(p, bytes.size());
  if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WEBP")) return WebpClaim(p, bytes.size());
  if ((StartsWith(bytes, 0, "II*") || StartsWith(bytes, 0, "MM")) && bytes.size() >= 8 && (p[2] | p[3]) == 42) {
    return TiffClaim(p, bytes.size());
  }
  return Claim{};
}

struct WarningWatch {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it points to the whole
  std::jmp_buf escape;
  volatile bool ranShort;
};

void LeaveOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<WarningWatch*>(info->err)->escape, 1); }

void NoteWarning(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level < 0 && (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF)) {
    reinterpret_cast<WarningWatch*>(info->err)->ranShort = true;
  }
}

// libjpeg only warns when the coded data ends before the picture does, and
// the rest is then filled with grey: such a file is as cut short as one
// without its end marker.
bool JpegRunsShort(const unsigned char* data, size_t size) {
  jpeg_decompress_struct info;
  WarningWatch watch;
  info.err = jpeg_std_error(&watch.manager);
  watch.manager.error_exit = LeaveOnError;
  watch.manager.emit_message = NoteWarning;
  watch.ranShort = false;
  jpeg_create_decompress(&info);
  if (setjmp(watch.escape) == 0) {
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Decoding at an eighth of the size reads all of the coded data while
    // skipping most of the work.
    info.scale_num = 1;
    info.scale_denom = 8;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    info.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height && !watch.ranShort) jpeg_read_scanlines(&info, row, 1);
  }
  // A file libjpeg refuses outright is left to the decoder to refuse.
  jpeg_destroy_decompress(&info);
  return watch.ranShort;
}

std::string PixelCount(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

std::string OverLimit(int64_t maxPixels) { return ", over the limit of " + std::to_string(maxPixels); }

}  // namespace

std::string ClaimProblem(int64_t width, int64_t height, bool thin, int64_t maxPixels) {
  // In floating point: a header may claim up to 2^32 x 2^32.
  if (double(width) * double(height) > double(maxPixels)) {
    return "claims " + PixelCount(width, height) + OverLimit(maxPixels);
  }
  if (thin) return "claims " + PixelCount(width, height) + " but holds far too little data for them";
  return "";
}

bool JpegComplete(const unsigned char* p, size_t n) { return ScanJpeg(p, n).complete; }

namespace {

// Reads path and what its header claims, refused as ReadPicture refuses before decoding.
bool ReadClaimed(const std::string& path, int64_t maxPixels, std::vector<uchar>* bytes, Claim* claim,
                 JpegLayout* jpeg, std::string* error) {
  if (!ReadWhole(path, bytes, error)) return false;
  if (StartsWith(*bytes, 0, "\xFF\xD8")) {
    *jpeg = ScanJpeg(bytes->data(), bytes->size());
    if (!jpeg->complete) {
      *error = "JPEG data cut short";
      return false;
    }
    *claim = JpegClaim(*jpeg);
  } else {
    *claim = ClaimOf(*bytes);
  }
  *error = ClaimProblem(claim->width, claim->height, claim->thin, maxPixels);
  return error->empty();
}

// Decodes checked bytes with cv::imread flags; refused as ReadPicture refuses.
cv::Mat Decode(const std::vector<uchar>& bytes, bool jpeg, int flags, int64_t maxPixels, std::string* error) {
  if (jpeg && JpegRunsShort(bytes.data(), bytes.size())) {
    *error = "JPEG data cut short";
    return cv::Mat();
  }
  cv::Mat picture;
  try {
    picture = cv::imdecode(bytes, flags);
  } catch (const cv::Exception&) {
    picture.release();
  }
  if (picture.empty()) {
    *error = "not a picture that can be decoded";
  } else if (static_cast<int64_t>(picture.total()) > maxPixels) {
    *error = "has " + PixelCount(picture.cols, picture.rows) + OverLimit(maxPixels);
    picture.release();
  }
  return picture;
}

}  // namespace

cv::Mat ReadPicture(const std::string& path, int flags, std::string* error, int64_t maxPixels) {
  std::vector<uchar> bytes;
  Claim claim;
  JpegLayout jpeg;
  if (!ReadClaimed(path, maxPixels, &bytes, &claim, &jpeg, error)) return cv::Mat();
  return Decode(bytes, jpeg.complete, flags, maxPixels, error);
}

cv::Mat ReadPictureReduced(const std::string& path, int minSide, int64_t maxBytes, std::string* error) {
  std::vector<uchar> bytes;
  Claim claim;
  JpegLayout jpeg;
  if (!ReadClaimed(path, kDefaultMaxPixels, &bytes, &claim, &jpeg, error)) return cv::Mat();
  if (claim.width <= 0 || claim.height <= 0) {
    *error = "not a format whose size is known before decoding";
    return cv::Mat();
  }
  // Only JPEG decodes small; OpenCV would decode the others whole and then resize them.
  int reduce = 1;
  while (jpeg.complete && reduce < 8 && std::max(claim.width, claim.height) / (2 * reduce) >= minSide) reduce *= 2;
  const int64_t width = (claim.width + reduce - 1) / reduce, height = (claim.height + reduce - 1) / reduce;
  const int64_t held = static_cast<int64_t>(bytes.size()) + width * height * claim.bytesPerPixel +
                       ((jpeg.frame & 3) == 2 || jpeg.scans > 1 ? jpeg.coefficientBytes : 0);
  if (held > maxBytes) {
    *error = "claims " + PixelCount(claim.width, claim.height) + ", more than " + std::to_string(maxBytes) +
             " bytes to decode";
    return cv::Mat();
  }
  const int flags[] = {cv::IMREAD_COLOR, cv::IMREAD_REDUCED_COLOR_2, cv::IMREAD_REDUCED_COLOR_4, 0,
                       cv::IMREAD_REDUCED_COLOR_8};
  return Decode(bytes, jpeg.complete, flags[reduce / 2], width * height, error);
}

}  // namespace plix
