// One texture export's preparation: atlas, mip chain, density lookups,
// pixel format and codec options.
#include "RivudIrede_TextureExport.h"

#include "dds_codec.h"
#include "qwim_codec.h"

#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_resources.h"

#include <new>

namespace Flarewisp
{
	namespace TextureExport
	{
		namespace
		{
			// Applied to each axis on its own, so 100 x 2 becomes 64 x 2. The product tested in
			// LoadAtlas then stays at 4096 or less and cannot overflow.
			constexpr u32	kMaxSubdivision = 64;
		}

		// Drops the old contents first, so after a failure the array is empty rather than holding
		// its former elements.
		bool	CDensityDataArray::Resize(u32 count)
		{
			Clear();
			if (count == 0)
				return true;
			// The count is widened before the multiplication so that the byte size does not wrap
			// at 32 bits.
			void	*block = Mem::_RawAlloc(u64(count) * sizeof(CImageDensityData), alignof(CImageDensityData) < 16 ? 16 : u32(alignof(CImageDensityData)));
			if (block == nullptr)
				return false;
			m_Data = static_cast<CImageDensityData*>(block);
			for (u32 i = 0; i < count; ++i)
				new (m_Data + i) CImageDensityData();
			// Set only once every element is constructed, because Clear runs this many destructors
			// by hand over the raw block.
			m_Count = count;
			return true;
		}

		void	CDensityDataArray::Clear()
		{
			for (u32 i = 0; i < m_Count; ++i)
				m_Data[i].~CImageDensityData();
			Mem::_RawFree(m_Data);
			m_Data = nullptr;
			m_Count = 0;
		}

		//----------------------------------------------------------------------------

		PRectangleList	LoadAtlas(const COvenBakeConfig_Texture &config, CResourceManager *resources, const char *targetName, CMessageStream &messages)
		{
			typedef COvenBakeConfig_Texture	C;
			if (config.m_AtlasType == C::Atlas_Subdivision)
			{
				// Files are read without the field's bounds: a grid is at most 64 x 64.
				const CUint2	grid(config.m_AtlasSubDiv.x() < kMaxSubdivision ? config.m_AtlasSubDiv.x() : kMaxSubdivision,
									 config.m_AtlasSubDiv.y() < kMaxSubdivision ? config.m_AtlasSubDiv.y() : kMaxSubdivision);
				// A 1 x 1 grid, or one with a zero axis, cuts nothing and gives no atlas.
				return grid.x() * grid.y() > 1 ? CRectangleList::CreateFromSubdivisions(grid) : PRectangleList();
			}
			if (config.m_AtlasType != C::Atlas_AtlasFile || resources == nullptr)
				return PRectangleList();
			// Purify edits its argument in place, so it works on a copy. The warning below can
			// then still quote the path as configured.
			CString	path(config.m_AtlasPath);
			CFilePath::Purify(path);
			if (path.Empty())
				return PRectangleList();
			if (CFilePath::IsAbsolute(path.View()) || CFilePath::ClimbsAboveRoot(path.View()))
			{
				messages.Warning("[Texture][%8s] atlas path \"%s\" lies outside the pack: ignored", targetName, config.m_AtlasPath.Str());
				return PRectangleList();
			}
			// The loader's messages go to the log, not to the bake.
			CMessageStream	loadMessages(CMessageStream::Option_LogOnDestruction);
			TResourcePtr<CRectangleList>	handle = resources->Load<CRectangleList>(path, false, SResourceLoadControl(), loadMessages);
			// Taken before the handle is cleared, since the handle cannot be asked for it
			// afterwards.
			const PRectangleList			atlas = handle.Get();
			handle.Clear();
			return atlas;
		}

		// Fails only when the density array cannot be allocated or there is no image. A lookup
		// that does not build is reported and the export goes on.
		bool	Prepare(const COvenBakeConfig_Texture &config, const SExportSource &source, const IImageCodec *codec, SExport &out, CMessageStream &messages)
		{
			// The codec branches below only add bits to m_Flags, so flags left from an earlier use
			// of `out` would otherwise survive.
			out.m_Range = SImageSaveRange();
			const u32	lookupCount = config.m_LookupConfigs.Count();
			if (!out.m_Densities.Resize(lookupCount))
			{
				messages.Error("[Texture][%8s] out of memory", source.m_TargetName);
				return false;
			}
			out.m_DensityView = out.m_Densities.View();
			out.m_Atlas = LoadAtlas(config, source.m_Resources, source.m_TargetName, messages);
			out.m_Image = RebuildMipChain(source.m_Image, config, messages);
			if (out.m_Image == nullptr)
			{
				// No source image, or its chain could not be rebuilt (already reported).
				if (source.m_Image == nullptr)
					messages.Error("[Texture][%8s] no image to export", source.m_TargetName);
				return false;
			}
			const CImage	&image = *out.m_Image;

			out.m_DensitiesBuilt = lookupCount != 0 && !image.m_Frames.Empty() && !image.m_Frames[0].m_Maps.Empty();
			if (out.m_DensitiesBuilt)
			{
				// Lookups are built from one surface only: the first map of the first frame of the
				// rebuilt image.
				const CImageSurface	surface(image.m_Frames[0].m_Maps[0], image.m_Format);
				for (u32 i = 0; i < lookupCount; ++i)
				{
					const COvenBakeConfig_TextureLookup	*lookup = config.m_LookupConfigs[i].Get();
					// The slot keeps its default-constructed data, so entry i of m_Densities still
					// belongs to entry i of m_LookupConfigs.
					if (lookup == nullptr)
						continue;
					SImageDensitySettings	settings;
					lookup->ToBuildSettings(settings);
					if (out.m_Atlas != nullptr)
					{
						// The settings borrow the rectangles, which out.m_Atlas keeps alive during
						// the build.
						settings.m_SubRects = out.m_Atlas->m_Rects.Data();
						settings.m_SubRectCount = out.m_Atlas->m_Rects.Count();
					}
					CImageDensityData	&data = out.m_Densities[i];
					data.m_Name = CStringId(lookup->m_Name);
					// The builder converts the surface: it must know its format.
					const bool	built = CImage::IsValidFormat(surface.m_Format) && data.Build(surface, settings, "Texture", source.m_PhysicalPath.Str());
					if (!built)
						messages.Error("[Texture][%8s] failed building density lookup %d: \"%s\"", source.m_TargetName, s32(i), lookup->m_Name.Str());
				}
			}

			out.m_Range.m_Format = config.ChoosePixelFormat(image.m_Format, messages);
			// The codec is recognised by comparing pointers with the plugin's own instance. Any
			// other codec, or none, leaves the flags at their reset value.
			if (codec != nullptr && codec == static_cast<const IImageCodec*>(GetPlugin_image_codec_dds()))
				out.m_Range.m_Flags |= config.m_ForceDX10Header ? 1u : 0u;
			else if (codec != nullptr && codec == static_cast<const IImageCodec*>(GetPlugin_image_codec_qwim()))
			{
				out.m_Range.m_Flags |= 1u | (config.m_WriteTexels ? 2u : 0u);
				if (out.m_DensitiesBuilt && config.m_WriteDensity)
				{
					// Bit 1 is already set, so this adds 4: the flags end as 7 with texels and 5
					// without.
					out.m_Range.m_Flags |= 5u;
					// Points into `out` itself, so `out` must neither move nor die while m_Range
					// is in use.
					out.m_Range.m_Densities = &out.m_DensityView;
				}
			}
			return true;
		}
	}
}
