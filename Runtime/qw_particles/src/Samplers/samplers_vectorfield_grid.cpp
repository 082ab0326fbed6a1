// The vector-field runtime descriptors: the procedural one's parameters and
// the grid one's binding, derived matrices, kernel choice and sampling.
#include "ps_samplers_vectorfield.h"

#include "ps_particles.h"

#include "kr_caps_cpu.h"
#include "kr_log.h"

namespace Flarewisp
{
	u32		CParticleSamplerDescriptor_VectorField_Default::SamplerKindID()
	{
		// Shared with the grid runtime class: one vector-field kind.
		return SamplerKinds::KindID(SamplerKind_VectorField);
	}

	CParticleSamplerDescriptor_VectorField_Default::CParticleSamplerDescriptor_VectorField_Default() : CParticleSamplerDescriptor_VectorField(SamplerKindID()) {}
	CParticleSamplerDescriptor_VectorField_Default::~CParticleSamplerDescriptor_VectorField_Default() {}

	void	CParticleSamplerDescriptor_VectorField_Default::Setup(CResourceDescriptor_VectorField *owner)
	{
		m_Owner = owner;
		// Without an owner the parameters keep whatever values they had.
		if (owner == nullptr)
			return;
		m_TimeScale = owner->m_TimeScale;
		m_TimeBase = owner->m_TimeBase;
		m_FastFakeFlow = owner->m_FastFakeFlow ? 1 : 0;
		m_Interpolator = u32(owner->m_Interpolator);
		m_FlowFactor = owner->m_FlowFactor;
		m_DivergenceFactor = owner->m_DivergenceFactor;
	}

	//----------------------------------------------------------------------------

	CParticleSamplerDescriptor_VectorField_Grid::CParticleSamplerDescriptor_VectorField_Grid() : CParticleSamplerDescriptor_VectorField(ClassSamplerKindID())
	{
		// Kernels follow the processor's features: a host masking some picks
		// other variants.
		if (CPU::CCaps *caps = CPU::MutableCaps())
		{
			// The capabilities object is remembered only once the delegate is registered, so the
			// destructor never removes one that was not added.
			if (caps->AddFeaturesChangedDelegate(CPU::CCaps::MakeDelegate<CParticleSamplerDescriptor_VectorField_Grid, &CParticleSamplerDescriptor_VectorField_Grid::_OnCapsChanged>(this)))
				m_CapsBound = caps;
			else
				CLog::Log(LogLevel_Warning, Particles::LogClass(), "vector-field grid sampler: cannot follow processor capability changes");
		}
	}

	CParticleSamplerDescriptor_VectorField_Grid::~CParticleSamplerDescriptor_VectorField_Grid()
	{
		if (m_CapsBound != nullptr && m_CapsBound == CPU::MutableCaps())
			m_CapsBound->RemoveFeaturesChangedDelegate(CPU::CCaps::MakeDelegate<CParticleSamplerDescriptor_VectorField_Grid, &CParticleSamplerDescriptor_VectorField_Grid::_OnCapsChanged>(this));
	}

	void	CParticleSamplerDescriptor_VectorField_Grid::_OnCapsChanged(const CPU::CCaps &)
	{
		// Only the kernel pair and its name change here; voxels, flags and matrices do not depend
		// on the processor.
		SetupDispatch();
	}

	u64		CParticleSamplerDescriptor_VectorField_Grid::GetMemoryUsage() const
	{
		return sizeof(*this) + (m_Data != nullptr ? m_Data->DataSize() : 0u);
	}

	bool	CParticleSamplerDescriptor_VectorField_Grid::_Ready() const
	{
		// The kernels divide by each size and use size - 1 as the highest cell, so an axis of zero
		// must never reach them.
		const CUint4	&d = m_Dimensions;
		return m_Data != nullptr && d.x() != 0 && d.y() != 0 && d.z() != 0 && d.w() != 0;
	}

	bool	CParticleSamplerDescriptor_VectorField_Grid::Sample(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &output, float) const
	{
		if (!_Ready() || m_SampleKernel == nullptr)
			return false;
		// The flags mark the wrapped axes while the kernels expect the clamped ones, hence the
		// inversion.
		return m_SampleKernel(m_Data->Data(), positions, output, m_GridMatrix, m_OutputRows, m_Dimensions, m_DimensionShifts, ~m_Flags & Flag_WrapMask);
	}

	bool	CParticleSamplerDescriptor_VectorField_Grid::SampleAtTimes(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &times,
																	  const TStridedMemoryView<CFloat3> &output) const
	{
		// With one frame each time would pick frame 0, so the times are not read and the cheaper
		// kernel serves.
		if (m_Dimensions.w() == 1)
			return Sample(positions, output, 0.0f);
		if (!_Ready() || m_SampleAtTimeKernel == nullptr)
			return false;
		return m_SampleAtTimeKernel(m_Data->Data(), positions, times, output, m_GridMatrix, m_OutputRows, m_Dimensions, m_DimensionShifts, ~m_Flags & Flag_WrapMask);
	}

	// Builds the two matrices the kernels use: positions to normalised grid coordinates, and voxel
	// values to output vectors. It must run after any change to the transform, bounds or value
	// scale.
	void	CParticleSamplerDescriptor_VectorField_Grid::_UpdateMatrices()
	{
		CFloat4x4	inv;
		CFloat4x4::Inverse(m_Transform, inv);
		CFloat4	k;
		for (u32 c = 0; c < 4; ++c)
		{
			const float	extent = m_BoundsMax[c] - m_BoundsMin[c];
			// A flat axis gets scale 0 instead of an infinity, so its coordinate is 0 for every
			// finite position.
			k[c] = extent != 0.0f ? 1.0f / extent : 0.0f;
		}
		for (u32 r = 0; r < 4; ++r)
			m_GridMatrix[r] = inv[r] * k;
		// Moves the lower bound to 0. With x bounds -2 to 2 and an identity transform, k is 0.25
		// and the offset 0.5, so x = 1 gives 0.75. The w lane gets no offset; the timed kernels
		// read it as the scale of the time.
		m_GridMatrix[3] = m_GridMatrix[3] - CFloat4(m_BoundsMin.x() * k.x(), m_BoundsMin.y() * k.y(), m_BoundsMin.z() * k.z(), 0.0f);
		const float	s = m_ValueScale * m_Strength;
		// The translation row is left out because the samples are directions, not points; scale
		// and strength are folded in so that they cost nothing per element.
		for (u32 r = 0; r < 3; ++r)
			m_OutputRows[r] = m_Transform[r] * s;
		m_OutputRows[3] = CFloat4(0.0f, 0.0f, 0.0f, 1.0f);
	}

	void	CParticleSamplerDescriptor_VectorField_Grid::SetTransform(const CFloat4x4 &transform)
	{
		m_Transform = transform;
		_UpdateMatrices();
	}

	// Strength touches the output rows alone, so the matrix inverse is not computed again.
	void	CParticleSamplerDescriptor_VectorField_Grid::SetStrength(float strength)
	{
		m_Strength = strength;
		const float	s = m_ValueScale * m_Strength;
		for (u32 r = 0; r < 3; ++r)
			m_OutputRows[r] = m_Transform[r] * s;
	}

	void	CParticleSamplerDescriptor_VectorField_Grid::SetFilteringAndWrap(u32 wrap, u32 filtering)
	{
		// Bits outside Flag_Settable survive, since they describe the loaded grid and not the
		// caller's choice.
		m_Flags = ((filtering & 3u) << Flag_FilterShift) | (wrap & Flag_Settable) | (m_Flags & ~u32(Flag_Settable));
		SetupDispatch();
	}

	// Turns format, filter and power-of-two flag into table slots and fetches the kernels. It must
	// run whenever one of these changes, or the old kernels would read the voxels with the wrong
	// layout.
	void	CParticleSamplerDescriptor_VectorField_Grid::SetupDispatch()
	{
		const bool	wasUnset = m_SampleKernel == nullptr && m_SampleAtTimeKernel == nullptr;
		const u32	p = (m_Flags & Flag_PowerOfTwo) != 0 ? 1u : 0u;
		const u32	filterBits = (m_Flags & Flag_FilterMask) >> Flag_FilterShift;
		// Filtering 3 acts as Quadrilinear; without a time both blend as Trilinear.
		const u32	noTimeBlock = (filterBits & 2) != 0 ? 4u : 4u * (filterBits & 1);
		const u32	timeBlock = (filterBits & 2) != 0 ? 8u : 4u * (filterBits & 1);
		// An unknown format has no kernels (its slots would index another format's).
		const u32	format = m_Format <= 3 ? m_Format : 0u;
		// Slots run by power-of-two bit, then format, then filter block. Format 2 with p = 1 gives
		// slot 1 + 2 * (2 + 4) = 13 for Trilinear in both tables, and 1 + 2 * (2 + 8) = 21 for
		// timed Quadrilinear. The highest slots are 15 and 23, within the limits Select checks.
		const char	*tried = VectorFieldKernels::Select(CPU::Caps(), p + 2 * (format + noTimeBlock), p + 2 * (format + timeBlock), m_SampleKernel, m_SampleAtTimeKernel);
		m_DispatchName = HasKernels() ? tried : nullptr;
		// The message is for a replaced choice; a first selection stays silent.
		if (!wasUnset)
			CLog::Log(LogLevel_Info, Particles::LogClass(), "CPU Dispatch mapped implementation of VectorField sampler to '%s'", tried);
	}

	// Returns to the empty state, in which both sampling calls give false because the dimensions
	// are zero. Value scale and strength keep their values.
	void	CParticleSamplerDescriptor_VectorField_Grid::Clear()
	{
		m_Dimensions = CUint4(0u);
		m_DimensionShifts[0] = m_DimensionShifts[1] = m_DimensionShifts[2] = 0;
		m_Data = nullptr;
		m_Format = 0;
		m_Flags = 0;
		m_BoundsMin = CFloat4(0.0f);
		m_BoundsMax = CFloat4(0.0f);
		_UpdateMatrices();
		m_Flags &= ~u32(Flag_Settable);
		SetupDispatch();
		SetTransform(CFloat4x4::Identity());
	}

	namespace
	{
		// Zero is refused here, which also keeps it from Log2, where the count of leading zeros
		// would be undefined.
		bool	IsPowerOfTwo(u32 v) { return v != 0 && (v & (v - 1)) == 0; }
		u32		Log2(u32 v) { return 31u - u32(__builtin_clz(v)); }
	}

	bool	CParticleSamplerDescriptor_VectorField_Grid::Setup(const CUint4 &dimensions, const CFloat4 &boundsMin, const CFloat4 &boundsMax, CRefCountedMemoryBuffer *data,
															  u32 format, float valueScale, float strength, const CFloat4x4 &transform, u32 wrap, u32 filtering)
	{
		// Clearing first means that every early return leaves an empty grid, never a half-updated
		// one. The caller must hold its own reference to the data, as the previous buffer is
		// released here. Null data counts as a successful empty setup.
		Clear();
		if (data == nullptr)
			return true;
		// Bytes per component: 4 for format 1, 2 for format 2, 1 for format 3. An unknown format
		// gives 0, so the size check below rejects any buffer with content.
		const u64	elementSize = format >= 1 && format <= 3 ? (4u >> (format - 1)) : 0u;
		// In 64 bits: a 32-bit product would wrap for grids of 4 GiB and more.
		const u64	expected = u64(dimensions.x()) * dimensions.y() * dimensions.z() * dimensions.w() * elementSize * 3u;
		if (u64(data->DataSize()) != expected)
			return false;
		if (dimensions.w() == 0)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Cannot load VectorField with 0 frames");
			return false;
		}
		m_Dimensions = dimensions;
		m_Data = data;
		m_Format = format;
		// The frame count need not be a power of two: it is the highest term of the index and is
		// never masked.
		if (IsPowerOfTwo(dimensions.x()) && IsPowerOfTwo(dimensions.y()) && IsPowerOfTwo(dimensions.z()))
		{
			m_Flags |= Flag_PowerOfTwo;
			// The shifts add up, so each one is the log of the stride of the next axis. For 16*8*4
			// they are 4, 7 and 9, and the index is x + (y << 4) + (z << 7) + (f << 9).
			m_DimensionShifts[0] = Log2(dimensions.x());
			m_DimensionShifts[1] = m_DimensionShifts[0] + Log2(dimensions.y());
			m_DimensionShifts[2] = m_DimensionShifts[1] + Log2(dimensions.z());
		}
		else
			CLog::Log(LogLevel_Warning, Particles::LogClass(), "Performance warning: vector-field dimensions are not a power of two: %d*%d*%d",
					  s32(dimensions.x()), s32(dimensions.y()), s32(dimensions.z()));
		m_ValueScale = valueScale;
		m_Strength = strength;
		m_BoundsMin = boundsMin;
		m_BoundsMax = boundsMax;
		m_Flags = ((filtering & 3u) << Flag_FilterShift) | (wrap & Flag_Settable) | (m_Flags & ~u32(Flag_Settable));
		// The kernel choice reads the format and flags set above, and SetTransform derives its
		// matrices from the bounds, scale and strength, so both come last.
		SetupDispatch();
		SetTransform(transform);
		return true;
	}

	bool	CParticleSamplerDescriptor_VectorField_Grid::SetupFromVectorField(const CVectorField &field, const CFloat4x4 &transform, u32 wrap, u32 filtering, float strength)
	{
		// The resource numbers its formats from 0 and the sampler from 1, keeping 0 for unknown.
		const u32	format = field.m_Format <= 2 ? field.m_Format + 1 : 0;
		return Setup(field.m_Dimensions, field.m_BoundsMin, field.m_BoundsMax, field.m_Data.Get(), format, field.m_ValueScale, strength, transform, wrap, filtering);
	}

	namespace
	{
		// Copies count vectors of vectorSize bytes into a new voxel buffer and
		// binds it; the count must be X·Y·Z·F (compared without overflow).
		bool	SetupFromArray(CParticleSamplerDescriptor_VectorField_Grid &grid, const CUint4 &dimensions, const CFloat4 &boundsMin, const CFloat4 &boundsMax,
							   const void *vectors, u32 count, u32 vectorSize, u32 format, const CFloat4x4 &transform, float valueScale, float strength, u32 wrap, u32 filtering)
		{
			grid.Clear();
			u64	expected = dimensions.x();
			for (u32 a = 1; a < 4; ++a)
				if (__builtin_mul_overflow(expected, u64(dimensions[a]), &expected))
					return false;
			if (expected != count)
				return false;
			// An empty array with matching dimensions is a valid empty grid, and no allocation or
			// copy is attempted.
			if (count == 0)
				return true;
			// The copy also gives the voxels the tail room that the gathering kernels need, which
			// the caller's array may lack.
			TRefPtr<CRefCountedMemoryBuffer>	data = VectorFieldKernels::AllocVoxelBuffer(u64(count) * vectorSize);
			if (data == nullptr)
				return false;
			__builtin_memcpy(data->Data(), vectors, u64(count) * vectorSize);
			return grid.Setup(dimensions, boundsMin, boundsMax, data.Get(), format, valueScale, strength, transform, wrap, filtering);
		}
	}

	bool	CParticleSamplerDescriptor_VectorField_Grid::SetupFromFloatArray(const CUint4 &dimensions, const CFloat4 &boundsMin, const CFloat4 &boundsMax, const TMemoryView<const CFloat3> &vectors,
																			const CFloat4x4 &transform, float valueScale, float strength, u32 wrap, u32 filtering)
	{
		// The array is copied as raw bytes with 12 per vector, so padding in CFloat3 would shift
		// each later voxel.
		static_assert(sizeof(CFloat3) == 12);
		return SetupFromArray(*this, dimensions, boundsMin, boundsMax, vectors.Data(), vectors.Count(), 12, 1, transform, valueScale, strength, wrap, filtering);
	}

	bool	CParticleSamplerDescriptor_VectorField_Grid::SetupFromHalfArray(const CUint4 &dimensions, const CFloat4 &boundsMin, const CFloat4 &boundsMax, const TMemoryView<const half3> &vectors,
																		   const CFloat4x4 &transform, float valueScale, float strength, u32 wrap, u32 filtering)
	{
		return SetupFromArray(*this, dimensions, boundsMin, boundsMax, vectors.Data(), vectors.Count(), 6, 2, transform, valueScale, strength, wrap, filtering);
	}
}
