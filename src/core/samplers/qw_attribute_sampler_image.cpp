/*
 * Turns a Godot texture into a bilinear CPU sampler and publishes it through the base's
 * m_SamplerDescriptor. Control enters at set_image_resource() or through the texture's own signal
 * and runs into changed(), which rebuilds, clears everything if that fails, and then emits. A
 * rebuild finds the pixels, sets up m_Sampler from them and binds it into m_Descriptor. The
 * sampler is owned by hand while the descriptor is given the same pointer, so the descriptor must
 * be unbound before the sampler is deleted.
 */
#include "qw_attribute_sampler_image.h"

#include "core/qw_runtime_string.h"
#include "core/qw_failed_condition.h"
#include "internal/qw_resource_handler_image.h"

#include "im_sampler_bilinear.h"
#include "im_surface.h"
#include "ps_samplers_image_descriptor.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <godot/classes/atlas_texture.hpp>
#include <godot/classes/image.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/core/class_db.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/variant/callable.hpp>
#include <godot/variant/utility_functions.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "src/core/samplers/qw_attribute_sampler_image";
		constexpr const char	*kRebuildFailed = "Method/function failed. Returning: false";

		// The pixels Godot holds of the texture the user chose, or none. An
		// atlas texture's server texture is its whole atlas: its own pixels,
		// the region, are what its image gives.
		godot::Ref<godot::Image>	_GodotImage(godot::Texture2D &texture)
		{
			if (godot::Object::cast_to<godot::AtlasTexture>(&texture) != nullptr)
				return texture.get_image();
			const godot::RID	rid = texture.get_rid();
			// A null result is no error: the rebuild then loads the texture's path instead.
			return rid.is_valid() ? godot::RenderingServer::get_singleton()->texture_2d_get(rid) : godot::Ref<godot::Image>();
		}
	}

	QWAttributeSamplerImage::QWAttributeSamplerImage() = default;

	QWAttributeSamplerImage::~QWAttributeSamplerImage()
	{
		_Clear();
		m_Descriptor = nullptr;
		m_Texture.unref();
	}

	void	QWAttributeSamplerImage::_bind_methods()
	{
		using godot::ClassDB;
		using godot::D_METHOD;
		ClassDB::bind_method(D_METHOD("_set_image_resource", "image_resource"), &QWAttributeSamplerImage::set_image_resource);
		ClassDB::bind_method(D_METHOD("_get_image_resource"), &QWAttributeSamplerImage::get_image_resource);
		ADD_PROPERTY(godot::PropertyInfo(godot::Variant::OBJECT, "image_resource", godot::PROPERTY_HINT_RESOURCE_TYPE, "Texture2D",
										 godot::PROPERTY_USAGE_STORAGE | godot::PROPERTY_USAGE_ALWAYS_DUPLICATE),
					 "_set_image_resource", "_get_image_resource");
		// Bound by name because the callable that _RebuildCallable() makes finds the method
		// through its string.
		ClassDB::bind_method(D_METHOD("changed"), &QWAttributeSamplerImage::changed);
	}

	// Callables on the same object and method name compare equal, so a fresh one still finds the
	// connection made with an earlier one.
	godot::Callable	QWAttributeSamplerImage::_RebuildCallable()
	{
		return godot::Callable(this, "changed");
	}

	void	QWAttributeSamplerImage::set_image_resource(const godot::Ref<godot::Resource> &texture)
	{
		// Null passes this test on purpose: it is the way to clear the image.
		if (texture.is_valid() && godot::Object::cast_to<godot::Texture2D>(texture.ptr()) == nullptr)
		{
			report_error("set_image_resource", kSource, __LINE__, "Method/function failed.", "Cannot use %s as a image to sample.",
						 texture->get_class().utf8().get_data());
			return;
		}
		const godot::StringName	changedSignal("changed");
		const godot::Callable	rebuild = _RebuildCallable();
		if (m_Texture.is_valid())
		{
			if (m_Texture->is_connected(changedSignal, rebuild))
				m_Texture->disconnect(changedSignal, rebuild);
		}
		// The same texture again reconnects and rebuilds.
		m_Texture = texture;
		if (m_Texture.is_null())
		{
			_Clear();
			emit_changed();
			return;
		}
		// The old connection is gone by now even when the texture is the same, so this never
		// connects twice, which Godot reports as an error.
		m_Texture->connect(changedSignal, rebuild);
		changed();
	}

	void	QWAttributeSamplerImage::changed()
	{
		// Emits on failure too, so that listeners learn that the descriptor is gone.
		if (_rebuild_image_sampler())
			m_SamplerDescriptor = m_Descriptor.Get();
		else
			_Clear();
		emit_changed();
	}

	void	QWAttributeSamplerImage::_Clear()
	{
		// The descriptor outlives its sampler until the next rebuild binds one:
		// it lets go of it first.
		if (m_Descriptor != nullptr)
			m_Descriptor->m_ImageSampler = nullptr;
		if (m_Sampler != nullptr)
		{
			// The pointer is nulled after the delete, so a second _Clear(), as from the
			// destructor, deletes nothing and the next rebuild allocates anew.
			Mem::Delete(m_Sampler);
			m_Sampler = nullptr;
		}
		// Released after the sampler, which may still read this image's buffer.
		m_Image.Clear();
		m_SamplerDescriptor = nullptr;
	}

	// Returning false undoes nothing here; changed() does the clearing.
	bool	QWAttributeSamplerImage::_rebuild_image_sampler()
	{
		const char	*function = "_rebuild_image_sampler";
		godot::Texture2D	*texture = godot::Object::cast_to<godot::Texture2D>(m_Texture.ptr());
		if (texture == nullptr)
		{
			report_error(function, kSource, __LINE__, kRebuildFailed, "Invalid texture class for image attribute sampler '%s'", get_name().utf8().get_data());
			return false;
		}
		const CString	path = ToRuntimeString(texture->get_path());

		CImageSurface	surface;
		bool			fromGodot = false;
		const godot::Ref<godot::Image>	image = _GodotImage(*texture);
		// An image without pixels counts as none and takes the path below.
		if (image.is_valid() && !image->is_empty())
		{
			surface = QWResourceHandlerImage::new_surface_from_gd_img(image);
			fromGodot = true;
		}
		if (!fromGodot)
		{
			m_Image.Clear();
			CMessageStream	messages;
			m_Image = CResourceManager::Instance()->Load<CImage>(path, true, SResourceLoadControl(), messages);
			const CImage	*image = m_Image.Get();
			// Each level is tested before the next is indexed, down to the raw buffer the surface
			// will use.
			if (image == nullptr || image->m_Frames.Empty() || image->m_Frames[0].m_Maps.Empty() || image->m_Frames[0].m_Maps[0].m_RawData == nullptr)
			{
				report_error(function, kSource, __LINE__, kRebuildFailed, "Could not create CImage from image path %s", path.Data());
				return false;
			}
			surface = CImageSurface(image->m_Frames[0].m_Maps[0], image->m_Format);
		}

		if (m_Sampler == nullptr)
			m_Sampler = Mem::New<CImageSamplerBilinear>();
		if (m_Sampler == nullptr)
		{
			report_error(function, kSource, __LINE__, kRebuildFailed, "Could not create CImageSampler from image '%s'", path.Data());
			return false;
		}
		// The surface is tried in its own format first, so the conversion is paid for only when
		// the sampler refuses it.
		if (!m_Sampler->SetupFromSurface(surface))
		{
			godot::UtilityFunctions::print(ToGodotString(CString::Format("Converting image '%s' format '%s' to '%s'", path.Data(),
																		 CImage::GetFormatName(surface.m_Format), "BGRA8")));
			if (!surface.Convert(CImage::Format_BGRA8))
			{
				report_error(function, kSource, __LINE__, kRebuildFailed, "Could not convert image '%s' to '%s'", path.Data(), "BGRA8");
				return false;
			}
			if (!m_Sampler->SetupFromSurface(surface))
			{
				report_error(function, kSource, __LINE__, kRebuildFailed, "Could not create CImageSampler from image '%s' even after converting it to 'BRGA8'", path.Data());
				return false;
			}
		}

		// Made once and reused, so the descriptor keeps its address across rebuilds.
		if (m_Descriptor == nullptr)
			m_Descriptor = Mem::New<CParticleSamplerDescriptor_Image_Default>();
		if (m_Descriptor == nullptr)
		{
			report_error(function, kSource, __LINE__, kRebuildFailed, "Could not create CParticleSamplerDescriptor_Image_Default");
			return false;
		}
		m_Descriptor->m_ImageSampler = m_Sampler;
		const CFloat2	size = m_Sampler->Dimensions();
		// The dimensions come as floats: 256.0 by 128.0 is stored as 256 and 128.
		m_Descriptor->m_Dimensions = CUint2(u32(size.x()), u32(size.y()));
		return true;
	}
}
