// Images: pixel formats, maps, frames and the save ranges codecs write.
//
// A CImage is what a codec produces when it reads a file and consumes when it
// writes one. Every map of every frame has the image's format. A frame holds
// the mip chain, largest first; a cube map's frame holds six complete chains,
// face after face, so face f, mip m is map f * (count / 6) + m.
//
// Pixel memory always lives in CRefCountedMemoryBuffers shared by reference;
// a writer that must not disturb other holders takes a private copy first.
//
// Formats: 34 values with fixed numbers (they are stored in image files). The
// per-format properties are read through the accessors below; a number
// outside 0..33 reads as Invalid everywhere (no property, no size, name
// "Invalid"). sRGB formats sit one above their linear twin with identical
// storage.
//
// Surface sizes: the byte size of a surface is computed in 64 bits; a surface
// whose size does not fit 32 bits is outside the model and reads as size 0
// from ComputeSurfaceSize (ComputeSurfaceSize64 tells the true size, saturated
// at kSurfaceSizeOverflow where it passes 64 bits, and SurfaceBufferCovers
// refuses it). A header's sizes therefore never wrap into a small surface.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_mem.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_callback_chain.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CImage;
	class CDensityRecords;
	class CImageDensityData;

	//----------------------------------------------------------------------------

	class CImageMap
	{
	public:
		CImageMap() = default;
		CImageMap(const CImageMap &other) = default;
		CImageMap(const CUint3 &size, const PRefCountedMemoryBuffer &buffer) : m_Size(size), m_RawData(buffer) {}
		// Over memory the caller owns and keeps alive for the map's copies: the
		// map's buffer wraps it, and its last release never frees it. No buffer
		// when memory is null or out of memory.
		CImageMap(const CUint3 &size, void *memory, u32 byteSize) : m_Size(size), m_RawData(CRefCountedMemoryBuffer::Wrap(memory, byteSize)) {}
		CImageMap	&operator=(const CImageMap &other) = default;
		~CImageMap() = default;

		CUint3					m_Size;		// width, height, depth (1 for 2D maps)
		PRefCountedMemoryBuffer	m_RawData;	// null in an empty map
	};

	class CImageFrame
	{
	public:
		CImageFrame() = default;
		CImageFrame(CImageFrame &&other) = default;
		CImageFrame	&operator=(CImageFrame &&other) = default;

		float				m_Time = 0.0f;	// the frame's time stamp, 0 for a new frame
		TArray<CImageMap>	m_Maps;
	};

	template<>
	struct TIsBitwiseRelocatable<CImageMap> { static constexpr bool value = true; };
	template<>
	struct TIsBitwiseRelocatable<CImageFrame> { static constexpr bool value = true; };

	//----------------------------------------------------------------------------
	// What a codec is asked to write.

	struct SImageSaveRange
	{
		u32		m_Format = 0;				// 0: the image's own; Format_Count: no valid format
		u32		m_MipFirst = 0;
		u32		m_MipLast = 0xFFFFFFFFu;	// inclusive; 0xFFFFFFFF: through the smallest mip
		u32		m_Layer = 0xFFFFFFFFu;		// cube face; 0xFFFFFFFF (or any value >= faces): all faces
		u32		m_Flags = 0;				// meaning belongs to each codec
		// Optional density records a codec able to store them writes instead of the image's own.
		const TMemoryView<const CImageDensityData>	*m_Densities = nullptr;

		void	SetMipRange(u32 a, u32 b) { m_MipFirst = a < b ? a : b; m_MipLast = a < b ? b : a; }
		inline bool	IsValid() const;
	};

	//----------------------------------------------------------------------------

	class CImage : public CRefCountedObject
	{
	public:
		enum EFormat : u32
		{
			Format_Invalid = 0,
			Format_Lum8,
			Format_LumAlpha8,
			Format_BGR8,
			Format_BGRA8,
			Format_BGRA8_sRGB,
			Format_BGRA4,
			Format_BGRA4_sRGB,
			Format_BC1,
			Format_BC1_sRGB,
			Format_BC2,
			Format_BC2_sRGB,
			Format_BC3,
			Format_BC3_sRGB,
			Format_BC5_UNorm,
			Format_BC5_SNorm,
			Format_ETC1,
			Format_ETC2_RGB,
			Format_ETC2_RGBA,
			Format_ETC2_RGB_Alpha1,
			Format_PVRTC1_RGB4,
			Format_PVRTC1_RGB4_sRGB,
			Format_PVRTC1_RGB2,
			Format_PVRTC1_RGB2_sRGB,
			Format_PVRTC1_RGBA4,
			Format_PVRTC1_RGBA4_sRGB,
			Format_PVRTC1_RGBA2,
			Format_PVRTC1_RGBA2_sRGB,
			Format_Fp32Lum,
			Format_Fp32LumAlpha,
			Format_Fp32RGBA,
			Format_Fp16Lum,
			Format_Fp16LumAlpha,
			Format_Fp16RGBA,
			Format_Count		// 34: never a surface's format
		};

		enum EFormatFlag : u8
		{
			FormatFlag_Compressed = 1,
			FormatFlag_Float = 2,
			FormatFlag_BC123 = 4,
			FormatFlag_BC5 = 8,
			FormatFlag_ETC = 16,
			FormatFlag_PVRTC = 32,
			FormatFlag_sRGB = 64,
		};

		enum EFlag : u32
		{
			Flag_CubeMap = 0x10,
			Flag_Volume = 0x20,
			Flag_PropertiesComputed = 0x40,
			Flag_ConstantColor = 0x80,
		};

		// Per-format properties; out-of-range numbers read as Invalid.
		static const char	*GetFormatName(u32 format);
		static u32			FormatPixelSize(u32 format);	// 0 for Invalid and block formats
		static u32			FormatChannelSize(u32 format);	// 0 also for the 4-bit formats
		static u32			FormatChannelCount(u32 format);
		static u32			FormatFlags(u32 format);
		static bool			IsValidFormat(u32 format) { return format != Format_Invalid && format < Format_Count; }
		static bool			IsSRGB(u32 format) { return (FormatFlags(format) & FormatFlag_sRGB) != 0; }
		// The linear twin of an sRGB format (the format itself otherwise) and the sRGB twin of a linear one (itself when it has none).
		static u32			LinearFormat(u32 format) { return IsSRGB(format) ? format - 1 : (format < Format_Count ? format : 0); }
		static u32			SRGBFormat(u32 format);

		// Bytes of one surface; 0 when that does not fit 32 bits.
		static u32			ComputeSurfaceSize(u32 format, const CUint3 &size);
		// The true size, or kSurfaceSizeOverflow when it does not fit 64 bits.
		static u64			ComputeSurfaceSize64(u32 format, const CUint3 &size);
		static constexpr u64	kSurfaceSizeOverflow = ~0ull;
		// True when a buffer of `bytes` holds a whole surface of that format and
		// size, and that size fits 32 bits.
		static bool			SurfaceBufferCovers(u32 format, const CUint3 &size, u64 bytes);

		// The maps of one frame a save range selects.
		struct SMipRangeView
		{
			TStridedMemoryView<const CImageMap>	m_Maps;
			u32		m_FaceCount = 1;
			u32		m_MipFirst = 0;
			u32		m_MipCount = 0;

			bool	Empty() const { return m_MipCount == 0; }
			// Face f (0..m_FaceCount-1), selected mip k (0..m_MipCount-1).
			const CImageMap	&Map(u32 face, u32 mip) const { return m_Maps[MapIndex(face, mip)]; }
			u32		MapIndex(u32 face, u32 mip) const { return m_MipFirst + mip + face * (m_Maps.Count() / m_FaceCount); }
		};

		CImage();		// out of line: the density records are only declared here
		~CImage() override;

		// Flags and format to 0, frames and their maps released; the frame array
		// keeps its storage; density records and notification lists stay.
		void	Clear();
		bool	Empty() const { return m_Frames.Empty(); }
		u32		FaceCount() const { return (m_Flags & Flag_CubeMap) != 0 ? 6u : 1u; }

		// Swaps what a reload replaces (flags, format, frames) with another image.
		void	SwapContents(CImage &other);

		// Recomputes the properties in `mask` (Flag_ConstantColor: every texel of
		// every map and frame equals the first one, compared as raw bytes; never
		// for block formats) and sets Flag_PropertiesComputed.
		void	UpdateProperties(u32 mask);

		static SMipRangeView	MipRangeView(const SImageSaveRange &range, const CImage &image, u32 frameIndex);

		typedef TCallbackChain<CImage*>	CReloadCallbacks;

		u32						m_Flags = 0;
		u32						m_Format = Format_Invalid;
		TArray<CImageFrame>		m_Frames;
		TRefPtr<CDensityRecords>	m_DensityRecords;
		CReloadCallbacks		m_OnReloading;		// just before a reload replaces the contents
		CReloadCallbacks		m_OnReloaded;		// just after
	};
	typedef TRefPtr<CImage>	PImage;

	inline bool	SImageSaveRange::IsValid() const { return m_MipLast >= m_MipFirst && m_Format != CImage::Format_Count; }
}
