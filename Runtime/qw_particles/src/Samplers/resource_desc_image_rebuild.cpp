// The Image resource descriptor's rebuild: loads or reuses the image,
// converts its top-level surface into a format the CPU sampler reads, takes
// or builds the density data, binds the bilinear sampler and installs the
// new container.
#include "resource_desc_image_internal.h"

#include "ps_particles.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_caps_cpu.h"
#include "kr_log.h"
#include "kr_message_stream.h"
#include "kr_string_id.h"

namespace Flarewisp
{
	namespace
	{
		// Turns an image into the data that the CPU samples. _RebuildSamplingData creates a fresh
		// container, has _FillContainer put the surface, density data and bilinear sampler in it,
		// then swaps it in and rebinds the sampler descriptor. The converted surface is also kept
		// in m_ConvertedSurface, so a rebuild without reload skips both loading and conversion. An
		// image that cannot be loaded or converted still gets a container, with an empty surface.
		typedef CResourceDescriptor_Image	C;

		bool	HasPixels(const CImageSurface &surface)
		{
			return surface.m_RawData != nullptr && (surface.m_Size.x() != 0 || surface.m_Size.y() != 0 || surface.m_Size.z() != 0);
		}

		// The sRGB source override only relabels these (and their sRGB twins).
		bool	HasGammaTwin(u32 linearFormat)
		{
			// Expects the linear name of a format. An sRGB format falls to the default, so the
			// sRGB override leaves it as it is.
			switch (linearFormat)
			{
			case CImage::Format_BGRA8:
			case CImage::Format_BGRA4:
			case CImage::Format_BC1:
			case CImage::Format_BC2:
			case CImage::Format_BC3:
				return true;
			default:
				return false;
			}
		}

		u32		TargetFormat(u32 format, u32 outputType, bool srgb)
		{
			// Float output comes first and overrides both the source format and the gamma choice.
			if (outputType == C::OutputType_Float)
				return CImage::Format_Fp32Lum;
			// BGRA4 and BC1 stay in their own family and change gamma at most. Formats without a
			// case become BGRA8: BC3 with sRGB output gives BGRA8_sRGB.
			switch (format)
			{
			case CImage::Format_BGRA4:
			case CImage::Format_BGRA4_sRGB:
				return srgb ? CImage::Format_BGRA4_sRGB : CImage::Format_BGRA4;
			case CImage::Format_BC1:
			case CImage::Format_BC1_sRGB:
				return srgb ? CImage::Format_BC1_sRGB : CImage::Format_BC1;
			case CImage::Format_Fp32Lum:
			// Half-float luminance is widened to 32 bits, whereas half-float RGBA below is kept as
			// it is.
			case CImage::Format_Fp16Lum:
				return CImage::Format_Fp32Lum;
			case CImage::Format_Fp32RGBA:
			case CImage::Format_Fp16RGBA:
				return format;
			default:
				return srgb ? CImage::Format_BGRA8_sRGB : CImage::Format_BGRA8;
			}
		}

		SImageConvertSettings	ConvertSettings(const C &desc)
		{
			SImageConvertSettings	settings;
			settings.m_ChannelWeights = desc.m_DensityRGBAWeights.SafeNormalized();
			// Raw sampling ignores the chosen density source and uses 0.
			settings.m_Channel = desc.m_SampleRawValues ? 0 : s32(desc.m_DensitySrc);
			return settings;
		}
	}

	// False when the surface cannot be used: it is then cleared.
	bool	CResourceDescriptor_Image::_ConvertSurface(CImageSurface &surface) const
	{
		u32		format = surface.m_Format;
		// The source gamma override applies first and the conversion after it. Raw sampling skips
		// the override and keeps the image's own format.
		if (!m_SampleRawValues)
		{
			if (m_SourceGamma == SourceGamma_sRGB && format == CImage::Format_BGR8)
			{
				// BGR8 has no sRGB twin: widen it first (the settings only matter for luminance targets).
				if (!surface.Convert(CImage::Format_BGRA8))
				{
					surface.Clear();
					return false;
				}
				format = CImage::Format_BGRA8_sRGB;
			}
			else if (m_SourceGamma == SourceGamma_sRGB && HasGammaTwin(format))
				format = CImage::SRGBFormat(format);
			else if (m_SourceGamma == SourceGamma_Linear && CImage::IsSRGB(format) && HasGammaTwin(CImage::LinearFormat(format)))
				format = CImage::LinearFormat(format);
			// Changes the label and not the pixels, so that the conversion below starts from the
			// gamma the user stated.
			surface.m_Format = format;
		}
		// Raw sampling keeps the gamma of the source, so no gamma change is requested. Otherwise
		// the output setting decides: BC1_sRGB with linear output has BC1 as its target.
		const bool	srgb = m_SampleRawValues ? CImage::IsSRGB(format) : m_OutputGamma == OutputGamma_sRGB;
		const u32	target = TargetFormat(format, m_OutputType, srgb);
		if (target == format)
			return true;
		const SImageConvertSettings	settings = ConvertSettings(*this);
		if (!surface.Convert(target, &settings))
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "cannot convert top-level surface from format '%s' to '%s' : unsupported format conversion",
					  CImage::GetFormatName(format), CImage::GetFormatName(target));
			surface.Clear();
			return false;
		}
		return true;
	}

	void	CResourceDescriptor_Image::_FillDensityData(CImageSamplerContainer &container) const
	{
		const CString			pathName = GetPathName();
		// Density records that come with the image take precedence; the build further down runs
		// only when there are none.
		const CDensityRecords	*records = m_Resource ? m_Resource->m_DensityRecords.Get() : nullptr;
		if (records != nullptr && records->m_Records.Count() != 0)
		{
			const u32	count = records->m_Records.Count();
			u32			chosen = 0;
			if (!m_DensityProfile.Empty())
			{
				const CStringId	name(m_DensityProfile);
				// The invalid index means "not found yet" and also keeps the loop going, so the
				// first of several records with the same name wins. An empty profile name skips
				// the search and takes record 0.
				chosen = kInvalidIndex;
				for (u32 i = 0; i < count && chosen == kInvalidIndex; ++i)
				{
					if (records->m_Records[i].m_Name == name)
						chosen = i;
				}
				if (chosen == kInvalidIndex)
				{
					CLog::Log(LogLevel_Warning, Particles::LogClass(), "Cannot find density record \"%s\" in %d available records. (\"%s\", \"%s\")",
							  m_DensityProfile.Str(), s32(count), m_TextureResource.Str(), pathName.Str());
					chosen = 0;
				}
			}
			container.m_DensityData.CopyFrom(records->m_Records[chosen]);
			return;
		}
		SImageDensitySettings	settings;
		settings.m_DecodeSRGB = !m_SampleRawValues;
		settings.m_BitFirst = 0;
		settings.m_BitLast = 7;
		settings.m_Power = m_DensityPower;
		settings.m_Convert = ConvertSettings(*this);
		settings.m_Algorithm = 0;
		settings.m_RemapMode = 0;
		settings.m_Quality = 0.75f;
		// With an atlas, its rectangles are passed to the build. They are borrowed from m_Atlas,
		// which holds them during the call.
		if (m_Atlas && m_Atlas->RectangleCount() != 0)
		{
			settings.m_SubRects = m_Atlas->m_Rects.Data();
			settings.m_SubRectCount = m_Atlas->RectangleCount();
		}
		if (!container.m_DensityData.Build(container.m_Surface, settings, m_TextureResource.Str(), pathName.Str()))
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Failed building density sampling structures. (\"%s\", \"%s\")", m_TextureResource.Str(), pathName.Str());
	}

	void	CResourceDescriptor_Image::_FillContainer(CImageSamplerContainer &container, bool reload)
	{
		CImageSurface	&surface = container.m_Surface;
		bool			converted = false;
		// Reuse takes the surface as converted earlier, so a change to a setting that drives the
		// conversion needs a reload to show.
		if (!reload && m_Resource)
		{
			surface = m_ConvertedSurface;
			converted = HasPixels(surface);
		}
		else
		{
			m_ConvertedSurface.Clear();
			// Done while m_Resource still names the old image, before the load below replaces it.
			_UnsubscribeImage();
			CResourceManager	*manager = ImageResource::ManagerOf(*this);
			CMessageStream		messages(CMessageStream::Option_LogOnDestruction);
			m_Resource = manager != nullptr ? manager->Load<CImage>(m_TextureResource, false, SResourceLoadControl(false, true), messages) : TResourcePtr<CImage>();
			if (m_Resource)
			{
				// Subscribed even when the image has no frames, so that a later reload of its file
				// can still bring pixels.
				m_Resource->m_OnReloaded.Add(CImage::CReloadCallbacks::Make<C, &C::_OnResourceReloaded>(this));
				const CImage	&image = *m_Resource.Get();
				if (!image.m_Frames.Empty() && !image.m_Frames[0].m_Maps.Empty())
					m_ConvertedSurface = CImageSurface(image.m_Frames[0].m_Maps[0], image.m_Format);
			}
			// At this point the cached surface is not converted yet; _RebuildSamplingData stores
			// the converted one back after the fill.
			surface = m_ConvertedSurface;
		}
		if (!converted)
		{
			if (!HasPixels(surface))
			{
				surface.Clear();
				return;
			}
			if (!_ConvertSurface(surface))
				return;
		}
		// Comes after the conversion, since the density build reads the container's final surface.
		if (m_UsesDensitySampling)
			_FillDensityData(container);
		if (m_UsesTexelSampling && HasPixels(surface))
			container.m_ImageSampler.SetupFromSurface(surface);
	}

	bool	CResourceDescriptor_Image::_RebuildSamplingData(bool reload)
	{
		// A descriptor whose texture path is its own file is refused, and the current container
		// stays in place.
		if (File() != nullptr && m_TextureResource == File()->Path())
			return false;
		const PImageSamplerContainer	container = Mem::New<CImageSamplerContainer>();
		if (container == nullptr)
			return false;
		u16		fpControl = 0;
		// The saved state is handed back at the end, so no early return may be added in between.
		FP::MaskAllExceptions(&fpControl);
		_FillContainer(*container, reload);
		m_ConvertedSurface = container->m_Surface;
		{
			// The sampler descriptor points into the old container until it is rebound.
			const PImageSamplerContainer	old = m_Container;
			m_Container = container;
			_CreateOrUpdateSamplerDescriptor();
		}
		// Broadcast after the swap, so listeners see the new container and descriptor.
		if (!m_RebuildListeners.Empty())
			m_RebuildListeners.Broadcast(this);
		FP::ClearExceptions(&fpControl);
		return true;
	}
}
