// The rebuild of a timeline-track layer: its particles replay the track's
// event stream, triggering the event "Signal" with payloads fetched from the
// stream's columns. No script or graph is involved: the layer's event, its
// "EventStream" sampler and its two programs (spawn, and per frame) are
// written here, the programs directly in the compiler's IR, and the
// declaration is completed from them as a graph layer's is.
#include "ps_descriptor.h"
#include "descriptor_build_checks.h"
#include "ps_renderer_data.h"
#include "ps_samplers_event_stream.h"
#include "ps_timeline.h"

#include "cp_ir_ops.h"
#include "cp_ir_program_builder.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <limits>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kSignalPayloadFlags = 8;
		constexpr u32	kEventStreamSamplerKind = 23;
		// Front-end payload kinds.
		constexpr u32	kKind_Generic = 0;
		constexpr u32	kKind_EmittedCount = 3;
		constexpr u32	kKind_External = 4;

		// The smallest and largest component over every value of the payload,
		// as a range of its component type.
		SValueRange	PayloadRange(const CResourceDescriptor_EventStream_Payload &p, u32 dense)
		{
			const u32	components = dense >= 1 && dense <= 12 ? (dense - 1) % 4 + 1 : 4;
			if (dense >= 1 && dense <= 4)
			{
				bool	lo = true, hi = false;
				for (const CBool4 &v : p.m_ValuesB4)
				{
					for (u32 c = 0; c < components; ++c)
					{
						lo = lo && v[c];
						hi = hi || v[c];
					}
				}
				return SValueRange::Bools(p.m_ValuesB4.Empty() ? false : lo, hi);
			}
			if (dense >= 5 && dense <= 8)
			{
				s32	lo = std::numeric_limits<s32>::max(), hi = std::numeric_limits<s32>::min();
				for (const CInt4 &v : p.m_ValuesI4)
				{
					for (u32 c = 0; c < components; ++c)
					{
						lo = v[c] < lo ? v[c] : lo;
						hi = v[c] > hi ? v[c] : hi;
					}
				}
				return p.m_ValuesI4.Empty() ? SValueRange::Ints(0, 0) : SValueRange::Ints(lo, hi);
			}
			float	lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
			for (const CFloat4 &v : p.m_ValuesF4)
			{
				for (u32 c = 0; c < components; ++c)
				{
					lo = v[c] < lo ? v[c] : lo;
					hi = v[c] > hi ? v[c] : hi;
				}
			}
			return p.m_ValuesF4.Empty() ? SValueRange::Floats(0.0f, 0.0f) : SValueRange::Floats(lo, hi);
		}
	}

	namespace
	{
		// What the two programs read, write and call. The contexts, the time
		// and the two objects may not be written (restriction bit 1).
		struct STimelineExternal
		{
			const char	*m_Name;
			const char	*m_TypeName;
			s32			m_Type;
			u32			m_Size;
			u32			m_MetaType;
			u32			m_Restrictions;
		};
		const STimelineExternal	kTimelineExternals[] =
		{
			{ "self.invLife",		"float",				BaseType_Float,	4, Compiler::IR::MetaType_Stream, 0 },
			{ "self.lifeRatio",		"float",				BaseType_Float,	4, Compiler::IR::MetaType_Stream, 0 },
			{ "PrevAge",			"float",				BaseType_Float,	4, Compiler::IR::MetaType_Stream, 0 },
			{ "EventAccum",			"int2",					BaseType_Int2,	8, Compiler::IR::MetaType_Stream, 0 },
			{ "scene.time",			"float",				BaseType_Float,	4, Compiler::IR::MetaType_Stream, 2 },
			{ "ParticleContextS",	"pCtxS",				BaseType_Class,	8, Compiler::IR::MetaType_Stream, 2 },
			{ "ParticleContextI",	"pCtxI",				BaseType_Class,	8, Compiler::IR::MetaType_Stream, 2 },
			{ "RandContext",		"RandCtx",				BaseType_Class,	8, Compiler::IR::MetaType_Stream, 2 },
			{ "Signal",				"particleEvent",		BaseType_Class,	8, Compiler::IR::MetaType_Normal, 2 },
			{ "EventStream",		"samplerEventStream",	BaseType_Class,	8, Compiler::IR::MetaType_Normal, 2 },
		};

		// An argument's flags word: 4 where the program may pass a per-particle
		// value, 0 where it always passes a constant.
		struct STimelineArgument
		{
			s32			m_Type;
			const char	*m_TypeName;
			u32			m_Flags;
		};
		struct STimelineFunction
		{
			const char				*m_Name;
			const char				*m_Owner;		// null: a free function
			u32						m_Flags;
			s32						m_ReturnType;
			u32						m_ArgumentCount;
			STimelineArgument		m_Arguments[4];
		};
		enum ETimelineFunction : u32
		{
			Fn_Generate, Fn_Duration, Fn_InitPayload, Fn_BuildPayloadElement, Fn_AppendPayload, Fn_Kick, Fn_IsRunning, Fn_Age, Fn__Count
		};
		const STimelineFunction	kTimelineFunctions[Fn__Count] =
		{
			{ "generate", "EventStream", 40, BaseType_Int3, 4,
			  { { BaseType_Int2, "int2", 4 }, { BaseType_Float, "float", 4 }, { BaseType_Float, "float", 4 }, { BaseType_Class, "pCtxS", 4 } } },
			{ "duration", "EventStream", 44, BaseType_Float, 1, { { BaseType_Class, "pCtxI", 4 } } },
			{ "initPayload", "Signal", 40, BaseType_Int, 3,
			  { { BaseType_Int, "int", 0 }, { BaseType_Int3, "int3", 4 }, { BaseType_Class, "pCtxS", 4 } } },
			{ "buildPayloadElement", "EventStream", 40, BaseType_Int, 3,
			  { { BaseType_Int3, "int3", 4 }, { BaseType_Int, "int", 0 }, { BaseType_Class, "pCtxS", 4 } } },
			{ "appendPayload", "Signal", 40, BaseType_Int, 4,
			  { { BaseType_Int, "int", 4 }, { BaseType_Int, "int", 0 }, { BaseType_Int, "int", 4 }, { BaseType_Class, "pCtxS", 4 } } },
			{ "kick", "Signal", 16, BaseType_Void, 3,
			  { { BaseType_Int, "int", 4 }, { BaseType_Class, "RandCtx", 4 }, { BaseType_Class, "pCtxS", 4 } } },
			{ "effect.isRunning", nullptr, 36, BaseType_Bool, 1, { { BaseType_Class, "pCtxI", 4 } } },
			{ "effect.age", nullptr, 36, BaseType_Float, 1, { { BaseType_Class, "pCtxI", 4 } } },
		};

		u32		FindExternalIndex(const CCompilerIR &ir, const char *name)
		{
			const CStringId	id(name);
			for (u32 i = 0; i < ir.Externals().Count(); ++i)
			{
				if (ir.Externals()[i].m_Name == id)
					return i;
			}
			return kInvalidIndex;
		}

		u32		DeclareExternal(CCompilerIR &ir, const STimelineExternal &e)
		{
			const u32	i = ir.Externals().AddExternal();
			if (i == kInvalidIndex)
				return kInvalidIndex;
			CCompilerIRExternalsDef::SExternal	&x = ir.Externals()[i];
			x.m_Name = CStringId(e.m_Name);
			x.m_TypeName = CStringId(e.m_TypeName);
			x.m_Type = e.m_Type;
			x.m_Size = e.m_Size;
			x.m_MetaType = e.m_MetaType;
			x.m_Restrictions = e.m_Restrictions;
			x.m_Access = 0;
			return i;
		}

		typedef Compiler::IR::CRegID	CRegID;
		typedef Compiler::IR::SOp_MathOp	SMathOp;

		// The first frame: an infinite life (inverse 0), no age yet and an
		// empty accumulator.
		bool	BuildSpawnProgram(CCompilerIR &ir, CCompilerMessageStream *messages)
		{
			CCompilerIRProgramBuilder	b(messages);
			if (!b.Begin(&ir, CStringId("main"), 0))
				return false;
			const u32	invLife = b.FindExternal(CStringId("self.invLife"));
			const u32	prevAge = b.FindExternal(CStringId("PrevAge"));
			const u32	accum = b.FindExternal(CStringId("EventAccum"));
			const bool	declared = invLife != kInvalidIndex && prevAge != kInvalidIndex && accum != kInvalidIndex &&
								   b.FindExternal(CStringId("scene.time")) != kInvalidIndex;
			const s32		zeros[2] = { 0, 0 };
			const CRegID	zero = b.ConstantFloat(BaseType_Float, 0.0f);
			const CRegID	zero2 = b.Constant(BaseType_Int2, zeros, sizeof(zeros));
			b.Store(invLife, zero);
			b.Store(prevAge, zero);
			b.Store(accum, zero2);
			return b.End() && declared;
		}

		// Every frame: the stream turns (previous age, age, accumulator) into
		// the events of the frame, "Signal" is kicked with the payload columns
		// that something reads, and the particle dies once the effect stops or
		// the stream is over. `columns` holds the stream column of each
		// payload of "Signal" (kInvalidIndex: not fetched).
		bool	BuildFrameProgram(CCompilerIR &ir, CCompilerMessageStream *messages, TMemoryView<const u32> columns)
		{
			CCompilerIRProgramBuilder	b(messages);
			if (!b.Begin(&ir, CStringId("main"), 0))
				return false;
			const u32	lifeRatio = b.FindExternal(CStringId("self.lifeRatio"));
			const u32	prevAgeX = b.FindExternal(CStringId("PrevAge"));
			const u32	accumX = b.FindExternal(CStringId("EventAccum"));
			const u32	ctxSX = b.FindExternal(CStringId("ParticleContextS"));
			const u32	ctxIX = b.FindExternal(CStringId("ParticleContextI"));
			const u32	randX = b.FindExternal(CStringId("RandContext"));
			bool		declared = lifeRatio != kInvalidIndex && prevAgeX != kInvalidIndex && accumX != kInvalidIndex && ctxSX != kInvalidIndex &&
								   ctxIX != kInvalidIndex && randX != kInvalidIndex && b.FindExternal(CStringId("scene.time")) != kInvalidIndex;
			u32			fn[Fn__Count];
			for (u32 f = 0; f < Fn__Count; ++f)
			{
				const STimelineFunction	&d = kTimelineFunctions[f];
				const u32	owner = d.m_Owner != nullptr ? b.FindExternal(CStringId(d.m_Owner)) : kInvalidIndex;
				fn[f] = d.m_Owner != nullptr && owner == kInvalidIndex ? kInvalidIndex : b.FindFunction(CStringId(d.m_Name), owner);
				declared &= fn[f] != kInvalidIndex;
			}
			if (!declared)
			{
				b.End();
				return false;
			}

			const CRegID	zero = b.ConstantInt(BaseType_Int, 0);
			const CRegID	ctxI = b.Load(ctxIX);
			const CRegID	prevAge = b.Load(prevAgeX);
			const CRegID	age = b.Call(fn[Fn_Age], { ctxI });
			const CRegID	ctxS = b.Load(ctxSX);
			const CRegID	accum = b.Load(accumX);
			const CRegID	gen = b.Call(fn[Fn_Generate], { accum, prevAge, age, ctxS }, 0);
			b.Store(prevAgeX, age);
			b.Store(accumX, b.Swizzle(gen, { 2, 3 }));
			CRegID	payload = b.Call(fn[Fn_InitPayload], { zero, gen, ctxS });
			for (u32 i = 0; i < columns.Count(); ++i)
			{
				if (columns[i] == kInvalidIndex)
					continue;
				const CRegID	element = b.Call(fn[Fn_BuildPayloadElement], { gen, b.ConstantInt(BaseType_Int, s32(columns[i])), ctxS });
				payload = b.Call(fn[Fn_AppendPayload], { payload, b.ConstantInt(BaseType_Int, s32(i)), element, ctxS });
			}
			const CRegID	rand = b.Load(randX);
			b.Call(fn[Fn_Kick], { payload, rand, ctxS });
			const CRegID	one = b.ConstantFloat(BaseType_Float, 1.0f);
			const CRegID	ratio = b.Load(lifeRatio);
			const CRegID	running = b.Call(fn[Fn_IsRunning], { ctxI });
			const CRegID	duration = b.Call(fn[Fn_Duration], { ctxI });
			const CRegID	inTime = b.MathOp(SMathOp::CmpLe, age, duration);
			const CRegID	keep = b.MathOp(SMathOp::And, running, inTime);
			b.Store(lifeRatio, b.Select(one, ratio, keep));
			return b.End();
		}

		// A disabled track: the particle's life is over at once.
		bool	BuildDisabledProgram(CCompilerIR &ir, CCompilerMessageStream *messages)
		{
			if (DeclareExternal(ir, kTimelineExternals[0]) == kInvalidIndex)
				return false;
			CCompilerIRProgramBuilder	b(messages);
			if (!b.Begin(&ir, CStringId("main"), 0))
				return false;
			b.Store(b.FindExternal(CStringId("self.invLife")), b.ConstantFloat(BaseType_Float, std::numeric_limits<float>::infinity()));
			return b.End();
		}

		// Holds code and no error: the only IRs a stage slot takes.
		bool	IsUsable(const PCompilerIR &ir)
		{
			return ir != nullptr && !ir->HasErrors() && !ir->Empty();
		}
	}

	bool	CParticleDescriptor::_DeclareTimelineInterface(CCompilerIR &ir)
	{
		for (const STimelineExternal &e : kTimelineExternals)
		{
			if (DeclareExternal(ir, e) == kInvalidIndex)
				return false;
		}
		for (const STimelineFunction &f : kTimelineFunctions)
		{
			CCompilerIR::SExternalArg	args[4];
			for (u32 a = 0; a < f.m_ArgumentCount; ++a)
			{
				args[a].m_Type = f.m_Arguments[a].m_Type;
				args[a].m_TypeName = CStringId(f.m_Arguments[a].m_TypeName);
				args[a].m_Flags = f.m_Arguments[a].m_Flags;
				args[a].m_Word = 0;
			}
			const u32	owner = f.m_Owner != nullptr ? FindExternalIndex(ir, f.m_Owner) : kInvalidIndex;
			if (f.m_Owner != nullptr && owner == kInvalidIndex)
				return false;
			if (ir.DeclareExternalFunction(CStringId(f.m_Name), owner, f.m_Flags, f.m_ReturnType, args, f.m_ArgumentCount, 0) == kInvalidIndex)
				return false;
		}
		return true;
	}

	void	CParticleDescriptor::_OnTrackModified(CParticleTimelineTrack *)
	{
		m_RebuildPending = true;
	}

	void	CParticleDescriptor::_ListenToTrack(const CParticleTimelineTrack *track)
	{
		if (m_ListenedTrack.Get() == track)
			return;
		typedef TCallbackChain<CParticleTimelineTrack*>	CTrackListeners;
		const CTrackListeners::SCallback	callback = CTrackListeners::Make<CParticleDescriptor, &CParticleDescriptor::_OnTrackModified>(this);
		if (m_ListenedTrack != nullptr)
			m_ListenedTrack->m_OnChanged.Remove(callback);
		m_ListenedTrack = const_cast<CParticleTimelineTrack*>(track);
		if (m_ListenedTrack != nullptr)
			m_ListenedTrack->m_OnChanged.Add(callback);
	}

	bool	CParticleDescriptor::_BuildTimelineScope(const SDescriptorBuildArgs &args)
	{
		Nodegraph::CFrontendOutput			&scope = *m_FrontendOutput;
		const PParticleTimelineTrack		track(const_cast<CParticleTimelineTrack*>(args.m_Track));
		CResourceDescriptor_EventStream		*stream = track->m_EventChannel.Get();
		m_TimelineColumns.Clear();
		if (stream == nullptr)
			return false;

		const u32	signal = scope.m_Events.PushBack(Nodegraph::SFrontendEvent());
		if (signal == kInvalidIndex)
			return false;
		scope.m_Events[signal].m_NameId = CStringId("Signal");
		// The stream pulses as many signals as its keys hold: no fixed count,
		// and above all not "never kicked", which would let the layer-graph
		// optimiser cut off the layers the track spawns.
		scope.m_Events[signal].m_KickCount = ~0u;
		// The layer the signal feeds may have told which payloads it reads.
		const SParticleDeclaration::SEvent	*downstream = signal < args.m_Events.Count() ? &args.m_Events[signal] : nullptr;
		auto	append = [&](CStringId name, Nodegraph::EDataType type, u32 kind, const SValueRange *range, u32 column) -> bool
		{
			if (downstream != nullptr)
			{
				const u32	p = downstream->FindPayload(name);
				if (p != kInvalidIndex && (downstream->m_Payloads[p].m_Flags & 3u) == 0)
					return true;
			}
			Nodegraph::SPayloadElementList	&list = scope.m_Events[signal].m_Payload;
			const u32	e = list.Append(name, type, kind);
			if (e == kInvalidIndex || m_TimelineColumns.PushBack(column) == kInvalidIndex)
				return false;
			list.m_Elements[e].m_Flags = kSignalPayloadFlags;
			if (range != nullptr)
			{
				const u32	r = scope.m_Ranges.PushBack(*range);
				if (r == kInvalidIndex)
					return false;
				list.m_Elements[e].m_RangeIndex = r;
			}
			return true;
		};

		u32	streamColumns = 0;
		if (stream->m_EventSource == CResourceDescriptor_EventStream::Source_Inline)
		{
			streamColumns = stream->m_Payload.Count();
			for (u32 i = 0; i < stream->m_Payload.Count(); ++i)
			{
				const CResourceDescriptor_EventStream_Payload	*p = stream->m_Payload[i].Get();
				if (p == nullptr)
					continue;
				const u32			dense = Helpers::BaseTypeDenseIndex(s32(p->m_Type));
				const SValueRange	range = PayloadRange(*p, dense);
				if (!append(CStringId(p->m_SelfName), Nodegraph::EDataType(dense), kKind_Generic, &range, i))
					return false;
			}
		}
		// An external stream's payloads are its simulation cache's fields (kind
		// 4, no range, never fetched: the sampler reads them from the cache);
		// the count and life columns follow them.
		const bool	external = stream->m_EventSource == CResourceDescriptor_EventStream::Source_External;
		if (external)
		{
			const TMemoryView<const CSimulationCache::SField>	fields = stream->PayloadView();
			streamColumns = fields.Count();
			for (const CSimulationCache::SField &f : fields)
			{
				// A field of a type the cache format does not have (a damaged
				// file) is not offered to the layers.
				const u32	dense = f.m_ChannelCount >= 1 && f.m_ChannelCount <= 4 && (f.m_BaseType == u32(BaseType_Int) || f.m_BaseType == u32(BaseType_Float)) ?
									Helpers::BaseTypeDenseIndex(s32(f.m_BaseType + f.m_ChannelCount - 1)) : 0u;
				if (dense != 0 && !append(f.m_Name, Nodegraph::EDataType(dense), kKind_External, nullptr, kInvalidIndex))
					return false;
			}
		}

		const SValueRange	emitted = SValueRange::Ints(0, std::numeric_limits<s32>::max());
		if (!append(CStringId("EmittedCount"), Nodegraph::DataType_Int, kKind_EmittedCount, &emitted, streamColumns))
			return false;
		if (external)
		{
			const SValueRange	life = SValueRange::Floats(0.0f, std::numeric_limits<float>::infinity());
			if (!append(CStringId("SelfLife"), Nodegraph::DataType_Float, kKind_Generic, &life, streamColumns + 1))
				return false;
		}

		if (track->m_Enabled)
		{
			const u32	s = scope.m_Samplers.PushBack(Nodegraph::SFrontendSampler());
			if (s == kInvalidIndex)
				return false;
			scope.m_Samplers[s].m_Name = CString("EventStream");
			scope.m_Samplers[s].m_Kind = kEventStreamSamplerKind;
			scope.m_Samplers[s].m_Key = stream;
		}
		return true;
	}

	bool	CParticleDescriptor::_BuildFromTimeline(const SDescriptorBuildArgs &args)
	{
		if (!_BuildTimelineScope(args))
			return false;
		const PParticleTimelineTrack	track(const_cast<CParticleTimelineTrack*>(args.m_Track));
		PCompilerIR	spawn = CCompilerIR::Create();
		PCompilerIR	frame;
		if (spawn == nullptr)
			return false;
		if (!track->m_Enabled)
		{
			if (!BuildDisabledProgram(*spawn, m_Messages))
				return false;
		}
		else
		{
			frame = CCompilerIR::Create();
			if (frame == nullptr || !_DeclareTimelineInterface(*spawn) || !_DeclareTimelineInterface(*frame))
				return false;
			if (!BuildSpawnProgram(*spawn, m_Messages) || !BuildFrameProgram(*frame, m_Messages, m_TimelineColumns.View()))
				return false;
		}
		if (!m_Programs.Resize(1))
			return false;
		// A program with errors or without code leaves its slots empty; the
		// layer still builds and what follows sees the gap.
		Nodegraph::SSimStageIRs	&row = m_Programs[0];
		if (IsUsable(spawn))
			row.m_IRs[Nodegraph::SSimStageIRs::Slot_Spawn] = spawn;
		if (IsUsable(frame))
		{
			row.m_IRs[Nodegraph::SSimStageIRs::Slot_EvolveFull] = frame;
			row.m_IRs[Nodegraph::SSimStageIRs::Slot_EvolveVarying] = frame;
		}
		return true;
	}

	bool	CParticleDescriptor::_CompleteTimelineDeclaration(const SDescriptorBuildArgs &args)
	{
		SParticleDeclaration				&decl = m_Declaration;
		const Nodegraph::CFrontendOutput	&scope = *m_FrontendOutput;
		const CResourceDescriptor_EventStream	*stream = args.m_Track->m_EventChannel.Get();

		// One stage besides the spawn stage, both sized to the events.
		const u32	eventCount = scope.m_Events.Count();
		auto		sizeUsage = [&](SParticleDeclaration::SStage &stage) -> bool
		{
			const u32	first = stage.m_EventUsage.Count();
			if (!stage.m_EventUsage.Resize(eventCount))
				return false;
			for (u32 i = first; i < eventCount; ++i)
				stage.m_EventUsage[i].m_BuildsAllPayloads = true;
			return true;
		};
		if (!sizeUsage(decl.m_SpawnStage))
			return false;
		const u32	stage = decl.AddStage();
		if (stage == kInvalidIndex || !sizeUsage(decl.m_Stages[stage]))
			return false;
		if (!decl.AppendSamplers(scope.m_Samplers.View()))
			return false;

		// The events, each fed by the track's stream. One that cannot be
		// added is left out rather than failing the layer.
		if (eventCount > Nodegraph::CFrontendOutput::kMaxEvents)
			return false;
		for (const Nodegraph::SFrontendEvent &ev : scope.m_Events)
		{
			const u32	index = decl.AddEvent(SParticleDeclaration::SEvent(ev.m_NameId));
			if (index == kInvalidIndex)
				continue;
			SParticleDeclaration::SEvent	&dst = decl.m_Events[index];
			if (!dst.m_Payloads.Resize(ev.m_Payload.Count()))
				return false;
			for (u32 p = 0; p < ev.m_Payload.Count(); ++p)
			{
				const Nodegraph::SPayloadElement	&src = ev.m_Payload.m_Elements[p];
				SParticleDeclaration::SEvent::SPayload	&out = dst.m_Payloads[p];
				out.m_NameId = src.m_NameId;
				out.m_Type = Nodegraph::IsValidDataType(s32(src.m_Type)) && Nodegraph::kDataTypeInfos[src.m_Type].m_ScriptType > 0 ?
							 u32(Nodegraph::kDataTypeInfos[src.m_Type].m_ScriptType) : 0u;
				out.m_Kind = src.m_Builtin;
				out.m_Flags |= src.m_Flags;
				if (src.m_RangeIndex < scope.m_Ranges.Count())
					out.m_RangeSlot = decl.AddRange(scope.m_Ranges[src.m_RangeIndex]);
			}
			dst.m_BuildData = stream;
		}
		// Nothing of the spawn event is read by the programs.
		decl.m_RootEvent.m_Payloads.Clear();

		if (!decl.GatherUsage(m_Programs) || !FinalizeStageIRs())
			return false;
		// The stream's answer depends on the whole frame's time span.
		decl.m_IsFrameSubdividable = false;

		// Identifiers: the events need the particle's own; no renderer reads
		// anything else. Of the built-in fields only these three may go.
		DescriptorBuild::MarkIdentifierStreams(decl, scope.m_Renderers);
		DescriptorBuild::RemoveUnusedBuiltInFields(decl);
		if (!DescriptorBuild::SetupEvaluators(m_Implementation, m_Programs))
			return false;
		return BuildStreamDef() && CreateSpatialDescriptors() && CreateRendererDatas() && _TakeDeclaredEvents();
	}

	bool	CParticleDescriptor::_RebuildFromTimeline(SDescriptorBuildArgs &args)
	{
		QW_PROFILE_SCOPE("_RebuildFromTimeline");
		if (args.m_Track == nullptr || !_PrepareRebuild(args))
			return false;
		if (!_BeginDeclaration(args, true))
			return false;
		if (!_BuildFromTimeline(args))
			return _AnnounceRebuild(false);
		if (!_CompleteTimelineDeclaration(args))
			return false;
		return _AnnounceRebuild(true);
	}
}
