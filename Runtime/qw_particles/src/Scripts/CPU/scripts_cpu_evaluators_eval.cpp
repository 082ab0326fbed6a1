// The CPU evaluator's run over one page range.
#include "ps_scripts_cpu_evaluator.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"

#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "cp_value_types.h"
#include "eu_particle_random.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		typedef CRuntimeCPUBindings::SExternalBinding	SBinding;
		typedef TStridedMemoryView<const float>			CFloatView;

		constexpr u32	kStrideMask = 0x3FFFFFFFu;
		constexpr u32	kStackArenaSize = 4096;

		// Never read past a view: a view shorter than the range repeats its last
		// value, an empty view reads `fallback`.
		inline float	Lane(const CFloatView &v, u32 i, float fallback)
		{
			if (v.Data() == nullptr || v.Count() == 0)
				return fallback;
			if (v.Stride() == 0)
				return v[0];
			return v[i < v.Count() ? i : v.Count() - 1];
		}

		inline bool	IsSingle(const CFloatView &v) { return v.Data() == nullptr || v.Count() == 0 || v.Stride() == 0; }
		inline bool	IsPacked(const CFloatView &v, u32 n) { return v.Data() != nullptr && v.Stride() == sizeof(float) && v.Count() >= n; }
		inline bool	SameView(const CFloatView &a, const CFloatView &b) { return a.Data() == b.Data() && a.Stride() == b.Stride() && a.Count() == b.Count(); }

		inline u32	Padded(u32 n) { return (n + 3u) & ~3u; }

		struct SDerived
		{
			const float	*m_Data = nullptr;
			u32			m_Stride = 0;
		};

		// "scene.time": T - end.
		SDerived	SceneTime(float *buffer, float time, const CFloatView &end, u32 n)
		{
			if (IsSingle(end))
			{
				const float	v = time - Lane(end, 0, 0.0f);
				buffer[0] = buffer[1] = buffer[2] = buffer[3] = v;
				return { buffer, 0 };
			}
			if (IsPacked(end, n))
			{
				const float	*e = end.Data();
				for (u32 i = 0; i < n; ++i)
					buffer[i] = time - e[i];
			}
			else
			{
				for (u32 i = 0; i < n; ++i)
					buffer[i] = time - Lane(end, i, 0.0f);
			}
			for (u32 i = n; i < Padded(n); ++i)
				buffer[i] = buffer[n - 1];
			return { buffer, sizeof(float) };
		}

		// "scene.dt" and "effect.dt": (start - end) [x scale].
		SDerived	TimeStep(float *buffer, const CFloatView &start, const CFloatView &end, const CFloatView *scales, u32 n)
		{
			if (SameView(start, end))
			{
				buffer[0] = buffer[1] = buffer[2] = buffer[3] = 0.0f;
				return { buffer, 0 };
			}
			// The window ends with the update: the step is the start view itself.
			if (scales == nullptr && IsSingle(end) && end.Data() != nullptr && end.Count() != 0 && end[0] == 0.0f &&
				start.Data() != nullptr && start.Count() != 0 && (start.Stride() == 0 || start.Count() >= n))
				return { start.Data(), start.Stride() };
			if (IsSingle(start) && IsSingle(end) && (scales == nullptr || IsSingle(*scales)))
			{
				float	v = Lane(start, 0, 0.0f) - Lane(end, 0, 0.0f);
				if (scales != nullptr)
					v = v * Lane(*scales, 0, 1.0f);
				buffer[0] = buffer[1] = buffer[2] = buffer[3] = v;
				return { buffer, 0 };
			}
			if (IsPacked(start, n) && IsPacked(end, n) && (scales == nullptr || IsPacked(*scales, n)))
			{
				const float	*s = start.Data();
				const float	*e = end.Data();
				if (scales == nullptr)
				{
					for (u32 i = 0; i < n; ++i)
						buffer[i] = s[i] - e[i];
				}
				else
				{
					const float	*k = scales->Data();
					for (u32 i = 0; i < n; ++i)
						buffer[i] = (s[i] - e[i]) * k[i];
				}
			}
			else
			{
				for (u32 i = 0; i < n; ++i)
				{
					const float	v = Lane(start, i, 0.0f) - Lane(end, i, 0.0f);
					buffer[i] = scales != nullptr ? v * Lane(*scales, i, 1.0f) : v;
				}
			}
			for (u32 i = n; i < Padded(n); ++i)
				buffer[i] = buffer[n - 1];
			return { buffer, sizeof(float) };
		}

		inline void	SetBinding(SBinding *bindings, u32 index, const void *data, u32 stride)
		{
			if (index == kInvalidIndex)
				return;
			bindings[index].m_Data = const_cast<void*>(data);
			bindings[index].m_StrideWord = (bindings[index].m_StrideWord & ~kStrideMask) | (stride & kStrideMask);
		}

		// Per-run scratch: a stack arena when it fits, else a block of the
		// context's scratch allocator, else the heap.
		struct SRunScratch
		{
			CScratchAllocator			&m_Allocator;
			CScratchAllocator::SHandle	m_Handle;
			void						*m_Heap = nullptr;

			explicit SRunScratch(CScratchAllocator &allocator) : m_Allocator(allocator) {}
			~SRunScratch()
			{
				m_Allocator.Release(m_Handle);
				Mem::_RawFree(m_Heap);
			}

			u8	*Take(u8 *stackArena, u64 size)
			{
				if (stackArena != nullptr && size <= kStackArenaSize)
					return stackArena;
				if (size <= 0xFFFFFFFFu)
				{
					m_Handle = m_Allocator.Alloc(u32(size));
					if (m_Handle.Valid())
						return static_cast<u8*>(m_Handle.m_Data);
				}
				m_Heap = Mem::_RawAlloc(size, 64);
				return static_cast<u8*>(m_Heap);
			}
		};

		const u8	kZeroRow[64] = {};

		// The bytes of a column of `size`-byte values for `capacity` rows and
		// the zero row, rounded up to 16.
		inline u64	DefaultColumnBytes(u32 capacity, u32 size) { return ((u64(capacity) + 1) * size + 15) & ~u64(15); }

		// Every row of the column holds the attribute's declared default in
		// the runtime's layout: one 32-bit lane per component, or one byte
		// per component (0x00 or 0xFF) for the Boolean types.
		void	FillDefaultColumn(u8 *column, const SParticleDeclaration::SAttribute &attribute, u32 size, u32 capacity)
		{
			u8	value[16] = {};
			if (Compiler::IsBoolType(s32(attribute.m_Type)))
			{
				for (u32 k = 0; k < size && k < 4; ++k)
					value[k] = attribute.m_Default[k] != 0 ? 0xFF : 0x00;
			}
			else
				memcpy(value, attribute.m_Default, size);
			const u64	rows = u64(capacity) + 1;
			memcpy(column, value, size);
			// Doubling copies: the filled rows copied after themselves.
			for (u64 filled = 1; filled < rows; filled *= 2)
				memcpy(column + filled * size, column, (filled * 2 <= rows ? filled : rows - filled) * size);
		}

		// The bytes of the page's block past `end` (a run may read them: they
		// are the page's own, the rest of the stream or the streams after it).
		u32		ReadableAfter(const CParticlePage &page, const u8 *end)
		{
			const CParticleRawPage_MainMemory	*raw = page.RawPage();
			if (raw == nullptr || end < raw->Data() || end > raw->Data() + raw->Size())
				return 0;
			return u32(raw->Data() + raw->Size() - end);
		}
	}

	void	CParticleEvaluator_CPU::Eval(CParticleEvaluationContext &context, CParticleRandomContext &random) const
	{
		QW_PROFILE_SCOPE("CParticleEvaluator_CPU::Eval");
		const CParticlePageView	*pageView = context.m_PageView;
		if (pageView == nullptr || pageView->m_Count == 0 || m_Program == nullptr)
			return;
		const u32	externalCount = m_Program->Externals().Count();
		// Not bound (or its binding failed): the program's externals have nowhere to go.
		if (m_Bindings.Count() != externalCount)
			return;
		const u32			n = pageView->m_Count;
		CParticlePage		*page = pageView->m_Page;
		// A range past its page would have the program write outside the streams.
		if ((page == nullptr && !m_StreamBindings.Empty()) || (page != nullptr && u64(pageView->m_FirstIndex) + n > page->Capacity()))
			return;
		// The program writes the page's streams: a block the render side reads
		// is copied first (without a block for the copy, nothing runs).
		if (page != nullptr && !m_StreamBindings.Empty() && !page->PrepareForWriting())
			return;

		const bool	wantTime = m_KnownExternals[Known_SceneTime] != kInvalidIndex;
		const bool	wantDt = m_KnownExternals[Known_SceneDt] != kInvalidIndex;
		const bool	wantEffectDt = m_KnownExternals[Known_EffectDt] != kInvalidIndex;
		const u64	streamBytes = u64(Padded(n)) * sizeof(float);
		const u64	bindingBytes = u64(externalCount + 1) * sizeof(SBinding);
		const u64	laneBytes = u64(Padded(n)) * sizeof(u32);
		const u64	total = bindingBytes + laneBytes + streamBytes * ((wantTime ? 1 : 0) + (wantDt ? 1 : 0) + (wantEffectDt ? 1 : 0));

		alignas(64) u8	stackArena[kStackArenaSize];
		SRunScratch		scratch(context.m_Scratch);
		SRunScratch		zeroScratch(context.m_Scratch);
		u8				*arena = scratch.Take(stackArena, total);
		if (arena == nullptr)
			return;
		SBinding	*bindings = reinterpret_cast<SBinding*>(arena);
		u32			*laneIndices = reinterpret_cast<u32*>(arena + bindingBytes);
		float		*streams = reinterpret_cast<float*>(arena + bindingBytes + laneBytes);

		// 3. Derived time streams.
		SDerived	time, dt, effectDt;
		if (wantTime)
		{
			time = SceneTime(streams, context.m_Time, context.m_TimeWindowEnd, n);
			streams += Padded(n);
		}
		if (wantDt)
		{
			dt = TimeStep(streams, context.m_TimeWindowStart, context.m_TimeWindowEnd, nullptr, n);
			streams += Padded(n);
		}
		if (wantEffectDt)
			effectDt = TimeStep(streams, context.m_TimeWindowStart, context.m_TimeWindowEnd, &context.m_TimeScales, n);

		// 4. The per-run copy of the bindings.
		memcpy(static_cast<void*>(bindings), m_Bindings.Data(), u64(externalCount) * sizeof(SBinding));
		bindings[externalCount] = SBinding();

		// 5. Known externals.
		void	*sceneCell = &context.m_SceneContext;
		void	*particleCell = &context.m_ParticleContext;
		void	*evalCell = &context;
		void	*randCell = &random;
		SetBinding(bindings, m_KnownExternals[Known_SceneContext], &sceneCell, 0);
		SetBinding(bindings, m_KnownExternals[Known_ParticleContextN], &particleCell, 0);
		SetBinding(bindings, m_KnownExternals[Known_ParticleContextI], &particleCell, 0);
		SetBinding(bindings, m_KnownExternals[Known_ParticleContextS], &evalCell, 0);
		SetBinding(bindings, m_KnownExternals[Known_RandContext], &randCell, 0);
		if (wantTime)
			SetBinding(bindings, m_KnownExternals[Known_SceneTime], time.m_Data, time.m_Stride);
		if (wantDt)
			SetBinding(bindings, m_KnownExternals[Known_SceneDt], dt.m_Data, dt.m_Stride);
		if (wantEffectDt)
			SetBinding(bindings, m_KnownExternals[Known_EffectDt], effectDt.m_Data, effectDt.m_Stride);
		SetBinding(bindings, m_KnownExternals[Known_SceneTickID], &context.m_SimArgs.m_UpdateCount, 0);

		// 6. Attributes: a listed attribute reads its column (whole instance
		// pages only); one without a column (not listed by the effect, or no
		// column yet) reads its declared default at every row, the zero row
		// included, so that an effect plays its defaults whether or not it was
		// baked with its attribute list.
		const CEffectInstanceData	*effectData = context.m_SceneContext.m_EffectData;
		const CParticleDescriptor	*descriptor = context.m_Medium != nullptr ? context.m_Medium->Descriptor() : nullptr;
		const u32	capacity = effectData != nullptr ? effectData->Capacity() : 0;
		SRunScratch	defaultScratch(context.m_Scratch);
		if (descriptor != nullptr && descriptor->m_Declaration.m_Attributes.Count() >= m_AttributeBindings.Count())
		{
			const TArray<SParticleDeclaration::SAttribute>	&attributes = descriptor->m_Declaration.m_Attributes;
			const u64	pageRows = effectData != nullptr ? u64(effectData->PageCount()) * CEffectInstanceData::kInstancesPerPage : 0;
			u64			defaultBytes = 0;
			for (const SAttributeBinding &record : m_AttributeBindings)
			{
				if (record.m_AttributeIndex >= attributes.Count() || record.m_ExternalIndex >= externalCount)
					continue;
				const u32	size = Compiler::BaseTypeDesc(s32(attributes[record.m_AttributeIndex].m_Type)).m_Size;
				const u8	*column = record.m_Listed && effectData != nullptr ? effectData->AttributeColumnBySlot(size, record.m_Slot) : nullptr;
				if (column != nullptr && u64(capacity) * size == u64(size) * pageRows)
					SetBinding(bindings, record.m_ExternalIndex, column, size);
				else if (size != 0 && size <= 16)
					defaultBytes += DefaultColumnBytes(capacity, size);
			}
			u8	*defaults = defaultBytes != 0 ? defaultScratch.Take(nullptr, defaultBytes) : nullptr;
			if (defaultBytes != 0 && defaults == nullptr)
				return;
			for (const SAttributeBinding &record : m_AttributeBindings)
			{
				if (defaults == nullptr || record.m_AttributeIndex >= attributes.Count() || record.m_ExternalIndex >= externalCount ||
					bindings[record.m_ExternalIndex].m_Data != nullptr)
					continue;
				const SParticleDeclaration::SAttribute	&attribute = attributes[record.m_AttributeIndex];
				const u32	size = Compiler::BaseTypeDesc(s32(attribute.m_Type)).m_Size;
				if (size == 0 || size > 16)
					continue;
				FillDefaultColumn(defaults, attribute, size, capacity);
				SetBinding(bindings, record.m_ExternalIndex, defaults, size);
				defaults += DefaultColumnBytes(capacity, size);
			}
		}

		// 7. Page streams at the range's first particle.
		for (const SStreamBinding &record : m_StreamBindings)
		{
			if (page == nullptr || record.m_StreamIndex >= page->StreamCount())
			{
				SetBinding(bindings, record.m_ExternalIndex, nullptr, 0);
				continue;
			}
			const SParticleStreamField	field = page->RawStreamForWriting(record.m_StreamIndex);
			u8	*data = static_cast<u8*>(field.m_Data);
			u8	*first = data != nullptr ? data + u64(field.m_Stride) * pageView->m_FirstIndex : nullptr;
			SetBinding(bindings, record.m_ExternalIndex, first, field.m_Stride);
			if (first != nullptr && record.m_ExternalIndex < externalCount)
				bindings[record.m_ExternalIndex].m_Word = ReadableAfter(*page, first + u64(field.m_Stride) * n);
		}

		// 8. The run's external table. Per-instance tables are read at the
		// effect ID: IDs outside the table read the columns' zero row.
		CRuntimeCPUBindings	table;
		table.m_Bindings = bindings;
		table.m_BindingCount = externalCount;
		table.m_LaneIndexBinding = m_KnownExternals[Known_EffectID];
		table.m_InstanceIndex = ~0u;
		if (m_HasInstanceExternals && !m_ReadsInstanceTables)
		{
			const s32	common = context.m_SceneContext.m_EffectID;
			table.m_InstanceIndex = common >= 0 ? u32(common) : ~0u;
		}
		else if (m_HasInstanceExternals)
		{
			// A table without column reads zeros: a zero block as long as a
			// column of 16-byte values with its zero row.
			const TMemoryView<const SRuntimeExternal>	externals = m_Program->Externals();
			const u8	*zeros = nullptr;
			for (u32 e = 0; e < externalCount; ++e)
			{
				if (externals[e].m_MetaType != 3 || externals[e].m_TypeIndex == ~0u || bindings[e].m_Data != nullptr)
					continue;
				if (zeros == nullptr)
				{
					const u64	bytes = (u64(capacity) + 1) * 16;
					u8			*block = bytes <= sizeof(kZeroRow) ? nullptr : zeroScratch.Take(nullptr, bytes);
					if (bytes > sizeof(kZeroRow) && block == nullptr)
						return;
					if (block != nullptr)
						memset(block, 0, bytes);
					zeros = block != nullptr ? block : kZeroRow;
				}
				bindings[e].m_Data = const_cast<u8*>(zeros);
			}
			const s32	common = context.m_SceneContext.m_EffectID;
			if (common >= 0)
				table.m_InstanceIndex = u32(common) < capacity ? u32(common) : capacity;
			else
			{
				// The lanes' IDs: the program's "EffectID" stream, else the
				// context's effect-ID view.
				const SBinding	*ids = table.m_LaneIndexBinding != kInvalidIndex ? &bindings[table.m_LaneIndexBinding] : nullptr;
				const TStridedMemoryView<const u32>	&view = context.m_SceneContext.m_EffectIDs;
				const u8	*src = nullptr;
				u32			stride = 0;
				bool		inside = false;
				if (ids != nullptr && ids->m_Data != nullptr)
				{
					src = static_cast<const u8*>(ids->m_Data);
					stride = ids->Stride();
					inside = stride == sizeof(u32);
				}
				else if (view.Data() != nullptr && view.Count() != 0 && (view.Stride() == 0 || view.Count() >= n))
				{
					src = reinterpret_cast<const u8*>(view.Data());
					stride = view.Stride();
				}
				if (inside)
				{
					const u32	*packed = reinterpret_cast<const u32*>(src);
					u32			outside = 0;
					for (u32 i = 0; i < n; ++i)
						outside |= packed[i] >= capacity ? 1u : 0u;
					inside = outside == 0;
				}
				if (src == nullptr)
					table.m_LaneIndexBinding = ~0u;
				else if (!inside)
				{
					for (u32 i = 0; i < n; ++i)
					{
						u32	id;
						memcpy(&id, src + u64(stride) * i, sizeof(id));
						laneIndices[i] = id < capacity ? id : capacity;
					}
					bindings[externalCount].m_Data = laneIndices;
					bindings[externalCount].m_StrideWord = sizeof(u32);
					table.m_LaneIndexBinding = externalCount;
					table.m_BindingCount = externalCount + 1;
				}
			}
		}

		// 9. Run.
		SRunOptions	options;
		options.m_Cancel = context.CancelFlag();
		m_Program->Run(table, options, n);

		// 10. Nothing of this run stays behind in the scratch memory.
		for (u32 e = 0; e <= externalCount; ++e)
		{
			bindings[e].m_Data = nullptr;
			bindings[e].m_StrideWord &= ~kStrideMask;
			bindings[e].m_Word = 0;
		}
	}
}
