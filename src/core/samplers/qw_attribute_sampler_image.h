// QWAttributeSamplerImage: the image a game gives an effect's image attribute
// samplers, as a Texture2D in "image_resource".
//
// The texture becomes a bilinear CPU sampler wrapped in the image sampler
// descriptor that the base hands to the effect instance. Its pixels come
// from the rendering server when it holds them (for an AtlasTexture, whose
// server texture is its whole atlas, from its image: the region), else from
// the runtime's load of the texture's path (kept in m_Image, as the sampler
// reads its buffer). A format the bilinear sampler does not read is converted to BGRA8.
//
// Every assignment and every "changed" of the texture rebuilds, then emits
// this resource's "changed" so that the emitter passes the descriptor on. The
// descriptor object lives across rebuilds; a failed rebuild leaves no current
// descriptor. Main thread only; the instance reads the descriptor once handed.
#pragma once

#include "core/samplers/qw_attribute_sampler.h"

#include "im_image.h"
#include "kr_resources.h"

#include <godot/classes/texture2d.hpp>

namespace Flarewisp
{
	class CImageSamplerBilinear;
	class CParticleSamplerDescriptor_Image_Default;

	class QWAttributeSamplerImage : public QWAttributeSampler
	{
		GDCLASS(QWAttributeSamplerImage, QWAttributeSampler)

	public:
		QWAttributeSamplerImage();
		~QWAttributeSamplerImage() override;

		// A non-Texture2D is refused and nothing changes.
		void	set_image_resource(const godot::Ref<godot::Resource> &texture);
		godot::Ref<godot::Resource>	get_image_resource() const { return m_Texture; }
		// The texture's "changed": rebuilds, then emits this resource's.
		void	changed();
		bool	_rebuild_image_sampler();

		CImageSamplerBilinear	*image_sampler() const { return m_Sampler; }

	protected:
		static void	_bind_methods();

	private:
		void	_Clear();
		godot::Callable	_RebuildCallable();

		godot::Ref<godot::Resource>		m_Texture;
		TResourcePtr<CImage>			m_Image;
		CImageSamplerBilinear			*m_Sampler = nullptr;
		TRefPtr<CParticleSamplerDescriptor_Image_Default>	m_Descriptor;
	};
}
