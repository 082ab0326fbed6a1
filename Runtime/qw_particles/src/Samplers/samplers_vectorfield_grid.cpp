// The vector-field runtime descriptors: the procedural one's parameters and
// the grid one's binding, derived matrices and kernel-set choice.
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

	CParticleSamplerDescriptor_VectorField_Default::CParticleSamplerDescriptor_VectorField_Default() : CParticleSamplerDescriptor(SamplerKindID()) {}
	CParticleSamplerDescriptor_VectorField_Default::~CParticleSamplerDescriptor_VectorField_Default() {}

	void	CParticleSamplerDescriptor_VectorField_Default::Setup(CResourceDescriptor_VectorField *owner)
	{
		m_Owner = owner;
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

	CParticleSamplerDescriptor_VectorField_Grid::CParticleSamplerDescriptor_VectorField_Grid() : CParticleSamplerDescriptor(ClassSamplerKindID()) {}
	CParticleSamplerDescriptor_VectorField_Grid::~CParticleSamplerDescriptor_VectorField_Grid() {}

	void	CParticleSamplerDescriptor_VectorField_Grid::_UpdateMatrices()
	{
		CFloat4x4	inv;
		CFloat4x4::Inverse(m_Transform, inv);
		CFloat4	k;
		for (u32 c = 0; c < 4; ++c)
		{
			const float	extent = m_BoundsMax[c] - m_BoundsMin[c];
			k[c] = extent != 0.0f ? 1.0f / extent : 0.0f;
		}
		for (u32 r = 0; r < 4; ++r)
			m_GridMatrix[r] = inv[r] * k;
		m_GridMatrix[3] = m_GridMatrix[3] - CFloat4(m_BoundsMin.x() * k.x(), m_BoundsMin.y() * k.y(), m_BoundsMin.z() * k.z(), 0.0f);
		const float	s = m_ValueScale * m_Strength;
		for (u32 r = 0; r < 3; ++r)
			m_OutputRows[r] = m_Transform[r] * s;
		m_OutputRows[3] = CFloat4(0.0f, 0.0f, 0.0f, 1.0f);
	}

	void	CParticleSamplerDescriptor_VectorField_Grid::SetTransform(const CFloat4x4 &transform)
	{
		m_Transform = transform;
		_UpdateMatrices();
	}

	void	CParticleSamplerDescriptor_VectorField_Grid::SetStrength(float strength)
	{
		m_Strength = strength;
		const float	s = m_ValueScale * m_Strength;
		for (u32 r = 0; r < 3; ++r)
			m_OutputRows[r] = m_Transform[r] * s;
	}

	void	CParticleSamplerDescriptor_VectorField_Grid::SetFilteringAndWrap(u32 wrap, u32 filtering)
	{
		m_Flags = ((filtering & 3u) << Flag_FilterShift) | (wrap & Flag_Settable) | (m_Flags & ~u32(Flag_Settable));
		SetupDispatch();
	}

	void	CParticleSamplerDescriptor_VectorField_Grid::SetupDispatch()
	{
		const bool	wasUnset = m_DispatchName == nullptr;
		// The variants are tried from the fastest down; every kernel table is
		// empty for format 0, so the last one tried is then "Generic SIMD".
		const CPU::CCaps	*caps = CPU::Caps();
		const bool	f16c = caps != nullptr && caps->HasFeature(CPU::Feature_F16C);
		const bool	avx2 = f16c && caps->HasFeature(CPU::Feature_AVX2_ALU) && caps->HasFeature(CPU::Feature_AVX2_Gather);
		const char	*tried = m_Format != 0 && avx2 ? "AVX2-F16C" : (m_Format != 0 && f16c ? "F16C" : "Generic SIMD");
		m_DispatchName = m_Format != 0 ? tried : nullptr;
		if (!wasUnset)
			CLog::Log(LogLevel_Info, Particles::LogClass(), "CPU Dispatch mapped implementation of VectorField sampler to '%s'", tried);
	}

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
		bool	IsPowerOfTwo(u32 v) { return v != 0 && (v & (v - 1)) == 0; }
		u32		Log2(u32 v) { return 31u - u32(__builtin_clz(v)); }
	}

	bool	CParticleSamplerDescriptor_VectorField_Grid::Setup(const CUint4 &dimensions, const CFloat4 &boundsMin, const CFloat4 &boundsMax, CRefCountedMemoryBuffer *data,
															  u32 format, float valueScale, float strength, const CFloat4x4 &transform, u32 wrap, u32 filtering)
	{
		Clear();
		if (data == nullptr)
			return true;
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
		if (IsPowerOfTwo(dimensions.x()) && IsPowerOfTwo(dimensions.y()) && IsPowerOfTwo(dimensions.z()))
		{
			m_Flags |= Flag_PowerOfTwo;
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
		SetupDispatch();
		SetTransform(transform);
		return true;
	}

	bool	CParticleSamplerDescriptor_VectorField_Grid::SetupFromVectorField(const CVectorField &field, const CFloat4x4 &transform, u32 wrap, u32 filtering, float strength)
	{
		const u32	format = field.m_Format <= 2 ? field.m_Format + 1 : 0;
		return Setup(field.m_Dimensions, field.m_BoundsMin, field.m_BoundsMax, field.m_Data.Get(), format, field.m_ValueScale, strength, transform, wrap, filtering);
	}
}
