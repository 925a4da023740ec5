#include "media/video_colour.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace plix {

namespace {

// Pictures up to this many lines are standard definition, coded in BT.601
// when their stream does not say; taller ones BT.709. Players do the same.
constexpr int kStandardLines = 576;

bool IsYuv(int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return d != nullptr && d->nb_components >= 3 && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

// The pixel formats of JPEG pictures, whose samples are full range whatever the stream says.
bool IsJpegFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

// 0, 2 and 3 say nothing of primaries or transfer (reserved, unspecified, reserved).
bool Said(int code) { return code != 0 && code != 2 && code != 3; }

// A matrix is said of YUV pictures only: one of RGB pictures is no conversion of ours.
bool SaidMatrix(int format, int matrix) {
  return IsYuv(format) && matrix != AVCOL_SPC_UNSPECIFIED && matrix != AVCOL_SPC_RESERVED;
}

// What is said of the colours, over what is assumed.
VideoColour Over(const VideoColour& assumed, int format, int range, int matrix, int primaries, int transfer) {
  VideoColour c = assumed;
  if (SaidMatrix(format, matrix)) c.matrix = matrix;
  if (range != AVCOL_RANGE_UNSPECIFIED) c.fullRange = range == AVCOL_RANGE_JPEG;
  if (IsJpegFormat(format)) c.fullRange = true;
  if (Said(primaries)) c.primaries = primaries;
  if (Said(transfer)) c.transfer = transfer;
  return c;
}

}  // namespace

bool VideoColour::operator==(const VideoColour& other) const {
  return matrix == other.matrix && fullRange == other.fullRange && primaries == other.primaries &&
         transfer == other.transfer;
}

VideoColour StreamColour(const AVCodecParameters& stream) {
  VideoColour c;
  c.matrix = SaidMatrix(stream.format, stream.color_space) ? stream.color_space
             : stream.height > kStandardLines ? AVCOL_SPC_BT709
                                              : AVCOL_SPC_SMPTE170M;
  // Primaries and transfer left unsaid are those that go with the matrix.
  c.primaries = c.matrix == AVCOL_SPC_BT709        ? AVCOL_PRI_BT709
                : c.matrix == AVCOL_SPC_BT2020_NCL ? AVCOL_PRI_BT2020
                                                   : AVCOL_PRI_SMPTE170M;
  c.transfer = c.matrix == AVCOL_SPC_BT709        ? AVCOL_TRC_BT709
               : c.matrix == AVCOL_SPC_BT2020_NCL ? AVCOL_TRC_BT2020_10
                                                  : AVCOL_TRC_SMPTE170M;
  return Over(c, stream.format, stream.color_range, AVCOL_SPC_UNSPECIFIED, stream.color_primaries,
              stream.color_trc);
}

VideoColour FrameColour(const AVFrame& frame, const VideoColour& stream) {
  return Over(stream, frame.format, frame.color_range, frame.colorspace, frame.color_primaries, frame.color_trc);
}

std::string ColourProblem(const VideoColour& colour) {
  if (colour.transfer == AVCOL_TRC_SMPTE2084) return "its video is HDR (PQ), which is not converted to SDR";
  if (colour.transfer == AVCOL_TRC_ARIB_STD_B67) return "its video is HDR (HLG), which is not converted to SDR";
  switch (colour.matrix) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
      return "";
    default: {
      const char* name = av_color_space_name(static_cast<AVColorSpace>(colour.matrix));
      return std::string("its video's colours are coded in ") + (name != nullptr ? name : "an unknown matrix") +
             ", which is not read";
    }
  }
}

SwsContext* ColourScaler(SwsContext* cached, int width, int height, int fromFormat, int toFormat,
                         const VideoColour& colour) {
  SwsContext* scaler = sws_getCachedContext(cached, width, height, static_cast<AVPixelFormat>(fromFormat), width,
                                            height, static_cast<AVPixelFormat>(toFormat),
                                            SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  const bool fromYuv = IsYuv(fromFormat), toYuv = IsYuv(toFormat);
  if (scaler == nullptr || fromYuv == toYuv) return scaler;
  // The swscale matrices are numbered as the streams number theirs; the RGB side's is unused.
  const int* yuv = sws_getCoefficients(colour.matrix);
  const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
  if (sws_setColorspaceDetails(scaler, fromYuv ? yuv : rgb, fromYuv && colour.fullRange, toYuv ? yuv : rgb,
                               toYuv && colour.fullRange, 0, 1 << 16, 1 << 16) < 0) {
    sws_freeContext(scaler);
    return nullptr;
  }
  return scaler;
}

}  // namespace plix
