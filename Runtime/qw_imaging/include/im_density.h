// Image density data: importance-sampling tables built from an image, so that
// particles can be emitted where the image is bright.
//
// CImageDensityData::Build turns a surface into one float density per texel
// and builds from it the whole-image tables and, optionally, one set per
// sub-rectangle (atlas cells):
// - the lattice function (CProbabilityFunction2D), or with algorithm 1 the
//   wavelet density table (SDensityTable);
// - always the constant-time function (CProbabilityFunction2D_O1).
// Densities come from the luminance, one channel, or a bit range of one
// channel, raised to a power; sRGB pixels are decoded unless asked not to.
// A whole image without any weight samples uniformly.
//
// CDensityRecords: the reference-counted list of density data an image may
// carry (filled by the runtime's own image codec).
#pragma once

#include "im_surface.h"

#include "eu_probability_function_2d.h"
#include "eu_density_table.h"
#include "kr_string_id.h"

namespace Flarewisp
{
	struct SImageDensitySettings
	{
		bool		m_DecodeSRGB = true;
		u8			m_BitFirst = 0;			// bit range of an 8-bit channel (either order); 0..7: the whole byte
		u8			m_BitLast = 7;
		float		m_Power = 1.0f;
		SImageConvertSettings	m_Convert;	// weights and channel selection
		u32			m_Algorithm = 0;		// 1: wavelet density tables; otherwise lattice functions
		u32			m_RemapMode = 0;		// stored into every function and table
		u32			m_Packing = 0;			// EProbabilityStorage of every table (a tree asked for U8 gets F16)
		float		m_Quality = 0.75f;		// wavelet quality
		const CFloat4	*m_SubRects = nullptr;	// (scale x, scale y, offset x, offset y), normalised
		u32			m_SubRectCount = 0;
	};

	// An owning array of tables that cannot be copied; Resize frees the removed
	// ones and makes new ones empty. False (unchanged) when out of memory.
	template<typename T>
	class TDensityArray : public CNonCopyable
	{
	public:
		~TDensityArray() { Resize(0); }
		bool	Resize(u32 count)
		{
			while (m_Items.Count() > count)
				Mem::Delete(m_Items.PopBackAndGet());
			if (count > m_Items.Count() && !m_Items.Reserve(count))
				return false;
			while (m_Items.Count() < count)
			{
				T	*item = Mem::New<T>();
				if (item == nullptr)
					return false;
				m_Items.PushBack(item);
			}
			return true;
		}
		u32		Count() const { return m_Items.Count(); }
		// The tables in order, for holders that read them in place.
		TMemoryView<T* const>	Items() const { return TMemoryView<T* const>(m_Items.Data(), m_Items.Count()); }
		T		&operator[](u32 i) { return *m_Items[i]; }
		const T	&operator[](u32 i) const { return *m_Items[i]; }
	private:
		TArray<T*>	m_Items;
	};
	typedef TDensityArray<CProbabilityFunction2D>		CDensityLookups;
	typedef TDensityArray<CProbabilityFunction2D_O1>	CDensityLookupsO1;
	typedef TDensityArray<SDensityTable>				CDensityTables;

	class CImageDensityData : public CNonCopyable
	{
	public:
		CImageDensityData() = default;
		~CImageDensityData() = default;

		// The two texts are the caller's own (for its messages); the build ignores them.
		bool	Build(const CImageSurface &surface, const SImageDensitySettings &settings, const char *context = nullptr, const char *path = nullptr);
		void	Clear();
		// A deep copy of every table, the name and the size. Out of memory: false,
		// and this data ends cleared.
		bool	CopyFrom(const CImageDensityData &other);
		bool	IsEmpty() const;
		// Every whole-image table is either empty or exactly m_Size.
		bool	IsSizeConsistent() const;

		CStringId					m_Name;
		CUint2						m_Size;
		CProbabilityFunction2D		m_PDF;
		CDensityLookups				m_SubPDFs;
		CProbabilityFunction2D_O1	m_PDF_O1;
		CDensityLookupsO1			m_SubPDFs_O1;
		SDensityTable				m_Table;
		CDensityTables				m_SubTables;
	};

	class CDensityRecords : public CRefCountedObject
	{
	public:
		~CDensityRecords() override = default;
		TDensityArray<CImageDensityData>	m_Records;
	};
}
