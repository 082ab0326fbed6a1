// The Image resource descriptor: its class definition, the atlas, usage
// requests, the sampler descriptor binding, unlinking and equivalence. The
// rebuild of the sampling data lives in resource_desc_image_rebuild.cpp.
#include "resource_desc_image_internal.h"

#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	namespace
	{
		typedef CResourceDescriptor_Image	C;

		// A callback is identified by object and method, so an equal one can be rebuilt for
		// removal and no handle has to be stored. Building it in one place keeps Add and Remove in
		// agreement.
		auto	ImageReloadCallback(C *self) { return CImage::CReloadCallbacks::Make<C, &C::_OnResourceReloaded>(self); }
		auto	AtlasReloadCallback(C *self) { return CRectangleList::CListenerChain::Make<C, &C::_OnAtlasReloaded>(self); }

		// A grid of subdivisions is only worth an atlas with more than one tile,
		// and its size stays bounded by the sum of both counts.
		bool	WantsProceduralAtlas(const CInt2 &subdiv)
		{
			// 1 x 1 is refused, as is anything below 1. The sum is taken in 64 bits so that large
			// counts cannot overflow: 16383 x 1 adds up to 16384 and passes, 16384 x 1 does not,
			// although the AtlasSubdiv field accepts 16384 on either axis.
			const s32	x = subdiv.x();
			const s32	y = subdiv.y();
			return x >= 1 && y >= 1 && (x > 1 || y > 1) && s64(x) + s64(y) <= 16384;
		}
	}

	CResourceDescriptor_Image::CResourceDescriptor_Image() : CResourceDescriptor(ClassRemapTypeIndex()) {}

	CResourceDescriptor_Image::~CResourceDescriptor_Image()
	{
		// Unlinking normally removed the subscriptions already; one still held
		// here would call into a destroyed object.
		_UnsubscribeImage();
		_UnsubscribeAtlas();
		// Released after the unsubscriptions, which still need m_Resource and m_Atlas to reach the
		// callback lists.
		m_Container = nullptr;
		m_ConvertedSurface.Clear();
		m_Atlas.Clear();
		m_Resource.Clear();
	}

	HBO::CClassDefinition	*CResourceDescriptor_Image::BuildClassDefinition(CResourceDescriptor_Image *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_Image");
		if (def == nullptr)
			return nullptr;
		// Fields are tied to one of three handlers. TextureResource and OutputType use the
		// notifying rebuild handler, the atlas fields use their own, and the gamma, density and
		// remaining fields use the plain rebuild handler. A new field has to be given the one that
		// matches what it affects.
		const auto	rebuild = HBO::FieldProp_OnModified(&C::_OnRebuildField);
		const auto	rebuildNotify = HBO::FieldProp_OnModified(&C::_OnRebuildFieldNotify);
		const auto	atlas = HBO::FieldProp_OnModified(&C::_OnAtlasField);
		def->SetCategory("Image")
			.AddField("TextureResource", p->m_TextureResource, HBO::FieldProp_Semantic(2) | rebuildNotify |
					  HBO::FieldProp_Description("Path of the image to sample, relative to the project root"))
			.AddField("AtlasSource", p->m_AtlasSource, Nodegraph::EnumFieldDesc<u32>(C::AtlasSource_Procedural,
					  { { "Procedural", C::AtlasSource_Procedural }, { "External", C::AtlasSource_External } }) | atlas)
			.AddField("AtlasSubdiv", p->m_AtlasSubdiv, HBO::FieldProp_Default<CInt2>(CInt2(1)) | HBO::FieldProp_MinMax<CInt2>(CInt2(1), CInt2(16384)) |
					  HBO::FieldProp_IsIgnored(&C::_IsAtlasSubdivIgnored) | atlas | HBO::FieldProp_Description("Tiles along U and V"))
			.AddField("AtlasDefinition", p->m_AtlasDefinition, HBO::FieldProp_Semantic(3) | HBO::FieldProp_IsIgnored(&C::_IsAtlasDefinitionIgnored) | atlas |
					  HBO::FieldProp_Description("Path of an atlas file, relative to the project root"))
			.AddField("OutputType", p->m_OutputType, Nodegraph::EnumFieldDesc<u32>(C::OutputType_Float4,
					  { { "float", C::OutputType_Float }, { "float4", C::OutputType_Float4 } }) | rebuildNotify)
			.AddField("SampleRawValues", p->m_SampleRawValues, HBO::FieldProp_Default<bool>(true) | rebuild |
					  HBO::FieldProp_Description("Samples the texels as stored: no gamma conversion, no luminance weighting"))
			.AddField("SourceGamma", p->m_SourceGamma, Nodegraph::EnumFieldDesc<u32>(C::SourceGamma_Auto,
					  { { "Auto", C::SourceGamma_Auto }, { "Linear", C::SourceGamma_Linear }, { "sRGB", C::SourceGamma_sRGB } }) |
					  HBO::FieldProp_IsIgnored(&C::_IsGammaIgnored) | rebuild)
			.AddField("OutputGamma", p->m_OutputGamma, Nodegraph::EnumFieldDesc<u32>(C::OutputGamma_Linear,
					  { { "Linear", C::OutputGamma_Linear }, { "sRGB", C::OutputGamma_sRGB } }) | HBO::FieldProp_IsIgnored(&C::_IsGammaIgnored) | rebuild)
			.AddField("DensityPower", p->m_DensityPower, HBO::FieldProp_Default<float>(1.0f) | HBO::FieldProp_MinMax<float>(1e-8f, 1e8f) |
					  HBO::FieldProp_IsIgnored(&C::_IsDensityIgnored) | rebuild)
			.AddField("DensitySrc", p->m_DensitySrc, Nodegraph::EnumFieldDesc<u32>(C::DensitySrc_RGBA_Average,
					  { { "Red", C::DensitySrc_Red }, { "Green", C::DensitySrc_Green }, { "Blue", C::DensitySrc_Blue }, { "Alpha", C::DensitySrc_Alpha },
						{ "RGBA_Average", C::DensitySrc_RGBA_Average } }) | HBO::FieldProp_IsIgnored(&C::_IsDensityIgnored) | rebuild)
			.AddField("DensityRGBAWeights", p->m_DensityRGBAWeights, HBO::FieldProp_Default<CFloat4>(CFloat4(0.212671f, 0.71516f, 0.072169f, 0.0f)) |
					  HBO::FieldProp_Min<CFloat4>(CFloat4(0.0f)) | HBO::FieldProp_IsIgnored(&C::_IsDensityWeightsIgnored) | rebuild)
			.AddField("DensityProfile", p->m_DensityProfile, rebuild |
					  HBO::FieldProp_Description("Name of a density profile baked into the image, used instead of a run-time build"))
			.AddField("IgnoreSizeWarnings", p->m_IgnoreSizeWarnings, HBO::FieldProp_Default<bool>(false) | rebuild);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Image)

	void	CResourceDescriptor_Image::_UnsubscribeImage()
	{
		// The pointer itself stays set; callers that want to let go of the image clear it
		// afterwards. Clearing it first would make this test fail and leave the callback
		// registered.
		if (m_Resource)
			m_Resource->m_OnReloaded.Remove(ImageReloadCallback(this));
	}

	void	CResourceDescriptor_Image::_UnsubscribeAtlas()
	{
		// The sampler descriptor must not keep a view into a list about to go.
		if (CParticleSamplerDescriptor_Image_Default *desc = static_cast<CParticleSamplerDescriptor_Image_Default*>(m_SamplerDescriptor.Get()))
			desc->m_AtlasRects = TMemoryView<const CFloat4>();
		if (m_Atlas)
			m_Atlas->m_OnReloaded.Remove(AtlasReloadCallback(this));
	}

	// Replaces the atlas according to the current source settings and refreshes what depends on
	// it. Ending without an atlas is a normal result: an empty path, no resource manager, or
	// subdivisions of 1 x 1 leave m_Atlas empty. The return value is true in those cases too.
	bool	CResourceDescriptor_Image::_ReloadAtlas(bool rebuild)
	{
		// The old list is let go first, while m_Atlas still points at it, so that its callback and
		// the descriptor's view are gone before the list may be destroyed.
		_UnsubscribeAtlas();
		m_Atlas.Clear();
		if (m_AtlasSource == AtlasSource_External)
		{
			CResourceManager	*manager = ImageResource::ManagerOf(*this);
			if (!m_AtlasDefinition.Empty() && manager != nullptr)
			{
				// The messages gathered while loading are written to the log when this object
				// leaves the scope.
				CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
				m_Atlas = manager->Load<CRectangleList>(m_AtlasDefinition, false, SResourceLoadControl(false, true), messages);
			}
		}
		else if (m_AtlasSource == AtlasSource_Procedural && WantsProceduralAtlas(m_AtlasSubdiv))
		{
			// Built here, not loaded: no resource manager hands it back.
			const PRectangleList	grid = CRectangleList::CreateFromSubdivisions(CUint2(u32(m_AtlasSubdiv.x()), u32(m_AtlasSubdiv.y())));
			m_Atlas = TResourcePtr<CRectangleList>(grid.Get(), nullptr);
		}
		// Applies to loaded and procedural lists alike, and pairs with the removal in
		// _UnsubscribeAtlas.
		if (m_Atlas)
			m_Atlas->m_OnReloaded.Add(AtlasReloadCallback(this));
		// Build passes false because it rebuilds the sampling data itself right afterwards; a
		// reloaded atlas passes true.
		if (rebuild)
			_RebuildSamplingData(true);
		else
			_CreateOrUpdateSamplerDescriptor();
		return true;
	}

	// Points the descriptor at the current sampler, atlas rectangles and density data, creating
	// container and descriptor on first use. The descriptor holds addresses and views, not copies,
	// so this must run again after the atlas or the sampling data changes. Returns null when an
	// allocation fails, leaving an earlier descriptor as it was.
	CParticleSamplerDescriptor_Image_Default	*CResourceDescriptor_Image::_CreateOrUpdateSamplerDescriptor()
	{
		// The container is kept between calls, so the address of its sampler stays the same while
		// the data is refreshed.
		if (m_Container == nullptr)
		{
			m_Container = Mem::New<CImageSamplerContainer>();
			if (m_Container == nullptr)
				return nullptr;
		}
		PParticleSamplerDescriptor_Image_Default	desc = static_cast<CParticleSamplerDescriptor_Image_Default*>(m_SamplerDescriptor.Get());
		if (desc == nullptr)
		{
			desc = Mem::New<CParticleSamplerDescriptor_Image_Default>(nullptr);
			if (desc == nullptr)
				return nullptr;
		}
		desc->m_Dimensions = CUint2(m_ConvertedSurface.m_Size.x(), m_ConvertedSurface.m_Size.y());
		desc->m_ImageSampler = &m_Container->m_ImageSampler;
		// An atlas without rectangles is treated like no atlas. The empty view must be assigned
		// explicitly because a reused descriptor may still carry an earlier one.
		desc->m_AtlasRects = (m_Atlas && m_Atlas->RectangleCount() != 0) ? TMemoryView<const CFloat4>(m_Atlas->m_Rects.Data(), m_Atlas->RectangleCount()) :
																		   TMemoryView<const CFloat4>();
		desc->SetupSamplingData(m_Container->m_DensityData);	// on a mismatch the density views stay empty
		if (m_SamplerDescriptor.Get() != desc.Get())
			m_SamplerDescriptor = desc.Get();
		return desc.Get();
	}

	PParticleSamplerDescriptor_Image_Default	CResourceDescriptor_Image::NewDefaultDescriptor() const
	{
		// This method is const and does not create the container, so it gives null until
		// _CreateOrUpdateSamplerDescriptor has made one.
		if (m_Container == nullptr)
			return nullptr;
		PParticleSamplerDescriptor_Image_Default	desc = Mem::New<CParticleSamplerDescriptor_Image_Default>(nullptr);
		if (desc == nullptr)
			return nullptr;
		desc->m_Dimensions = CUint2(m_ConvertedSurface.m_Size.x(), m_ConvertedSurface.m_Size.y());
		// The new descriptor shares the sampler, density data and rectangles with this resource.
		// Later atlas changes refresh m_SamplerDescriptor but not this object, so a caller needs a
		// new one after a reload.
		desc->m_ImageSampler = &m_Container->m_ImageSampler;
		if (m_Atlas && m_Atlas->RectangleCount() != 0)
			desc->m_AtlasRects = TMemoryView<const CFloat4>(m_Atlas->m_Rects.Data(), m_Atlas->RectangleCount());
		desc->SetupSamplingData(m_Container->m_DensityData);
		return desc;
	}

	// Usage requests accumulate: a flag once set is not cleared here, so one user cannot take away
	// what another asked for. With texel sampling already on, asking for it again returns early,
	// while adding density sampling triggers a rebuild. Other bits are ignored.
	void	CResourceDescriptor_Image::AddUsageFlags(u32 usageFlags)
	{
		const bool	texel = m_UsesTexelSampling || (usageFlags & Usage_TexelSampling) != 0;
		const bool	density = m_UsesDensitySampling || (usageFlags & Usage_DensitySampling) != 0;
		if (texel == m_UsesTexelSampling && density == m_UsesDensitySampling)
			return;
		// Stored before the rebuild, so that it runs with the new requests in place.
		m_UsesTexelSampling = texel;
		m_UsesDensitySampling = density;
		_RebuildSamplingData(false);
	}

	bool	CResourceDescriptor_Image::Build()
	{
		// The order matters: the atlas comes first, then the sampling data, and the descriptor
		// last, because it reads the surface size, density data and atlas the earlier steps leave
		// behind. The result comes from the base class alone.
		_ReloadAtlas(false);
		_RebuildSamplingData(true);
		_CreateOrUpdateSamplerDescriptor();
		return CResourceDescriptor::Build();
	}

	void	CResourceDescriptor_Image::VirtualUnlink()
	{
		// Each subscription is removed while its pointer is still set. The container and the
		// converted surface are kept, so the sampler address in the descriptor remains valid after
		// unlinking.
		_UnsubscribeImage();
		m_Resource.Clear();
		_UnsubscribeAtlas();
		m_Atlas.Clear();
		CResourceDescriptor::VirtualUnlink();
	}

	void	CResourceDescriptor_Image::_OnResourceReloaded(CImage *image)
	{
		// A null image is accepted; any other must be the one currently held, since a callback
		// from a former image would mean its subscription was not removed.
		QW_RELEASE_ASSERT_MESSAGE(image == nullptr || m_Resource.Get() == image, "image == null || m_Resource == image");
		// Rebuilding comes before notifying, so that listeners do not pick up the data of the old
		// image.
		_RebuildSamplingData(true);
		_NotifyModified();
	}

	void	CResourceDescriptor_Image::_OnAtlasReloaded(CRectangleList *)
	{
		// The list passed in is not used: the atlas is obtained again from the current settings,
		// which also renews the subscription.
		_ReloadAtlas(true);
		_NotifyModified();
	}

	// Compares settings, not loaded data, so two descriptors can be equivalent before either is
	// built. IgnoreSizeWarnings and the usage requests take no part in it.
	bool	CResourceDescriptor_Image::IsEquivalent(const CResourceDescriptor *other) const
	{
		if (other == nullptr || !HBO::IsKindOf(m_Handler, other))
			return false;
		const C	&o = *static_cast<const C*>(other);
		if (!(m_TextureResource == o.m_TextureResource))
			return false;
		if (m_AtlasSource != o.m_AtlasSource || m_OutputType != o.m_OutputType || m_SampleRawValues != o.m_SampleRawValues ||
			m_SourceGamma != o.m_SourceGamma || m_OutputGamma != o.m_OutputGamma)
			return false;
		if (!(m_DensityPower == o.m_DensityPower) || m_DensitySrc != o.m_DensitySrc)
			return false;
		for (u32 i = 0; i < 4; ++i)
		{
			// The weights are compared exactly, without a tolerance, so a NaN weight makes even
			// identical settings differ.
			if (!(m_DensityRGBAWeights[i] == o.m_DensityRGBAWeights[i]))
				return false;
		}
		if (!(m_DensityProfile == o.m_DensityProfile))
			return false;
		// The setting of the inactive source is ignored: two external atlases with the same path
		// match even if their subdivisions differ.
		if (m_AtlasSource == AtlasSource_External)
			return m_AtlasDefinition == o.m_AtlasDefinition;
		return m_AtlasSubdiv.x() == o.m_AtlasSubdiv.x() && m_AtlasSubdiv.y() == o.m_AtlasSubdiv.y();
	}
}
