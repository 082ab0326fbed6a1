// The Texture CPU sampler: its creation, the inline sampler's image, its
// conversion and density build, and the reload listener.
#include "ps_samplers_image.h"
#include "ps_particles.h"

#include "kr_assert.h"
#include "kr_log.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	namespace
	{
		// Prepares the first map of an image's first frame for CPU sampling: a surface in a
		// readable format, plus an image sampler and density data when the usage flags ask for
		// them. Create passes resource definitions to a shared helper and builds inline samplers
		// itself, loading the image by path and subscribing to its reloads. _RebuildFromImage
		// fills the container and points the descriptor at it, once at creation and again after
		// each reload. The destructor ends the subscription before it lets go of the image.
		typedef CParticleSamplerCPU_Texture	CSampler;

		// Subscribing and unsubscribing both build their callback here, so Remove names the same
		// method and object that Add registered.
		auto	ReloadCallback(CSampler *self) { return CImage::CReloadCallbacks::Make<CSampler, &CSampler::_OnResourceReloaded>(self); }

		// The format the image sampler reads a surface of `format` in: the four
		// formats it reads natively stay, the float luminances widen to
		// Fp32Lum, everything else becomes 8-bit BGRA with the same gamma.
		u32		TargetFormat(u32 format)
		{
			switch (format)
			{
			case CImage::Format_BGRA4:
			case CImage::Format_BGRA4_sRGB:
			case CImage::Format_BC1:
			case CImage::Format_BC1_sRGB:
			case CImage::Format_Fp32RGBA:
			case CImage::Format_Fp16RGBA:
				return format;
			case CImage::Format_Fp32Lum:
			case CImage::Format_Fp16Lum:
				return CImage::Format_Fp32Lum;
			default:
				// Only the source's gamma matters here, so a surface already in BGRA8 maps to
				// itself and is not reported as a conversion.
				return CImage::IsSRGB(format) ? CImage::Format_BGRA8_sRGB : CImage::Format_BGRA8;
			}
		}

		bool	HasPixels(const CImageSurface &surface)
		{
			return surface.m_RawData != nullptr && surface.m_Size.x() != 0 && surface.m_Size.y() != 0;
		}

		// The density of raw texel values: the luminance weights over RGB.
		SImageDensitySettings	InlineDensitySettings()
		{
			SImageDensitySettings	settings;
			settings.m_DecodeSRGB = false;
			settings.m_BitFirst = 0;
			settings.m_BitLast = 7;
			settings.m_Power = 1.0f;
			// The three colour weights add up to 1 and alpha has weight 0, so transparency does
			// not enter the luminance.
			settings.m_Convert.m_ChannelWeights = CFloat4(0.212671f, 0.71516f, 0.072169f, 0.0f);
			settings.m_Convert.m_Channel = 4;
			settings.m_Algorithm = 0;
			settings.m_RemapMode = 0;
			settings.m_Quality = 0.75f;
			return settings;
		}

		const char	kStaticImageName[] = "<static_image>";
	}

	CParticleSamplerCPU_Texture::CParticleSamplerCPU_Texture(CParticleUpdater_CPU *updater, CResourceDescriptor_Image *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Texture::~CParticleSamplerCPU_Texture()
	{
		// The image is reference-counted and can outlive this sampler; a callback left behind
		// would call into a destroyed object at the next reload.
		if (m_Resource)
			m_Resource->m_OnReloaded.Remove(ReloadCallback(this));
		m_ImagePath = CString();
		m_SamplerContainer = nullptr;
		m_Resource.Clear();
		m_SamplerDescriptor = nullptr;
	}

	void	CParticleSamplerCPU_Texture::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument)
	{
		// Cleared first, so that each early return below leaves the caller with a null result.
		result = nullptr;
		// A definition of the kind makes a resource sampler (the front end's
		// and the nodes' samplers); anything else is inline.
		if (HBO::Cast<CResourceDescriptor_Image>(const_cast<CBaseObject*>(entry.m_Definition)) != nullptr)
		{
			_Create<CParticleSamplerCPU_Texture, CResourceDescriptor_Image>(result, updater, samplerIndex, entry);
			return;
		}
		const TRefPtr<CSampler>	sampler = Mem::New<CSampler>(updater, nullptr, samplerIndex, entry.m_UsageFlags);
		if (sampler == nullptr)
			return;
		const PParticleSamplerDescriptor_Image_Default	desc = Mem::New<CParticleSamplerDescriptor_Image_Default>(nullptr);
		const PImageSamplerContainer					container = Mem::New<CImageSamplerContainer>();
		if (desc == nullptr || container == nullptr)
			return;
		sampler->m_SamplerDescriptor = desc.Get();
		sampler->m_SamplerContainer = container;
		sampler->m_ImagePath = entry.m_Data;
		// The untyped argument is taken to be a resource manager without a check, so the caller
		// must pass one or null.
		CResourceManager	*manager = const_cast<CResourceManager*>(static_cast<const CResourceManager*>(argument));
		// A missing path or manager is not an error: creation goes on and yields a sampler without
		// an image.
		if (!sampler->m_ImagePath.Empty() && manager != nullptr)
		{
			// What the load reports is logged as soon as it returns.
			CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
			sampler->m_Resource = manager->Load<CImage>(sampler->m_ImagePath, false, SResourceLoadControl(false, true), messages);
		}
		else
			sampler->m_Resource.Clear();
		if (sampler->m_Resource)
			sampler->m_Resource->m_OnReloaded.Add(ReloadCallback(sampler.Get()));
		// Needed even without an image, since this is also what gives the descriptor its sampler
		// pointer, density data and nonzero dimensions. It must come after the descriptor and
		// container are set, or it returns at once.
		sampler->_RebuildFromImage();
		result = sampler.Get();
	}

	TRefPtr<CParticleSamplerCPU_Texture>	CParticleSamplerCPU_Texture::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Image *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Texture>(updater, resource, samplerIndex, usageFlags);
	}

	SMemoryFootprint	CParticleSamplerCPU_Texture::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		// Counts the object alone, without the container's surface and density data or the loaded
		// image.
		fp.m_Counters[0] += sizeof(*this);
		return fp;
	}

	bool	CParticleSamplerCPU_Texture::NotifyResourceUsage()
	{
		// An inline sampler is built without a resource descriptor, so it has nowhere to record
		// its flags and still reports success.
		if (ResourceDescriptor() != nullptr)
			ResourceDescriptor()->AddUsageFlags(UsageFlags());
		return true;
	}

	CImage	*CParticleSamplerCPU_Texture::Image() const
	{
		// An image loaded by this sampler takes precedence; otherwise the descriptor's image is
		// returned, or null without a descriptor. The cast below relies on the constructor
		// accepting only image descriptors.
		if (m_Resource)
			return m_Resource.Get();
		const CResourceDescriptor_Image	*resource = static_cast<const CResourceDescriptor_Image*>(ResourceDescriptor());
		return resource != nullptr ? resource->m_Resource.Get() : nullptr;
	}

	void	CParticleSamplerCPU_Texture::_RebuildFromImage()
	{
		CParticleSamplerDescriptor_Image_Default	*desc = static_cast<CParticleSamplerDescriptor_Image_Default*>(m_SamplerDescriptor.Get());
		if (desc == nullptr || m_SamplerContainer == nullptr)
			return;
		CImageSamplerContainer	&container = *m_SamplerContainer;
		// The container is emptied in place rather than replaced, so the sampler address held by
		// the descriptor stays valid, and a missing image or failed conversion cannot leave the
		// previous image's data in use.
		container.m_Surface.Clear();
		container.m_ImageSampler.Reset();
		// The density of a previous image must not stay bound to a new one.
		container.m_DensityData.Clear();
		const CImage	*image = m_Resource.Get();
		if (image != nullptr && !image->m_Frames.Empty() && !image->m_Frames[0].m_Maps.Empty())
		{
			CImageSurface	surface(image->m_Frames[0].m_Maps[0], image->m_Format);
			const u32		source = surface.m_Format;
			const u32		target = TargetFormat(source);
			// The warning marks a cost paid at every rebuild: Fp16Lum widened to Fp32Lum logs it,
			// while a BC1 surface stays as it is and logs nothing.
			if (target != source && source != CImage::Format_Fp32RGBA && source != CImage::Format_Fp16RGBA)
				CLog::Log(LogLevel_Warning, Particles::LogClass(), "Performance warning: Performing runtime image conversion from '%s' to '%s' for image \"%s\"",
						  CImage::GetFormatName(source), CImage::GetFormatName(target), m_ImagePath.Str());
			if (!surface.Convert(target, nullptr))
				CLog::Log(LogLevel_Error, Particles::LogClass(), "cannot convert top-level surface from format '%s' to '%s' : unsupported format conversion",
						  CImage::GetFormatName(source), CImage::GetFormatName(target));
			else
			{
				// The density is built only if the usage flags request it, and a failed build is
				// logged without stopping the sampler setup that follows.
				if ((UsageFlags() & SParticleDeclaration::SSampler::Usage_ImageDensity) != 0 &&
					!container.m_DensityData.Build(surface, InlineDensitySettings(), m_ImagePath.Str(), kStaticImageName))
					CLog::Log(LogLevel_Error, Particles::LogClass(), "Failed building density sampling structures. (\"%s\", \"%s\")",
							  m_ImagePath.Empty() ? "(null)" : m_ImagePath.Str(), kStaticImageName);
				if ((UsageFlags() & SParticleDeclaration::SSampler::Usage_ImageSample) != 0 && HasPixels(surface))
					container.m_ImageSampler.SetupFromSurface(surface);
			}
			// Also reached after a failed conversion, in which case the dimensions still come from
			// this surface although neither sampler nor density was set up.
			container.m_Surface = surface;
		}
		desc->m_Dimensions = CUint2(container.m_Surface.m_Size.x(), container.m_Surface.m_Size.y());
		// The descriptor keeps a plain address into the container, so the container has to live as
		// long as the descriptor is sampled.
		desc->m_ImageSampler = &container.m_ImageSampler;
		desc->SetupSamplingData(container.m_DensityData);
		// Each axis is raised from 0 to 1 on its own, so without an image the descriptor reports 1
		// x 1 and its readers never meet a zero size.
		if (desc->m_Dimensions.x() == 0)
			desc->m_Dimensions.x() = 1;
		if (desc->m_Dimensions.y() == 0)
			desc->m_Dimensions.y() = 1;
	}

	void	CParticleSamplerCPU_Texture::_OnResourceReloaded(CImage *image)
	{
		// The subscription was made on m_Resource, so a reload of any other image means the two
		// have gone out of step.
		QW_RELEASE_ASSERT_MESSAGE(m_Resource.Get() == image, "m_Resource == resource");
		_RebuildFromImage();
	}
}
