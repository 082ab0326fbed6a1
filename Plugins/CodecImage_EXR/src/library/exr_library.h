// The narrow interface between the EXR codec and OpenEXR: plain types only,
// so that the codec's own units never see OpenEXR (nor its exceptions). Every
// function here catches whatever OpenEXR raises and answers with a result.
#pragma once

#include "kr_types.h"
#include "kr_message_stream.h"
#include "kr_stream.h"

namespace Flarewisp
{
	namespace Exr
	{
		namespace Library
		{
			enum EOpen : u32
			{
				Open_Ok,
				Open_NotExr,		// not an OpenEXR file: nothing to say
				Open_Deep,			// a deep file: no reader
				Open_Failed,		// the header could not be read
			};

			// What the file's header tells (the level count before the size's own
			// limit, which the codec applies).
			struct SHeader
			{
				s64		m_Width = 0;		// of the data window
				s64		m_Height = 0;
				bool	m_Tiled = false;
				bool	m_CubeMap = false;
				bool	m_LatLong = false;
				s32		m_UnknownEnvmap = -1;	// an environment map of another kind
				bool	m_RipMap = false;
				bool	m_RoundUp = false;
				u32		m_XLevels = 1;
				u32		m_YLevels = 1;
			};

			struct SReader;

			// A reader on the stream (its position is the file's start).
			SReader	*OpenReader(CStreamReadOnly &stream, const char *name, EOpen &outResult, SHeader &outHeader);
			void	CloseReader(SReader *reader);

			// The data window of level (lx, ly) (the file's own for scan-line files).
			bool	LevelWindow(SReader *reader, u32 lx, u32 ly, s64 &outWidth, s64 &outHeight);
			// Reads level (lx, ly) into `texels` (width x height RGBA halves, the
			// window's first texel first). False after "Failed reading pixels"
			// or "Failed reading tiled pixels".
			bool	ReadLevel(SReader *reader, u32 lx, u32 ly, u16 *texels, u32 width, u32 height, CMessageStream &messages);

			// A ZIP-compressed scan-line RGBA file of width x height halves; false
			// when OpenEXR fails.
			bool	WriteRGBA(CStream &stream, const char *name, const u16 *texels, u32 width, u32 height);
		}
	}
}
