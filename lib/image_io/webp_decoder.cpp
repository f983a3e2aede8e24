// WebP through libwebp, from memory: lossy and lossless still images as
// 8-bit R G B (alpha ignored), grey by the luma weights. Animations are
// refused: their frames need the demuxer and a choice of frame.

#include <webp/decode.h>

#include <string>
#include <vector>

#include "image_io/codecs.h"

namespace {

std::string status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "not enough memory to decode the WebP image";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "a WebP feature this decoder does not support";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "truncated WebP image";
        default:
            return "malformed WebP image";
    }
}

}  // namespace

decoded_image decode_webp(std::span<const std::uint8_t> bytes, const std::string& name,
                          bool want_colour) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK)
        throw image_error(name + ": " + status_text(status));
    if (features.has_animation)
        throw image_error(name + ": an animated WebP image (only still images are read)");
    if (features.width <= 0 || features.height <= 0)
        throw image_error(name + ": a WebP image of no pixels");
    // Before anything of the image's size is allocated.
    check_image_size(features.height, features.width, name);
    const std::size_t n =
        static_cast<std::size_t>(features.width) * static_cast<std::size_t>(features.height);
    std::vector<std::uint8_t> rgb(n * 3);
    // Into the buffer above, with the decoder's status kept: a failed
    // allocation of its own is told apart from a damaged file.
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0)
        throw image_error(name + ": the WebP decoder does not match its headers");
    config.output.colorspace = MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rgb.data();
    config.output.u.RGBA.stride = features.width * 3;
    config.output.u.RGBA.size = rgb.size();
    const VP8StatusCode decoded = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    // libwebp reports some of its own failed allocations as a damaged
    // stream, which the message cannot tell apart.
    if (decoded == VP8_STATUS_BITSTREAM_ERROR)
        throw image_error(name + ": WebP data that cannot be decoded (damaged, or not enough memory)");
    if (decoded != VP8_STATUS_OK)
        throw image_error(name + ": " + status_text(decoded));
    decoded_image out;
    out.grey.rows = features.height;
    out.grey.cols = features.width;
    out.grey.pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        out.grey.pixels[i] = luma(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    if (want_colour) {
        out.colour.rows = features.height;
        out.colour.cols = features.width;
        out.colour.pixels = std::move(rgb);
    }
    return out;
}
