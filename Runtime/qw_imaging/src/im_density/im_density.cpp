// Density tables of an image: per-texel densities, then the whole-image and
// sub-rectangle sampling tables.
#include "im_density.h"
#include "im_imaging.h"

#include "mt_fastmaths.h"
#include "kr_log.h"
#include "kr_profiler_scope.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Feeds a whole row-major density buffer in order.
		struct STextureDensityFunctor : public SImportanceFunctor
		{
			// Advances with each read and has no end check, so the consumer must not ask for more
			// weights than the buffer holds. A functor serves one pass only.
			const float	*m_Weights;
			explicit STextureDensityFunctor(const float *weights) : m_Weights(weights) {}
			float	Next() override { return *m_Weights++; }
			// Plain-function form for consumers that take a callback and a context pointer. self
			// must point to this very type, as the cast from void* checks nothing.
			static float	Callback(void *self) { return static_cast<STextureDensityFunctor*>(self)->Next(); }
		};

		// Feeds the texels of one sub-rectangle of a row-major buffer in row order.
		struct STextureDensityFunctorSubUV : public SImportanceFunctor
		{
			const float	*m_Weights;
			u32			m_RowLength;
			// Texels between the end of one rectangle row and the start of the next, which is the
			// image width less the rectangle width.
			u32			m_RowSkip;
			u32			m_Column = 0;
			STextureDensityFunctorSubUV(const float *first, u32 rowLength, u32 rowSkip) : m_Weights(first), m_RowLength(rowLength), m_RowSkip(rowSkip) {}
			float	Next() override
			{
				// The skip happens on the first read of a new row, not after the last read of the
				// old one, so the pointer never jumps beyond the final row. With a row length of 2
				// and a skip of 3 the offsets read are 0, 1, 5, 6, 10, 11.
				if (++m_Column > m_RowLength)
				{
					m_Weights += m_RowSkip;
					m_Column = 1;
				}
				return *m_Weights++;
			}
			static float	Callback(void *self) { return static_cast<STextureDensityFunctorSubUV*>(self)->Next(); }
		};

		const char	*const	kConversionFailed = "Failed processing image for density sampling (runtime pixel-format conversion failed)";
		const char	*const	kInvalidData = "Failed processing image for density sampling (image contains invalid data, please contact support for more information)";

		// sRGB formats read as their linear twins when decoding is off.
		u32		StoredFormat(u32 format, bool decodeSRGB)
		{
			if (decodeSRGB)
				return format;
			switch (format)
			{
			case CImage::Format_BGRA8_sRGB:
			case CImage::Format_BGRA4_sRGB:
			case CImage::Format_BC1_sRGB:
			case CImage::Format_BC2_sRGB:
			case CImage::Format_BC3_sRGB:
				// Relies on each of these sRGB values directly following its linear twin in the
				// enumeration. Reordering the formats would break this.
				return format - 1;
			default:
				return format;
			}
		}

		// One float density per texel (w * h * d), in the buffer `out`.
		bool	Densities(const CImageSurface &surface, const SImageDensitySettings &settings, PRefCountedMemoryBuffer &out)
		{
			const u32	format = surface.m_Format;
			if (!surface.IsConsistent())
				return false;
			const u64	texels = u64(surface.m_Size.x()) * surface.m_Size.y() * surface.m_Size.z();
			// The byte size of the float buffer must fit 32 bits. A 32768 x 32768 image has 2^30
			// texels, needs 2^32 bytes and is refused.
			if (texels == 0 || texels * 4 > 0xFFFFFFFFull)
				return false;
			// The bit range may be given in either order. lo and hi are its inclusive ends, and 0
			// to 7 means the whole byte.
			const u32	lo = settings.m_BitFirst < settings.m_BitLast ? settings.m_BitFirst : settings.m_BitLast;
			const u32	hi = settings.m_BitFirst < settings.m_BitLast ? settings.m_BitLast : settings.m_BitFirst;
			const bool	wholeByte = lo == 0 && hi == 7;
			const bool	oneChannel = CImage::FormatChannelCount(format) == 1;

			// Direct luminance: no per-texel pass after the conversion.
			if (wholeByte && (settings.m_Power == 1.0f || settings.m_DecodeSRGB))
			{
				if (format == CImage::Format_Fp32Lum)
				{
					// The result shares the surface's own buffer instead of copying it, so whoever
					// receives out must treat it as read-only.
					out = surface.m_RawData;
					return true;
				}
				// The same bytes are relabelled with the chosen format in a separate surface, so
				// the caller's surface keeps its format. With decoding on, this route is taken
				// whatever m_Power holds, and the power is not applied.
				CImageSurface	copy(surface.m_Size, surface.m_RawData, StoredFormat(format, settings.m_DecodeSRGB));
				if (!copy.Convert(CImage::Format_Fp32Lum, &settings.m_Convert))
					return false;
				out = copy.m_RawData;
				return true;
			}
			PRefCountedMemoryBuffer	densities = AllocConvertBuffer(u32(texels * 4));
			if (densities == nullptr)
				return false;
			float	*d = densities->DataAs<float>();
			if (wholeByte && oneChannel)
			{
				CImageSurface	copy(surface);
				if (!copy.Convert(CImage::Format_Fp32Lum, &settings.m_Convert))
					return false;
				// Single-channel images go to float directly, which avoids squeezing them through
				// 8 bits before the power.
				FastMaths::Pow(copy.m_RawData->DataAs<float>(), d, u32(texels), settings.m_Power);
				out = densities;
				return true;
			}
			// Channel or bit extraction from 8-bit pixels, never sRGB-decoded.
			CImageSurface	copy(surface);
			if (!copy.Convert(CImage::IsSRGB(format) ? CImage::Format_BGRA8_sRGB : CImage::Format_BGRA8, &settings.m_Convert))
				return false;
			const u8	*px = copy.m_RawData->Data();
			const s32	channel = settings.m_Convert.m_Channel;
			if (oneChannel || (channel >= 0 && channel <= 3))
			{
				static const u8	kByte[4] = { 2, 1, 0, 3 };		// R, G, B, A in BGRA8
				const u32	byte = oneChannel ? 2 : kByte[channel];
				// For bits 4 to 7 the mask is 0xF, so a byte of 0xB7 gives 0xB, or 11 / 255. The
				// divisor stays 255 for any range, so four bits peak at 15 / 255 before the power.
				const u32	mask = (1u << (hi - lo + 1)) - 1;
				for (u64 i = 0; i < texels; ++i)
					d[i] = float((px[i * 4 + byte] >> lo) & mask) / 255.0f;
			}
			else
			{
				const CFloat4	&w = settings.m_Convert.m_ChannelWeights;
				for (u64 i = 0; i < texels; ++i)
				{
					const u8	*p = px + i * 4;
					// The weights are in R, G, B, A order while the bytes are B, G, R, A, hence
					// the indices 2, 1, 0, 3. The sum is not divided by the total weight.
					d[i] = (((w.x() * float(p[2]) + w.y() * float(p[1])) + w.z() * float(p[0])) + w.w() * float(p[3])) / 255.0f;
				}
			}
			FastMaths::Pow(d, d, u32(texels), settings.m_Power);
			out = densities;
			return true;
		}

		// floor(v + 0.5), clamped to [0, limit].
		u32		Round(float v, u32 limit, float &unclamped)
		{
			// The caller also gets the value before clamping, to tell whether an edge reached the
			// limit. With a limit of 8, v = 2.5 gives 3, and v = 9.7 gives 8 with unclamped at 10.
			// v must not be negative, as only the upper side is clamped before the cast.
			unclamped = floorf(v + 0.5f);
			return unclamped >= float(limit) ? limit : u32(unclamped);
		}
	}

	void	CImageDensityData::Clear()
	{
		m_Name = CStringId();
		m_Size = CUint2();
		m_PDF.Clear();
		m_PDF_O1.Clear();
		m_Table.Clear();
		m_SubPDFs.Resize(0);
		m_SubPDFs_O1.Resize(0);
		m_SubTables.Resize(0);
	}

	bool	CImageDensityData::IsEmpty() const
	{
		// Only the whole-image tables count here. The sub-rectangle arrays are not looked at.
		return m_PDF.Width() == 0 && m_PDF.Height() == 0 && m_PDF_O1.Width() == 0 && m_PDF_O1.Height() == 0 && m_Table.m_Count == 0;
	}

	bool	CImageDensityData::IsSizeConsistent() const
	{
		// A table is either absent, with both sides 0, or exactly as large as m_Size. A table with
		// just one side at 0 does not pass unless m_Size matches it.
		auto	fits = [this](u32 w, u32 h) { return (w == 0 && h == 0) || (w == m_Size.x() && h == m_Size.y()); };
		return fits(m_PDF.Width(), m_PDF.Height()) && fits(m_PDF_O1.Width(), m_PDF_O1.Height()) &&
			   (m_Table.m_Count == 0 || (m_Table.m_Width == m_Size.x() && m_Table.m_Height == m_Size.y()));
	}

	bool	CImageDensityData::Build(const CImageSurface &surface, const SImageDensitySettings &settings, const char *, const char *)
	{
		QW_PROFILE_SCOPE("Build");
		const PRefCountedMemoryBuffer	hold = surface.m_RawData;
		PRefCountedMemoryBuffer	buffer;
		if (!Densities(surface, settings, buffer))
		{
			CLog::Log(LogLevel_Error, CImagesInternals::LogClass(), "%s", kConversionFailed);
			Clear();
			return false;
		}
		const u32	W = surface.m_Size.x();
		const u32	H = surface.m_Size.y();
		const float	*densities = buffer->DataAs<float>();
		const u64	available = u64(W) * H * surface.m_Size.z();
		const bool	wavelet = settings.m_Algorithm == 1;
		// The wavelet table stores mode 2 as 1, whereas the PDF tables below keep the mode as
		// given.
		const u32	tableRemap = settings.m_RemapMode == 2 ? 1 : settings.m_RemapMode;
		// Trees have no byte packing: their splits and scales need halves at least.
		const u32	packing = settings.m_Packing <= ProbabilityStorage_U8 ? settings.m_Packing : u32(ProbabilityStorage_F32);
		const u32	treePacking = packing == ProbabilityStorage_U8 ? u32(ProbabilityStorage_F16) : packing;

		bool	ok;
		if (wavelet)
		{
			// Just one of m_PDF and m_Table is filled per build. The other is cleared so that a
			// rebuild with a different algorithm leaves no old table behind. m_PDF_O1 is built in
			// both cases.
			m_PDF.Clear();
			ok = m_Table.Build(W, H, densities, available, W, settings.m_Quality);
			m_Table.m_UserValue = tableRemap;
			m_Table.m_StorageMode = treePacking;
		}
		else
		{
			m_Table.Clear();
			STextureDensityFunctor	functor(densities);
			ok = m_PDF.Setup(W, H, &functor, 1.0f, 0.0f);
			// An all-black image has no weight to distribute, so it gets a uniform table instead.
			// ok then takes the outcome of the uniform setup, which keeps such an image from
			// counting as an error.
			if (m_PDF.Total() == 0.0f)
				ok = m_PDF.SetupUniform(W, H, 1.0f);
			m_PDF.SetUserValue(settings.m_RemapMode);
			m_PDF.SetStorageMode(packing);
		}
		// A fresh functor is needed because the one used for m_PDF has already moved its pointer
		// through the buffer.
		STextureDensityFunctor	functorO1(densities);
		bool	okO1 = m_PDF_O1.Setup(W, H, SNextWeightCallback{ &functorO1, &STextureDensityFunctor::Callback });
		if (m_PDF_O1.Total() == 0.0f)
			okO1 = m_PDF_O1.SetupUniform(W, H, 1.0f);
		m_PDF_O1.SetUserValue(settings.m_RemapMode);
		m_PDF_O1.SetStorageMode(packing);
		if (!ok || !okO1)
		{
			CLog::Log(LogLevel_Error, CImagesInternals::LogClass(), "%s", kInvalidData);
			Clear();
			return false;
		}

		const u32	count = settings.m_SubRects != nullptr ? settings.m_SubRectCount : 0;
		// Sub-tables exist for the chosen algorithm only, while the O1 array is sized for both. If
		// a resize fails, the rectangles are skipped and the build still succeeds with its
		// whole-image tables.
		if (count != 0 &&
			m_SubTables.Resize(wavelet ? count : 0) && m_SubPDFs.Resize(wavelet ? 0 : count) && m_SubPDFs_O1.Resize(count))
		{
			bool	subTables = wavelet;
			for (u32 i = 0; i < count; ++i)
			{
				// x and y hold the extent, z and w the corner, as fractions of the image. On a 64
				// x 64 image (0.5, 0.5, 0.25, 0.25) covers texels 16 to 47 on each axis, with x1 =
				// 48 exclusive.
				const CFloat4	&rect = settings.m_SubRects[i];
				// Inverted or negative rectangles, and NaNs, lie outside the image
				// model: that rectangle keeps empty tables.
				if (!(rect.x() >= 0.0f && rect.y() >= 0.0f && rect.z() >= 0.0f && rect.w() >= 0.0f))
				{
					CLog::Log(LogLevel_Warning, CImagesInternals::LogClass(), "Density sub-rectangle %u (%g, %g, %g, %g) is negative or inverted: it gets no density table", i, rect.x(), rect.y(), rect.z(), rect.w());
					continue;
				}
				float	unused, endX, endY;
				u32		x0 = Round(rect.z() * float(W), W, unused);
				u32		y0 = Round(rect.w() * float(H), H, unused);
				// The far edge is rounded from corner plus extent, not from the extent alone, so
				// rectangles that meet at the same coordinate share the same texel edge.
				u32		x1 = Round((rect.z() + rect.x()) * float(W), W, endX);
				u32		y1 = Round((rect.w() + rect.y()) * float(H), H, endY);
				// A rectangle that rounds to nothing is widened to one texel, so w and h below are
				// at least 1. With W = 64, edges that both round to 32 give 32 to 33. If both
				// reach 64, x0 steps back to 63 to stay inside the image.
				if (x1 == x0)
				{
					if (endX < float(W))
						x1 = x0 + 1;
					else
						x0 = x1 - 1;
				}
				if (y1 == y0)
				{
					if (endY < float(H))
						y1 = y0 + 1;
					else
						y0 = y1 - 1;
				}
				const u32	w = x1 - x0;
				const u32	h = y1 - y0;
				const u64	first = u64(y0) * W + x0;
				if (subTables)
				{
					SDensityTable	&table = m_SubTables[i];
					// The row stride stays the full width W, and available - first is what remains
					// of the buffer from the rectangle's first texel. Success is judged by
					// m_Count, not by the returned value.
					table.Build(w, h, densities + first, available - first, W, settings.m_Quality);
					if (table.m_Count == 0)
						table.SetupUniform(w, h, 1.0f);
					table.m_UserValue = tableRemap;
					table.m_StorageMode = treePacking;
					if (table.m_Count == 0)
					{
						// The resize removes the element that table refers to, so table must not
						// be used after it. Clearing subTables keeps later rounds from indexing
						// the emptied array, while the O1 tables continue.
						m_SubTables.Resize(0);
						subTables = false;		// later rectangles get no table
					}
				}
				else if (!wavelet)
				{
					CProbabilityFunction2D	&pdf = m_SubPDFs[i];
					STextureDensityFunctorSubUV	sub(densities + first, w, W - w);
					pdf.Setup(w, h, &sub, 1.0f, 0.0f);
					if (pdf.Total() == 0.0f)
						pdf.SetupUniform(w, h, 1.0f);
					pdf.SetUserValue(settings.m_RemapMode);
					pdf.SetStorageMode(packing);
					if (pdf.Total() == 0.0f)
						return false;
				}
				CProbabilityFunction2D_O1	&pdfO1 = m_SubPDFs_O1[i];
				STextureDensityFunctorSubUV	subO1(densities + first, w, W - w);
				pdfO1.Setup(w, h, SNextWeightCallback{ &subO1, &STextureDensityFunctorSubUV::Callback });
				if (pdfO1.Total() == 0.0f)
					pdfO1.SetupUniform(w, h, 1.0f);
				pdfO1.SetUserValue(settings.m_RemapMode);
				pdfO1.SetStorageMode(packing);
				if (pdfO1.Total() == 0.0f)
					return false;
			}
		}
		// Set only once the tables are built, since IsSizeConsistent measures them against it.
		m_Size = CUint2(W, H);
		return true;
	}
}
