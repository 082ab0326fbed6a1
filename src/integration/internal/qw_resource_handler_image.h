// The runtime's images inside Godot: QWResourceHandlerImage is the resource
// handler of CImage while the runtime runs in the plug-in, so every image the
// runtime loads (sampler textures, atlases, colour ramps) is a Godot texture
// loaded through ResourceLoader and turned into a CImage. It keeps no cache:
// Godot's resource cache is the one, and each load gives a new image that
// lives as long as the runtime holds it.
//
// Loading a path:
//  - the path becomes a Godot path through the file system's ToGodotPath: a
//    virtual path (the physical-path flag clear: what the runtime's samplers
//    and descriptors name, relative to the source pack) is joined to the pack
//    root; a physical path must be a "res://" one (normalised), the form of
//    a physical path in Godot, and any other is refused ("Can't load texture
//    resource '%s'"); nothing that leaves "res://" reaches Godot;
//  - a "::" path (a temporary resource) is refused;
//  - only on Godot's main thread: another thread is refused ("Can't load
//    texture resource '%s' off the main thread") and never waits for the main
//    thread, which may itself be waiting for that thread's work;
//  - ResourceLoader loads it as a "Texture2D", reusing Godot's cache;
//  - AtlasTexture and NoiseTexture2D give their image through get_image,
//    every other texture through RenderingServer's texture_2d_get.
// Each failure is one Godot error print ("Method/function failed. Returning:
// nullptr" and the message); the runtime then reports its own load failure.
// A wrong resource type id is reported and the operation goes on.
//
// Pixels: fifteen Godot formats convert (RuntimeFormat), red and blue swapped
// for RGB8 and RGBA8, RGBF and RGBH first converted to RGBAF and RGBAH in the
// Godot image itself, the others copied as they are (block formats stay
// compressed). The buffer holds all of get_data_size (mipmaps included) and
// 128 zero bytes more, aligned to 128; the image describes the top level only
// (width, height, depth 1, one frame).
#pragma once

#include "im_image.h"
#include "im_surface.h"
#include "kr_resources.h"

#include <godot/classes/ref.hpp>

namespace godot
{
	class Image;
	class Resource;
}

namespace Flarewisp
{
	class QWResourceHandlerImage : public IResourceHandler
	{
	public:
		QWResourceHandlerImage() = default;
		~QWResourceHandlerImage() override = default;

		// A new image (its count at 0, the caller takes the first reference), or null.
		CRefCountedObject	*Load(CResourceManager *manager, u32 typeId, const CString &path, bool physical, const SResourceLoadControl &control, CMessageStream &messages) override;
		// Only checks the type id: the image goes with its last reference.
		void	Unload(CResourceManager *manager, u32 typeId, CRefCountedObject *resource) override;

		// Registers the handler for CImage in the resource manager, in place of
		// the imaging library's file-based one; false, with an error, when it
		// cannot. A handler already there is reported and replaced. Main thread.
		static bool	startup();
		// Withdraws and destroys the registered handler, if any. Main thread.
		static void	shutdown();
		static QWResourceHandlerImage	*registered();

		// Null without a message for a resource that is not a Texture2D.
		static PImage		new_from_gd_resource(const godot::Ref<godot::Resource> &resource);
		static PImage		new_from_gd_img(const godot::Ref<godot::Image> &image);
		// Empty (no buffer, format Invalid) when the image is refused.
		static CImageSurface	new_surface_from_gd_img(const godot::Ref<godot::Image> &image);

		// The runtime format of a Godot format, 0 when it is refused.
		static u32			RuntimeFormat(s64 godotFormat);
		// "FORMAT_L8" ... "FORMAT_ASTC_8x8_HDR"; "FORMAT_MAX" for any other value.
		static const char	*GodotFormatName(s64 godotFormat);
	};
}
