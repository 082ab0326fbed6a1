// The Grid resource descriptor: its class definition, its cell counts and
// the build of its sampler descriptor with the cell storage.
#include "ps_samplers_grid.h"
#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"
#include "cp_value_types.h"

#include <cstring>

namespace Flarewisp
{
	CResourceDescriptor_Grid::CResourceDescriptor_Grid() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Grid::~CResourceDescriptor_Grid() {}

	HBO::CClassDefinition	*CResourceDescriptor_Grid::BuildClassDefinition(CResourceDescriptor_Grid *p)
	{
		typedef CResourceDescriptor_Grid	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_Grid");
		if (def == nullptr)
			return nullptr;
		// The four count fields view the leading components of one uint4.
		u32		&dim1 = *reinterpret_cast<u32*>(&p->m_Dimensions4);
		// These views share storage, so writing Dimensions2 changes x and y of m_Dimensions4 and
		// leaves z and w as they were.
		CUint2	&dim2 = *reinterpret_cast<CUint2*>(&p->m_Dimensions4);
		CUint3	&dim3 = *reinterpret_cast<CUint3*>(&p->m_Dimensions4);
		const auto	onDims = HBO::FieldProp_OnModified(&C::_OnDimensionsModified);
		// The three narrower views are marked NoSave, so the shared counts are saved once, through
		// Dimensions4. Order has to be stored beside them because the counts do not reveal it: (8,
		// 4, 1, 1) can belong to a 2D, a 3D or a 4D grid.
		def->SetCategory("Grid")
			.AddField("Order", p->m_Order, HBO::FieldProp_Default<u32>(1u) | HBO::FieldProp_EnumValue<u32>("1D", 1u) | HBO::FieldProp_EnumValue<u32>("2D", 2u) |
					  HBO::FieldProp_EnumValue<u32>("3D", 3u) | HBO::FieldProp_EnumValue<u32>("4D", 4u) | HBO::FieldProp_AlwaysSave() |
					  HBO::FieldProp_OnModified(&C::_OnOrderModified) |
					  HBO::FieldProp_Description("Dimensionality of the grid<br/><ul>"
												 "<li><c>1D</c>: Grid is a simple linear array, cells are indexed using an <code>int</code> 'x' index</li>"
												 "<li><c>2D</c>: Grid is a 2D array, like a texture, cells are indexed using an <code>int2</code> 'xy' index</li>"
												 "<li><c>3D</c>: Grid is a 3D array, like a volume texture or a vector-field, cells are indexed using an <code>int3</code> 'xyz' index</li>"
												 "<li><c>4D</c>: Grid is a 4D array, cells are indexed using an <code>int4</code> 'xyzw' index</li></ul>"))
			.AddField("Dimension", dim1, HBO::FieldProp_Default<u32>(1u) | HBO::FieldProp_Min<u32>(1u) | HBO::FieldProp_NoSave() | onDims |
					  HBO::FieldProp_IsIgnored(&C::_IsDimensionIgnored) | HBO::FieldProp_Description("Number of cells in the 1D grid"))
			.AddField("Dimensions2", dim2, HBO::FieldProp_Default<CUint2>(CUint2(1u)) | HBO::FieldProp_Min<CUint2>(CUint2(1u)) | HBO::FieldProp_NoSave() | onDims |
					  HBO::FieldProp_IsIgnored(&C::_IsDimensions2Ignored) | HBO::FieldProp_Description("Number of cells along each axis in the 2D grid"))
			.AddField("Dimensions3", dim3, HBO::FieldProp_Default<CUint3>(CUint3(1u)) | HBO::FieldProp_Min<CUint3>(CUint3(1u)) | HBO::FieldProp_NoSave() | onDims |
					  HBO::FieldProp_IsIgnored(&C::_IsDimensions3Ignored) | HBO::FieldProp_Description("Number of cells along each axis in the 3D grid"))
			.AddField("Dimensions4", p->m_Dimensions4, HBO::FieldProp_Default<CUint4>(CUint4(1u)) | HBO::FieldProp_Min<CUint4>(CUint4(1u)) | onDims |
					  HBO::FieldProp_IsIgnored(&C::_IsDimensions4Ignored) | HBO::FieldProp_Description("Number of cells along each axis in the 4D grid"))
			.AddField("Type", p->m_Type, HBO::FieldProp_Default<u32>(9u) |
					  HBO::FieldProp_EnumValue<u32>("float", 9u) | HBO::FieldProp_EnumValue<u32>("float2", 10u) | HBO::FieldProp_EnumValue<u32>("float3", 11u) |
					  HBO::FieldProp_EnumValue<u32>("float4", 12u) | HBO::FieldProp_EnumValue<u32>("int", 5u) | HBO::FieldProp_EnumValue<u32>("int2", 6u) |
					  HBO::FieldProp_EnumValue<u32>("int3", 7u) | HBO::FieldProp_EnumValue<u32>("int4", 8u) |
					  HBO::FieldProp_OnModified(&C::_OnTypeModified) | HBO::FieldProp_Description("Type of the data stored inside the grid"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Grid)

	s32	CResourceDescriptor_Grid::GetValueBaseType() const
	{
		// Node-graph data types 5 to 8 are int to int4, 9 to 12 float to float4.
		if (m_Type >= 5 && m_Type <= 8)
			return s32(BaseType_Int) + s32(m_Type - 5);
		// Type 11 gives BaseType_Float + 2. The arithmetic needs the base types of each family to
		// be consecutive and ordered by component count.
		if (m_Type >= 9 && m_Type <= 12)
			return s32(BaseType_Float) + s32(m_Type - 9);
		// Any other type number becomes void, for which NeededBytes asks for no storage.
		return BaseType_Void;
	}

	// Axes beyond the order count as 1, so the product of the four counts is the number of cells.
	// With dimensions (8, 4, 2, 3), order 2 gives (8, 4, 1, 1) and order 3 gives (8, 4, 2, 1).
	// Values left in the unused axes therefore have no effect.
	CUint4	CResourceDescriptor_Grid::ComputeCellCounts() const
	{
		const CUint4	&d = m_Dimensions4;
		if (m_Order == 1)
			return CUint4(d.x(), 1u, 1u, 1u);
		if (m_Order == 3)
			return CUint4(d.x(), d.y(), d.z(), 1u);
		if (m_Order >= 4)
			return d;
		return CUint4(d.x(), d.y(), 1u, 1u);	// 2, or 0 from a damaged file
	}

	void	CResourceDescriptor_Grid::_UpdateCellCounts() { m_CellCounts = ComputeCellCounts(); }

	// The counts are derived from the order and dimensions, so they are refreshed once the base
	// class has linked. When linking fails they keep their former value.
	bool	CResourceDescriptor_Grid::VirtualLink()
	{
		const bool	linked = CResourceDescriptor::VirtualLink();
		if (linked)
			_UpdateCellCounts();
		return linked;
	}

	bool	CResourceDescriptor_Grid::Build()
	{
		// Discarding the storage makes a build start from zeroed cells, even when the old buffer
		// would be large enough. The cell counts are taken as last stored by linking or by an
		// edit, not recomputed here.
		_CreateOrUpdateSamplerDescriptor(true);
		return CResourceDescriptor::Build();
	}

	bool	CResourceDescriptor_Grid::_OnOrderModified()
	{
		// The counts must be refreshed first, since the descriptor update sizes its storage from
		// m_CellCounts. Notification comes last, so that listeners find the new descriptor state.
		_UpdateCellCounts();
		_CreateOrUpdateSamplerDescriptor(false);
		return _NotifyModified();
	}

	bool	CResourceDescriptor_Grid::_OnDimensionsModified() { return _OnOrderModified(); }

	bool	CResourceDescriptor_Grid::_OnTypeModified()
	{
		// A type change alters the element size but not the number of cells, so the counts need no
		// refresh.
		_CreateOrUpdateSamplerDescriptor(false);
		return _NotifyModified();
	}

	namespace
	{
		// Bytes of the cells of `counts` of `baseType`, in 64 bits; 0 for no
		// type. Storage sizes are 32-bit with 47 bytes of header and
		// alignment room: a size beyond that is refused (`fits` false).
		u64		NeededBytes(const CUint4 &counts, s32 baseType, bool &fits)
		{
			u64	bytes = baseType != BaseType_Void ? u64(Compiler::BaseTypeDesc(baseType).m_Size) : 0u;
			fits = true;
			for (u32 axis = 0; axis < 4 && bytes != 0; ++axis)
			{
				// Testing after each axis keeps the multiplication itself from wrapping: a size
				// that passed is below 2^32 and so is the next count, so their product fits in 64
				// bits. With 4-byte elements, 32768 x 32768 cells need exactly 2^32 bytes and are
				// refused. A count of 0 gives 0 and ends the loop.
				bytes *= u64(counts[axis]);
				if (bytes + 47u > u64(0xFFFFFFFFu))
				{
					fits = false;
					return 0;
				}
			}
			return bytes;
		}

		// New zero-filled storage of `bytes`; null when out of memory.
		PRefCountedMemoryBuffer	NewZeroStorage(u64 bytes)
		{
			// The narrowing to 32 bits loses nothing as long as `bytes` comes from NeededBytes,
			// which refuses larger sizes.
			PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(u32(bytes), 16);
			if (buffer != nullptr)
				memset(buffer->Data(), 0, size_t(bytes));
			return buffer;
		}

		// m_Data is a raw pointer into m_DataBuffer, so this has to run after each change of the
		// buffer. The size is that of the whole buffer, which can exceed what the current cells
		// need when a larger one was kept.
		void	ViewStorage(CParticleSamplerDescriptor_Grid_Default &desc)
		{
			desc.m_Data = desc.m_DataBuffer != nullptr ? desc.m_DataBuffer->Data() : nullptr;
			desc.m_DataSizeInBytes = desc.m_DataBuffer != nullptr ? desc.m_DataBuffer->DataSize() : 0u;
		}
	}

	// Updates the existing descriptor in place when there is one, so whoever holds it sees the new
	// counts and storage. Without `discard`, cell bytes survive as long as the buffer is big
	// enough. Returns null when no descriptor could be allocated; a failed cell buffer still
	// yields a descriptor, with null data.
	CParticleSamplerDescriptor_Grid_Default	*CResourceDescriptor_Grid::_CreateOrUpdateSamplerDescriptor(bool discard)
	{
		PParticleSamplerDescriptor_Grid_Default	desc = static_cast<CParticleSamplerDescriptor_Grid_Default*>(m_SamplerDescriptor.Get());
		if (desc == nullptr)
		{
			desc = Mem::New<CParticleSamplerDescriptor_Grid_Default>();
			if (desc == nullptr)
			{
				m_SamplerDescriptor = nullptr;
				return nullptr;
			}
		}
		if (discard)
			desc->m_DataBuffer = nullptr;
		desc->m_Dimensions = m_CellCounts;
		// The raw view is cleared before the buffer may be replaced, so it does not point at
		// released memory in between.
		desc->m_Data = nullptr;
		desc->m_DataSizeInBytes = 0;
		desc->m_ElementType = u32(GetValueBaseType());

		bool		fits = true;
		const u64	needed = NeededBytes(m_CellCounts, GetValueBaseType(), fits);
		// With 4-byte elements, going from 10 x 10 to 5 x 5 needs 100 bytes and keeps the 400-byte
		// buffer. Going to 20 x 10 needs 800, so a new zeroed buffer replaces it and the old
		// values are not copied.
		if (!fits)
			desc->m_DataBuffer = nullptr;		// too large for any storage: none kept
		else if (desc->m_DataBuffer != nullptr && u64(desc->m_DataBuffer->DataSize()) >= needed)
			;							// fits the storage held: its bytes stay, reinterpreted
		else if (desc->m_DataBuffer == nullptr && needed == 0)
			;
		else
			desc->m_DataBuffer = NewZeroStorage(needed);	// null when out of memory: no storage then
		ViewStorage(*desc);

		if (m_SamplerDescriptor != desc)
			m_SamplerDescriptor = desc;
		return desc.Get();
	}

	// Makes a separate descriptor with its own zeroed cells on each call and leaves
	// m_SamplerDescriptor alone, so writes to one are not seen through the other. Cells of no
	// size, of too large a size or without memory leave the data null, but the descriptor is still
	// returned.
	PParticleSamplerDescriptor_Grid_Default	CResourceDescriptor_Grid::NewDefaultDescriptor() const
	{
		PParticleSamplerDescriptor_Grid_Default	desc = Mem::New<CParticleSamplerDescriptor_Grid_Default>();
		if (desc == nullptr)
			return nullptr;
		desc->m_Dimensions = m_CellCounts;
		desc->m_ElementType = u32(GetValueBaseType());
		bool		fits = true;
		const u64	needed = NeededBytes(m_CellCounts, GetValueBaseType(), fits);
		if (fits && needed != 0)
			desc->m_DataBuffer = NewZeroStorage(needed);
		ViewStorage(*desc);
		return desc;
	}

	bool	CResourceDescriptor_Grid::IsEquivalent(const CResourceDescriptor *other) const
	{
		const CResourceDescriptor_Grid	*o = HBO::Cast<CResourceDescriptor_Grid>(other);
		// Comparing the derived counts rather than m_Dimensions4 ignores unused axes: two 2D grids
		// with (8, 4, 2, 3) and (8, 4, 9, 9) are equivalent. Cell contents are not compared.
		return o != nullptr && m_Order == o->m_Order && m_CellCounts == o->m_CellCounts && m_Type == o->m_Type;
	}

	bool	CParticleSamplerDescriptor_Grid_Default::HasData() const
	{
		// The product is 0 exactly when a factor is: no product to wrap.
		return m_ElementType != 0 && m_Dimensions.x() != 0 && m_Dimensions.y() != 0 && m_Dimensions.z() != 0 && m_Dimensions.w() != 0;
	}

	bool	CParticleSamplerDescriptor_Grid_Default::Dimensions(const TStridedMemoryView<CInt4> &out) const
	{
		// A single entry is accepted with any stride, since no step to a second one is taken.
		// Several entries must be tightly packed CInt4 values, and an empty view is refused.
		if (out.Empty() || (out.Stride() != sizeof(CInt4) && out.Count() > 1))
			return false;
		// The counts belong to the whole grid, so each output entry receives the same four
		// numbers.
		const CInt4	dims(s32(m_Dimensions.x()), s32(m_Dimensions.y()), s32(m_Dimensions.z()), s32(m_Dimensions.w()));
		for (u32 i = 0; i < out.Count(); ++i)
			out[i] = dims;
		return true;
	}
}
