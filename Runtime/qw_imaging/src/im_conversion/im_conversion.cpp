// The converter tables: which pairs of formats convert natively, with the
// compositions around a gamma pass that the sRGB formats need.
#include "im_conversion_internal.h"
#include "im_conversion_tables.h"

namespace Flarewisp
{
	namespace ImagingConversion
	{
		namespace
		{
			// Finds, for a source and destination pixel format, the function that converts a whole
			// surface or a region, and supplies wrappers for pairs that need a 256-entry byte
			// table applied before or after a plain converter. The lookups at the end validate
			// both formats, then index a table object that is built on first use and constant
			// afterwards. The wrappers share the converters' signature, so direct and composed
			// conversions sit side by side in the table. Wrappers that transform pixels first do
			// so in a temporary, except where the source has a single reference. A null entry
			// means the pair has no native converter.
			typedef CImage	I;

			// X -> BGRA8_sRGB: X -> BGRA8, then encoded in the result.
			template<FnConvertSurface _Base>
			void	ToSRGBAfter(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings)
			{
				// _Base is told the destination is plain BGRA8 rather than dstFormat, which leaves
				// the encoding to the table pass alone. That pass comes second because the table
				// is indexed by 8-bit values, which a source such as Fp32RGBA does not have. No
				// null check stands between the two calls, so RemapResult is handed whatever _Base
				// left.
				_Base(result, source, size, srcFormat, CImage::Format_BGRA8, settings);
				RemapResult(result, size, CImagesInternals::s_LinearToSRGB8);
			}

			// A BGRA8 copy of the source through a table, in a temporary: the
			// source stays as it is whatever follows.
			PRefCountedMemoryBuffer	RemappedTemporary(const PRefCountedMemoryBuffer &source, const CUint3 &size, const u8 table[256])
			{
				u32	n = 0;
				// The null test must stay first, since DataSize is read through the pointer. n
				// counts pixels while buffers are sized in bytes, hence the factor 4: 16 pixels
				// need 64 bytes, and a shorter source gives a null buffer.
				if (source == nullptr || !PixelCount(size, 4, n) || source->DataSize() < n * 4)
					return PRefCountedMemoryBuffer();
				PRefCountedMemoryBuffer	temp = AllocConvertBuffer(n * 4);
				// A failed allocation falls through and returns the null pointer, so null stands
				// for a refused source as well as for lack of memory.
				if (temp != nullptr)
					_RemapBGRA8_PixelBuffer_Lookup(source->Data(), temp->Data(), u64(n) * 4, table);
				return temp;
			}

			// BGRA8_sRGB -> Y: linearised into a temporary, then BGRA8 -> Y on it
			// (which may work in place there: the temporary becomes the result).
			template<FnConvertSurface _Base>
			void	FromSRGBBefore(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings)
			{
				// Cleared before anything can fail, so a null temporary leaves the caller with
				// null and not an earlier buffer. It also means result and source must be separate
				// pointer objects: if they were one, source would be emptied here before it is
				// read.
				result = nullptr;
				PRefCountedMemoryBuffer	temp = RemappedTemporary(source, size, CImagesInternals::s_SRGBToLinear8);
				if (temp != nullptr)
					_Base(result, temp, size, CImage::Format_BGRA8, dstFormat, settings);
			}

			// BGRA8 -> BCn_sRGB and BGRA8_sRGB -> BCn: the pixels move to the
			// other transfer function in a temporary, then compress.
			template<bool _ToSRGB>
			void	CompressOtherGamma(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings)
			{
				result = nullptr;
				// The flag describes the destination: BGRA8 to BC1_sRGB is registered with true
				// and uses s_LinearToSRGB8, BGRA8_sRGB to BC1 with false and uses s_SRGBToLinear8.
				// The table works on pixel bytes, so it has to be applied before they become
				// blocks.
				PRefCountedMemoryBuffer	temp = RemappedTemporary(source, size, _ToSRGB ? CImagesInternals::s_LinearToSRGB8 : CImagesInternals::s_SRGBToLinear8);
				if (temp != nullptr)
					_Compress_BGRA8_BCn(result, temp, size, CImage::Format_BGRA8, dstFormat, settings);
			}

			// BGRA8 -> BGRA4_sRGB: encoded in place on a source held once (the
			// packing that follows works in place and cannot fail), else in a temporary.
			void	BGRA8ToBGRA4sRGB(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings)
			{
				result = nullptr;
				u32	n = 0;
				// These checks come before the in-place branch because the original pixels are
				// gone once the source has been overwritten.
				if (source == nullptr || !PixelCount(size, 4, n) || source->DataSize() < n * 4)
					return;
				// Passing source by reference adds no count, so 1 means only the caller holds the
				// buffer. With 2 or more, the other holders still expect unencoded pixels and the
				// copy below is used.
				if (source->RefCount() == 1)
				{
					_RemapBGRA8_PixelBuffer_Lookup(source->Data(), source->Data(), u64(n) * 4, CImagesInternals::s_LinearToSRGB8);
					_Convert_BGRA8_BGRA4(result, source, size, CImage::Format_BGRA8, dstFormat, settings);
					return;
				}
				PRefCountedMemoryBuffer	temp = RemappedTemporary(source, size, CImagesInternals::s_LinearToSRGB8);
				if (temp != nullptr)
					_Convert_BGRA8_BGRA4(result, temp, size, CImage::Format_BGRA8, dstFormat, settings);
			}

			// BGRA4_sRGB -> BGRA8: widened, then decoded in the result.
			void	BGRA4sRGBToBGRA8(PRefCountedMemoryBuffer &result, const PRefCountedMemoryBuffer &source, const CUint3 &size, CImage::EFormat srcFormat, CImage::EFormat dstFormat, const SImageConvertSettings *settings)
			{
				// The table takes 8-bit indices, so the 4-bit channels are widened before they are
				// decoded.
				Convert_BGRA4L_BGRA8L(result, source, size, srcFormat, dstFormat, settings);
				RemapResult(result, size, CImagesInternals::s_SRGBToLinear8);
			}

			// Both tables are indexed [source][destination], and the empty initialisers make each
			// slot null until the constructor fills it. A format added to the enum converts
			// nothing until it gets entries here.
			struct STables
			{
				FnConvertSurface	m_Surface[I::Format_Count][I::Format_Count] = {};
				FnConvertRegion		m_Region[I::Format_Count][I::Format_Count] = {};

				// Indices are not checked, so both must be below Format_Count. A later call for
				// the same pair replaces the earlier one.
				void	Set(u32 s, u32 d, FnConvertSurface fn) { m_Surface[s][d] = fn; }

				STables()
				{
					// 8-bit and 4-bit sources.
					Set(I::Format_Lum8, I::Format_BGRA8, &Convert_R8L_BGRA8L);
					// Instantiating the wrapper with a converter yields an ordinary function of
					// the table's type, with the base fixed at compile time.
					Set(I::Format_Lum8, I::Format_BGRA8_sRGB, &ToSRGBAfter<&Convert_R8L_BGRA8L>);
					Set(I::Format_Lum8, I::Format_Fp32Lum, &Convert_R8L_R32F);
					Set(I::Format_LumAlpha8, I::Format_BGRA8, &Convert_RA8L_BGRA8L);
					Set(I::Format_LumAlpha8, I::Format_BGRA8_sRGB, &ToSRGBAfter<&Convert_RA8L_BGRA8L>);
					Set(I::Format_BGR8, I::Format_BGRA8, &Convert_BGR8L_BGRA8L);
					Set(I::Format_BGR8, I::Format_BGRA8_sRGB, &ToSRGBAfter<&Convert_BGR8L_BGRA8L>);

					// One row fills two slots: m_Linear for a BGRA8 source and m_FromSRGB for a
					// BGRA8_sRGB source, so the ten rows below give twenty entries. Both pointers
					// of a row have to be built on the same base converter.
					struct SFromBGRA8 { u32 m_Dst; FnConvertSurface m_Linear; FnConvertSurface m_FromSRGB; };
					const SFromBGRA8	fromBGRA8[] =
					{
						{ I::Format_Lum8, &Convert_BGRA8L_R8L, &FromSRGBBefore<&Convert_BGRA8L_R8L> },
						{ I::Format_LumAlpha8, &Convert_BGRA8L_RA8L, &FromSRGBBefore<&Convert_BGRA8L_RA8L> },
						{ I::Format_BGR8, &Convert_BGRA8L_BGR8L, &FromSRGBBefore<&Convert_BGRA8L_BGR8L> },
						{ I::Format_BGRA4, &_Convert_BGRA8_BGRA4, &FromSRGBBefore<&_Convert_BGRA8_BGRA4> },
						{ I::Format_Fp32Lum, &Convert_BGRA8L_R32F, &FromSRGBBefore<&Convert_BGRA8L_R32F> },
						{ I::Format_Fp32LumAlpha, &Convert_BGRA8L_RA32F, &FromSRGBBefore<&Convert_BGRA8L_RA32F> },
						{ I::Format_Fp32RGBA, &Convert_BGRA8L_RGBA32F, &FromSRGBBefore<&Convert_BGRA8L_RGBA32F> },
						{ I::Format_Fp16Lum, &Convert_BGRA8L_R16F, &FromSRGBBefore<&Convert_BGRA8L_R16F> },
						{ I::Format_Fp16LumAlpha, &Convert_BGRA8L_RA16F, &FromSRGBBefore<&Convert_BGRA8L_RA16F> },
						{ I::Format_Fp16RGBA, &Convert_BGRA8L_RGBA16F, &FromSRGBBefore<&Convert_BGRA8L_RGBA16F> },
					};
					for (const SFromBGRA8 &e : fromBGRA8)
					{
						Set(I::Format_BGRA8, e.m_Dst, e.m_Linear);
						Set(I::Format_BGRA8_sRGB, e.m_Dst, e.m_FromSRGB);
					}
					Set(I::Format_BGRA8, I::Format_BGRA8_sRGB, &Remap_BGRA8_ToSRGB);
					Set(I::Format_BGRA8_sRGB, I::Format_BGRA8, &Remap_BGRA8_ToLinear);
					Set(I::Format_BGRA8, I::Format_BGRA4_sRGB, &BGRA8ToBGRA4sRGB);
					// Both sides carry the same encoding, so packing is enough and no table pass
					// is needed.
					Set(I::Format_BGRA8_sRGB, I::Format_BGRA4_sRGB, &_Convert_BGRA8_BGRA4);
					// bc + 1 stands for the sRGB twin, so the enum must keep each one directly
					// after its linear format. Otherwise these lines would fill the wrong slots
					// without any error.
					for (u32 bc : { u32(I::Format_BC1), u32(I::Format_BC2), u32(I::Format_BC3) })
					{
						Set(I::Format_BGRA8, bc, &_Compress_BGRA8_BCn);
						Set(I::Format_BGRA8, bc + 1, &CompressOtherGamma<true>);
						Set(I::Format_BGRA8_sRGB, bc, &CompressOtherGamma<false>);
						// Source and destination agree on sRGB here, so the pixels are compressed
						// as they stand; only the two mixed pairs above need a temporary.
						Set(I::Format_BGRA8_sRGB, bc + 1, &_Compress_BGRA8_BCn);
						// Block sources.
						Set(bc, I::Format_BGRA8, &_Decompress_BCn_BGRA8);
						Set(bc + 1, I::Format_BGRA8_sRGB, &_Decompress_BCn_BGRA8);
						Set(bc, I::Format_BGRA8_sRGB, &_Decompress_BCnL_BGRA8G);
						Set(bc + 1, I::Format_BGRA8, &_Decompress_BCnG_BGRA8L);
						// One function serves both directions, because it works out the direction
						// from the source format at call time.
						Set(bc, bc + 1, &_Transcode_BCn_sRGB);
						Set(bc + 1, bc, &_Transcode_BCn_sRGB);
					}
					// No table pass is composed around BC5: both BGRA8 variants use the same
					// function in each direction.
					for (u32 bc5 : { u32(I::Format_BC5_UNorm), u32(I::Format_BC5_SNorm) })
					{
						Set(I::Format_BGRA8, bc5, &_Compress_BGRA8_BC5);
						Set(I::Format_BGRA8_sRGB, bc5, &_Compress_BGRA8_BC5);
						Set(bc5, I::Format_BGRA8, &_Decompress_BC5_BGRA8);
						Set(bc5, I::Format_BGRA8_sRGB, &_Decompress_BC5_BGRA8);
					}
					Set(I::Format_BGRA4, I::Format_BGRA8, &Convert_BGRA4L_BGRA8L);
					Set(I::Format_BGRA4, I::Format_BGRA8_sRGB, &ToSRGBAfter<&Convert_BGRA4L_BGRA8L>);
					Set(I::Format_BGRA4, I::Format_BGRA4_sRGB, &Remap_BGRA4_ToSRGB);
					Set(I::Format_BGRA4_sRGB, I::Format_BGRA8, &BGRA4sRGBToBGRA8);
					Set(I::Format_BGRA4_sRGB, I::Format_BGRA8_sRGB, &Convert_BGRA4L_BGRA8L);
					Set(I::Format_BGRA4_sRGB, I::Format_BGRA4, &Remap_BGRA4_ToLinear);

					// Float sources.
					Set(I::Format_Fp32Lum, I::Format_Lum8, &Convert_R32F_R8L);
					Set(I::Format_Fp32Lum, I::Format_BGRA8, &Convert_R32F_BGRA8L);
					Set(I::Format_Fp32Lum, I::Format_BGRA8_sRGB, &ToSRGBAfter<&Convert_R32F_BGRA8L>);
					Set(I::Format_Fp32Lum, I::Format_Fp32RGBA, &Convert_R32F_RGBA32F);
					Set(I::Format_Fp32Lum, I::Format_Fp16Lum, &Convert_R32F_R16F);
					Set(I::Format_Fp32LumAlpha, I::Format_BGRA8, &Convert_RA32F_BGRA8L);
					Set(I::Format_Fp32LumAlpha, I::Format_BGRA8_sRGB, &ToSRGBAfter<&Convert_RA32F_BGRA8L>);
					Set(I::Format_Fp32LumAlpha, I::Format_Fp32RGBA, &Convert_RA32F_RGBA32F);
					Set(I::Format_Fp32RGBA, I::Format_BGRA8, &Convert_RGBA32F_BGRA8L);
					Set(I::Format_Fp32RGBA, I::Format_BGRA8_sRGB, &ToSRGBAfter<&Convert_RGBA32F_BGRA8L>);
					Set(I::Format_Fp32RGBA, I::Format_Fp32Lum, &Convert_RGBA32F_R32F);
					Set(I::Format_Fp32RGBA, I::Format_Fp32LumAlpha, &Convert_RGBA32F_RA32F);
					Set(I::Format_Fp32RGBA, I::Format_Fp16Lum, &Convert_RGBA32F_R16F);
					Set(I::Format_Fp32RGBA, I::Format_Fp16LumAlpha, &Convert_RGBA32F_RA16F);
					Set(I::Format_Fp32RGBA, I::Format_Fp16RGBA, &Convert_RGBA32F_RGBA16F);
					Set(I::Format_Fp16Lum, I::Format_Lum8, &Convert_R16F_R8L);
					Set(I::Format_Fp16Lum, I::Format_BGRA8, &Convert_R16F_BGRA8L);
					Set(I::Format_Fp16Lum, I::Format_BGRA8_sRGB, &ToSRGBAfter<&Convert_R16F_BGRA8L>);
					Set(I::Format_Fp16Lum, I::Format_Fp32Lum, &Convert_R16F_R32F);
					Set(I::Format_Fp16Lum, I::Format_Fp32RGBA, &Convert_R16F_RGBA32F);
					Set(I::Format_Fp16Lum, I::Format_Fp16RGBA, &Convert_R16F_RGBA16F);
					Set(I::Format_Fp16LumAlpha, I::Format_BGRA8, &Convert_RA16F_BGRA8L);
					Set(I::Format_Fp16LumAlpha, I::Format_BGRA8_sRGB, &ToSRGBAfter<&Convert_RA16F_BGRA8L>);
					Set(I::Format_Fp16LumAlpha, I::Format_Fp32RGBA, &Convert_RA16F_RGBA32F);
					Set(I::Format_Fp16LumAlpha, I::Format_Fp16RGBA, &Convert_RA16F_RGBA16F);
					Set(I::Format_Fp16RGBA, I::Format_BGRA8, &Convert_RGBA16F_BGRA8L);
					Set(I::Format_Fp16RGBA, I::Format_BGRA8_sRGB, &ToSRGBAfter<&Convert_RGBA16F_BGRA8L>);
					Set(I::Format_Fp16RGBA, I::Format_Fp32Lum, &Convert_RGBA16F_R32F);
					Set(I::Format_Fp16RGBA, I::Format_Fp32RGBA, &Convert_RGBA16F_RGBA32F);
					Set(I::Format_Fp16RGBA, I::Format_Fp16Lum, &Convert_RGBA16F_R16F);
					Set(I::Format_Fp16RGBA, I::Format_Fp16LumAlpha, &Convert_RGBA16F_RA16F);

					// Region conversion is registered for Fp32RGBA sources alone, with three
					// destinations. Other pairs give null from RegionConverter even where
					// SurfaceConverter has an entry.
					m_Region[I::Format_Fp32RGBA][I::Format_BGRA8] = &ConvertRegion_RGBA32F_BGRA8L;
					m_Region[I::Format_Fp32RGBA][I::Format_BGRA8_sRGB] = &ConvertRegion_RGBA32F_BGRA8G;
					m_Region[I::Format_Fp32RGBA][I::Format_Fp16RGBA] = &ConvertRegion_RGBA32F_RGBA16F;
				}
			};

			const STables	&Tables()
			{
				// The constructor runs on the first lookup, and C++11 guarantees a single
				// initialisation even when several threads arrive together. Nothing writes to the
				// tables afterwards, so lookups need no lock.
				static const STables	s_Tables;
				return s_Tables;
			}
		}

		FnConvertSurface	SurfaceConverter(u32 srcFormat, u32 dstFormat)
		{
			// Validation comes first because the indexing below has no bounds check. Null
			// therefore covers an invalid format as well as a valid pair with no entry, such as
			// two equal formats, and callers must test for it.
			if (!CImage::IsValidFormat(srcFormat) || !CImage::IsValidFormat(dstFormat))
				return nullptr;
			return Tables().m_Surface[srcFormat][dstFormat];
		}

		FnConvertRegion		RegionConverter(u32 srcFormat, u32 dstFormat)
		{
			if (!CImage::IsValidFormat(srcFormat) || !CImage::IsValidFormat(dstFormat))
				return nullptr;
			return Tables().m_Region[srcFormat][dstFormat];
		}
	}
}
