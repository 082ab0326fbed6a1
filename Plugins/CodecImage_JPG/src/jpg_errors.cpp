// The JPEG error manager and the colour-space names.
#include "jpg_internal.h"

#include "kr_log.h"

namespace Flarewisp
{
	namespace JPEG
	{
		namespace
		{
			constexpr u32	kMessageSize = 256;

			void	OnErrorExit(j_common_ptr cinfo)
			{
				char	text[kMessageSize] = {};
				(*cinfo->err->format_message)(cinfo, text);
				CLog::Log(LogLevel_Error, CPlugin::LogClass(), "JPEG: %s", text);
				// libjpeg requires that error_exit does not return, so control goes back to the
				// latest setjmp on m_Return. The cast holds because m_Base is the first member.
				longjmp(reinterpret_cast<SErrorManager*>(cinfo->err)->m_Return, 1);
			}

			void	OnOutputMessage(j_common_ptr cinfo)
			{
				char	text[kMessageSize] = {};
				(*cinfo->err->format_message)(cinfo, text);
				CLog::Log(LogLevel_Warning, CPlugin::LogClass(), "JPEG: %s", text);
			}
		}

		jpeg_error_mgr	*SetupErrorManager(SErrorManager &manager)
		{
			// The defaults go in first, or they would overwrite the two handlers set next.
			// m_Return is not filled here: a stage calls setjmp before its first libjpeg call.
			jpeg_error_mgr	*err = jpeg_std_error(&manager.m_Base);
			err->error_exit = &OnErrorExit;
			err->output_message = &OnOutputMessage;
			return err;
		}

		const char	*ColorSpaceName(int space)
		{
			static const char	*const	kNames[] =
			{
				"Unknown", "Grayscale", "RGB", "YCbCr", "CMYK", "YCCK",
#if JPEG_LIB_VERSION >= 90
				"bg-RGB", "bg-YCbCr",
#endif
			};
			return space >= 0 && u32(space) < sizeof(kNames) / sizeof(kNames[0]) ? kNames[space] : "???";
		}
	}
}
