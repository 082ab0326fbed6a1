// The Text CPU sampler: its creation, its entries and the "samplerText"
// script functions bound to them.
#include "ps_samplers_text.h"
#include "ps_scripts_cpu.h"

#include "cp_value_types.h"
#include "kr_profiler.h"

namespace Flarewisp
{
	CParticleSamplerCPU_Text::CParticleSamplerCPU_Text(CParticleUpdater_CPU *updater, CResourceDescriptor_Text *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Text::~CParticleSamplerCPU_Text() {}

	// Tries the entry's resource first, and builds a descriptor from the entry's own data only
	// when a sampler came out without a resource. The caller gets either a sampler or null in
	// result.
	void	CParticleSamplerCPU_Text::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_Text, CResourceDescriptor_Text>(result, updater, samplerIndex, entry);
		// Two different cases end here: creation failed and result stays null, or the sampler has
		// a resource and needs no descriptor from this function.
		if (result == nullptr || result->ResourceDescriptor() != nullptr)
			return;
		// No resource to sample through: the entry's own text, without font.
		PParticleSamplerDescriptor_Text_Default	desc = Mem::New<CParticleSamplerDescriptor_Text_Default>();
		// The order matters: Setup is only reached on a descriptor that was really allocated.
		if (desc == nullptr || !desc->Setup(entry.m_Data, nullptr, false))
		{
			// Drops the sampler already created, so that a failed setup shows as a null result and
			// not as a sampler lacking its text.
			result = nullptr;
			return;
		}
		// Installed last, so the sampler only ever receives a descriptor whose Setup succeeded.
		result->m_SamplerDescriptor = desc;
	}

	TRefPtr<CParticleSamplerCPU_Text>	CParticleSamplerCPU_Text::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Text *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Text>(updater, resource, samplerIndex, usageFlags);
	}

	// Counter 0 gets the sampler object itself and counter 6 the memory its descriptor reports. A
	// missing descriptor, or one of another kind, adds nothing.
	SMemoryFootprint	CParticleSamplerCPU_Text::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		fp.m_Counters[0] += sizeof(*this);
		const CParticleSamplerDescriptor	*desc = SamplerDescriptor();
		// The kind is compared before the static_cast, which checks nothing by itself;
		// GetMemoryUsage must not be called on a descriptor of another kind.
		if (desc != nullptr && desc->SamplerKindID() == CParticleSamplerDescriptor_Text_Default::SamplerKindID())
			fp.m_Counters[6] += static_cast<const CParticleSamplerDescriptor_Text_Default*>(desc)->GetMemoryUsage();
		return fp;
	}

	//----------------------------------------------------------------------------

	namespace
	{
		typedef CParticleSamplerDescriptor_Text_Default	CDesc;

		// An unchecked cast, so the descriptor must be of the text kind. The entries below pass
		// that kind's ID to RunEntry along with the callback that casts. The result is const,
		// which limits them to the descriptor's const methods.
		const CDesc	*AsText(const CParticleSamplerDescriptor *desc) { return static_cast<const CDesc*>(desc); }

		// The result view as the entry skeleton sees it: the zero fill of a
		// stride-0 view clears its one element (8 bytes for the int2 results).
		template<typename T>
		SParticleEvaluationBuffer	Result(const TStridedMemoryView<T> &out, u32 type) { return SParticleEvaluationBuffer(out, type); }
		// Elements [a, b) of a result view.
		template<typename T>
		TStridedMemoryView<T>		OutSlice(const TStridedMemoryView<T> &out, u32 a, u32 b)
		{
			// The offset is computed in bytes because the stride may differ from sizeof(T), and in
			// 64 bits because the product can pass 32: element 300,000,000 at stride 16 starts at
			// byte 4,800,000,000. With stride 0, each slice starts at the same single element. It
			// needs a <= b, or the unsigned count wraps.
			return TStridedMemoryView<T>(reinterpret_cast<T*>(reinterpret_cast<u8*>(out.Data()) + u64(a) * out.Stride()), b - a, out.Stride());
		}
	}

	// The entries from here on share one pattern: RunEntry gets the context, the text kind, the
	// whole result and a callback for elements [a, b). The callback cuts the result and the inputs
	// by the same range, so element i of the result always pairs with element i of each input, and
	// returns the descriptor's success flag.
	void	CParticleSamplerCPU_Text::SampleCharCode(const CParticleContext *context, const TStridedMemoryView<s32> &out, const TStridedMemoryView<const s32> &charIds) const
	{
		QW_PROFILE_SCOPE("SampleCharCodeFromCharID_Entry");
		RunEntry(context, CDesc::SamplerKindID(), Result(out, BaseType_Int), [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsText(desc)->SampleCharCodeFromCharID(OutSlice(out, a, b), SliceView(charIds, a, b));
		});
	}

	// Line and index travel together as one int2 per element, so a single input is sliced here,
	// while SampleCharOffset takes them as two streams.
	void	CParticleSamplerCPU_Text::SampleCharCodeInLine(const CParticleContext *context, const TStridedMemoryView<s32> &out, const TStridedMemoryView<const CInt2> &lineAndIndex) const
	{
		QW_PROFILE_SCOPE("SampleCharCodeFromCharAndLineID_Entry");
		RunEntry(context, CDesc::SamplerKindID(), Result(out, BaseType_Int), [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsText(desc)->SampleCharCodeFromCharAndLineID(OutSlice(out, a, b), SliceView(lineAndIndex, a, b));
		});
	}

	void	CParticleSamplerCPU_Text::SampleCharLineID(const CParticleContext *context, const TStridedMemoryView<CInt2> &out, const TStridedMemoryView<const s32> &charIds) const
	{
		QW_PROFILE_SCOPE("SampleCharLineIDFromCharID_Entry");
		// The result type has to follow the element type of out: with BaseType_Int, a zero fill
		// would cover only half of each int2.
		RunEntry(context, CDesc::SamplerKindID(), Result(out, BaseType_Int2), [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsText(desc)->SampleCharLineIDFromCharID(OutSlice(out, a, b), SliceView(charIds, a, b));
		});
	}

	void	CParticleSamplerCPU_Text::SampleCharOffset(const CParticleContext *context, const TStridedMemoryView<float> &out, const TStridedMemoryView<const s32> &lineIds, const TStridedMemoryView<const s32> &indices) const
	{
		QW_PROFILE_SCOPE("SampleCharOffsetFromCharID_Entry");
		RunEntry(context, CDesc::SamplerKindID(), Result(out, BaseType_Float), [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// Both input streams are cut with the same [a, b), which keeps each line ID next to
			// its own index.
			return AsText(desc)->SampleCharOffsetFromCharID(OutSlice(out, a, b), SliceView(lineIds, a, b), SliceView(indices, a, b));
		});
	}

	void	CParticleSamplerCPU_Text::SampleLineOffset(const CParticleContext *context, const TStridedMemoryView<float> &out, const TStridedMemoryView<const s32> &lineIds) const
	{
		QW_PROFILE_SCOPE("SampleLineOffsetFromLineID_Entry");
		RunEntry(context, CDesc::SamplerKindID(), Result(out, BaseType_Float), [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsText(desc)->SampleLineOffsetFromLineID(OutSlice(out, a, b), SliceView(lineIds, a, b));
		});
	}

	// Counts per line, one line ID for each result element; GetCharCount below takes no line and
	// has only a result to slice.
	void	CParticleSamplerCPU_Text::GetCharCountInLine(const CParticleContext *context, const TStridedMemoryView<s32> &out, const TStridedMemoryView<const s32> &lineIds) const
	{
		QW_PROFILE_SCOPE("GetCharCountFromLineID_Entry");
		RunEntry(context, CDesc::SamplerKindID(), Result(out, BaseType_Int), [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsText(desc)->GetCharCountFromLineID(OutSlice(out, a, b), SliceView(lineIds, a, b));
		});
	}

	// No input stream, yet the count still goes through RunEntry and is written over each range,
	// as the callback may be handed a different descriptor from one call to the next.
	void	CParticleSamplerCPU_Text::GetCharCount(const CParticleContext *context, const TStridedMemoryView<s32> &out) const
	{
		QW_PROFILE_SCOPE("GetCharCount_Entry");
		RunEntry(context, CDesc::SamplerKindID(), Result(out, BaseType_Int), [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsText(desc)->GetCharCount(OutSlice(out, a, b));
		});
	}

	void	CParticleSamplerCPU_Text::GetLineCount(const CParticleContext *context, const TStridedMemoryView<s32> &out) const
	{
		// This scope name does not end in _Entry as those of the other entries do, which matters
		// when looking for it in a profile.
		QW_PROFILE_SCOPE("_GetLineCountImpl");
		RunEntry(context, CDesc::SamplerKindID(), Result(out, BaseType_Int), [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return AsText(desc)->GetLineCount(OutSlice(out, a, b));
		});
	}

	//----------------------------------------------------------------------------

	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// Short names for the views in the signatures below: the Out types are written to,
				// and the In types are views of const elements.
				typedef CParticleSamplerCPU_Text	CSampler;
				typedef TStridedMemoryView<s32>			CIntOut;
				typedef TStridedMemoryView<CInt2>		CInt2Out;
				typedef TStridedMemoryView<float>		CFloatOut;
				typedef TStridedMemoryView<const s32>	CIntIn;
				typedef TStridedMemoryView<const CInt2>	CInt2In;

				// A null sampler (a link without its object) still writes its zeros.
				template<typename T>
				void	ZeroOut(const TStridedMemoryView<T> &r, u32 type) { ZeroFillEvaluationBuffer(SParticleEvaluationBuffer(r, type), 0, r.Count()); }

				// Each operation has two wrappers. The plain one passes a null context to the
				// sampler and the Ctx one passes on the context it was given; they are otherwise
				// the same. The type handed to ZeroOut must match the element type of r, since it
				// tells the fill what an element is.
				void	FnCharCode(const CIntOut &r, CSampler *s, const CIntIn &id) { if (s != nullptr) s->SampleCharCode(nullptr, r, id); else ZeroOut(r, BaseType_Int); }
				void	FnCharCodeCtx(const CIntOut &r, CSampler *s, const CIntIn &id, CParticleContext *ctx) { if (s != nullptr) s->SampleCharCode(ctx, r, id); else ZeroOut(r, BaseType_Int); }
				// The int2 form of charCode, which reaches a different sampler method than the int
				// form above.
				void	FnCharCodeInLine(const CIntOut &r, CSampler *s, const CInt2In &li) { if (s != nullptr) s->SampleCharCodeInLine(nullptr, r, li); else ZeroOut(r, BaseType_Int); }
				void	FnCharCodeInLineCtx(const CIntOut &r, CSampler *s, const CInt2In &li, CParticleContext *ctx) { if (s != nullptr) s->SampleCharCodeInLine(ctx, r, li); else ZeroOut(r, BaseType_Int); }
				// The result is an int2 here, so the zero fill uses BaseType_Int2, although the
				// input is a plain int stream.
				void	FnCharLineId(const CInt2Out &r, CSampler *s, const CIntIn &id) { if (s != nullptr) s->SampleCharLineID(nullptr, r, id); else ZeroOut(r, BaseType_Int2); }
				void	FnCharLineIdCtx(const CInt2Out &r, CSampler *s, const CIntIn &id, CParticleContext *ctx) { if (s != nullptr) s->SampleCharLineID(ctx, r, id); else ZeroOut(r, BaseType_Int2); }
				// Both inputs have the same type, so the compiler would not notice a swap: the
				// line stream comes first, then the index stream, in the order SampleCharOffset
				// expects.
				void	FnCharOffset(const CFloatOut &r, CSampler *s, const CIntIn &l, const CIntIn &i) { if (s != nullptr) s->SampleCharOffset(nullptr, r, l, i); else ZeroOut(r, BaseType_Float); }
				void	FnCharOffsetCtx(const CFloatOut &r, CSampler *s, const CIntIn &l, const CIntIn &i, CParticleContext *ctx) { if (s != nullptr) s->SampleCharOffset(ctx, r, l, i); else ZeroOut(r, BaseType_Float); }
				void	FnLineOffset(const CFloatOut &r, CSampler *s, const CIntIn &l) { if (s != nullptr) s->SampleLineOffset(nullptr, r, l); else ZeroOut(r, BaseType_Float); }
				void	FnLineOffsetCtx(const CFloatOut &r, CSampler *s, const CIntIn &l, CParticleContext *ctx) { if (s != nullptr) s->SampleLineOffset(ctx, r, l); else ZeroOut(r, BaseType_Float); }
				void	FnCharCount(const CIntOut &r, CSampler *s) { if (s != nullptr) s->GetCharCount(nullptr, r); else ZeroOut(r, BaseType_Int); }
				void	FnCharCountCtx(const CIntOut &r, CSampler *s, CParticleContext *ctx) { if (s != nullptr) s->GetCharCount(ctx, r); else ZeroOut(r, BaseType_Int); }
				// Serves the charCount name with a line argument, whereas FnCharCount above serves
				// it without one.
				void	FnCharCountInLine(const CIntOut &r, CSampler *s, const CIntIn &l) { if (s != nullptr) s->GetCharCountInLine(nullptr, r, l); else ZeroOut(r, BaseType_Int); }
				void	FnCharCountInLineCtx(const CIntOut &r, CSampler *s, const CIntIn &l, CParticleContext *ctx) { if (s != nullptr) s->GetCharCountInLine(ctx, r, l); else ZeroOut(r, BaseType_Int); }
				void	FnLineCount(const CIntOut &r, CSampler *s) { if (s != nullptr) s->GetLineCount(nullptr, r); else ZeroOut(r, BaseType_Int); }
				void	FnLineCountCtx(const CIntOut &r, CSampler *s, CParticleContext *ctx) { if (s != nullptr) s->GetLineCount(ctx, r); else ZeroOut(r, BaseType_Int); }

				// Eight operations, each with and without the particle context. The second string
				// spells out the arguments after the result and the sampler, so it has to change
				// together with the signature of the bound function: charOffset_int_int takes two
				// int streams, and the _pCtxI suffix stands for a trailing CParticleContext
				// pointer. It also tells apart forms sharing a name, such as charCount and
				// charCount_int.
				const SFunctionEntry	kTextEntries[] =
				{
					{ "samplerText", "charCode_int", Bind(&FnCharCode) },
					{ "samplerText", "charCode_int_pCtxI", Bind(&FnCharCodeCtx) },
					{ "samplerText", "charCode_int2", Bind(&FnCharCodeInLine) },
					{ "samplerText", "charCode_int2_pCtxI", Bind(&FnCharCodeInLineCtx) },
					{ "samplerText", "charLineId_int", Bind(&FnCharLineId) },
					{ "samplerText", "charLineId_int_pCtxI", Bind(&FnCharLineIdCtx) },
					{ "samplerText", "charOffset_int_int", Bind(&FnCharOffset) },
					{ "samplerText", "charOffset_int_int_pCtxI", Bind(&FnCharOffsetCtx) },
					{ "samplerText", "lineOffset_int", Bind(&FnLineOffset) },
					{ "samplerText", "lineOffset_int_pCtxI", Bind(&FnLineOffsetCtx) },
					{ "samplerText", "charCount", Bind(&FnCharCount) },
					{ "samplerText", "charCount_pCtxI", Bind(&FnCharCountCtx) },
					{ "samplerText", "charCount_int", Bind(&FnCharCountInLine) },
					{ "samplerText", "charCount_int_pCtxI", Bind(&FnCharCountInLineCtx) },
					{ "samplerText", "lineCount", Bind(&FnLineCount) },
					{ "samplerText", "lineCount_pCtxI", Bind(&FnLineCountCtx) },
				};
			}

			// The table has static storage, so the returned view stays valid after the call.
			TMemoryView<const SFunctionEntry>	TextSamplerFunctionEntries() { return TMemoryView<const SFunctionEntry>(kTextEntries); }

			// Registers the same table that TextSamplerFunctionEntries exposes, so a new row in it
			// reaches both, and passes on the registration's own success flag.
			bool	RegisterTextSamplerFunctions() { return RegisterFunctionTable(TextSamplerFunctionEntries()); }
		}
	}
}
