#include "PictureDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace ovrinplayer
{
namespace
{
    bool sizeAllowed (juce::uint64 width, juce::uint64 height, juce::int64 maxPixels)
    {
        return width > 0 && height > 0 && width <= (juce::uint64) maxPixels && height <= (juce::uint64) maxPixels
               && (juce::int64) (width * height) <= maxPixels;
    }

    juce::Image decodePng (const void* bytes, size_t size, juce::int64 maxPixels)
    {
        // The simplified interface reports every failure as a return value.
        png_image png;
        std::memset (&png, 0, sizeof (png));
        png.version = PNG_IMAGE_VERSION;

        if (png_image_begin_read_from_memory (&png, bytes, size) == 0)
            return {};

        if (! sizeAllowed (png.width, png.height, maxPixels))
        {
            png_image_free (&png);
            return {};
        }

        const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        png.format = PNG_FORMAT_BGRA;
        juce::HeapBlock<png_byte> pixels ((size_t) PNG_IMAGE_SIZE (png));

        if (png_image_finish_read (&png, nullptr, pixels.get(), 0, nullptr) == 0)
        {
            png_image_free (&png);
            return {};
        }

        const int width = (int) png.width, height = (int) png.height;
        juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            auto* src = pixels.get() + (size_t) y * (size_t) width * 4;

            for (int x = 0; x < width; ++x, src += 4)
                data.setPixelColour (x, y, juce::Colour (src[2], src[1], src[0], src[3]));
        }

        return image;
    }

    struct JpegError
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    void jpegErrorExit (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<JpegError*> (info->err)->jump, 1);
    }

    void jpegSilent (j_common_ptr) {}
    void jpegSilentLevel (j_common_ptr, int) {}

    /** Everything the decoder needs across its steps, so that no C++ object lives in a frame
    that the error handler jumps over.
*/
    struct JpegState
    {
        jpeg_decompress_struct info;
        JpegError error;
        bool created = false;
    };

    bool readJpegHeader (JpegState& state, const void* bytes, size_t size)
    {
        if (setjmp (state.error.jump) != 0)
            return false;

        jpeg_create_decompress (&state.info);
        state.created = true;
        jpeg_mem_src (&state.info, static_cast<const unsigned char*> (bytes), (unsigned long) size);

        if (jpeg_read_header (&state.info, TRUE) != JPEG_HEADER_OK)
            return false;

        state.info.out_color_space = JCS_EXT_BGRA;
        return jpeg_start_decompress (&state.info) != 0;
    }

    bool readJpegRows (JpegState& state, unsigned char* firstRow, size_t rowStride, unsigned int height)
    {
        if (setjmp (state.error.jump) != 0)
            return false;

        while (state.info.output_scanline < height)
        {
            JSAMPROW row = firstRow + (size_t) state.info.output_scanline * rowStride;

            if (jpeg_read_scanlines (&state.info, &row, 1) != 1)
                return false;
        }

        jpeg_finish_decompress (&state.info);
        return true;
    }

    void destroyJpeg (JpegState& state)
    {
        if (state.created && setjmp (state.error.jump) == 0)
            jpeg_destroy_decompress (&state.info);
    }

    juce::Image decodeJpeg (const void* bytes, size_t size, juce::int64 maxPixels)
    {
        JpegState state;
        std::memset (&state.info, 0, sizeof (state.info));
        state.info.err = jpeg_std_error (&state.error.manager);
        state.error.manager.error_exit = jpegErrorExit;
        state.error.manager.output_message = jpegSilent;
        state.error.manager.emit_message = jpegSilentLevel;

        juce::Image image;

        if (readJpegHeader (state, bytes, size) && state.info.output_components == 4
            && sizeAllowed (state.info.output_width, state.info.output_height, maxPixels))
        {
            const auto width = state.info.output_width, height = state.info.output_height;
            juce::HeapBlock<unsigned char> pixels ((size_t) width * height * 4);

            if (readJpegRows (state, pixels.get(), (size_t) width * 4, height))
            {
                image = juce::Image (juce::Image::RGB, (int) width, (int) height, false);
                juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

                for (int y = 0; y < (int) height; ++y)
                {
                    auto* src = pixels.get() + (size_t) y * width * 4;

                    for (int x = 0; x < (int) width; ++x, src += 4)
                        data.setPixelColour (x, y, juce::Colour (src[2], src[1], src[0]));
                }
            }
        }

        destroyJpeg (state);
        return image;
    }
    /** The framework's GIF decoder takes the first image's LZW code size on trust and indexes its
        256-entry palette with whatever codes follow: beyond 8 bits it reads far outside it.
    */
    bool gifCodeSizeIsSafe (const juce::uint8* bytes, size_t size)
    {
        auto tableSize = [] (juce::uint8 flags) { return (flags & 0x80) != 0 ? (size_t) 3 * (2u << (flags & 7)) : (size_t) 0; };

        if (size < 13)
            return false;

        size_t pos = 13 + tableSize (bytes[10]);

        while (pos < size)
        {
            if (bytes[pos] == 0x21)
            {
                pos += 2;

                while (pos < size && bytes[pos] != 0)
                    pos += (size_t) bytes[pos] + 1;

                ++pos;
            }
            else if (bytes[pos] == 0x2c)
            {
                if (size - pos < 10)
                    return false;

                pos += 10 + tableSize (bytes[pos + 9]);
                return pos < size && bytes[pos] <= 8;
            }
            else
            {
                return false;
            }
        }

        return false;
    }
} // namespace

juce::Image decodePicture (const void* bytes, size_t size, juce::int64 maxPixels)
{
    if (bytes == nullptr || size < 4)
        return {};

    auto* b = static_cast<const juce::uint8*> (bytes);

    if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return decodePng (bytes, size, maxPixels);

    if (b[0] == 0xff && b[1] == 0xd8)
        return decodeJpeg (bytes, size, maxPixels);

    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && ! gifCodeSizeIsSafe (b, size))
        return {};

    auto image = juce::ImageFileFormat::loadFrom (bytes, size);

    if (! image.isValid() || (juce::int64) image.getWidth() * image.getHeight() > maxPixels)
        return {};

    return image;
}
} // namespace ovrinplayer
