// The TextureAtlas CPU sampler: its creation, the inline sampler's
// rectangle list and its reloads, the descriptor's five operations, the
// entries with their fallbacks and the "samplerAtlas" functions.
#include "ps_samplers_image_atlas.h"
#include "ps_scripts_cpu.h"

#include "kr_assert.h"
#include "kr_message_stream.h"
#include "kr_profiler.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// The untrimmed quad, read when the atlas has no outlines.
		const CFloat2	kDefaultOutline[4] = { CFloat2(-1.0f, -1.0f), CFloat2(1.0f, -1.0f), CFloat2(1.0f, 1.0f), CFloat2(-1.0f, 1.0f) };

		// Entry min(|i|, last): INT_MIN's magnitude is above every last index.
		inline u32	ClampIndex(s32 i, u32 last)
		{
			// Negating after the conversion to u32 avoids the signed overflow that -INT_MIN would
			// cause. With last = 5, indices 3 and -3 both give entry 3, and 9 gives entry 5.
			const u32	a = i < 0 ? 0u - u32(i) : u32(i);
			return a < last ? a : last;
		}

		// Elements written into a result: one for a stride-0 result.
		inline u32	OutCount(const SParticleEvaluationBuffer &result) { return result.m_Stride == 0 ? 1u : result.m_Count; }

		// An index view that names an index for each of n elements: one index
		// for all (stride 0 or a single element), or a packed index per element.
		inline bool	IndicesCover(const TStridedMemoryView<const s32> &index, u32 n)
		{
			// An empty view names no index at all, not even for a single element.
			if (index.Data() == nullptr || index.Count() == 0)
				return false;
			// This must agree with IndexAt, which reads index[0] in exactly these two cases.
			if (index.Stride() == 0 || index.Count() == 1)
				return true;
			// Beyond the shared case the indices must be packed four bytes apart and reach n, so
			// that IndexAt may be called with any i below n.
			return index.Stride() == 4 && index.Count() >= n;
		}
		// A single-element view is read at 0 whatever i is, even when its stride is not zero.
		inline s32	IndexAt(const TStridedMemoryView<const s32> &index, u32 i) { return index.Count() == 1 || index.Stride() == 0 ? index[0] : index[i]; }

		inline bool	UVsCover(const TStridedMemoryView<const CFloat2> &uv, u32 n)
		{
			// Any stride is accepted here, but a single UV serves many elements only at stride 0:
			// one UV with stride 8 does not cover n = 4.
			return uv.Data() != nullptr && uv.Count() != 0 && (uv.Stride() == 0 || uv.Count() >= n);
		}
		// The index i is not tested here, so callers either pass UVsCover first or compare i with
		// the count themselves.
		inline const CFloat2	&UVAt(const TStridedMemoryView<const CFloat2> &uv, u32 i) { return uv[uv.Stride() == 0 ? 0 : i]; }

		// The copy is made bytewise, so the destination needs no particular alignment. The size is
		// that of the value and may differ from the buffer's stride.
		inline void	Store(const SParticleEvaluationBuffer &result, u32 i, const void *value, u32 size) { memcpy(result.At(i), value, size); }

		bool	WriteCount(const SParticleEvaluationBuffer &result, u32 value)
		{
			// Only packed four-byte results and stride-0 results are accepted; for others nothing
			// is written and the caller gets false.
			if (result.Empty() || (result.m_Stride != 4 && result.m_Stride != 0))
				return false;
			// A stride-0 result has a single slot, so it is written once whatever its count says.
			const u32	n = OutCount(result);
			for (u32 i = 0; i < n; ++i)
				Store(result, i, &value, 4);
			return true;
		}

		// The input UVs of elements [a, b), zeros where there is none.
		void	CopyUVs(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const CFloat2> &uv, u32 a, u32 b)
		{
			// All elements share one slot at stride 0, so only element a is written. Running the
			// whole loop would leave the UV of the last element there instead.
			if (result.m_Stride == 0)
				b = a + 1;
			// Tested once up front, because a view without data must not be indexed in the loop
			// below.
			const bool	any = uv.Data() != nullptr && uv.Count() != 0;
			// A block copy needs both sides packed at eight bytes and inputs for the whole range.
			// For [2, 5) it moves 24 bytes, starting at element 2.
			if (any && uv.Stride() == 8 && result.m_Stride == 8 && b <= uv.Count())
			{
				memcpy(result.At(a), &uv[a], u64(b - a) * 8u);
				return;
			}
			for (u32 i = a; i < b; ++i)
			{
				// A view shorter than the range is still used as far as it goes: with three UVs
				// and the range [0, 5), elements 3 and 4 become zero.
				const CFloat2	v = any && (uv.Stride() == 0 || i < uv.Count()) ? UVAt(uv, i) : CFloat2(0.0f);
				Store(result, i, &v, 8);
			}
		}

		void	WholeTexture(const SParticleEvaluationBuffer &result, u32 a, u32 b)
		{
			// As in CopyUVs, a shared slot takes one write, and it takes it even when a equals b.
			// Callers must therefore rule out an empty result first.
			if (result.m_Stride == 0)
				b = a + 1;
			// x and y hold the scale, z and w the offset, so this rectangle leaves a UV unchanged
			// in the formula of TexelSubUVToGlobalUV.
			const CFloat4	whole(1.0f, 1.0f, 0.0f, 0.0f);
			for (u32 i = a; i < b; ++i)
				Store(result, i, &whole, 16);
		}

		// Indices are clamped a chunk at a time into this much stack.
		constexpr u32	kIndexChunk = 256;
	}

	//----------------------------------------------------------------------------
	// The descriptor's operations.

	bool	CParticleSamplerDescriptor_ImageAtlas_Default::GetterAtlasRectCount(const SParticleEvaluationBuffer &result) const
	{
		// The stored count is written as it stands. Unlike the sampling methods, this one reads no
		// table and so does not ask IsValid.
		return WriteCount(result, m_RectCount);
	}

	bool	CParticleSamplerDescriptor_ImageAtlas_Default::GetterTrimmedVertexCount(const SParticleEvaluationBuffer &result) const
	{
		return WriteCount(result, m_TrimmedVertexCount);
	}

	bool	CParticleSamplerDescriptor_ImageAtlas_Default::Sample(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const
	{
		// False leaves the result untouched. An atlas without rectangles ends here too, which
		// keeps the subtraction below from wrapping around at zero.
		if (!IsValid() || m_Rects == nullptr || m_RectCount == 0 || result.Empty())
			return false;
		const u32	n = OutCount(result);
		// Checked before the first write, so a refused index view never leaves a half-filled
		// result.
		if (!IndicesCover(index, n))
			return false;
		// Out-of-range indices are clamped, not wrapped: with four rectangles, last is 3, index 7
		// reads rectangle 3 and index -2 reads rectangle 2.
		const u32	last = m_RectCount - 1;
		for (u32 i = 0; i < n; ++i)
			Store(result, i, &m_Rects[ClampIndex(IndexAt(index, i), last)], 16);
		return true;
	}

	bool	CParticleSamplerDescriptor_ImageAtlas_Default::SampleTrim(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const
	{
		// Missing rectangles are no obstacle here, since only the outline vertices are read and
		// the default quad can replace them.
		if (!IsValid() || result.Empty())
			return false;
		const u32	n = OutCount(result);
		if (!IndicesCover(index, n))
			return false;
		// Both the pointer and the count must be set; otherwise the quad is used, so the table has
		// at least one vertex and last cannot wrap.
		const bool		trimmed = m_TrimData0 != nullptr && m_TrimData0Count != 0;
		const CFloat2	*table = trimmed ? m_TrimData0 : kDefaultOutline;
		// The index names a vertex in the whole table, not a corner of one chosen rectangle. With
		// the default quad last is 3, so index 6 gives vertex 3, (-1, 1).
		const u32		last = (trimmed ? m_TrimData0Count : 4u) - 1;
		for (u32 i = 0; i < n; ++i)
			Store(result, i, &table[ClampIndex(IndexAt(index, i), last)], 8);
		return true;
	}

	// Turns a UV local to one rectangle into a UV of the whole atlas texture, taking the rectangle
	// from the index of the same element.
	bool	CParticleSamplerDescriptor_ImageAtlas_Default::TexelSubUVToGlobalUV(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<const s32> &index) const
	{
		if (!IsValid() || result.Empty())
			return false;
		const u32	n = OutCount(result);
		// The UVs are tested before the rectangles, so too short a UV view fails even when the
		// atlas has no rectangles and the UVs would merely be copied.
		if (!UVsCover(uv, n))
			return false;
		// Without rectangles the UVs pass through unchanged and the call succeeds. The index view
		// has not been looked at yet, so it may be missing in this case.
		if (m_Rects == nullptr || m_RectCount == 0)
		{
			CopyUVs(result, uv, 0, n);
			return true;
		}
		if (!IndicesCover(index, n))
			return false;
		const u32	last = m_RectCount - 1;
		u32			chunk[kIndexChunk];
		// The work is cut into pieces that fit the stack array: n = 600 runs as 256, 256 and 88
		// elements.
		for (u32 base = 0; base < n; base += kIndexChunk)
		{
			const u32	m = n - base < kIndexChunk ? n - base : kIndexChunk;
			// chunk is numbered from 0 in each piece while the views keep their full numbering,
			// hence k on one side and base + k on the other.
			for (u32 k = 0; k < m; ++k)
				chunk[k] = ClampIndex(IndexAt(index, base + k), last);
			for (u32 k = 0; k < m; ++k)
			{
				// The rectangle scales by x and y, then shifts by z and w. With (0.25, 0.5, 0.5,
				// 0) the local UV (1, 1) becomes (0.75, 0.5).
				const CFloat4	&rect = m_Rects[chunk[k]];
				const CFloat2	&in = UVAt(uv, base + k);
				const CFloat2	out(in.x() * rect.x() + rect.z(), in.y() * rect.y() + rect.w());
				Store(result, base + k, &out, 8);
			}
		}
		return true;
	}

	//----------------------------------------------------------------------------
	// The sampler.

	CParticleSamplerCPU_TextureAtlas::CParticleSamplerCPU_TextureAtlas(CParticleUpdater_CPU *updater, CResourceDescriptor_ImageAtlas *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	// The order matters: the listener goes first, then the descriptor lets go of the list's data,
	// and the list itself is released last.
	CParticleSamplerCPU_TextureAtlas::~CParticleSamplerCPU_TextureAtlas()
	{
		// The callback points at this sampler, and the list may live on with other owners. If it
		// stayed registered, a later reload would call into a destroyed object.
		if (CRectangleList *list = m_Resource.Get())
			list->m_OnReloaded.Remove(CRectangleList::CListenerChain::Make<CParticleSamplerCPU_TextureAtlas, &CParticleSamplerCPU_TextureAtlas::_OnResourceReloaded>(this));
		// Whoever still holds the descriptor must not read the list once it is unloaded.
		if (m_Resource.Get() != nullptr && m_SamplerDescriptor != nullptr && m_SamplerDescriptor->SamplerKindID() == CParticleSamplerDescriptor_ImageAtlas_Default::SamplerKindID())
			static_cast<CParticleSamplerDescriptor_ImageAtlas_Default*>(m_SamplerDescriptor.Get())->ClearAtlasData();
		m_AtlasPath = CString();
		// Cleared last because both steps above find the list through m_Resource.
		m_Resource.Clear();
	}

	void	CParticleSamplerCPU_TextureAtlas::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument)
	{
		// Reset first, so that an early return below reports failure as a null result and not as
		// whatever the caller had there.
		result = nullptr;
		// An atlas definition is the sampler's resource (its descriptor holds
		// the list); otherwise the sampler loads the declaration's path itself.
		if (HBO::Cast<CResourceDescriptor_ImageAtlas>(const_cast<CBaseObject*>(entry.m_Definition)) != nullptr)
		{
			_Create<CParticleSamplerCPU_TextureAtlas, CResourceDescriptor_ImageAtlas>(result, updater, samplerIndex, entry);
			return;
		}
		// No resource descriptor is passed on this path; the rectangles come from m_Resource,
		// which this function fills itself.
		const TRefPtr<CParticleSamplerCPU_TextureAtlas>	sampler = Mem::New<CParticleSamplerCPU_TextureAtlas>(updater, nullptr, samplerIndex, entry.m_UsageFlags);
		if (sampler == nullptr)
			return;
		// An inline sampler owns its descriptor. It is created before any loading, so a missing
		// file still leaves an object to bind later.
		const PParticleSamplerDescriptor_ImageAtlas_Default	desc = Mem::New<CParticleSamplerDescriptor_ImageAtlas_Default>();
		if (desc == nullptr)
			return;
		// Must be set before _RebuildFromRectangleList runs, which returns without doing anything
		// when there is no descriptor.
		sampler->m_SamplerDescriptor = desc;
		sampler->m_AtlasPath = entry.m_Data;
		// The untyped argument is read as the resource manager. A null one skips the load, and the
		// sampler is still created, without a list.
		CResourceManager	*manager = const_cast<CResourceManager*>(static_cast<const CResourceManager*>(argument));
		// A manager that never had a rectangle-list handler cannot load one
		// (its table would report a missing slot).
		if (!sampler->m_AtlasPath.Empty() && manager != nullptr && TResourceRouter<CRectangleList>::ResourceTypeID() < manager->Mapper().HandlerCount())
		{
			// An empty list kept for a file that does not load yet, filled
			// by a later reload; the loader's messages go to the log.
			CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
			sampler->m_Resource = manager->Load<CRectangleList>(sampler->m_AtlasPath, false, SResourceLoadControl(false, true), messages);
		}
		// Matches the removal in the destructor, which has to build the callback from the same
		// method and object to find it again.
		if (CRectangleList *list = sampler->m_Resource.Get())
			list->m_OnReloaded.Add(CRectangleList::CListenerChain::Make<CParticleSamplerCPU_TextureAtlas, &CParticleSamplerCPU_TextureAtlas::_OnResourceReloaded>(sampler.Get()));
		// The listener only hears of later reloads, so the first binding is made by hand. It also
		// runs with no list, handing null to the descriptor.
		sampler->_RebuildFromRectangleList();
		// Published only once the sampler is fully set up, so a caller cannot see one that is half
		// built.
		result = sampler;
	}

	TRefPtr<CParticleSamplerCPU_TextureAtlas>	CParticleSamplerCPU_TextureAtlas::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_ImageAtlas *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_TextureAtlas>(updater, resource, samplerIndex, usageFlags);
	}

	// Counts the sampler object alone; the rectangle list and the descriptor are not added.
	SMemoryFootprint	CParticleSamplerCPU_TextureAtlas::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		fp.m_Counters[0] += sizeof(*this);
		return fp;
	}

	bool	CParticleSamplerCPU_TextureAtlas::NotifyResourceUsage()
	{
		// An inline sampler has no resource descriptor to mark, and that still counts as success.
		if (CResourceDescriptor *resource = ResourceDescriptor())
			resource->AddUsageFlags(UsageFlags());
		return true;
	}

	// The returned list is borrowed and may be null, when there is neither a loaded list nor an
	// atlas resource.
	CRectangleList	*CParticleSamplerCPU_TextureAtlas::RectangleList() const
	{
		// The list the sampler loaded itself comes before that of the resource.
		if (m_Resource.Get() != nullptr)
			return m_Resource.Get();
		const CResourceDescriptor_ImageAtlas	*resource = HBO::Cast<CResourceDescriptor_ImageAtlas>(ResourceDescriptor());
		return resource != nullptr ? resource->Atlas() : nullptr;
	}

	void	CParticleSamplerCPU_TextureAtlas::_RebuildFromRectangleList()
	{
		CParticleSamplerDescriptor	*desc = m_SamplerDescriptor.Get();
		// The cast below is valid for this one kind only, so a descriptor of another kind is left
		// as it is.
		if (desc == nullptr || desc->SamplerKindID() != CParticleSamplerDescriptor_ImageAtlas_Default::SamplerKindID())
			return;
		static_cast<CParticleSamplerDescriptor_ImageAtlas_Default*>(desc)->BindRectangleList(m_Resource.Get());
	}

	void	CParticleSamplerCPU_TextureAtlas::_OnResourceReloaded(CRectangleList *resource)
	{
		// The callback was registered on m_Resource's list alone, so a call for a different list
		// means the registration and the member have gone out of step.
		QW_RELEASE_ASSERT_MESSAGE(m_Resource.Get() == resource, "m_Resource == resource");
		(void)resource;
		// Binding again refreshes what the descriptor took from the list, whose tables may have
		// changed size or place in the reload.
		_RebuildFromRectangleList();
	}

	namespace
	{
		const CParticleSamplerDescriptor_ImageAtlas	*AsAtlas(const CParticleSamplerDescriptor *desc)
		{
			// An unchecked cast: it holds because each entry passes the atlas kind to RunEntry
			// along with the callback that uses it.
			return static_cast<const CParticleSamplerDescriptor_ImageAtlas*>(desc);
		}
	}

	// The two count entries take no hold on the list, because the descriptor answers them from
	// counts of its own.
	void	CParticleSamplerCPU_TextureAtlas::GetterAtlasRectCount_Entry(const CParticleContext *context, const SParticleEvaluationBuffer &result) const
	{
		QW_PROFILE_SCOPE("GetterAtlasRectCount_Entry");
		RunEntry(context, CParticleSamplerDescriptor_ImageAtlas_Default::SamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// Slicing makes the descriptor see the range [a, b) as a result that starts at element
			// 0.
			return AsAtlas(desc)->GetterAtlasRectCount(result.Slice(a, b));
		});
	}

	void	CParticleSamplerCPU_TextureAtlas::GetterTrimmedVertexCount_Entry(const CParticleContext *context, const SParticleEvaluationBuffer &result) const
	{
		QW_PROFILE_SCOPE("GetterTrimmedVertexCount_Entry");
		RunEntry(context, CParticleSamplerDescriptor_ImageAtlas_Default::SamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsAtlas(desc)->GetterTrimmedVertexCount(result.Slice(a, b));
		});
	}

	void	CParticleSamplerCPU_TextureAtlas::Sample_Entry(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const
	{
		QW_PROFILE_SCOPE("Sample_Entry");
		// Holds the sampler's own list for the length of the call, since the descriptor reads
		// rectangles from tables that belong to it.
		const PRectangleList	hold = m_Resource.Get();
		RunEntry(context, CParticleSamplerDescriptor_ImageAtlas_Default::SamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// Result and index are cut to the same range so that they stay paired. The fallback
			// after it takes the whole result and writes at a to b in the full numbering.
			return AsAtlas(desc)->Sample(result.Slice(a, b), SliceView(index, a, b));
		}, [&](u32 a, u32 b) { WholeTexture(result, a, b); });
	}

	void	CParticleSamplerCPU_TextureAtlas::SampleTrim_Entry(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const
	{
		QW_PROFILE_SCOPE("SampleTrim_Entry");
		const PRectangleList	hold = m_Resource.Get();
		// No fallback writer is given here, unlike in Sample_Entry and TexelSubUVToGlobalUV_Entry.
		RunEntry(context, CParticleSamplerDescriptor_ImageAtlas_Default::SamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsAtlas(desc)->SampleTrim(result.Slice(a, b), SliceView(index, a, b));
		});
	}

	void	CParticleSamplerCPU_TextureAtlas::TexelSubUVToGlobalUV_Entry(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index, const TStridedMemoryView<const CFloat2> &uv) const
	{
		QW_PROFILE_SCOPE("TexelSubUVToGlobalUV_Entry");
		const PRectangleList	hold = m_Resource.Get();
		RunEntry(context, CParticleSamplerDescriptor_ImageAtlas_Default::SamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// The order changes here: the entry receives index before UV, while the descriptor's
			// method expects UV before index.
			return AsAtlas(desc)->TexelSubUVToGlobalUV(result.Slice(a, b), SliceView(uv, a, b), SliceView(index, a, b));
		}, [&](u32 a, u32 b) { CopyUVs(result, uv, a, b); });
	}

	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				typedef CParticleSamplerCPU_TextureAtlas	CSampler;
				typedef TStridedMemoryView<const s32>		CIndex;
				typedef TStridedMemoryView<const CFloat2>	CUV;

				// These three wrap a typed script view as an evaluation buffer, and the base type
				// given must match the element type of the view.
				SParticleEvaluationBuffer	Ints(const TStridedMemoryView<s32> &r) { return SParticleEvaluationBuffer(r, BaseType_Int); }
				SParticleEvaluationBuffer	Rects(const TStridedMemoryView<CFloat4> &r) { return SParticleEvaluationBuffer(r, BaseType_Float4); }
				SParticleEvaluationBuffer	Vertices(const TStridedMemoryView<CFloat2> &r) { return SParticleEvaluationBuffer(r, BaseType_Float2); }

				// A null sampler (a link without its object) writes the fallback of an empty atlas.
				void	FnRectCount(const TStridedMemoryView<s32> &r, CSampler *s, const CParticleContext *ctx)
				{
					if (s != nullptr)
						s->GetterAtlasRectCount_Entry(ctx, Ints(r));
					else
						ZeroFillEvaluationBuffer(Ints(r), 0, r.Count());
				}
				void	FnTrimCount(const TStridedMemoryView<s32> &r, CSampler *s, const CParticleContext *ctx)
				{
					if (s != nullptr)
						s->GetterTrimmedVertexCount_Entry(ctx, Ints(r));
					else
						ZeroFillEvaluationBuffer(Ints(r), 0, r.Count());
				}
				void	FnSample(const TStridedMemoryView<CFloat4> &r, CSampler *s, const CIndex &i, const CParticleContext *ctx)
				{
					// The fallback is guarded by Empty because WholeTexture writes one element at
					// stride 0 even for an empty range.
					if (s != nullptr)
						s->Sample_Entry(ctx, Rects(r), i);
					else if (!Rects(r).Empty())
						WholeTexture(Rects(r), 0, r.Count());
				}
				void	FnSampleTrim(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CIndex &i, const CParticleContext *ctx)
				{
					if (s != nullptr)
						s->SampleTrim_Entry(ctx, Vertices(r), i);
					else
						ZeroFillEvaluationBuffer(Vertices(r), 0, r.Count());
				}
				void	FnSubUV(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CIndex &i, const CUV &uv, const CParticleContext *ctx)
				{
					// CopyUVs needs the same guard as WholeTexture. Without a sampler the script
					// gets its input UVs back, as with an atlas that has no rectangles.
					if (s != nullptr)
						s->TexelSubUVToGlobalUV_Entry(ctx, Vertices(r), i, uv);
					else if (!Vertices(r).Empty())
						CopyUVs(Vertices(r), uv, 0, r.Count());
				}

				// The Static forms serve script functions that have no context parameter and pass
				// null for it; the Ctx forms below forward theirs. Both share one body, so their
				// results cannot drift apart.
				void	FnRectCountStatic(const TStridedMemoryView<s32> &r, CSampler *s) { FnRectCount(r, s, nullptr); }
				void	FnTrimCountStatic(const TStridedMemoryView<s32> &r, CSampler *s) { FnTrimCount(r, s, nullptr); }
				void	FnSampleStatic(const TStridedMemoryView<CFloat4> &r, CSampler *s, const CIndex &i) { FnSample(r, s, i, nullptr); }
				void	FnSampleTrimStatic(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CIndex &i) { FnSampleTrim(r, s, i, nullptr); }
				void	FnSubUVStatic(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CIndex &i, const CUV &uv) { FnSubUV(r, s, i, uv, nullptr); }
				void	FnRectCountCtx(const TStridedMemoryView<s32> &r, CSampler *s, CParticleContext *ctx) { FnRectCount(r, s, ctx); }
				void	FnTrimCountCtx(const TStridedMemoryView<s32> &r, CSampler *s, CParticleContext *ctx) { FnTrimCount(r, s, ctx); }
				void	FnSampleCtx(const TStridedMemoryView<CFloat4> &r, CSampler *s, const CIndex &i, CParticleContext *ctx) { FnSample(r, s, i, ctx); }
				void	FnSampleTrimCtx(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CIndex &i, CParticleContext *ctx) { FnSampleTrim(r, s, i, ctx); }
				void	FnSubUVCtx(const TStridedMemoryView<CFloat2> &r, CSampler *s, const CIndex &i, const CUV &uv, CParticleContext *ctx) { FnSubUV(r, s, i, uv, ctx); }

				struct SAtlasTable
				{
					// The size 10 appears here, on the local rows and in the loop, so adding a
					// function means changing all three.
					SFunctionEntry	m_Entries[10];

					SAtlasTable()
					{
						// The type name comes from a function call, so the rows are filled in when
						// the constructor runs.
						const char	*type = CParticleSamplerDescriptor_ImageAtlas::SamplerTypeName();
						// Each name carries its argument types as a suffix, and _pCtxI marks the
						// form with a context. A name must stay paired with a function of that
						// signature.
						const SFunctionEntry	rows[10] =
						{
							{ type, "atlasRectCount", Bind(&FnRectCountStatic) },
							{ type, "trimmedVertexCount", Bind(&FnTrimCountStatic) },
							{ type, "sample_int", Bind(&FnSampleStatic) },
							{ type, "sampleTrim_int", Bind(&FnSampleTrimStatic) },
							{ type, "subUVToGlobalUV_int_float2", Bind(&FnSubUVStatic) },
							{ type, "atlasRectCount_pCtxI", Bind(&FnRectCountCtx) },
							{ type, "trimmedVertexCount_pCtxI", Bind(&FnTrimCountCtx) },
							{ type, "sample_int_pCtxI", Bind(&FnSampleCtx) },
							{ type, "sampleTrim_int_pCtxI", Bind(&FnSampleTrimCtx) },
							{ type, "subUVToGlobalUV_int_float2_pCtxI", Bind(&FnSubUVCtx) },
						};
						for (u32 i = 0; i < 10; ++i)
							m_Entries[i] = rows[i];
					}
				};
			}

			TMemoryView<const SFunctionEntry>	ImageAtlasFunctionEntries()
			{
				// Built on the first call and kept until the program ends, so the returned view
				// stays valid for whoever stores it.
				static const SAtlasTable	table;
				return TMemoryView<const SFunctionEntry>(table.m_Entries);
			}

			bool	RegisterImageAtlasSamplerFunctions() { return RegisterFunctionTable(ImageAtlasFunctionEntries()); }
		}
	}
}
