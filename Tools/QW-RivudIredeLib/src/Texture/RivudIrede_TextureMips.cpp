// The mip chains of an exported texture, rebuilt by MipmapMode.
#include "RivudIrede_TextureExport.h"

#include "im_downsample.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	namespace TextureExport
	{
		namespace
		{
			typedef COvenBakeConfig_Texture	C;

			// Handed up as a plain u32 from GenerateLevels through RebuildFrame to
			// RebuildMipChain, the one place that turns it into a message.
			enum EFailure : u32
			{
				Failure_None = 0,
				Failure_OutOfMemory,
				Failure_EmptyFrame,
				Failure_Unsupported,
			};

			const char	*FailureText(u32 failure)
			{
				switch (failure)
				{
				case Failure_OutOfMemory:	return "Out of memory";
				case Failure_EmptyFrame:	return "source image has an invalid frame (empty)";
				default:					return "Unsupported source format";
				}
			}

			// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, 12 & 11
			// is 8. Zero is ruled out separately.
			bool	IsPowerOfTwo(u32 v) { return v != 0 && (v & (v - 1)) == 0; }
			// __builtin_clz is undefined for 0, hence the guard. 300 gives 8.
			u32		FloorLog2(u32 v) { return v == 0 ? 0 : 31u - u32(__builtin_clz(v)); }
			// Sizes stop at 1, so a 4 x 1 level is followed by 2 x 1 and then 1 x 1.
			u32		Half(u32 v) { return v > 1 ? v / 2 : 1; }

			// Levels `first` to `last` of one face chain from its level first - 1
			// (`start`), each halved from the one before in the working format.
			u32		GenerateLevels(const CImageMap &start, u32 format, CImageMap *levels, u32 first, u32 last)
			{
				CImageSurface	level(start, format);
				if (!CImage::IsValidFormat(format) || !level.IsConsistent())
					return Failure_Unsupported;
				const CUint3	&s = level.m_Size;
				// Chosen once from the starting level's size and then kept for the whole chain.
				const u32		working = CImageDownsampler::GetMipFormat(format, IsPowerOfTwo(s.x()) && IsPowerOfTwo(s.y()) && IsPowerOfTwo(s.z()));
				if (!level.Convert(working))
					return Failure_Unsupported;
				for (u32 k = first; k <= last; ++k)
				{
					const CUint3	size(Half(level.m_Size.x()), Half(level.m_Size.y()), Half(level.m_Size.z()));
					const u32		bytes = CImage::ComputeSurfaceSize(working, size);
					const PRefCountedMemoryBuffer	buffer = bytes != 0 ? CRefCountedMemoryBuffer::Alloc(bytes, 16) : PRefCountedMemoryBuffer();
					// A size computed as 0 bytes also ends here, as it leaves the buffer null.
					if (buffer == nullptr)
						return Failure_OutOfMemory;
					const CImageSurface	next(size, buffer, working);
					if (!CImageDownsampler::Downsample(level, next))
						return Failure_Unsupported;
					// The stored level is a converted copy: the next one halves `next`.
					const CImageSurface	stored(next, format);
					// A constructor returns nothing, so a failed conversion has to be recognised
					// by the format and buffer it left.
					if (stored.m_Format != format || stored.m_RawData == nullptr)
						return Failure_Unsupported;
					stored.ExportToMap(levels[k]);
					// Continuing from the working surface keeps the loss of each conversion to
					// `format` from adding up along the chain.
					level = next;
				}
				return Failure_None;
			}

			// One frame of the new image from the source's.
			u32		RebuildFrame(const CImageFrame &src, CImageFrame &dst, u32 format, u32 faces, const C &config)
			{
				dst.m_Time = src.m_Time;
				const u32	n = src.m_Maps.Count();
				// Maps are stored face by face, each with all its levels, so the count must divide
				// evenly: 60 maps on 6 faces are 10 levels per face.
				if (n == 0 || n % faces != 0)
					return Failure_EmptyFrame;
				const u32	perFace = n / faces;
				if (config.m_MipmapMode == C::Mipmap_None)
				{
					if (!dst.m_Maps.Resize(faces))
						return Failure_OutOfMemory;
					for (u32 f = 0; f < faces; ++f)
						dst.m_Maps[f] = src.m_Maps[f * perFace];
					return Failure_None;
				}
				const CUint3	&size = src.m_Maps[0].m_Size;
				u32				last, kept;
				if (size.z() == 1)
				{
					// 256 x 64 gives 8, that is levels 0 to 8. Under Mipmap_Range a m_MaxMip of 3
					// ends the chain at level 3.
					const u32	L = FloorLog2(size.x() > size.y() ? size.x() : size.y());
					last = config.m_MipmapMode == C::Mipmap_Range && config.m_MaxMip < L ? config.m_MaxMip : L;
					// Number of levels copied from the source. If it has 4 and `last` is 8, levels
					// 0 to 3 are copied and 4 to 8 generated; m_ForceRegen keeps level 0 alone.
					kept = config.m_ForceRegen ? 1 : (perFace < last + 1 ? perFace : last + 1);
				}
				else
				{
					// A volume's chain is only ever shortened.
					last = config.m_MipmapMode == C::Mipmap_Range && config.m_MaxMip < perFace - 1 ? config.m_MaxMip : perFace - 1;
					kept = last + 1;
				}
				const u32	levels = last + 1;
				if (!dst.m_Maps.Resize(faces * levels))
					return Failure_EmptyFrame;
				for (u32 f = 0; f < faces; ++f)
				{
					CImageMap	*chain = dst.m_Maps.Data() + f * levels;
					for (u32 k = 0; k < kept; ++k)
						chain[k] = src.m_Maps[f * perFace + k];
					// `kept` is at least 1 here because perFace is, so chain[kept - 1] is a copied
					// level to start from.
					if (kept <= last)
					{
						const u32	failure = GenerateLevels(chain[kept - 1], format, chain, kept, last);
						if (failure != Failure_None)
							return failure;
					}
				}
				return Failure_None;
			}
		}

		// Returns either a complete new image or the source itself, never a partly built chain. A
		// failure is reported and the export can go on with the source's own levels.
		PImage	RebuildMipChain(const PImage &source, const COvenBakeConfig_Texture &config, CMessageStream &messages)
		{
			const u32	mode = config.m_MipmapMode;
			if (source == nullptr || (mode != C::Mipmap_None && mode != C::Mipmap_Range && mode != C::Mipmap_All))
				return source;
			const CImage	&I = *source;
			PImage			N = Mem::New<CImage>();
			u32				failure = Failure_None;
			if (N == nullptr || !N->m_Frames.Resize(I.m_Frames.Count()))
				failure = Failure_OutOfMemory;
			else
			{
				N->m_Format = I.m_Format;
				N->m_Flags = I.m_Flags;
				N->m_DensityRecords = I.m_DensityRecords;
				for (u32 f = 0; f < I.m_Frames.Count() && failure == Failure_None; ++f)
					failure = RebuildFrame(I.m_Frames[f], N->m_Frames[f], I.m_Format, I.FaceCount(), config);
			}
			if (failure == Failure_None)
				return N;
			messages.Error("[Texture] Failed creating mipmaps: %s", FailureText(failure));
			return source;
		}
	}
}
