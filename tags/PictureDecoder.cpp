/*
 * Turns PNG, JPEG or GIF bytes into a JUCE image, or a null image when they cannot be decoded.
 * decodePicture picks the decoder from the leading bytes, and each decoder checks the dimensions
 * against maxPixels before it allocates its pixel buffer. PNG goes through libpng's simplified
 * interface. JPEG goes through libjpeg in short steps that share a JpegState, each with its own
 * jump target for fatal errors. GIF is parsed by GifReader, which moves one read position through
 * the blocks to the first image and unpacks its LZW data.
 */
#include "PictureDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace ovrinplayer
{
namespace
{
    // Zero sides are refused. Each side is compared with the limit before the two are multiplied:
    // with a limit of 1,000,000, 2000 × 500 passes and 2000 × 501 does not.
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
        // libpng refuses the structure unless the version is set and the rest is zeroed.
        png.version = PNG_IMAGE_VERSION;

        if (png_image_begin_read_from_memory (&png, bytes, size) == 0)
            return {};

        if (! sizeAllowed (png.width, png.height, maxPixels))
        {
            png_image_free (&png);
            return {};
        }

        // Read before format is overwritten, since afterwards the flag would describe the
        // requested output and not the file.
        const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        // PNG_IMAGE_SIZE depends on format, so this has to come before the buffer is sized.
        png.format = PNG_FORMAT_BGRA;
        juce::HeapBlock<png_byte> pixels ((size_t) PNG_IMAGE_SIZE (png));

        // A row stride of 0 means tightly packed rows, which the copy below relies on.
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

            // The bytes come as blue, green, red, alpha, while Colour takes red first.
            for (int x = 0; x < width; ++x, src += 4)
                data.setPixelColour (x, y, juce::Colour (src[2], src[1], src[0], src[3]));
        }

        return image;
    }

    // manager must stay the first member: libjpeg knows just its address, and jpegErrorExit casts
    // that back to the whole structure.
    struct JpegError
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    // libjpeg requires that this handler does not return. The jump lands in whichever step last
    // called setjmp, so that step's function must still be running.
    void jpegErrorExit (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<JpegError*> (info->err)->jump, 1);
    }

    // These replace the default handlers, which print to stderr. Warnings about damaged data are
    // therefore ignored and decoding goes on.
    void jpegSilent (j_common_ptr) {}
    void jpegSilentLevel (j_common_ptr, int) {}

    /** Everything the decoder needs across its steps, so that no C++ object lives in a frame
    that the error handler jumps over.
*/
    struct JpegState
    {
        jpeg_decompress_struct info;
        JpegError error;
        // Set once the decompressor exists, so that destroyJpeg leaves it alone if creation itself
        // failed.
        bool created = false;
    };

    // Leaves the decompressor started, with its output size known, ready for readJpegRows. The
    // bytes are not copied and must stay in place until the rows have been read.
    bool readJpegHeader (JpegState& state, const void* bytes, size_t size)
    {
        // Must come before any libjpeg call that can fail. When an error jumps back here, setjmp
        // returns a non-zero value and the step reports failure.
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

    // Reads one row at a time into a buffer that the caller owns, which must hold height rows of
    // rowStride bytes.
    bool readJpegRows (JpegState& state, unsigned char* firstRow, size_t rowStride, unsigned int height)
    {
        // The target set in readJpegHeader died when that function returned, so a new one is
        // needed here.
        if (setjmp (state.error.jump) != 0)
            return false;

        while (state.info.output_scanline < height)
        {
            // output_scanline counts the rows already delivered, and libjpeg advances it with each
            // successful read.
            JSAMPROW row = firstRow + (size_t) state.info.output_scanline * rowStride;

            if (jpeg_read_scanlines (&state.info, &row, 1) != 1)
                return false;
        }

        jpeg_finish_decompress (&state.info);
        return true;
    }

    void destroyJpeg (JpegState& state)
    {
        // Cleaning up may also report an error, so it gets a jump target of its own.
        if (state.created && setjmp (state.error.jump) == 0)
            jpeg_destroy_decompress (&state.info);
    }

    // Runs the steps in order: error handlers, header, size check, rows, clean-up. A failure in
    // any step leaves image null, and destroyJpeg runs in either case.
    juce::Image decodeJpeg (const void* bytes, size_t size, juce::int64 maxPixels)
    {
        JpegState state;
        std::memset (&state.info, 0, sizeof (state.info));
        // Has to precede jpeg_create_decompress, which already reports errors through err. It
        // fills in the default handlers, so the replacements must follow it.
        state.info.err = jpeg_std_error (&state.error.manager);
        state.error.manager.error_exit = jpegErrorExit;
        state.error.manager.output_message = jpegSilent;
        state.error.manager.emit_message = jpegSilentLevel;

        juce::Image image;

        // Four components confirm the BGRA layout on which the buffer size and the copy loop
        // depend.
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
    //==============================================================================
    /** The first image of a GIF, on a canvas as large as the larger of the screen and the image,
        as imagePixelCount counts it. The framework's decoder is not used: it reads past its own
        buffers on damaged files.
    */
    class GifReader
    {
    public:
        GifReader (const juce::uint8* data, size_t length)
            : bytes (data)
            , size (length)
        {
        }

        // Walks the blocks after the header up to the first image descriptor. Data that ends
        // earlier, or a block that is neither an extension nor an image, gives a null image.
        juce::Image read (juce::int64 maxPixels)
        {
            // The signature and screen descriptor take 13 bytes, and the fixed offsets below lie
            // within them.
            if (size < 13)
                return {};

            const int screenWidth = littleEndian16 (6), screenHeight = littleEndian16 (8);
            pos = 13;

            if ((bytes[10] & 0x80) != 0)
                if (! readPalette (bytes[10], globalPalette))
                    return {};

            int transparent = -1;

            while (pos < size)
            {
                const auto block = bytes[pos++];

                if (block == 0x21)
                {
                    if (pos >= size)
                        return {};

                    const auto label = bytes[pos++];

                    // Looks ahead without moving pos: the sub-block's length is at pos, its flags
                    // at pos + 1 and the transparent index at pos + 4. skipSubBlocks still needs
                    // to start at the length byte.
                    if (label == 0xf9 && pos + 5 <= size && bytes[pos] >= 4 && (bytes[pos + 1] & 1) != 0)
                        transparent = bytes[pos + 4];

                    if (! skipSubBlocks())
                        return {};
                }
                else if (block == 0x2c)
                {
                    return readImage (screenWidth, screenHeight, transparent, maxPixels);
                }
                else
                {
                    return {};
                }
            }

            return {};
        }

    private:
        int littleEndian16 (size_t at) const { return bytes[at] | (bytes[at + 1] << 8); }

        bool readPalette (juce::uint8 flags, std::vector<juce::Colour>& palette)
        {
            // The low three bits give the size: 0 means 2 colours, 7 means 256. Each colour takes
            // three bytes.
            const size_t entries = (size_t) 2 << (flags & 7);

            if (size - pos < entries * 3)
                return false;

            palette.clear();

            for (size_t i = 0; i < entries; ++i, pos += 3)
                palette.push_back (juce::Colour (bytes[pos], bytes[pos + 1], bytes[pos + 2]));

            return true;
        }

        // Leaves pos just after the zero-length block that ends the chain. A length that leads
        // past the data ends the loop and returns false.
        bool skipSubBlocks()
        {
            while (pos < size)
            {
                const auto length = bytes[pos++];

                if (length == 0)
                    return true;

                pos += length;
            }

            return false;
        }

        // Expects pos just after the image separator. It reads the descriptor, an optional palette
        // and the coded data, then paints the image at its offset on the canvas.
        juce::Image readImage (int screenWidth, int screenHeight, int transparent, juce::int64 maxPixels)
        {
            if (size - pos < 9)
                return {};

            const int left = littleEndian16 (pos), top = littleEndian16 (pos + 2);
            const int width = littleEndian16 (pos + 4), height = littleEndian16 (pos + 6);
            const auto flags = bytes[pos + 8];
            pos += 9;

            const int canvasWidth = juce::jmax (screenWidth, width), canvasHeight = juce::jmax (screenHeight, height);

            if (! sizeAllowed ((juce::uint64) canvasWidth, (juce::uint64) canvasHeight, maxPixels) || width == 0 || height == 0)
                return {};

            std::vector<juce::Colour> localPalette;

            if ((flags & 0x80) != 0 && ! readPalette (flags, localPalette))
                return {};

            // A local palette replaces the global one entirely; with neither, the image cannot be
            // coloured.
            const auto& palette = (flags & 0x80) != 0 ? localPalette : globalPalette;

            if (palette.empty() || pos >= size)
                return {};

            const int minimumCodeSize = bytes[pos++];

            // Palette indices fit in a byte, so larger code sizes make no sense, and decodeLzw
            // relies on this range for its tables.
            if (minimumCodeSize < 1 || minimumCodeSize > 8)
                return {};

            // The coded data, gathered from its sub-blocks.
            std::vector<juce::uint8> coded;

            while (pos < size)
            {
                const size_t length = bytes[pos++];

                if (length == 0)
                    break;

                // The last sub-block may claim more bytes than remain, so the copy is cut at the
                // end of the data.
                coded.insert (coded.end(), bytes + pos, bytes + juce::jmin (size, pos + length));
                pos += length;
            }

            // A damaged stream shows what was decoded before the damage, as browsers do.
            std::vector<juce::uint8> indices ((size_t) width * (size_t) height, 0);
            // The result is ignored on purpose. Pixels that were not reached keep index 0 and take
            // the palette's first colour, unless that index is transparent.
            decodeLzw (coded, minimumCodeSize, indices);

            // Starts cleared, so that transparent pixels and the canvas around the image stay
            // see-through.
            juce::Image image (juce::Image::ARGB, canvasWidth, canvasHeight, true);
            juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
            const bool interlaced = (flags & 0x40) != 0;

            for (int row = 0; row < height; ++row)
            {
                const int y = top + (interlaced ? interlacedRow (row, height) : row);

                if (y >= canvasHeight)
                    continue;

                for (int column = 0; column < width; ++column)
                {
                    const int x = left + column;
                    const auto index = indices[(size_t) row * (size_t) width + (size_t) column];

                    // Parts outside the canvas are clipped, and indices beyond a short palette are
                    // left transparent.
                    if (x < canvasWidth && (int) index != transparent && index < palette.size())
                        data.setPixelColour (x, y, palette[index]);
                }
            }

            return image;
        }

        /** The image row that the n-th row of interlaced data fills. */
        static int interlacedRow (int n, int height)
        {
            // Start row and step of each pass. For a height of 10 the passes hold 2, 1, 2 and 5
            // rows, so n = 3 skips the first two passes and gives row 2.
            const int passes[4][2] = { { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } };

            for (auto& pass : passes)
            {
                const int rows = height > pass[0] ? (height - pass[0] + pass[1] - 1) / pass[1] : 0;

                if (n < rows)
                    return pass[0] + n * pass[1];

                n -= rows;
            }

            return height; // past the end: dropped
        }

        /** Fills the indices from the LZW data; false when the data ends early or is broken,
            leaving what was decoded until then.
        */
        static bool decodeLzw (const std::vector<juce::uint8>& coded, int minimumCodeSize, std::vector<juce::uint8>& out)
        {
            constexpr int maxCodes = 4096;
            // Each code above endCode stands for the string of its prefix code plus one suffix
            // byte. first holds a string's first byte, which saves walking the chain to find it.
            std::vector<juce::uint16> prefix (maxCodes, 0);
            std::vector<juce::uint8> suffix (maxCodes, 0), first (maxCodes, 0);
            std::vector<juce::uint8> stack (maxCodes + 1);

            // With a minimum size of 2, the codes 0 to 3 are colours, 4 clears, 5 ends, and new
            // entries start at 6 with 3-bit codes.
            const int clearCode = 1 << minimumCodeSize, endCode = clearCode + 1;
            int codeSize = minimumCodeSize + 1, nextCode = clearCode + 2, previous = -1;
            size_t bit = 0, written = 0;
            const size_t totalBits = coded.size() * 8;

            for (int i = 0; i < clearCode; ++i)
            {
                suffix[(size_t) i] = (juce::uint8) i;
                first[(size_t) i] = (juce::uint8) i;
            }

            while (written < out.size())
            {
                if (bit + (size_t) codeSize > totalBits)
                    return false;

                int code = 0;

                // Codes are packed from the lowest bit up and may cross byte boundaries.
                for (int b = 0; b < codeSize; ++b, ++bit)
                    code |= ((coded[bit >> 3] >> (bit & 7)) & 1) << b;

                if (code == clearCode)
                {
                    codeSize = minimumCodeSize + 1;
                    nextCode = clearCode + 2;
                    previous = -1;
                    continue;
                }

                if (code == endCode)
                    return false;

                // The first code after a clear has no predecessor to extend, so it must be a plain
                // colour and adds no table entry.
                if (previous < 0)
                {
                    if (code >= clearCode)
                        return false;

                    out[written++] = (juce::uint8) code;
                    previous = code;
                    continue;
                }

                int emit = code;
                size_t depth = 0;

                // The code may name the entry about to be made. That string is the previous one
                // followed by its own first byte: after colour 1, code 6 writes 1 1. The extra
                // byte goes on the stack first because it comes out last.
                if (code == nextCode)
                {
                    stack[depth++] = first[(size_t) previous];
                    emit = previous;
                }
                else if (code > nextCode)
                {
                    return false;
                }

                // The chain runs from the last byte to the first and ends at a plain colour; the
                // stack turns it round.
                for (int c = emit; depth <= (size_t) maxCodes; c = prefix[(size_t) c])
                {
                    stack[depth++] = suffix[(size_t) c];

                    if (c < clearCode)
                        break;
                }

                // When all 4096 entries are used the table stays as it is until a clear code
                // comes.
                if (nextCode < maxCodes)
                {
                    prefix[(size_t) nextCode] = (juce::uint16) previous;
                    suffix[(size_t) nextCode] = first[(size_t) emit];
                    first[(size_t) nextCode] = first[(size_t) previous];
                    ++nextCode;

                    // Codes widen as soon as the next entry would not fit: when nextCode reaches
                    // 8, 3-bit codes become 4-bit. Twelve bits is the ceiling.
                    if (nextCode == (1 << codeSize) && codeSize < 12)
                        ++codeSize;
                }

                // The length check stops a string that would run past the last pixel.
                while (depth > 0 && written < out.size())
                    out[written++] = stack[--depth];

                previous = code;
            }

            return true;
        }

        const juce::uint8* bytes;
        size_t size;
        size_t pos = 0;
        std::vector<juce::Colour> globalPalette;
    };
} // namespace

juce::Image decodePicture (const void* bytes, size_t size, juce::int64 maxPixels)
{
    // Four bytes are needed for the longest signature compared below.
    if (bytes == nullptr || size < 4)
        return {};

    auto* b = static_cast<const juce::uint8*> (bytes);

    if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return decodePng (bytes, size, maxPixels);

    if (b[0] == 0xff && b[1] == 0xd8)
        return decodeJpeg (bytes, size, maxPixels);

    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
        return GifReader (b, size).read (maxPixels);

    return {};
}
} // namespace ovrinplayer
