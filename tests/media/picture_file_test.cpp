// Reading picture files, good and hostile.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "media/picture_file.hpp"
#include "tests/support/test_support.hpp"

namespace plix {
namespace {

using test::SamePixels;
using test::StructuredPicture;

// Feeds ReadPicture and JpegComplete with small pictures encoded in memory, some cut short or
// given a false size in their header. The bytes go to files in the scratch folder, and a refusal
// counts only if the result is empty and the reason is the expected one. Valid pictures are read
// back as well, to check the pixel limit at its exact edge and the conversion of less common pixel
// types.
std::string Temp(const std::string& name) { return test::ScratchPath() + name; }

void WriteBytes(const std::string& path, const std::vector<uchar>& bytes) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // anyone reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<uchar> Encode(const std::string& ext, const cv::Mat& picture, const std::vector<int>& params = {}) {
  std::vector<uchar> bytes;
  // ASSERT_TRUE would not compile in a function that returns a value; a failed encoding is
  // recorded and the bytes are returned regardless.
  EXPECT_TRUE(cv::imencode(ext, picture, bytes, params));
  return bytes;
}

// A BMP header that claims a width x height picture of 24 bits, followed by a few bytes.
std::vector<uchar> BmpClaiming(int32_t width, int32_t height) {
  // 54 bytes are the 14-byte file header and the 40-byte info header; 16 zero bytes stand for
  // pixel data, 70 bytes in all.
  std::vector<uchar> b(54 + 16, 0);
  // BMP fields are little-endian: 100000 is 0x000186A0 and is stored as A0 86 01 00. A negative
  // size arrives as its two's complement, so -5 becomes FB FF FF FF.
  auto put32 = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uchar>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  // Offset 10 holds where the pixels start, 14 the info header's own size, 18 and 22 the width and
  // height.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  // One colour plane, then 24 bits per pixel; both are 16-bit fields whose high bytes stay zero.
  b[26] = 1;
  b[28] = 24;
  return b;
}

TEST(PictureFile, JpegCompletenessOverVariantsAndCuts) {
  // Progressive files hold several scans, and restart intervals put markers inside the coded data,
  // so neither the first scan's end nor the first marker in the data proves a file complete.
  const cv::Mat colour = StructuredPicture(67, 45);
  cv::Mat grey;
  cv::extractChannel(colour, grey, 1);
  const struct {
    const char* what;
    std::vector<uchar> bytes;
  } cases[] = {
      {"baseline", Encode(".jpg", colour)},
      {"progressive", Encode(".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
      {"restart intervals", Encode(".jpg", colour, {cv::IMWRITE_JPEG_RST_INTERVAL, 2})},
      {"grey", Encode(".jpg", grey)},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(JpegComplete(c.bytes.data(), c.bytes.size())) << c.what;
    // The step gives about 40 cuts whatever the size: 4000 bytes make a step of 101 and cuts at 1,
    // 102, up to 3940.
    for (size_t cut = 1; cut < c.bytes.size(); cut += 1 + c.bytes.size() / 40) {
      EXPECT_FALSE(JpegComplete(c.bytes.data(), cut)) << c.what << " cut at " << cut;
    }
    // The loop may step over this cut, which splits the two-byte end marker FF D9 and leaves only
    // its FF.
    EXPECT_FALSE(JpegComplete(c.bytes.data(), c.bytes.size() - 1)) << c.what;
  }
}

TEST(PictureFile, HostileFilesGiveAReasonAndNoPicture) {
  const cv::Mat picture = StructuredPicture(64, 48);
  const std::vector<uchar> jpg = Encode(".jpg", picture), bmp = Encode(".bmp", picture);
  // The huge BMP claims 10,000,000,000 pixels, more than 32 bits can count, so a product that
  // wrapped round could slip under the limit.
  const struct {
    const char* name;
    std::vector<uchar> bytes;
    const char* reason;
  } cases[] = {
      {"empty.png", {}, "empty file"},
      {"text.jpg", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a picture that can be decoded"},
      {"cut.jpg", {jpg.begin(), jpg.begin() + jpg.size() / 2}, "JPEG data cut short"},
      {"cut.bmp", {bmp.begin(), bmp.begin() + bmp.size() / 2},
       "claims 64 x 48 pixels but holds far too little data for them"},
      {"huge.bmp", BmpClaiming(100000, 100000), "claims 100000 x 100000 pixels, over the limit of 250000000"},
      {"negative.bmp", BmpClaiming(-5, 7), "not a picture that can be decoded"},
  };
  for (const auto& c : cases) {
    WriteBytes(Temp(c.name), c.bytes);
    std::string why;
    EXPECT_TRUE(ReadPicture(Temp(c.name), cv::IMREAD_COLOR, &why).empty()) << c.name;
    EXPECT_EQ(c.reason, why) << c.name;
  }
  std::string why;
  EXPECT_TRUE(ReadPicture(Temp("absent.png"), cv::IMREAD_COLOR, &why).empty());
  EXPECT_EQ("No such file or directory", why);
  // The same string is passed again, so each refusal has to replace the earlier reason, not add to
  // it.
  EXPECT_TRUE(ReadPicture(test::ScratchPath(), cv::IMREAD_COLOR, &why).empty());
  EXPECT_EQ("is a directory", why);
  // Refused before they are opened: opening a FIFO for reading would wait for a writer.
  for (const test::SpecialFile& f : test::SpecialFiles()) {
    EXPECT_TRUE(ReadPicture(f.path, cv::IMREAD_COLOR, &why).empty()) << f.kind;
    EXPECT_EQ(std::string("is ") + f.kind, why);
  }
}

// The picture's JPEG with the size in its frame header replaced.
std::vector<uchar> JpegClaiming(const cv::Mat& picture, int width, int height) {
  std::vector<uchar> jpg = Encode(".jpg", picture);
  // Starts after the two-byte start marker and looks for FF C0, the baseline frame header. The
  // bound keeps the last byte written, i + 8, inside the data.
  for (size_t i = 2; i + 9 < jpg.size(); ++i) {
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
      // After the marker come two bytes of length and one of precision, then height before width,
      // both big-endian: 16000 is 0x3E80, stored as 3E 80.
      jpg[i + 5] = static_cast<uchar>(height >> 8);
      jpg[i + 6] = static_cast<uchar>(height);
      jpg[i + 7] = static_cast<uchar>(width >> 8);
      jpg[i + 8] = static_cast<uchar>(width);
      return jpg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpg;
}

// The picture's PNG with the size in its header replaced (its checksum no longer matches).
std::vector<uchar> PngClaiming(const cv::Mat& picture, uint32_t width, uint32_t height) {
  std::vector<uchar> png = Encode(".png", picture);
  // The 8-byte signature and the header chunk's length and type fill bytes 0 to 15, so width is at
  // 16 and height at 20, high byte first: 15000 is stored as 00 00 3A 98.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uchar>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<uchar>(height >> (24 - 8 * i));
  }
  return png;
}

TEST(PictureFile, PicturesClaimingMoreThanTheyHoldAreRefusedUndecoded) {
  const cv::Mat picture = StructuredPicture(16, 16);
  std::vector<uchar> jpg = Encode(".jpg", picture);
  // Cut inside the coded data, yet ended properly: libjpeg would pad it with grey.
  std::vector<uchar> endedEarly(jpg.begin(), jpg.end() - jpg.size() / 4);
  endedEarly.push_back(0xFF);
  endedEarly.push_back(0xD9);
  // 16000 x 16000 is 256 million pixels, over the limit. 12000 x 12000 (144 million) and 15000 x
  // 15000 (225 million) are under it, so only the comparison with the file's size can refuse them.
  // The largest PNG size would read as -1 in signed 32 bits.
  const struct {
    const char* name;
    std::vector<uchar> bytes;
    const char* reason;
  } cases[] = {
      {"16000.jpg", JpegClaiming(picture, 16000, 16000), "claims 16000 x 16000 pixels, over the limit of 250000000"},
      {"12000.jpg", JpegClaiming(picture, 12000, 12000),
       "claims 12000 x 12000 pixels but holds far too little data for them"},
      {"max.png", PngClaiming(picture, 0xFFFFFFFF, 0xFFFFFFFF),
       "claims 4294967295 x 4294967295 pixels, over the limit of 250000000"},
      {"15000.png", PngClaiming(picture, 15000, 15000),
       "claims 15000 x 15000 pixels but holds far too little data for them"},
      {"ended early.jpg", endedEarly, "JPEG data cut short"},
  };
  for (const auto& c : cases) {
    // Makes sure that the fixtures really are tiny beside the sizes they claim.
    EXPECT_GT(1000u, c.bytes.size()) << c.name;
    WriteBytes(Temp(c.name), c.bytes);
    std::string why;
    EXPECT_TRUE(ReadPicture(Temp(c.name), cv::IMREAD_COLOR, &why).empty()) << c.name;
    EXPECT_EQ(c.reason, why) << c.name;
  }
}

TEST(PictureFile, PixelLimitHoldsForEveryFormat) {
  const cv::Mat picture = StructuredPicture(29, 11);
  // Read from the header for the first four, measured after decoding for the others.
  for (const char* ext : {".png", ".jpg", ".bmp", ".webp", ".tiff", ".ppm"}) {
    const std::string path = Temp(std::string("limit") + ext);
    ASSERT_TRUE(cv::imwrite(path, picture)) << ext;
    std::string why;
    // The picture has 29 x 11 = 319 pixels: a limit of 318 refuses it and a limit of 319 lets it
    // through, so the limit itself is still allowed.
    EXPECT_TRUE(ReadPicture(path, cv::IMREAD_COLOR, &why, 29 * 11 - 1).empty()) << ext;
    EXPECT_NE(std::string::npos, why.find("29 x 11 pixels, over the limit of 318")) << ext << ": " << why;
    EXPECT_EQ(cv::Size(29, 11), ReadPicture(path, cv::IMREAD_COLOR, &why, 29 * 11).size()) << ext << ": " << why;
  }
}

TEST(PictureFile, UnusualButValidPicturesDecode) {
  const cv::Mat colour = StructuredPicture(37, 23);
  cv::Mat grey, deep, alpha;
  cv::extractChannel(colour, grey, 0);
  // 257 spreads 8 bits over 16 by repeating the byte: 0x12 becomes 0x1212 and 255 becomes 65535.
  // Taking the high byte therefore gives back the exact original.
  colour.convertTo(deep, CV_16UC3, 257);
  cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
  // PNG and BMP are lossless, so pixels can be compared exactly. The added alpha channel is opaque
  // and leaves the colours alone, so dropping it must return the original picture.
  const struct {
    const char* name;
    cv::Mat picture;
    int flags;
    int type;
    cv::Mat expected;  // empty when only the type is checked
  } cases[] = {
      {"grey.png", grey, cv::IMREAD_COLOR, CV_8UC3, cv::Mat()},
      {"grey kept.png", grey, cv::IMREAD_ANYCOLOR, CV_8UC1, grey},
      {"deep.png", deep, cv::IMREAD_COLOR, CV_8UC3, colour},
      {"alpha.png", alpha, cv::IMREAD_COLOR, CV_8UC3, colour},
      {"名字 with spaces.bmp", colour, cv::IMREAD_COLOR, CV_8UC3, colour},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(cv::imwrite(Temp(c.name), c.picture)) << c.name;
    std::string why;
    const cv::Mat read = ReadPicture(Temp(c.name), c.flags, &why);
    ASSERT_FALSE(read.empty()) << c.name << ": " << why;
    EXPECT_EQ(c.type, read.type()) << c.name;
    if (!c.expected.empty()) {
      EXPECT_TRUE(SamePixels(c.expected, read)) << c.name;
    }
  }
}

}  // namespace
}  // namespace plix
