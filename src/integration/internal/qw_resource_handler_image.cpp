/*
 * Copies the pixels of Godot textures and images into buffers the runtime can sample, and answers
 * the runtime's image loads with them. A load runs through one chain: Load vets the path and gets
 * a texture from Godot, _NewImageFromResource fetches that texture's image, _Surface checks,
 * converts and copies its pixels, and _NewImage wraps the result. The new_* functions enter the
 * same chain further down, for callers that already hold a resource or an image. A refusal travels
 * back up as an empty surface or a null pointer. The one shared state is the registered handler,
 * which startup sets and shutdown clears.
 */
#include "internal/qw_resource_handler_image.h"
#include "internal/qw_file_system.h"

#include "core/qw_runtime_string.h"
#include "core/qw_threads.h"

#include "engine/qw_logs.h"

#include "kr_mem.h"

#include <godot/classes/atlas_texture.hpp>
#include <godot/classes/image.hpp>
#include <godot/classes/noise_texture2d.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/classes/resource_loader.hpp>
#include <godot/classes/texture2d.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/variant/string.hpp>

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "src/integration/internal/qw_resource_handler_image";
		constexpr const char	*kTypeCheck = "p_resource_type_id == TResourceRouter<CImage>::ResourceTypeID()";

		// Room the samplers may read past the pixels, and the buffer's alignment.
		constexpr u32	kPadding = 128;
		constexpr u32	kAlignment = 128;

		// Set only once registration has succeeded, and cleared after the handler is destroyed. It
		// is a plain pointer without a lock, so startup and shutdown have to stay on one thread.
		QWResourceHandlerImage	*g_resource_handler_image_godot = nullptr;

		// Godot's formats 0-32; 0 is refused (no Godot format maps to Invalid).
		constexpr u8	kRuntimeFormats[33] =
		{
			CImage::Format_Lum8,			// FORMAT_L8
			CImage::Format_LumAlpha8,		// FORMAT_LA8
			0, 0,							// FORMAT_R8, FORMAT_RG8
			CImage::Format_BGR8,			// FORMAT_RGB8, red and blue swapped
			CImage::Format_BGRA8,			// FORMAT_RGBA8, red and blue swapped
			0, 0, 0, 0,						// FORMAT_RGBA4444, FORMAT_RGB565, FORMAT_RF, FORMAT_RGF
			CImage::Format_Fp32RGBA,		// FORMAT_RGBF, through FORMAT_RGBAF
			CImage::Format_Fp32RGBA,		// FORMAT_RGBAF
			0, 0,							// FORMAT_RH, FORMAT_RGH
			CImage::Format_Fp16RGBA,		// FORMAT_RGBH, through FORMAT_RGBAH
			CImage::Format_Fp16RGBA,		// FORMAT_RGBAH
			0,								// FORMAT_RGBE9995
			CImage::Format_BC1,				// FORMAT_DXT1
			CImage::Format_BC2,				// FORMAT_DXT3
			CImage::Format_BC3,				// FORMAT_DXT5
			0, 0, 0, 0, 0,					// FORMAT_RGTC_R, FORMAT_RGTC_RG, FORMAT_BPTC_RGBA, FORMAT_BPTC_RGBF, FORMAT_BPTC_RGBFU
			CImage::Format_ETC1,			// FORMAT_ETC
			0, 0, 0, 0,						// FORMAT_ETC2_R11, FORMAT_ETC2_R11S, FORMAT_ETC2_RG11, FORMAT_ETC2_RG11S
			CImage::Format_ETC2_RGB,		// FORMAT_ETC2_RGB8
			CImage::Format_ETC2_RGBA,		// FORMAT_ETC2_RGBA8
			CImage::Format_ETC2_RGB_Alpha1,	// FORMAT_ETC2_RGB8A1
		};

		const char	*const kGodotFormatNames[] =
		{
			"FORMAT_L8", "FORMAT_LA8", "FORMAT_R8", "FORMAT_RG8", "FORMAT_RGB8", "FORMAT_RGBA8", "FORMAT_RGBA4444",
			"FORMAT_RGB565", "FORMAT_RF", "FORMAT_RGF", "FORMAT_RGBF", "FORMAT_RGBAF", "FORMAT_RH", "FORMAT_RGH",
			"FORMAT_RGBH", "FORMAT_RGBAH", "FORMAT_RGBE9995", "FORMAT_DXT1", "FORMAT_DXT3", "FORMAT_DXT5",
			"FORMAT_RGTC_R", "FORMAT_RGTC_RG", "FORMAT_BPTC_RGBA", "FORMAT_BPTC_RGBF", "FORMAT_BPTC_RGBFU", "FORMAT_ETC",
			"FORMAT_ETC2_R11", "FORMAT_ETC2_R11S", "FORMAT_ETC2_RG11", "FORMAT_ETC2_RG11S", "FORMAT_ETC2_RGB8",
			"FORMAT_ETC2_RGBA8", "FORMAT_ETC2_RGB8A1", "FORMAT_ETC2_RA_AS_RG", "FORMAT_DXT5_RA_AS_RG", "FORMAT_ASTC_4x4",
			"FORMAT_ASTC_4x4_HDR", "FORMAT_ASTC_8x8", "FORMAT_ASTC_8x8_HDR",
		};
		// This catches a format added to Godot's enum, but not a change of order: the names are
		// indexed by the enum's value, so each must stand at its own position.
		static_assert(sizeof(kGodotFormatNames) / sizeof(kGodotFormatNames[0]) == godot::Image::FORMAT_MAX, "one name per Godot format");

		// The line comes from the caller, so that the print points at the operation that got the
		// wrong id rather than at this helper.
		void	_CheckType(u32 typeId, const char *function, int line)
		{
			if (typeId != TResourceRouter<CImage>::ResourceTypeID())
				QWLogs::PrintConditionFalse(function, kSource, line, kTypeCheck);
		}

		// Bytes 0 and 2 of every 4-byte (3-byte) pixel exchanged, the rest copied.
		void	_CopySwappingRedBlue4(u8 *__restrict destination, const u8 *__restrict source, u64 pixels)
		{
			for (u64 i = 0; i < pixels; ++i)
			{
				// The copy through memcpy lets the pixels start at any address. On a little-endian
				// machine the bytes 11 22 33 44 read as 0x44332211; the mask keeps 0x44002200,
				// 0x33 moves down to the lowest byte and 0x11 up to the third, which gives
				// 0x44112233, stored as 33 22 11 44.
				u32	texel;
				memcpy(&texel, source + i * 4, 4);
				texel = (texel & 0xFF00FF00u) | ((texel >> 16) & 0xFFu) | ((texel & 0xFFu) << 16);
				memcpy(destination + i * 4, &texel, 4);
			}
		}

		void	_CopySwappingRedBlue3(u8 *__restrict destination, const u8 *__restrict source, u64 pixels)
		{
			// The two buffers must not overlap: byte 0 of a destination pixel is written before
			// byte 0 of the source pixel is read, so a swap in place would lose it.
			for (u64 i = 0; i < pixels; ++i)
			{
				destination[i * 3 + 0] = source[i * 3 + 2];
				destination[i * 3 + 1] = source[i * 3 + 1];
				destination[i * 3 + 2] = source[i * 3 + 0];
			}
		}

		// The Godot image's pixels as a runtime surface; an empty surface, with
		// the failure printed for `function` returning `returned`, when refused.
		CImageSurface	_Surface(const godot::Ref<godot::Image> &image, const char *function, const char *returned)
		{
			if (image.is_null())
			{
				godot::_err_print_error(function, kSource, __LINE__, "Parameter \"p_image\" is null.");
				return CImageSurface();
			}
			const s64	godotFormat = s64(image->get_format());
			// Looked up before any widening. It stays right afterwards, because the table gives
			// RGBF and RGBH the same runtime format as RGBAF and RGBAH.
			const u32	format = QWResourceHandlerImage::RuntimeFormat(godotFormat);
			if (format == CImage::Format_Invalid)
			{
				QWLogs::PrintFailure(function, kSource, __LINE__, returned, godot::vformat(godot::String("Can't sample image '%s', image format '%s' is not supported"),
									 image->get_name(), godot::String(QWResourceHandlerImage::GodotFormatName(godotFormat))));
				return CImageSurface();
			}
			if (godotFormat == godot::Image::FORMAT_RGBF || godotFormat == godot::Image::FORMAT_RGBH)
			{
				const godot::Image::Format	wider = godotFormat == godot::Image::FORMAT_RGBF ? godot::Image::FORMAT_RGBAF : godot::Image::FORMAT_RGBAH;
				// This changes the caller's own image, not a copy. The data size and pixel pointer
				// are therefore read only further down: an RGBF pixel grows here from 12 to 16
				// bytes.
				image->convert(wider);
				// convert returns nothing, so the resulting format is the only sign that it
				// worked. Going on with three channels would make the runtime read them as four.
				if (image->get_format() != wider)
				{
					QWLogs::PrintFailure(function, kSource, __LINE__, returned, godot::vformat(godot::String("Can't sample image '%s', its conversion to '%s' failed"),
										 image->get_name(), godot::String(QWResourceHandlerImage::GodotFormatName(wider))));
					return CImageSurface();
				}
			}

			// What the image claims must hold its top level, and fit one runtime buffer.
			const s64		dataSize = image->get_data_size();
			const s64		width = image->get_width();
			const s64		height = image->get_height();
			// Narrowed ahead of the range check, but harmless: the checks below run left to right,
			// and the size is used only once width and height are known to fit 32 bits.
			const CUint3	size(u32(width), u32(height), 1);
			const u8		*pixels = image->ptr();
			// Padding, alignment and header are taken off the limit rather than added to the data
			// size, so the 32-bit sum passed to Alloc cannot wrap round to a small buffer. A null
			// pixel pointer is accepted only for an image of zero bytes.
			if (width < 0 || height < 0 || width > 0xFFFFFFFFll || height > 0xFFFFFFFFll || dataSize < 0 ||
				u64(dataSize) > u64(0xFFFFFFFFu - kPadding - kAlignment - CRefCountedMemoryBuffer::kHeaderSize) ||
				!CImage::SurfaceBufferCovers(format, size, u64(dataSize)) || (dataSize != 0 && pixels == nullptr))
			{
				QWLogs::PrintFailure(function, kSource, __LINE__, returned, godot::vformat(godot::String("Can't sample image '%s', its %d bytes do not hold a %d x %d image"),
									 image->get_name(), dataSize, width, height));
				return CImageSurface();
			}
			const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(u32(dataSize) + kPadding, kAlignment);
			if (buffer == nullptr)
			{
				QWLogs::PrintFailure(function, kSource, __LINE__, returned, godot::vformat(godot::String("Can't sample image '%s', out of memory for %d bytes"),
									 image->get_name(), dataSize + kPadding));
				return CImageSurface();
			}
			u8	*destination = buffer->Data();
			// The pixel count comes from the data size, not from width times height, so the
			// mipmaps are swapped too: a 4 x 4 RGBA8 image with mipmaps has 64 + 16 + 4 = 84
			// bytes, hence 21 pixels. The test for zero bytes keeps a null pointer away from
			// memcpy.
			if (format == CImage::Format_BGRA8)
				_CopySwappingRedBlue4(destination, pixels, u64(dataSize) / 4);
			else if (format == CImage::Format_BGR8)
				_CopySwappingRedBlue3(destination, pixels, u64(dataSize) / 3);
			else if (dataSize != 0)
				memcpy(destination, pixels, size_t(dataSize));
			// Zeroed so that a read past the last pixel finds defined values. For 84 bytes of
			// pixels the buffer has 212, and bytes 84 to 211 are cleared here.
			memset(destination + dataSize, 0, kPadding);
			return CImageSurface(size, buffer, format);
		}

		// A new image of one frame and one map over the surface, its count at 0.
		CImage	*_NewImage(const CImageSurface &surface)
		{
			// A surface without a buffer was refused by _Surface, which has already printed why,
			// so nothing more is said here.
			if (surface.m_RawData == nullptr)
				return nullptr;
			CImage	*image = Mem::New<CImage>();
			if (image == nullptr)
				return nullptr;
			// The order matters: frame 0 is touched only if the push succeeded. On failure nobody
			// holds a reference yet, so the image is deleted directly.
			if (image->m_Frames.PushBack(CImageFrame()) == kInvalidIndex || !image->m_Frames[0].m_Maps.Resize(1))
			{
				Mem::Delete(image);
				return nullptr;
			}
			image->m_Format = surface.ExportToMap(image->m_Frames[0].m_Maps[0]);
			return image;
		}

		CImage	*_NewImageFromImage(const godot::Ref<godot::Image> &image)
		{
			// Load and new_from_gd_resource come through here as well, so their pixel failures are
			// also printed under this name.
			return _NewImage(_Surface(image, "new_from_gd_img", "nullptr"));
		}

		CImage	*_NewImageFromResource(const godot::Ref<godot::Resource> &resource)
		{
			godot::Texture2D	*texture = godot::Object::cast_to<godot::Texture2D>(resource.ptr());
			if (texture == nullptr)
				return nullptr;
			godot::Ref<godot::Image>	image;
			// These two have no server texture of their own to read back: the
			// atlas's region, and noise generated on request.
			if (godot::Object::cast_to<godot::AtlasTexture>(texture) != nullptr || godot::Object::cast_to<godot::NoiseTexture2D>(texture) != nullptr)
				image = texture->get_image();
			else if (godot::RenderingServer *server = godot::RenderingServer::get_singleton())
				image = server->texture_2d_get(texture->get_rid());
			// Also reached when there is no rendering server, since the image then stays null.
			if (image.is_null() || image->is_empty())
			{
				QWLogs::PrintFailure("new_from_gd_resource", kSource, __LINE__, "nullptr",
									 godot::vformat(godot::String("Unsupported resource type '%s' for creation of Flarewisp image resource"), resource->get_path()));
				return nullptr;
			}
			return _NewImageFromImage(image);
		}

		// Returns null so that a caller can report and leave in one statement. The format needs
		// exactly one "%s", for the path.
		CRefCountedObject	*_LoadFailed(const char *format, const CString &path)
		{
			QWLogs::PrintFailure("Load", kSource, __LINE__, "nullptr", godot::vformat(godot::String(format), ToGodotString(path)));
			return nullptr;
		}
	}

	//----------------------------------------------------------------------------

	u32	QWResourceHandlerImage::RuntimeFormat(s64 godotFormat)
	{
		// Both ends are checked before indexing. Formats from 33 up, such as FORMAT_ETC2_RA_AS_RG,
		// have a name but no entry in this table, and give the same 0 as a refused one.
		return godotFormat >= 0 && godotFormat < s64(QW_ARRAY_COUNT(kRuntimeFormats)) ? kRuntimeFormats[godotFormat] : 0;
	}

	const char	*QWResourceHandlerImage::GodotFormatName(s64 godotFormat)
	{
		return godotFormat >= 0 && godotFormat < s64(QW_ARRAY_COUNT(kGodotFormatNames)) ? kGodotFormatNames[godotFormat] : "FORMAT_MAX";
	}

	PImage	QWResourceHandlerImage::new_from_gd_resource(const godot::Ref<godot::Resource> &resource)
	{
		return PImage(_NewImageFromResource(resource));
	}

	PImage	QWResourceHandlerImage::new_from_gd_img(const godot::Ref<godot::Image> &image)
	{
		return PImage(_NewImageFromImage(image));
	}

	CImageSurface	QWResourceHandlerImage::new_surface_from_gd_img(const godot::Ref<godot::Image> &image)
	{
		return _Surface(image, "new_surface_from_gd_img", "CImageSurface()");
	}

	CRefCountedObject	*QWResourceHandlerImage::Load(CResourceManager *manager, u32 typeId, const CString &path, bool physical,
													  const SResourceLoadControl &, CMessageStream &)
	{
		_CheckType(typeId, "Load", __LINE__);
		QWFileSystemController	*fileSystem = QWFileSystemController::Of(manager != nullptr ? manager->FileSystem() : File::DefaultFileSystem());
		if (fileSystem == nullptr)
		{
			QWLogs::PrintConditionFalse("Load", kSource, __LINE__, "file_system != nullptr");
			return nullptr;
		}
		if (path.Empty())
			return nullptr;
		// Godot's temporary resources have no file. Told by the path as given:
		// joined to the pack root, it no longer starts with "::".
		if (path.View().Length() >= 2 && path.Str()[0] == ':' && path.Str()[1] == ':')
		{
			QWLogs::PrintConditionFalse("Load", kSource, __LINE__, "!godot_path.begins_with(\"::\")");
			return _LoadFailed("Can't load temporary texture resources. ('%s')", path);
		}
		// A physical path other than a "res://" one comes back unchanged: it
		// names a file outside the project, which Godot is never handed.
		const godot::String	godotPath = fileSystem->ToGodotPath(path, !physical);
		if (godotPath.is_empty() || !godotPath.begins_with(godot::String("res://")))
			return _LoadFailed("Can't load texture resource '%s'", path);		// it leaves "res://"
		// Tested after the path, so a bad path gets its own message on whichever thread it is
		// asked for.
		if (!QWMainThread::is_current())
			return _LoadFailed("Can't load texture resource '%s' off the main thread", path);
		godot::ResourceLoader	*loader = godot::ResourceLoader::get_singleton();
		const godot::Ref<godot::Resource>	resource = loader != nullptr ? loader->load(godotPath, godot::String("Texture2D"), godot::ResourceLoader::CACHE_MODE_REUSE) : godot::Ref<godot::Resource>();
		// A missing loader and a failed load both end here with a null resource. The type is
		// tested here because _NewImageFromResource returns null for a non-texture without a
		// message.
		if (godot::Object::cast_to<godot::Texture2D>(resource.ptr()) == nullptr)
			return _LoadFailed("Can't load texture resource '%s'", path);
		// The local reference keeps the texture alive until its pixels are copied; the new image
		// does not need it afterwards.
		return _NewImageFromResource(resource);
	}

	void	QWResourceHandlerImage::Unload(CResourceManager *, u32 typeId, CRefCountedObject *)
	{
		_CheckType(typeId, "Unload", __LINE__);
	}

	//----------------------------------------------------------------------------

	bool	QWResourceHandlerImage::startup()
	{
		if (g_resource_handler_image_godot != nullptr)
		{
			QWLogs::PrintConditionFalse("startup", kSource, __LINE__, "g_resource_handler_image_godot == nullptr");
			// Clears the old registration first, so that the new handler never competes with it
			// and the old one is not leaked.
			shutdown();
		}
		CResourceManager		*manager = CResourceManager::Instance();
		QWResourceHandlerImage	*handler = Mem::New<QWResourceHandlerImage>();
		// Registration is tried only when both pointers are valid. Whichever test fails, the
		// manager has not taken the handler, so it can be destroyed here and the global stays
		// null.
		if (manager == nullptr || handler == nullptr || !manager->Mapper().RegisterHandler<CImage>(handler))
		{
			Mem::Delete(handler);
			QWLogs::PrintFailure("startup", kSource, __LINE__, "false", "Couldn't register the Flarewisp image resource handler.");
			return false;
		}
		g_resource_handler_image_godot = handler;
		return true;
	}

	void	QWResourceHandlerImage::shutdown()
	{
		QWResourceHandlerImage	*handler = g_resource_handler_image_godot;
		if (handler == nullptr)
			return;
		// Withdrawn before it is destroyed, so that the manager is not left with a dangling
		// handler. Without a manager the handler is still destroyed.
		if (CResourceManager *manager = CResourceManager::Instance())
			manager->Mapper().UnregisterHandler<CImage>(handler);
		Mem::Delete(handler);
		g_resource_handler_image_godot = nullptr;
	}

	QWResourceHandlerImage	*QWResourceHandlerImage::registered()
	{
		// Null until startup has succeeded and again after shutdown. The caller does not own the
		// handler and must not keep it past shutdown.
		return g_resource_handler_image_godot;
	}
}
