/*
 * Decodes a PNG into rows of RGBA bytes and derives figures from them. ReadPng owns the file and
 * the message buffer, while _ReadPngStream owns the libpng structures and frees them on each way
 * out. A libpng error jumps back into _ReadPngStream, which returns false, and ReadPng hands the
 * message on with the path before it. Measure and RegionSizes only read the image and share its
 * test of what is covered.
 */
#include "host_image_check.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace QwHostCheck
{
	namespace
	{
		struct SReadErrors
		{
			char	m_Message[256];
		};

		void	_OnPngError(png_structp png, png_const_charp message)
		{
			// This is the pointer given to png_create_read_struct. The text is copied because it
			// may live in a frame that the jump below discards.
			SReadErrors	*errors = static_cast<SReadErrors*>(png_get_error_ptr(png));
			snprintf(errors->m_Message, sizeof(errors->m_Message), "%s", message);
			png_longjmp(png, 1);
		}

		void	_OnPngWarning(png_structp, png_const_charp) {}

		// Plain locals only between setjmp and libpng's jumps; the pixels go to
		// the caller's image, which outlives this frame.
		bool	_ReadPngStream(FILE *file, SImage *out, SReadErrors *errors)
		{
			png_structp	png = png_create_read_struct(PNG_LIBPNG_VER_STRING, errors, &_OnPngError, &_OnPngWarning);
			if (png == nullptr)
				return false;
			png_infop	info = png_create_info_struct(png);
			if (info == nullptr)
			{
				png_destroy_read_struct(&png, nullptr, nullptr);
				return false;
			}
			// A libpng error in any later call comes back here with a nonzero value; `out` may by
			// then hold a size and part of the rows.
			if (setjmp(png_jmpbuf(png)))
			{
				png_destroy_read_struct(&png, &info, nullptr);
				return false;
			}
			png_init_io(png, file);
			png_read_info(png, info);
			if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB_ALPHA || png_get_bit_depth(png, info) != 8 ||
				png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
			{
				snprintf(errors->m_Message, sizeof(errors->m_Message), "not a non-interlaced 8-bit RGBA image");
				png_destroy_read_struct(&png, &info, nullptr);
				return false;
			}
			out->m_Width = png_get_image_width(png, info);
			out->m_Height = png_get_image_height(png, info);
			// Checked before the allocation, which is thus at most 16384 x 16384 x 4 bytes, 1 GiB.
			if (out->m_Width > 16384 || out->m_Height > 16384)
			{
				snprintf(errors->m_Message, sizeof(errors->m_Message), "larger than any frame");
				png_destroy_read_struct(&png, &info, nullptr);
				return false;
			}
			out->m_Pixels.assign(size_t(out->m_Width) * out->m_Height * 4, 0);
			for (u32 y = 0; y < out->m_Height; ++y)
				png_read_row(png, out->m_Pixels.data() + size_t(y) * out->m_Width * 4, nullptr);
			png_read_end(png, nullptr);
			png_destroy_read_struct(&png, &info, nullptr);
			return true;
		}
	}

	bool	ReadPng(const char *path, SImage &out, std::string &error)
	{
		FILE	*file = fopen(path, "rb");
		if (file == nullptr)
		{
			error = std::string(path) + ": cannot open";
			return false;
		}
		SReadErrors	errors;
		// Kept when a create call returns null without going through the error handler.
		strcpy(errors.m_Message, "out of memory");
		const bool	ok = _ReadPngStream(file, &out, &errors);
		fclose(file);
		if (!ok)
			error = std::string(path) + ": " + errors.m_Message;
		return ok;
	}

	SCoverage	Measure(const SImage &image)
	{
		SCoverage	c;
		double		sumX = 0.0, sumY = 0.0;
		for (u32 y = 0; y < image.m_Height; ++y)
		{
			for (u32 x = 0; x < image.m_Width; ++x)
			{
				if (!image.Covered(x, y))
					continue;
				++c.m_Covered;
				for (u32 k = 0; k < 4; ++k)
					c.m_Mean[k] += image.At(x, y)[k];
				// Covered columns 0 and 1 give (0.5 + 1.5) / 2 = 1.0, the edge between them.
				sumX += x + 0.5;
				sumY += y + 0.5;
			}
		}
		// With nothing covered the means and the centroid stay 0, with no division by zero.
		if (c.m_Covered != 0)
		{
			for (double &m : c.m_Mean)
				m /= double(c.m_Covered);
			c.m_CentroidX = sumX / double(c.m_Covered);
			c.m_CentroidY = sumY / double(c.m_Covered);
		}
		return c;
	}

	std::vector<u64>	RegionSizes(const SImage &image)
	{
		std::vector<u64>	sizes;
		std::vector<u8>		seen(size_t(image.m_Width) * image.m_Height, 0);
		std::vector<u32>	stack;		// pixel indices still to spread from
		for (u32 start = 0; start < seen.size(); ++start)
		{
			if (seen[start] || !image.Covered(start % image.m_Width, start / image.m_Width))
				continue;
			u64		size = 0;
			seen[start] = 1;
			stack.push_back(start);
			while (!stack.empty())
			{
				const u32	p = stack.back();
				stack.pop_back();
				++size;
				const u32	x = p % image.m_Width, y = p / image.m_Width;
				const u32	next[4][2] = { { x - 1, y }, { x + 1, y }, { x, y - 1 }, { x, y + 1 } };
				for (const auto &n : next)
				{
					// x - 1 and y - 1 wrap past the edge and fail the bounds test.
					if (n[0] >= image.m_Width || n[1] >= image.m_Height)
						continue;
					const u32	q = n[1] * image.m_Width + n[0];
					if (!seen[q] && image.Covered(n[0], n[1]))
					{
						// Marked when pushed, not when popped, so a pixel reached from several
						// neighbours is stacked and counted once.
						seen[q] = 1;
						stack.push_back(q);
					}
				}
			}
			sizes.push_back(size);
		}
		return sizes;
	}
}
