// Reading through OpenEXR: the header of a scan-line or tiled file, level
// windows and the texels of one level. Whatever OpenEXR raises stops here.
#include "exr_library.h"
#include "exr_streams.h"

#include "kr_mem.h"

#include <ImfEnvmap.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfTestFile.h>
#include <ImfThreading.h>
#include <ImfTiledRgbaFile.h>

#include <new>

namespace Flarewisp
{
	namespace Exr
	{
		namespace Library
		{
			// The reader's objects, in one block of the runtime's allocator.
			struct SReader
			{
				// The file object in m_Storage reads through this stream. The destructor body ends
				// that object first and members go after it, so the stream outlives its user.
				QWFileIStream			m_Stream;
				Imf::RgbaInputFile		*m_Lines = nullptr;
				Imf::TiledRgbaInputFile	*m_Tiles = nullptr;
				// Room for whichever of the two file types is larger, as a reader holds just one
				// of them. Its pointer above tells which, and stays null until construction has
				// succeeded.
				alignas(Imf::TiledRgbaInputFile) unsigned char	m_Storage[sizeof(Imf::RgbaInputFile) > sizeof(Imf::TiledRgbaInputFile) ? sizeof(Imf::RgbaInputFile) : sizeof(Imf::TiledRgbaInputFile)];

				SReader(CStreamReadOnly &stream, const char *name) : m_Stream(stream, name) {}
				~SReader()
				{
					if (m_Lines != nullptr)
						m_Lines->~RgbaInputFile();
					if (m_Tiles != nullptr)
						m_Tiles->~TiledRgbaInputFile();
				}
				const Imf::Header	&Header() const { return m_Tiles != nullptr ? m_Tiles->header() : m_Lines->header(); }
			};

			namespace
			{
				// A scan-line file returns early and leaves the defaults of SHeader: not tiled, no
				// environment map, one level on each axis.
				void	Describe(const SReader &reader, SHeader &out)
				{
					const Imath::Box2i	window = reader.Header().dataWindow();
					// Window bounds are inclusive, hence the + 1: 0 to 1919 is 1920 texels.
					// Widening to s64 first keeps a window with far apart int bounds from
					// overflowing.
					out.m_Width = s64(window.max.x) - s64(window.min.x) + 1;
					out.m_Height = s64(window.max.y) - s64(window.min.y) + 1;
					const Imf::TiledRgbaInputFile	*tiles = reader.m_Tiles;
					out.m_Tiled = tiles != nullptr;
					if (tiles == nullptr)
						return;
					if (Imf::hasEnvmap(tiles->header()))
					{
						const Imf::Envmap	kind = Imf::envmap(tiles->header());
						out.m_CubeMap = kind == Imf::ENVMAP_CUBE;
						out.m_LatLong = kind == Imf::ENVMAP_LATLONG;
						if (!out.m_CubeMap && !out.m_LatLong)
							out.m_UnknownEnvmap = s32(kind);
					}
					out.m_RipMap = tiles->levelMode() == Imf::RIPMAP_LEVELS;
					out.m_RoundUp = tiles->levelRoundingMode() == Imf::ROUND_UP;
					out.m_XLevels = u32(tiles->numXLevels());
					out.m_YLevels = u32(tiles->numYLevels());
				}
			}

			SReader	*OpenReader(CStreamReadOnly &stream, const char *name, EOpen &outResult, SHeader &outHeader)
			{
				void	*block = Mem::_RawAlloc(sizeof(SReader), alignof(SReader));
				if (block == nullptr)
				{
					outResult = Open_Failed;
					return nullptr;
				}
				SReader	*reader = nullptr;
				// Set before anything can throw, so that an exception below leaves Open_Failed as
				// the answer.
				outResult = Open_Failed;
				try
				{
					reader = new (block) SReader(stream, name);
					bool	tiled = false;
					bool	deep = false;
					bool	multiPart = false;
					const bool	exr = Imf::isOpenExrFile(reader->m_Stream, tiled, deep, multiPart);
					// The file object built below parses from the file's start, wherever the test
					// left the stream.
					reader->m_Stream.seekg(0);
					if (!exr || deep)
					{
						outResult = !exr ? Open_NotExr : Open_Deep;
						reader->~SReader();
						Mem::_RawFree(block);
						return nullptr;
					}
					if (tiled)
						reader->m_Tiles = new (reader->m_Storage) Imf::TiledRgbaInputFile(reader->m_Stream, Imf::globalThreadCount());
					else
						reader->m_Lines = new (reader->m_Storage) Imf::RgbaInputFile(reader->m_Stream, Imf::globalThreadCount());
					Describe(*reader, outHeader);
					outResult = Open_Ok;
					return reader;
				}
				catch (...)
				{
				}
				// Null here means that the SReader constructor itself threw, and then just the
				// block is to be freed. Otherwise the destructor skips a file object whose
				// constructor threw, its pointer being still null.
				if (reader != nullptr)
					reader->~SReader();
				Mem::_RawFree(block);
				return nullptr;
			}

			// The reader was placed in a raw block, so it is destroyed by hand and the block
			// returned to the same allocator; a plain delete would not match.
			void	CloseReader(SReader *reader)
			{
				if (reader == nullptr)
					return;
				try
				{
					reader->~SReader();
				}
				catch (...)
				{
				}
				Mem::_RawFree(reader);
			}

			bool	LevelWindow(SReader *reader, u32 lx, u32 ly, s64 &outWidth, s64 &outHeight)
			{
				try
				{
					const Imath::Box2i	window = reader->m_Tiles != nullptr ? reader->m_Tiles->dataWindowForLevel(int(lx), int(ly)) : reader->Header().dataWindow();
					outWidth = s64(window.max.x) - s64(window.min.x) + 1;
					outHeight = s64(window.max.y) - s64(window.min.y) + 1;
					return true;
				}
				catch (...)
				{
					return false;
				}
			}

			bool	ReadLevel(SReader *reader, u32 lx, u32 ly, u16 *texels, u32 width, u32 height, CMessageStream &messages)
			{
				(void)height;
				Imf::TiledRgbaInputFile	*tiles = reader->m_Tiles;
				try
				{
					const Imath::Box2i	window = tiles != nullptr ? tiles->dataWindowForLevel(int(lx), int(ly)) : reader->Header().dataWindow();
					// Texel (min x, min y) of the window is the buffer's first: the base
					// lies before it (integer arithmetic, the address is never formed
					// as a pointer outside the buffer by this code).
					const u64	before = (u64(s64(window.min.y)) * width + u64(s64(window.min.x))) * sizeof(Imf::Rgba);
					Imf::Rgba	*base = reinterpret_cast<Imf::Rgba*>(reinterpret_cast<uintptr_t>(texels) - before);
					if (tiles == nullptr)
					{
						reader->m_Lines->setFrameBuffer(base, 1, width);
						reader->m_Lines->readPixels(window.min.y, window.max.y);
						return true;
					}
					tiles->setFrameBuffer(base, 1, width);
					const int	columns = tiles->numXTiles(int(lx));
					const int	rows = tiles->numYTiles(int(ly));
					// Following the file's row order saves seeking back and forth. With 4 rows,
					// INCREASING_Y gives 0, 1, 2, 3 and any other order gives 3, 2, 1, 0.
					const bool	increasing = tiles->header().lineOrder() == Imf::INCREASING_Y;
					for (int r = 0; r < rows; ++r)
					{
						const int	y = increasing ? r : rows - 1 - r;
						for (int x = 0; x < columns; ++x)
							tiles->readTile(x, y, int(lx), int(ly));
					}
					return true;
				}
				catch (...)
				{
					messages.Error(tiles != nullptr ? "EXR loader: Failed reading tiled pixels" : "EXR loader: Failed reading pixels");
					return false;
				}
			}
		}
	}
}
