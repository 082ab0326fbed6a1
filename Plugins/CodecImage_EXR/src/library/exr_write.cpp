// Writing through OpenEXR: one ZIP-compressed scan-line RGBA image.
#include "exr_library.h"
#include "exr_streams.h"

#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

namespace Flarewisp
{
	namespace Exr
	{
		namespace Library
		{
			// Encodes one block of RGBA halves into a stream and answers false on failure, whether
			// OpenEXR threw or the stream fell short.
			bool	WriteRGBA(CStream &stream, const char *name, const u16 *texels, u32 width, u32 height)
			{
				try
				{
					// Lives outside the inner block, so that the file object is destroyed, and its
					// last writes are done, before Failed is asked.
					QWFileOStream	out(stream, name);
					{
						Imf::Header		header(int(width), int(height), 1.0f, Imath::V2f(0.0f, 0.0f), 1.0f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
						Imf::RgbaOutputFile	file(out, header, Imf::WRITE_RGBA, Imf::globalThreadCount());
						file.setFrameBuffer(reinterpret_cast<const Imf::Rgba*>(texels), 1, width);
						file.writePixels(int(height));
					}
					// Closing the file writes its offset table.
					return !out.Failed();
				}
				catch (...)
				{
					return false;
				}
			}
		}
	}
}
