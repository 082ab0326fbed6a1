#include "host_png.h"
#include "host_signals.h"

#include "kr_file_controller.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include <unistd.h>

namespace QwHost
{
	namespace
	{
		struct SPngErrors
		{
			char	m_Message[256];
			int		m_Errno;		// what the system said when libpng gave up, 0 if nothing
		};

		// libpng's error callback must not return: it leaves through the
		// jump buffer of the write in progress.
		void	_OnPngError(png_structp png, png_const_charp message)
		{
			SPngErrors	*errors = static_cast<SPngErrors*>(png_get_error_ptr(png));
			errors->m_Errno = errno;
			snprintf(errors->m_Message, sizeof(errors->m_Message), "%s", message);
			png_longjmp(png, 1);
		}

		void	_OnPngWarning(png_structp, png_const_charp) {}

		// The whole libpng write, from the signature to the end chunk. Nothing
		// here owns an object with a destructor: a libpng error jumps straight
		// back to the setjmp below.
		bool	_WritePngStream(FILE *file, const SImageRGBA8 &image, SPngErrors &errors)
		{
			png_structp	png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, &_OnPngError, &_OnPngWarning);
			if (png == nullptr)
			{
				snprintf(errors.m_Message, sizeof(errors.m_Message), "out of memory");
				return false;
			}
			png_infop	info = png_create_info_struct(png);
			if (info == nullptr)
			{
				png_destroy_write_struct(&png, nullptr);
				snprintf(errors.m_Message, sizeof(errors.m_Message), "out of memory");
				return false;
			}
			if (setjmp(png_jmpbuf(png)))
			{
				png_destroy_write_struct(&png, &info);
				return false;
			}
			png_init_io(png, file);
			png_set_IHDR(png, info, image.m_Width, image.m_Height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
						 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
			png_write_info(png, info);
			const u64	stride = u64(image.m_Width) * 4;
			for (u32 row = 0; row < image.m_Height; ++row)
				png_write_row(png, image.m_Pixels + row * stride);
			png_write_end(png, nullptr);
			png_destroy_write_struct(&png, &info);
			return true;
		}
	}

	bool	WritePng(const char *path, const SImageRGBA8 &image, FILE *errors)
	{
		if (image.m_Width == 0 || image.m_Height == 0 || image.m_Pixels == nullptr)
		{
			fprintf(errors, "qw_host: error: %s: no image to write\n", path);
			return false;
		}
		// The kernel's new file beside `path`, created exclusively (a link
		// planted at its name is never followed), and removed by a signal
		// that ends the run before it is in place: made and held at once.
		CString				sibling;
		CRemovedOnSignal	part;
		int					fd = -1;
		{
			const CSignalsHeldBack	held;
			fd = CFileSystem_LibC::CreateSiblingFile(path, sibling);
			if (fd >= 0)
				part.HoldFile(sibling.Str());
		}
		if (fd < 0)
		{
			fprintf(errors, "qw_host: error: %s: cannot create a file in its folder (%s)\n", path, strerror(errno));
			return false;
		}
		FILE	*file = fdopen(fd, "wb");
		if (file == nullptr)
		{
			fprintf(errors, "qw_host: error: %s: cannot write (%s)\n", path, strerror(errno));
			close(fd);
			const CSignalsHeldBack	held;
			unlink(sibling.Str());
			part.Release();
			return false;
		}

		SPngErrors	pngErrors;
		pngErrors.m_Message[0] = '\0';
		pngErrors.m_Errno = 0;
		errno = 0;
		bool	ok = _WritePngStream(file, image, pngErrors);
		int		error = 0;
		if (ok && (fflush(file) != 0 || ferror(file)))
		{
			error = errno;
			ok = false;
		}
		if (fclose(file) != 0 && ok)
		{
			error = errno;
			ok = false;
		}
		// Renamed into place, or removed, whole before a signal cleans up.
		const CSignalsHeldBack	held;
		if (ok && rename(sibling.Str(), path) != 0)
		{
			fprintf(errors, "qw_host: error: %s: cannot replace (%s)\n", path, strerror(errno));
			ok = false;
		}
		else if (!ok)
		{
			if (pngErrors.m_Message[0] != '\0' && pngErrors.m_Errno != 0)
				fprintf(errors, "qw_host: error: %s: %s (%s)\n", path, pngErrors.m_Message, strerror(pngErrors.m_Errno));
			else if (pngErrors.m_Message[0] != '\0')
				fprintf(errors, "qw_host: error: %s: %s\n", path, pngErrors.m_Message);
			else
				fprintf(errors, "qw_host: error: %s: cannot write (%s)\n", path, strerror(error != 0 ? error : EIO));
		}
		if (!ok)
			unlink(sibling.Str());
		part.Release();
		return ok;
	}
}
