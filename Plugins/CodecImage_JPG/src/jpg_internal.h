// What the JPEG reader and writer share: the error manager whose exit logs
// libjpeg's text and jumps back to the stage in progress.
#pragma once

#include "jpg_codec.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace Flarewisp
{
	namespace JPEG
	{
		typedef ImageCodec::TCodecPlugin<CImageJPEGCodec>	CPlugin;

		// libjpeg's error manager and the return point of the stage in progress.
		// Stages are plain functions: a jump never crosses an object with a
		// destructor.
		struct SErrorManager
		{
			jpeg_error_mgr	m_Base;
			jmp_buf			m_Return;
		};

		// jpeg_std_error with the exit and message output replaced: libjpeg's text
		// goes to the log (errors at level 3, warnings at level 2), never to stderr.
		jpeg_error_mgr	*SetupErrorManager(SErrorManager &manager);

		// The names the messages give libjpeg's colour spaces.
		const char	*ColorSpaceName(int space);
	}
}
