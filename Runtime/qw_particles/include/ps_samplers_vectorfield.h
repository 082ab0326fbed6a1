// Vector-field samplers: data type 19 "dataVectorField": the resource descriptor
// (CResourceDescriptor_VectorField), the CPU sampler
// (CParticleSamplerCPU_Turbulence) and the sampler-data node
// (CParticleNodeSamplerData_VectorField). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"
#include "ps_resource_vector_field.h"

#include "kr_resources.h"
#include "mt_matrix.h"
#include "mt_noise_rotatable.h"
#include "kr_memoryviews.h"
#include "mt_array_half_float.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	namespace CPU { class CCaps; }
	class CParticleContextScene;
	class CCompilerIR;
	class CCompilerIRRangesBuilder;
	struct SIROptimizerOptions;
	struct SCompilerIRConstant;
	struct SValueRange;
	namespace Compiler { namespace IR { struct SOp_Generic; class CRegID; } }

	//----------------------------------------------------------------------------
	// Grid sampling kernels
	//
	// A kernel turns a batch of positions (and, for an animated grid, one time
	// per element) into vectors read from a grid's voxels. The grid descriptor
	// chooses one per signature when its grid or settings change; a kernel
	// reads only its arguments and the voxels, writes only the output view,
	// allocates nothing and always returns true.
	//
	// - voxels: the grid's data (x fastest, frames outermost, three components
	//   per voxel). The generic kernels read each voxel's own bytes only; wider
	//   variants may load 16 bytes from a voxel's first byte, which is why voxel
	//   buffers keep kVoxelTailBytes readable bytes after the last voxel.
	// - gridMatrix: u = (x·r0 + z·r2) + (y·r1 + r3) gives normalised grid
	//   coordinates in lanes 0-2 (0 at the lower bound, 1 at the upper); a time
	//   kernel's time coordinate is ut = t·r3.w.
	// - outputRows: rows 0-2; a decoded voxel v leaves as (v.x·o0 + v.z·o2) + v.y·o1.
	// Both sums keep that order in every variant, single precision, without
	// fused multiply-adds: a position on a cell boundary reads the same cell
	// wherever it is sampled.
	// - dims: X, Y, Z, F, each at least 1, 3·X·Y·Z·F below 2^32; shifts: log2 X,
	//   log2 X·Y, log2 X·Y·Z (power-of-two kernels only).
	// - clampMask: bit 0 x, 1 y, 2 z, 3 time; set clamps, clear wraps.
	// Per axis, with W(v) = v - floor(v) on a wrapped axis and v on a clamped
	// one, and every index limited to [0, n - 1]:
	//   Point:        floor(W(u)·n)
	//   Trilinear:    c = W(u - 0.5/n)·n, voxels floor(c) and floor(W(u + 0.5/n)·n),
	//                 weight c - floor(c), blended along x, then y, then z as a + (b - a)·w
	//   Quadrilinear: the time axis blended by the Trilinear rule (two frames);
	//                 Point and Trilinear read the frame of the Point rule, and
	//                 kernels without a time read frame 0.
	// Power-of-two kernels (except the time Quadrilinear ones) work on G = u·n
	// through the matrix rows scaled by (X, Y, Z, 1): Point floor(G), Trilinear
	// floor(G - 0.5) and the next voxel with the weight (G - 0.5) - floor(G - 0.5);
	// a wrapped axis masks the index with n - 1; the index is shifted, not
	// multiplied. A NaN or infinite coordinate, or one whose floor does not fit
	// 32 bits, reads index 0 of its axis.
	// Formats (descriptor numbering): 1 Fp32, 2 Fp16 (exponent 31 finite, as
	// HalfFloat::ToFloat), 3 U8SN (b·(1/127) + (-128/127) in float).

	namespace VectorFieldKernels
	{
		static constexpr u32	kVoxelTailBytes = 16;

		typedef bool	(*SampleGridKernel)(const u8 *voxels, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &output,
											const CFloat4x4 &gridMatrix, const CFloat4x4 &outputRows, const CUint4 &dims, const u32 *shifts, u32 clampMask);
		typedef bool	(*SampleGridAtTimeKernel)(const u8 *voxels, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &times,
												  const TStridedMemoryView<CFloat3> &output, const CFloat4x4 &gridMatrix, const CFloat4x4 &outputRows,
												  const CUint4 &dims, const u32 *shifts, u32 clampMask);

		// One processor variant's kernels, indexed p + 2·(format + 4·m): p 1 for
		// power-of-two X, Y and Z; m 0 Point, 1 Trilinear, 2 Quadrilinear (the
		// no-time table uses m 1 for both blended filterings). Format 0 is null.
		struct SKernelTable
		{
			const char				*m_Name;
			SampleGridKernel		m_NoTime[16];
			SampleGridAtTimeKernel	m_Time[24];
		};

		static constexpr u32	NoTimeIndex(u32 format, u32 filter, bool powerOfTwo) { return (powerOfTwo ? 1u : 0u) + 2u * (format + 4u * (filter >= 1 ? 1u : 0u)); }
		static constexpr u32	TimeIndex(u32 format, u32 filter, bool powerOfTwo) { return (powerOfTwo ? 1u : 0u) + 2u * (format + 4u * (filter >= 2 ? 2u : filter)); }

		// "Generic SIMD" (SSE2), "F16C" (AVX with the half-float conversion) and
		// "AVX2-F16C" (adds gathers): the same bits for every entry and layout.
		const SKernelTable	&GenericTable();
		const SKernelTable	&F16CTable();
		const SKernelTable	&AVX2F16CTable();

		// The kernel pair of the first variant that fills both entries, tried from
		// the widest the capabilities allow down to "Generic SIMD"; returns the name
		// of the last variant tried. Null capabilities allow the generic one only.
		const char	*Select(const CPU::CCaps *caps, u32 noTimeIndex, u32 timeIndex, SampleGridKernel &outKernel, SampleGridAtTimeKernel &outTimeKernel);

		// Tests: tables standing in for the two wide variants (null restores the
		// built-in ones). Not synchronised with Select.
		void		OverrideWideTables(const SKernelTable *f16c, const SKernelTable *avx2f16c);

		// A voxel buffer of byteSize data bytes, data aligned to 64 bytes, with
		// the tail room the kernels read; null when out of memory or when the
		// size and tail do not fit 32 bits.
		TRefPtr<CRefCountedMemoryBuffer>	AllocVoxelBuffer(u64 byteSize);
	}

	//----------------------------------------------------------------------------
	// Procedural turbulence
	//
	// Curl-noise over the per-thread noise object of a vector-field resource
	// descriptor (its octave table of (frequency f_i, amplitude a_i) pairs and
	// its step). Channel c of the potential at P is
	//   F_c = sum over octaves of a_i·n(f_i·P + o_c)
	// with n the lattice noise and o_c the channel offsets of
	// g_VectorNoiseChannelOffsets. The Jacobian holds the lattice gradients at
	// the scaled points, weighted by a_i only (no f_i factor); the curl is
	// (J2.y - J1.z, J0.z - J2.x, J1.x - J0.y). The fake flow is the forward
	// difference of channel 1 over h = 2·step added to P before the scaling,
	// every offset point evaluated in the cell of the unshifted one, times the
	// noise's inverse double step. Each exists once per interpolation curve;
	// an octave count of 0 gives zeros. They only read the noise object.

	namespace VectorFieldNoise
	{
		typedef TVector3Noise<CRotatableFastNoise3>	CNoise;

		template<EFastNoiseInterpolation _I>	CFloat4	SamplePotential(const CNoise &noise, const CFloat4 &p);
		template<EFastNoiseInterpolation _I>	void	SampleJacobian(const CNoise &noise, const CFloat4 &p, CFloat4 &outJ0, CFloat4 &outJ1, CFloat4 &outJ2);
		template<EFastNoiseInterpolation _I>	CFloat4	SampleFakeFlow(const CNoise &noise, const CFloat4 &p);

		struct STurbulenceSettings
		{
			u32		m_Interpolator = 1;			// 0 Linear, 1 Cubic, 2 Quintic
			bool	m_FastFakeFlow = false;
			float	m_FlowFactor = 1.0f;
			float	m_DivergenceFactor = 0.0f;
		};

		// The turbulence vector at P: the fake flow when FastFakeFlow is set,
		// else FlowFactor·(2·curl) + DivergenceFactor·potential (exactly 2·curl,
		// without computing the potential, for the factors 1 and 0). False, and
		// nothing written, for an interpolator outside 0-2.
		bool	TurbulenceVector(const CNoise &noise, const STurbulenceSettings &settings, const CFloat4 &p, CFloat4 &out);
	}

	//----------------------------------------------------------------------------
	// VectorField
	//
	// The descriptor builds one of two runtime descriptors, both carrying the
	// kind id of CParticleSamplerDescriptor_VectorField_Default: for a
	// Procedural source the turbulence descriptor, which reaches the noise
	// objects this descriptor keeps per kernel thread slot (GetThreadNoise);
	// for an External source the grid descriptor, set up from the vector
	// field loaded through the context's resource manager (asking for the
	// handler's cache and an empty field when the file cannot be read). While
	// a field is held the descriptor sits once on its after-reload and
	// after-frame-change lists, and refreshes when either fires.
	//
	// Noise slots: slot id + 1 belongs to the kernel thread id (0 to 255),
	// slot 0 is shared by every other caller; such callers must not sample one
	// descriptor at once. A slot rebuilds its object when InitialSeed changed;
	// the object it replaces is retired, not freed, since a caller of the
	// shared slot may still be evaluating it: retired objects go with the
	// descriptor or its next Build. Field edits rewrite the octave tables of
	// the existing objects in place and must not overlap sampling.

	class CResourceDescriptor_VectorField;
	class CParticleSamplerDescriptor_VectorField_Grid;

	// What both vector-field runtime descriptors answer: a vector per position,
	// written to the output view (its count is the element count). False means
	// nothing was written; the caller writes zeros then.
	class CParticleSamplerDescriptor_VectorField : public CParticleSamplerDescriptor
	{
	public:
		explicit CParticleSamplerDescriptor_VectorField(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}
		~CParticleSamplerDescriptor_VectorField() override {}

		virtual u64		GetMemoryUsage() const = 0;
		// One time for the whole batch.
		virtual bool	Sample(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &output, float time) const = 0;
		// One time per element.
		virtual bool	SampleAtTimes(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &times, const TStridedMemoryView<CFloat3> &output) const = 0;
		// The same inside a script call: the grid reads the times, the procedural
		// field the scene's simulation time (0 without a context).
		virtual bool	SampleAtTimesInContext(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &times, const TStridedMemoryView<CFloat3> &output,
											   const CParticleContextScene *scene) const = 0;

		// The simulation time a scene context carries, 0 without one.
		static float	ContextTime(const CParticleContextScene *scene);
	};

	// The procedural turbulence descriptor: the owner's noise parameters the
	// sampler reads per call (the noise objects stay with the owner, which
	// must outlive it).
	class CParticleSamplerDescriptor_VectorField_Default : public CParticleSamplerDescriptor_VectorField
	{
	public:
		CParticleSamplerDescriptor_VectorField_Default();
		~CParticleSamplerDescriptor_VectorField_Default() override;

		// The id both vector-field runtime classes carry (taken once).
		static u32	SamplerKindID();

		u64			GetMemoryUsage() const override;
		// Turbulence at time t: the calling kernel thread's noise object of the
		// owner animated to t·TimeScale + TimeBase, positions taken into the
		// frame the noise is defined in (RUB) and the vectors back into the
		// global frame. False without an owner, on a thread without a noise
		// slot of its own (no kernel thread id, or one above 255), without a
		// noise object, or for an interpolator outside 0-2.
		bool		Sample(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &output, float time) const override;
		// Sample at time 0 (at the context's time in a script call); the times are not read.
		bool		SampleAtTimes(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &times, const TStridedMemoryView<CFloat3> &output) const override;
		bool		SampleAtTimesInContext(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &times, const TStridedMemoryView<CFloat3> &output,
										   const CParticleContextScene *scene) const override;

		// Keeps the owner and copies its TimeScale, TimeBase, FastFakeFlow,
		// Interpolator, FlowFactor and DivergenceFactor.
		void		Setup(CResourceDescriptor_VectorField *owner);

		CResourceDescriptor_VectorField	*m_Owner = nullptr;
		float		m_TimeScale = 0.0f;
		float		m_TimeBase = 0.0f;
		u8			m_FastFakeFlow = 0;
		u32			m_Interpolator = 0;
		float		m_FlowFactor = 0.0f;
		float		m_DivergenceFactor = 0.0f;
	};
	typedef TRefPtr<CParticleSamplerDescriptor_VectorField_Default>	PParticleSamplerDescriptor_VectorField_Default;

	class CResourceDescriptor_VectorField : public HBO::TBaseObjectConstructor<CResourceDescriptor_VectorField>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_VectorField>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_VectorField);
	public:
		enum ESource : u32 { Source_Procedural = 0, Source_External = 1 };
		enum EInterpolator : u32 { Interpolator_Linear = 0, Interpolator_Cubic = 1, Interpolator_Quintic = 2 };
		enum EGridInterpolator : s32 { GridInterpolator_Point = 0, GridInterpolator_Trilinear = 1, GridInterpolator_Quadrilinear = 2 };

		typedef TVector3Noise<CRotatableFastNoise3>	CNoise;

		struct SNoiseSlot
		{
			CNoise	*m_Noise = nullptr;
			u32		m_Seed = 0;			// the InitialSeed the object was built with
		};

		CResourceDescriptor_VectorField();
		~CResourceDescriptor_VectorField() override;

		// Rewrites the noise objects, updates the sampler descriptor, notifies,
		// then reloads the field and sets the grid up; frees retired noise.
		bool			Build() override;
		// Leaves the field's lists and releases it; the sampler descriptor and
		// the noise slots stay.
		void			VirtualUnlink() override;
		// Same class (or derived) and all 22 fields equal (floats numerically).
		bool			IsEquivalent(const CResourceDescriptor *other) const override;

		// The noise object of a kernel thread id (see above), built on first
		// use and rebuilt after a seed change; null when it cannot be built.
		CNoise			*GetThreadNoise(u32 threadId);
		// Writes the octave table and the speed spread from the fields.
		void			_SetupNoise(CNoise &noise) const;

		// Creates, replaces or updates the sampler descriptor for DataSource;
		// with setupGridData a grid descriptor is set up again from the held
		// field, else only its parameters change. Null for an unknown source
		// or when it cannot be allocated.
		CParticleSamplerDescriptor	*_UpdateSamplerDescriptor(bool setupGridData);
		// Releases the held field (leaving its lists), loads it again for an
		// External source, rejoins its lists and sets the grid up.
		bool			_RefreshResource();
		void			_OnVectorFieldNotified(CVectorField *field);
		bool			_OnNoiseFieldModified();
		bool			_OnSourceFieldModified();

		// Field states: 0 in use, otherwise not.
		u32				_ExternalFieldState() const;		// 0 for External, else 2
		u32				_ProceduralFieldState() const;		// 0 for Procedural, else 2
		u32				_FlowFieldState() const;			// 1 unless Procedural without FastFakeFlow
		// The wrap word (bits 0-2 storage axes by the global frame, bit 3 time)
		// and the filter (Filtering, anything above 2 as 2).
		u32				_WrapMask() const;
		u32				_Filter() const;

		// A separate descriptor for the current source, not kept (null for an
		// unknown source or the other source's form).
		PParticleSamplerDescriptor	NewDefaultDescriptor();
		PParticleSamplerDescriptor	NewDefaultDescriptor_Procedural();
		PParticleSamplerDescriptor	NewDefaultDescriptor_Grid();

		u32				NoiseSlotCount() const { return kNoiseThreadSlotCount; }
		const SNoiseSlot	&NoiseSlot(u32 slot) const { return m_NoiseSlots[slot]; }
		u32				RetiredNoiseCount() const { return m_RetiredNoise.Count(); }
		u32				BuiltSource() const { return m_BuiltSource; }

		// Saved fields, in declaration order.
		float			m_GlobalScale = 1.0f;
		float			m_Strength = 0.1f;
		ESource			m_DataSource = Source_Procedural;
		CString			m_VectorFieldResource;		// path of the vector-field file
		bool			m_WrapSide = true;
		bool			m_WrapVertical = true;
		bool			m_WrapDepth = true;
		bool			m_WrapTime = true;
		s32				m_Filtering = GridInterpolator_Trilinear;
		float			m_Wavelength = 0.5f;
		u32				m_Octaves = 2;
		float			m_Lacunarity = 0.5f;
		float			m_Gain = 0.5f;
		EInterpolator	m_Interpolator = Interpolator_Cubic;
		float			m_TimeScale = 0.0f;
		float			m_TimeBase = 0.0f;
		float			m_TimeRandomVariation = 0.5f;
		float			m_FlowFactor = 1.0f;
		float			m_DivergenceFactor = 0.0f;
		u32				m_InitialSeed = 0x4269CAFEu;
		bool			m_FastFakeFlow = false;
		float			m_GainMultiplier = 1.0f;

		// The field an External source loaded (and its manager); empty otherwise.
		TResourcePtr<CVectorField>	m_VectorField;

	private:
		bool			_IsExternalIgnored() { return _ExternalFieldState() != 0; }
		bool			_IsProceduralIgnored() { return _ProceduralFieldState() != 0; }
		bool			_IsFlowIgnored() { return _FlowFieldState() != 0; }
		void			_LeaveFieldLists();
		void			_FreeRetiredNoise();
		bool			_SetupGrid(CParticleSamplerDescriptor_VectorField_Grid &grid, bool setupGridData) const;

		SNoiseSlot		m_NoiseSlots[kNoiseThreadSlotCount];
		TArray<CNoise*>	m_RetiredNoise;
		u32				m_BuiltSource = 0;
	};
	typedef TRefPtr<CResourceDescriptor_VectorField>	PResourceDescriptor_VectorField;

	// The grid descriptor: a vector field's voxels (shared with the field),
	// the matrices that map sampling space into grid cells and voxel values
	// into output vectors, and the name of the kernel set chosen for them.
	class CParticleSamplerDescriptor_VectorField_Grid : public CParticleSamplerDescriptor_VectorField
	{
	public:
		enum EFlags : u32
		{
			Flag_WrapMask = 0xF,			// bits 0-2 grid axes, bit 3 time
			Flag_PowerOfTwo = 0x80,
			Flag_FilterShift = 8,
			Flag_FilterMask = 0x300,
			Flag_Settable = 0x30F,
		};

		CParticleSamplerDescriptor_VectorField_Grid();
		~CParticleSamplerDescriptor_VectorField_Grid() override;

		static u32	ClassSamplerKindID() { return CParticleSamplerDescriptor_VectorField_Default::SamplerKindID(); }

		// Unbinds the grid: no dimensions, data, format, flags or bounds, an
		// identity transform (value scale and strength stay).
		void		Clear();
		// Clears, then binds the data: true when there is none; false for a
		// byte size that does not match X·Y·Z·F·3·component size (compared in
		// 64 bits) or for zero frames ("Cannot load VectorField with 0 frames").
		bool		Setup(const CUint4 &dimensions, const CFloat4 &boundsMin, const CFloat4 &boundsMax, CRefCountedMemoryBuffer *data, u32 format,
						  float valueScale, float strength, const CFloat4x4 &transform, u32 wrap, u32 filtering);
		// Setup from the field (its format plus one; 0 for an unknown format).
		bool		SetupFromVectorField(const CVectorField &field, const CFloat4x4 &transform, u32 wrap, u32 filtering, float strength);
		// Clears, then binds a copy of the vectors (Fp32 or Fp16): false when their
		// count differs from X·Y·Z·F or the copy cannot be allocated, true and
		// empty for no vectors.
		bool		SetupFromFloatArray(const CUint4 &dimensions, const CFloat4 &boundsMin, const CFloat4 &boundsMax, const TMemoryView<const CFloat3> &vectors,
										const CFloat4x4 &transform, float valueScale, float strength, u32 wrap, u32 filtering);
		bool		SetupFromHalfArray(const CUint4 &dimensions, const CFloat4 &boundsMin, const CFloat4 &boundsMax, const TMemoryView<const half3> &vectors,
									   const CFloat4x4 &transform, float valueScale, float strength, u32 wrap, u32 filtering);
		void		SetFilteringAndWrap(u32 wrap, u32 filtering);
		void		SetStrength(float strength);
		void		SetTransform(const CFloat4x4 &transform);
		// Chooses the kernel pair by format, filtering, size class and processor
		// (VectorFieldKernels::Select): none for format 0. When a kernel was set
		// before, the variant tried last is logged (info), so clearing a bound
		// grid logs once and binding an empty one does not. Runs again when the
		// processor capabilities change.
		void		SetupDispatch();

		bool		HasKernels() const { return m_SampleKernel != nullptr && m_SampleAtTimeKernel != nullptr; }
		const char	*DispatchName() const { return m_DispatchName; }

		// The descriptor plus the voxels' bytes.
		u64			GetMemoryUsage() const override;
		// Frame 0 through the no-time kernel; the time is not used. False without
		// a bound grid, with X·Y·Z·F of 0 or without kernels.
		bool		Sample(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &output, float time) const override;
		// A one-frame grid samples as Sample (the times are not read); otherwise
		// the time kernel.
		bool		SampleAtTimes(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &times, const TStridedMemoryView<CFloat3> &output) const override;
		bool		SampleAtTimesInContext(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &times, const TStridedMemoryView<CFloat3> &output,
										   const CParticleContextScene *) const override { return SampleAtTimes(positions, times, output); }

		CUint4		m_Dimensions = CUint4(0u);		// cells along x, y, z; frames
		u32			m_DimensionShifts[3] = { 0, 0, 0 };
		u32			m_Flags = 0;
		CFloat4		m_BoundsMin = CFloat4(0.0f);
		CFloat4		m_BoundsMax = CFloat4(0.0f);
		TRefPtr<CRefCountedMemoryBuffer>	m_Data;
		u32			m_Format = 0;					// 0 none, 1 Fp32, 2 Fp16, 3 U8SN
		float		m_ValueScale = 1.0f;
		float		m_Strength = 1.0f;
		CFloat4x4	m_Transform = CFloat4x4::Identity();
		CFloat4x4	m_GridMatrix = CFloat4x4::Identity();
		CFloat4x4	m_OutputRows = CFloat4x4::Identity();

		VectorFieldKernels::SampleGridKernel		m_SampleKernel = nullptr;
		VectorFieldKernels::SampleGridAtTimeKernel	m_SampleAtTimeKernel = nullptr;

	private:
		void		_UpdateMatrices();
		void		_OnCapsChanged(const CPU::CCaps &caps);
		bool		_Ready() const;

		const char	*m_DispatchName = nullptr;
		CPU::CCaps	*m_CapsBound = nullptr;		// the record whose change list holds this descriptor
	};
	typedef TRefPtr<CParticleSamplerDescriptor_VectorField_Grid>	PParticleSamplerDescriptor_VectorField_Grid;

	// Starts with no grid descriptor and no loaded field.
	class CParticleSamplerCPU_Turbulence : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Turbulence(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Turbulence() override;
		const char	*KindName() const override { return "Turbulence"; }
		ESamplerKind	SamplerKind() const override { return SamplerKind_VectorField; }
		// The object's own size; the descriptors report their own usage.
		SMemoryFootprint	MemoryFootprint() const override;

		// An entry defined by a vector-field resource descriptor samples through
		// that descriptor. Any other entry gets its own grid descriptor, bound
		// to the field its data path names, loaded through argument (the
		// resource manager, may be null) and kept cached empty when it does not
		// load; without a path or a manager the descriptor stays empty (zeros).
		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Turbulence>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags);

		// The grid descriptor when there is one, else the resource's.
		CParticleSamplerDescriptor		*SamplerDescriptor() const override;
		CResourceDescriptor_VectorField	*VectorFieldDescriptor() const;

		// Whether sampling gives zero everywhere: with a grid descriptor, when
		// its dimensions are all zero; else when Strength is 0.0, never for a
		// procedural source, and for an External one exactly when it names no
		// file. Without any descriptor nothing is known: not empty.
		bool			Empty() const;

		// One script call's batch: the descriptor of each run of particles (the
		// effect instance's override of this sampler when it is a vector-field
		// descriptor, else SamplerDescriptor) samples its run; runs without a
		// descriptor, or whose call fails, are zeros. Without times every run
		// samples at the scene's time; with times through SampleAtTimesInContext.
		void			SampleBatch(const CParticleContextScene *scene, const TStridedMemoryView<CFloat3> &output, const TStridedMemoryView<const CFloat3> &positions,
									const TStridedMemoryView<const float> *times) const;

		// Makes the sampler follow a loaded field: its own grid descriptor is
		// built from it (Trilinear, every axis clamped, strength 1, identity
		// placement) and rebuilt after each reload and frame conversion of the
		// field. False when the grid descriptor cannot be allocated.
		bool			BindVectorField(CVectorField *field);
		void			RebuildDescriptor();
		void			_OnResourceReloaded(CVectorField *field);

		PParticleSamplerDescriptor_VectorField_Grid	m_GridDescriptor;
		PVectorField	m_VectorField;
		// The load of a field Create made through the resource manager, given
		// back to the manager when the sampler goes.
		TResourcePtr<CVectorField>	m_LoadedField;

	private:
		void			_LeaveFieldLists();
	};
	typedef TRefPtr<CParticleSamplerCPU_Turbulence>	PParticleSamplerCPU_Turbulence;

	class CParticleNodeSamplerData_VectorField : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_VectorField>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_VectorField);
	public:
		CParticleNodeSamplerData_VectorField();
		~CParticleNodeSamplerData_VectorField() override;

		void			VirtualUnlink() override;
		// A 16-byte block (DataSource, whether Strength is exactly 0.0, the bits
		// of GainMultiplier, 0), then the path of an External source. The other
		// noise settings do not change the compiled result.
		void			HashSpecificData(CMD5 &md5) override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		// Warning 1613 for procedural noise whose GainMultiplier is not 1.0;
		// 1614 for an External path whose field did not load or is empty.
		void			_CheckResource(CCompilerMessageStream &messages) override;
		// Binds the cached sampler as the plain form does, and for an External
		// path only when its field loaded with data.
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_VectorField	*ResourceDesc_VectorField() const { return _KindDescriptor<CResourceDescriptor_VectorField>(); }
		CResourceDescriptor	*_KindResourceDesc() const override { return _KindDescriptorIFN<CResourceDescriptor_VectorField>(); }

		static TRefPtr<CParticleNodeSamplerData_VectorField>	CreateNode(CParticleNodeGraph *graph);

		// The symbol of an effect attribute sampler of data type 19 (no node).
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry,
									   CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up. DeclareScriptType declares
		// "samplerVectorField" with its member "sample" (position, and position
		// and time); false when the name is known already.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		// "sample" on a bound empty field folds to (0, 0, 0).
		static bool		_FoldSample(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op,
									const Compiler::IR::CRegID *operands, const SCompilerIRConstant *const *constants, u32 operandCount,
									u32 out[4], u32 &outOperand);
		// The range of "sample": unbounded without a bound sampler, [0, 0] for an
		// empty field, [-B, B] for procedural noise, and the grid's value range
		// times its scale (with static-resource optimisations allowed).
		static bool		_SampleRange(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options,
									 const Compiler::IR::SOp_Generic *instruction, SValueRange *outRange);

		PParticleSamplerCPU_Turbulence	m_CachedSampler;
	};
}
