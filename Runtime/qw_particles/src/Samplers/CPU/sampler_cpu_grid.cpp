// The Grid CPU sampler: its creation, its entries and the script functions
// bound to them.
#include "ps_samplers_grid.h"
#include "ps_scripts_cpu.h"

#include "kr_profiler.h"

#include <cstring>

namespace Flarewisp
{
	CParticleSamplerCPU_Grid::CParticleSamplerCPU_Grid(CParticleUpdater_CPU *updater, CResourceDescriptor_Grid *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Grid::~CParticleSamplerCPU_Grid() {}

	void	CParticleSamplerCPU_Grid::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		// Cleared first, so that each early return below leaves the caller with no sampler.
		result = nullptr;
		// A definition of the kind is the sampler's resource (the front end's
		// path samplers); otherwise the sampler is inline: its cells come from
		// an effect instance's substitute, and until then it has none.
		if (HBO::Cast<CResourceDescriptor_Grid>(const_cast<CBaseObject*>(entry.m_Definition)) != nullptr)
		{
			_Create<CParticleSamplerCPU_Grid, CResourceDescriptor_Grid>(result, updater, samplerIndex, entry);
			return;
		}
		// The inline sampler has no resource, which NotifyResourceUsage has to allow for. The
		// local reference holds it until its descriptor exists, so a failed second allocation
		// never hands out a sampler without a descriptor.
		TRefPtr<CParticleSamplerCPU_Grid>	sampler = Mem::New<CParticleSamplerCPU_Grid>(updater, nullptr, samplerIndex, entry.m_UsageFlags);
		if (sampler == nullptr)
			return;
		sampler->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor_Grid_Default>();
		if (sampler->m_SamplerDescriptor == nullptr)
			return;
		result = sampler;
	}

	TRefPtr<CParticleSamplerCPU_Grid>	CParticleSamplerCPU_Grid::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Grid *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Grid>(updater, resource, samplerIndex, usageFlags);
	}

	SMemoryFootprint	CParticleSamplerCPU_Grid::MemoryFootprint() const
	{
		// Neither the descriptor nor its cells: they belong to the resource or
		// to the instance that substitutes them.
		SMemoryFootprint	fp;
		fp.m_Counters[0] += sizeof(*this);
		return fp;
	}

	bool	CParticleSamplerCPU_Grid::NotifyResourceUsage() const
	{
		// An inline sampler has no resource to carry the flags; that is not a failure, and the
		// result is true either way.
		if (ResourceDescriptor() != nullptr)
			ResourceDescriptor()->AddUsageFlags(UsageFlags());
		return true;
	}

	namespace
	{
		// The cast is unchecked, so the descriptor must be of the grid kind. The entries below
		// pass GridKind() to the run helpers for this reason.
		const CParticleSamplerDescriptor_Grid_Default	*AsGrid(const CParticleSamplerDescriptor *desc)
		{
			return static_cast<const CParticleSamplerDescriptor_Grid_Default*>(desc);
		}

		u32		GridKind() { return CParticleSamplerDescriptor_Grid_Default::ClassSamplerKindID(); }

		// The fallback size: a missing grid reports 1 on each axis rather than 0. Each element is
		// reached through the view, so its stride is respected.
		void	FillOnes(const TStridedMemoryView<CInt4> &out)
		{
			const s32	ones[4] = { 1, 1, 1, 1 };
			for (u32 i = 0; i < out.Count(); ++i)
				memcpy(&out[i], ones, sizeof(ones));
		}
	}

	void	CParticleSamplerCPU_Grid::Dimensions(const CParticleContext *context, const SParticleEvaluationBuffer &result) const
	{
		if (result.m_Data == nullptr)
			return;
		// A uniform result is one int4: nothing is written past it.
		const SParticleEvaluationBuffer	r = result.m_Stride == 0 ? SParticleEvaluationBuffer(result.m_Data, 1, sizeof(CInt4), result.m_Type) : result;
		// Each run is a range of particles a to b - 1 that share one descriptor. For a uniform
		// result the count is 1, so only the first particle's descriptor decides the value.
		ForEachDescriptorRun(context, GridKind(), r.m_Count, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			const TStridedMemoryView<CInt4>	out(reinterpret_cast<CInt4*>(r.At(a)), b - a, r.m_Stride);
			// A run without a descriptor, or whose descriptor cannot answer, gets ones; the other
			// runs keep their own sizes.
			if (desc == nullptr || !AsGrid(desc)->Dimensions(out))
				FillOnes(out);
		});
	}

	void	CParticleSamplerCPU_Grid::Read(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &indices) const
	{
		// The callback uses desc without a test, so it depends on RunEntry calling it only with a
		// descriptor. Its return value tells RunEntry whether the run was read.
		RunEntry(context, GridKind(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// The result and the indices are cut to the same range, so element 0 of both slices
			// belongs to particle a. Slicing only one of them would pair particles with the cells
			// of others.
			return AsGrid(desc)->Read(result.Slice(a, b), SliceView(indices, a, b));
		});
	}

	void	CParticleSamplerCPU_Grid::Write(const CParticleContext *context, const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const
	{
		// The number of values sets the range, not the number of indices. A run without a
		// descriptor has no cells to change and is skipped, as nothing is returned to the script.
		ForEachDescriptorRun(context, GridKind(), values.m_Count, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			if (desc != nullptr)
				AsGrid(desc)->Write(SliceView(indices, a, b), values.Slice(a, b), SliceView(conditions, a, b));
		});
	}

	void	CParticleSamplerCPU_Grid::Atomic(const CParticleContext *context, u32 op, const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const
	{
		ForEachDescriptorRun(context, GridKind(), values.m_Count, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			if (desc == nullptr)
				return;
			const CParticleSamplerDescriptor_Grid_Default	*grid = AsGrid(desc);
			const TStridedMemoryView<const s32>	i = SliceView(indices, a, b), c = SliceView(conditions, a, b);
			const SParticleEvaluationBuffer		v = values.Slice(a, b);
			// The codes are 0 for add, 1 for min and anything else for max. The script entries
			// below pass 0, 1 and 2 as literals, so both places must change together.
			if (op == 0)
				grid->AtomicAdd(i, v, c);
			else if (op == 1)
				grid->AtomicMin(i, v, c);
			else
				grid->AtomicMax(i, v, c);
		});
	}

	void	CParticleSamplerCPU_Grid::AtomicFetchAdd(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values,
													 const TStridedMemoryView<const s32> &conditions) const
	{
		// Without a result the call ends before any cell is touched, so the adds are not made
		// either.
		if (result.m_Data == nullptr)
			return;
		// The values give the range; a shorter result bounds it.
		const u32	n = result.m_Stride != 0 && result.m_Count < values.m_Count ? result.m_Count : values.m_Count;
		// With 8 values and a strided result of 6, n is 6 and the last two adds are not made. A
		// uniform result does not limit the range: all 8 values are processed.
		ForEachDescriptorRun(context, GridKind(), n, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// The descriptor does the add and writes the fetched values in one call. When there is
			// none or it fails, only this run is zeroed, so the script never reads stale memory
			// there.
			if (desc == nullptr || !AsGrid(desc)->AtomicFetchAdd(result.Slice(a, b), SliceView(indices, a, b), values.Slice(a, b), SliceView(conditions, a, b)))
				ZeroFillEvaluationBuffer(result, a, b);
		});
	}

	void	CParticleSamplerCPU_Grid::Reduce(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &starts, const TStridedMemoryView<const CInt4> &extents, u32 mode) const
	{
		RunEntry(context, GridKind(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// Starts and extents vary by particle and are sliced along with the result, while one
			// mode serves the whole batch.
			return AsGrid(desc)->Reduce(result.Slice(a, b), SliceView(starts, a, b), SliceView(extents, a, b), mode);
		});
	}

	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				typedef CParticleSamplerCPU_Grid			CSampler;
				// Scalar and vector values alike cross the script boundary as views of s32. The
				// element type travels separately, as the tag given to SParticleEvaluationBuffer,
				// so a wrong tag would not be caught by the compiler.
				typedef TStridedMemoryView<s32>				CResult;
				typedef TStridedMemoryView<CInt4>			CResult4;
				typedef TStridedMemoryView<const s32>		CInts;
				typedef TStridedMemoryView<const CInt4>		CInts4;

				SParticleEvaluationBuffer	Tagged(const CInts &v, u32 type) { return SParticleEvaluationBuffer(v, type); }

				// A null sampler (a link without its object) still writes its fallback.
				void	DimensionsOf(const CResult4 &r, CSampler *s, CParticleContext *ctx)
				{
					// The fallback repeats what Dimensions does for a uniform result: a stride of
					// 0 becomes one element of 16 bytes, whatever count the view states.
					const SParticleEvaluationBuffer	buffer(r, BaseType_Int4);
					if (s != nullptr)
						s->Dimensions(ctx, buffer);
					else if (r.Data() != nullptr && r.Count() != 0)
						FillOnes(CResult4(r.Data(), r.Stride() == 0 ? 1 : r.Count(), r.Stride() == 0 ? sizeof(CInt4) : r.Stride()));
				}

				// The static form differs from the other only in passing a null context. The same
				// split runs through the entries below, so behaviour belongs in the shared helper
				// or the sampler's method, where both forms get it.
				void	GetterDimensionsStatic_Entry(const CResult4 &r, CSampler *s) { QW_PROFILE_SCOPE("GetterDimensionsStatic_Entry"); DimensionsOf(r, s, nullptr); }
				void	GetterDimensions_Entry(const CResult4 &r, CSampler *s, CParticleContext *ctx) { QW_PROFILE_SCOPE("GetterDimensions_Entry"); DimensionsOf(r, s, ctx); }

				template<u32 _Type>
				void	ReadOf(const CResult &r, CSampler *s, const CInts &i, CParticleContext *ctx)
				{
					// _Type sets how many components are read per particle, from BaseType_Int to
					// BaseType_Int4 in the table below. With no sampler the whole buffer is
					// zeroed, so the script still gets defined values.
					const SParticleEvaluationBuffer	buffer(r, _Type);
					if (s != nullptr)
						s->Read(ctx, buffer, i);
					else
						ZeroFillEvaluationBuffer(buffer, 0, buffer.m_Count);
				}
				template<u32 _Type>
				void	_ReadStatic_Entry(const CResult &r, CSampler *s, const CInts &i) { QW_PROFILE_SCOPE("_ReadStatic_Entry"); ReadOf<_Type>(r, s, i, nullptr); }
				template<u32 _Type>
				void	_Read_Entry(const CResult &r, CSampler *s, const CInts &i, CParticleContext *ctx) { QW_PROFILE_SCOPE("_Read_Entry"); ReadOf<_Type>(r, s, i, ctx); }

				// A write through a null sampler does nothing: unlike a read, it has no result
				// that needs a fallback.
				template<u32 _Type>
				void	_WriteStatic_Entry(CSampler *s, const CInts &i, const CInts &v, const CInts &c) { QW_PROFILE_SCOPE("_WriteStatic_Entry"); if (s != nullptr) s->Write(nullptr, i, Tagged(v, _Type), c); }
				template<u32 _Type>
				void	_Write_Entry(CSampler *s, const CInts &i, const CInts &v, const CInts &c, CParticleContext *ctx) { QW_PROFILE_SCOPE("_Write_Entry"); if (s != nullptr) s->Write(ctx, i, Tagged(v, _Type), c); }

				// The atomic entries differ only in the operation code given to Atomic, and their
				// values are tagged as single ints.
				void	_AtomicAddStatic_Entry(CSampler *s, const CInts &i, const CInts &v, const CInts &c) { QW_PROFILE_SCOPE("_AtomicAddStatic_Entry"); if (s != nullptr) s->Atomic(nullptr, 0, i, Tagged(v, BaseType_Int), c); }
				void	_AtomicAdd_Entry(CSampler *s, const CInts &i, const CInts &v, const CInts &c, CParticleContext *ctx) { QW_PROFILE_SCOPE("_AtomicAdd_Entry"); if (s != nullptr) s->Atomic(ctx, 0, i, Tagged(v, BaseType_Int), c); }
				void	_AtomicMinStatic_Entry(CSampler *s, const CInts &i, const CInts &v, const CInts &c) { QW_PROFILE_SCOPE("_AtomicMinStatic_Entry"); if (s != nullptr) s->Atomic(nullptr, 1, i, Tagged(v, BaseType_Int), c); }
				void	_AtomicMin_Entry(CSampler *s, const CInts &i, const CInts &v, const CInts &c, CParticleContext *ctx) { QW_PROFILE_SCOPE("_AtomicMin_Entry"); if (s != nullptr) s->Atomic(ctx, 1, i, Tagged(v, BaseType_Int), c); }
				void	_AtomicMaxStatic_Entry(CSampler *s, const CInts &i, const CInts &v, const CInts &c) { QW_PROFILE_SCOPE("_AtomicMaxStatic_Entry"); if (s != nullptr) s->Atomic(nullptr, 2, i, Tagged(v, BaseType_Int), c); }
				void	_AtomicMax_Entry(CSampler *s, const CInts &i, const CInts &v, const CInts &c, CParticleContext *ctx) { QW_PROFILE_SCOPE("_AtomicMax_Entry"); if (s != nullptr) s->Atomic(ctx, 2, i, Tagged(v, BaseType_Int), c); }

				// Unlike the plain atomics, this one returns a value, so a null sampler must still
				// produce zeros.
				void	FetchAddOf(const CResult &r, CSampler *s, const CInts &i, const CInts &v, const CInts &c, CParticleContext *ctx)
				{
					const SParticleEvaluationBuffer	buffer(r, BaseType_Int);
					if (s != nullptr)
						s->AtomicFetchAdd(ctx, buffer, i, Tagged(v, BaseType_Int), c);
					else
						ZeroFillEvaluationBuffer(buffer, 0, buffer.m_Count);
				}
				void	_AtomicFetchAddStatic_Entry(const CResult &r, CSampler *s, const CInts &i, const CInts &v, const CInts &c) { QW_PROFILE_SCOPE("_AtomicFetchAddStatic_Entry"); FetchAddOf(r, s, i, v, c, nullptr); }
				void	_AtomicFetchAdd_Entry(const CResult &r, CSampler *s, const CInts &i, const CInts &v, const CInts &c, CParticleContext *ctx) { QW_PROFILE_SCOPE("_AtomicFetchAdd_Entry"); FetchAddOf(r, s, i, v, c, ctx); }

				// Here _Type is the type of the grid's cells, since a reduction yields a value of
				// that type: a float3 grid writes float3 results through the s32 view.
				template<u32 _Type>
				void	ReduceOf(const CResult &r, CSampler *s, const CInts &start, const CInts4 &extent, u32 mode, CParticleContext *ctx)
				{
					const SParticleEvaluationBuffer	buffer(r, _Type);
					if (s != nullptr)
						s->Reduce(ctx, buffer, start, extent, mode);
					else
						ZeroFillEvaluationBuffer(buffer, 0, buffer.m_Count);
				}
				template<u32 _Type>
				void	_ReduceStatic_Entry(const CResult &r, CSampler *s, const CInts &start, const CInts4 &extent, u32 mode) { QW_PROFILE_SCOPE("_ReduceStatic_Entry"); ReduceOf<_Type>(r, s, start, extent, mode, nullptr); }
				template<u32 _Type>
				void	_Reduce_Entry(const CResult &r, CSampler *s, const CInts &start, const CInts4 &extent, u32 mode, CParticleContext *ctx) { QW_PROFILE_SCOPE("_Reduce_Entry"); ReduceOf<_Type>(r, s, start, extent, mode, ctx); }

				// 14 operations (dimensions, four reads, four writes, add, min, max, fetch-add,
				// reduce), each in two forms: with and without a context.
				constexpr u32	kNamesPerType = 28;
				// 8 cell types times 4 dimensions make 32 script types, so the table holds 32 * 28
				// = 896 entries. AppendType does not check this bound: a new cell type or
				// dimension needs a larger factor here.
				constexpr u32	kGridBindingCount = 32 * kNamesPerType;

				// The 28 bindings of one script type whose cells are `_Cell`.
				template<u32 _Cell>
				void	AppendType(SFunctionEntry *out, u32 &n, const char *type)
				{
					// Only the reduce rows depend on _Cell; reads, writes and atomics use the int
					// forms for every grid type. Each name spells out its arguments, and the
					// _pCtxI rows must bind the functions taking a context last, or the script
					// would call with the wrong arguments.
					const SFunctionEntry	rows[kNamesPerType] =
					{
						{ type, "dimensions", Bind(&GetterDimensionsStatic_Entry) },
						{ type, "read1_int", Bind(&_ReadStatic_Entry<BaseType_Int>) },
						{ type, "read2_int", Bind(&_ReadStatic_Entry<BaseType_Int2>) },
						{ type, "read3_int", Bind(&_ReadStatic_Entry<BaseType_Int3>) },
						{ type, "read4_int", Bind(&_ReadStatic_Entry<BaseType_Int4>) },
						{ type, "write1_int_int_bool", Bind(&_WriteStatic_Entry<BaseType_Int>) },
						{ type, "write2_int_int2_bool", Bind(&_WriteStatic_Entry<BaseType_Int2>) },
						{ type, "write3_int_int3_bool", Bind(&_WriteStatic_Entry<BaseType_Int3>) },
						{ type, "write4_int_int4_bool", Bind(&_WriteStatic_Entry<BaseType_Int4>) },
						{ type, "atomicAdd1_int_int_bool", Bind(&_AtomicAddStatic_Entry) },
						{ type, "atomicMin1_int_int_bool", Bind(&_AtomicMinStatic_Entry) },
						{ type, "atomicMax1_int_int_bool", Bind(&_AtomicMaxStatic_Entry) },
						{ type, "atomicFetchAdd1_int_int_bool", Bind(&_AtomicFetchAddStatic_Entry) },
						{ type, "reduce_int_int4_int", Bind(&_ReduceStatic_Entry<_Cell>) },
						{ type, "dimensions_pCtxI", Bind(&GetterDimensions_Entry) },
						{ type, "read1_int_pCtxI", Bind(&_Read_Entry<BaseType_Int>) },
						{ type, "read2_int_pCtxI", Bind(&_Read_Entry<BaseType_Int2>) },
						{ type, "read3_int_pCtxI", Bind(&_Read_Entry<BaseType_Int3>) },
						{ type, "read4_int_pCtxI", Bind(&_Read_Entry<BaseType_Int4>) },
						{ type, "write1_int_int_bool_pCtxI", Bind(&_Write_Entry<BaseType_Int>) },
						{ type, "write2_int_int2_bool_pCtxI", Bind(&_Write_Entry<BaseType_Int2>) },
						{ type, "write3_int_int3_bool_pCtxI", Bind(&_Write_Entry<BaseType_Int3>) },
						{ type, "write4_int_int4_bool_pCtxI", Bind(&_Write_Entry<BaseType_Int4>) },
						{ type, "atomicAdd1_int_int_bool_pCtxI", Bind(&_AtomicAdd_Entry) },
						{ type, "atomicMin1_int_int_bool_pCtxI", Bind(&_AtomicMin_Entry) },
						{ type, "atomicMax1_int_int_bool_pCtxI", Bind(&_AtomicMax_Entry) },
						{ type, "atomicFetchAdd1_int_int_bool_pCtxI", Bind(&_AtomicFetchAdd_Entry) },
						{ type, "reduce_int_int4_int_pCtxI", Bind(&_Reduce_Entry<_Cell>) },
					};
					// n is shared by all the calls that fill the table, so each script type
					// continues where the last one stopped.
					for (const SFunctionEntry &row : rows)
						out[n++] = row;
				}

				// Cell types outermost (int to float4, the grid type codes 5 to
				// 12), dimensions 1 to 4 inside.
				template<u32 _Cell>
				void	AppendCellType(SFunctionEntry *out, u32 &n, u32 typeCode)
				{
					// Each cell type fills 4 * 28 = 112 entries: code 5 takes 0 to 111, code 6
					// starts at 112 and code 12 ends at 895.
					for (u32 dimension = 1; dimension <= 4; ++dimension)
						AppendType<_Cell>(out, n, CParticleSamplerDescriptor_Grid::SamplerTypeName(dimension, typeCode));
				}

				struct SGridTable
				{
					SFunctionEntry	m_Entries[kGridBindingCount];
					u32				m_Count = 0;

					SGridTable()
					{
						// The template argument and the code must name the same cell type. The
						// code picks the script type's name and the argument picks the type that
						// its reduce writes, so a mismatched pair would bind a reduce of the wrong
						// type or size.
						AppendCellType<BaseType_Int>(m_Entries, m_Count, 5);
						AppendCellType<BaseType_Int2>(m_Entries, m_Count, 6);
						AppendCellType<BaseType_Int3>(m_Entries, m_Count, 7);
						AppendCellType<BaseType_Int4>(m_Entries, m_Count, 8);
						AppendCellType<BaseType_Float>(m_Entries, m_Count, 9);
						AppendCellType<BaseType_Float2>(m_Entries, m_Count, 10);
						AppendCellType<BaseType_Float3>(m_Entries, m_Count, 11);
						AppendCellType<BaseType_Float4>(m_Entries, m_Count, 12);
					}
				};
			}

			TMemoryView<const SFunctionEntry>	GridFunctionEntries()
			{
				// Built on the first call and kept until the program ends, so the returned view
				// stays valid. C++ makes this initialisation happen once even when several threads
				// arrive together.
				static const SGridTable	table;
				return TMemoryView<const SFunctionEntry>(table.m_Entries, table.m_Count);
			}

			// Registration builds the table if nothing has asked for it yet, and passes on the
			// result of RegisterFunctionTable.
			bool	RegisterGridSamplerFunctions() { return RegisterFunctionTable(GridFunctionEntries()); }
		}
	}
}
