// The rebuild of a graph layer: the layer's node graph through the graph
// front end, its programs and messages kept by the descriptor, and the
// layer's particle declaration assembled from what the front end gathered.
#include "descriptor_build_checks.h"
#include "ps_descriptor.h"
#include "ps_renderer_data.h"
#include "ps_nodegraph_graph.h"
#include "ps_particles.h"

#include "cp_value_types.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <limits>

namespace Flarewisp
{
	namespace
	{
		// One row of the table below; m_Range is a selector that BuiltinRange turns into a range
		// when the field is added.
		struct SBuiltinField
		{
			const char	*m_Name;
			u32			m_Type;
			u32			m_StorageSize;
			u32			m_Flags;
			u32			m_Range;		// 0 none, 1 [0, 1], 2 [0, INT_MAX], 3 full int
		};
		// Every graph layer starts with these, in this order.
		const SBuiltinField	kBuiltinFields[] =
		{
			{ "self.lifeRatio",	BaseType_Float,	4, 1, 1 },
			{ "self.invLife",	BaseType_Float,	4, 5, 0 },
			{ "self.metaData",	BaseType_UByte,	1, 0, 0 },
			{ "EffectID",		BaseType_Int,	4, 1, 2 },
			{ "SelfID",			BaseType_Int2,	8, 0, 3 },
			{ "ParentID",		BaseType_Int2,	8, 0, 3 },
			{ "_DRandCtx",		BaseType_Int,	4, 0, 3 },
		};

		// The ranges are function statics, so the returned pointers stay valid for the rest of the
		// run and the caller must not free them. Null stands for a field without a range.
		const SValueRange	*BuiltinRange(u32 kind)
		{
			static const SValueRange	kLifeRatio = SValueRange::Floats(0.0f, 1.0f);
			static const SValueRange	kPositive = SValueRange::Ints(0, std::numeric_limits<s32>::max());
			static const SValueRange	kFull = SValueRange::Ints(std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max());
			switch (kind)
			{
			case 1:	return &kLifeRatio;
			case 2:	return &kPositive;
			case 3:	return &kFull;
			default: return nullptr;
			}
		}

		// Gives 0 both for a type outside the table and for one whose script type is negative. The
		// validity test comes first because the type is used as an index right after it.
		u32		BaseTypeOf(Nodegraph::EDataType type)
		{
			if (!Nodegraph::IsValidDataType(s32(type)))
				return 0;
			const s32	script = Nodegraph::kDataTypeInfos[type].m_ScriptType;
			return script < 0 ? 0u : u32(script);
		}

		// A front-end payload element into a declaration payload: name, base
		// type and kind set, flags ORed in.
		void	ConvertPayload(SParticleDeclaration::SEvent::SPayload &out, const Nodegraph::SPayloadElement &in)
		{
			// The range slot is not touched here: the two sides index different range pools, so a
			// caller that wants a range has to add it to the declaration and set the slot itself.
			out.m_NameId = in.m_NameId;
			out.m_Type = BaseTypeOf(in.m_Type);
			out.m_Kind = in.m_Builtin;
			out.m_Flags |= in.m_Flags;
		}

		// Appends to `to` without clearing it. A failed allocation is remembered in the result
		// while the remaining renderers are still copied, so a false return can leave a partly
		// filled list.
		template<typename _Renderer>
		bool	CopyRenderers(const TArray<_Renderer> &from, TArray<SParticleDeclaration::SRenderer> &to)
		{
			bool	ok = to.Reserve(to.Count() + from.Count());
			for (const _Renderer &r : from)
			{
				const u32	i = to.PushBack(SParticleDeclaration::SRenderer());
				if (i == kInvalidIndex)
				{
					ok = false;
					continue;
				}
				// The reference is taken after the push, since growing the array may move its
				// elements.
				SParticleDeclaration::SRenderer	&dst = to[i];
				dst.m_RendererUID = r.m_RendererUID;
				dst.m_MaterialPath = r.m_MaterialPath;
				ok &= dst.m_Inputs.Resize(r.m_InputSemantics.Count());
				// The loop is bounded by the size the destination really has, so a failed Resize
				// cannot lead to a write past its end.
				for (u32 k = 0; k < dst.m_Inputs.Count(); ++k)
				{
					// The storage index is copied as a plain number, so it must be resolved before
					// the copy; _CompleteDeclaration calls BindRendererInputs first for this
					// reason.
					dst.m_Inputs[k].m_StreamId = r.m_InputSemantics[k].m_StorageIndex;
					dst.m_Inputs[k].m_Semantic = r.m_InputSemantics[k].m_Semantic;
				}
				ok &= dst.m_AdditionalInputs.Copy(r.m_AdditionalFields);
				ok &= dst.m_Properties.Resize(r.m_Properties.Count());
				for (u32 k = 0; k < dst.m_Properties.Count(); ++k)
					dst.m_Properties[k] = r.m_Properties[k];
			}
			return ok;
		}
	}

	//----------------------------------------------------------------------------

	void	CParticleDescriptor::_OnSourceModified(CParticleNodeGraph *)
	{
		// Only sets a flag, so a burst of edits costs nothing until somebody acts on it.
		m_RebuildPending = true;
	}

	void	CParticleDescriptor::_ListenToSource(const CParticleNodeGraph *graph)
	{
		// Returning for an unchanged graph keeps the callback from being added twice.
		if (m_ListenedGraph.Get() == graph)
			return;
		const CParticleNodeGraph::CListeners::SCallback	callback =
			CParticleNodeGraph::CListeners::Make<CParticleDescriptor, &CParticleDescriptor::_OnSourceModified>(this);
		// The old graph must forget this descriptor before the pointer is replaced, or it would go
		// on calling it. Passing null therefore just stops the listening.
		if (m_ListenedGraph != nullptr)
			m_ListenedGraph->Listeners().Remove(callback);
		m_ListenedGraph = const_cast<CParticleNodeGraph*>(graph);
		// Without room in the list the descriptor simply is not told.
		if (m_ListenedGraph != nullptr)
			m_ListenedGraph->Listeners().Add(callback);
	}

	void	CParticleDescriptor::_ReleaseRendererDatas()
	{
		// The broadcast runs while the array still holds its references, so each listener gets a
		// live object; the clearing comes after.
		if (!m_OnRendererDataReleased.Empty())
		{
			for (const TRefPtr<CRendererDataBase> &data : m_RendererDatas)
				m_OnRendererDataReleased.Broadcast(data.Get());
		}
		m_RendererDatas.Clear();
	}

	//----------------------------------------------------------------------------

	bool	CParticleDescriptor::_BeginDeclaration(const SDescriptorBuildArgs &args, bool timeline)
	{
		SParticleDeclaration	&decl = m_Declaration;
		decl.Clear();
		const SEffectBuildOptions	&options = args.m_BuildOptions;
		// Mode 3 is not written to the declaration, which then keeps the build mode that Clear
		// left.
		if (options.m_Mode != 3)
			decl.m_BuildMode = options.m_Mode;
		decl.m_FeatureFlags = (options.m_Determinism ? SParticleDeclaration::FeatureFlag_Deterministic : 0u) |
							  (options.m_FxTeleport ? SParticleDeclaration::FeatureFlag_Teleport : 0u) |
							  (options.m_FxTimeScale ? SParticleDeclaration::FeatureFlag_TimeScale : 0u) |
							  (options.m_FxVisibility ? SParticleDeclaration::FeatureFlag_Visibility : 0u);
		decl.m_RandomSeedModifier = options.m_DeterminismMod;
		for (const SBuiltinField &f : kBuiltinFields)
		{
			if (decl.AddField(CStringId(f.m_Name), f.m_Type, f.m_StorageSize, f.m_Flags, BuiltinRange(f.m_Range)) == kInvalidIndex)
				return false;
		}
		// The spawn event's payloads, their ranges interned into the
		// declaration's own pool (a track layer keeps none, nor the build
		// data). An uncopyable list stays empty.
		const SParticleDeclaration::SEvent	&root = args.m_SpawnEvent;
		if (decl.m_RootEvent.m_Payloads.Resize(root.m_Payloads.Count()))
		{
			for (u32 i = 0; i < root.m_Payloads.Count(); ++i)
			{
				const SParticleDeclaration::SEvent::SPayload	&src = root.m_Payloads[i];
				SParticleDeclaration::SEvent::SPayload			&dst = decl.m_RootEvent.m_Payloads[i];
				// The payload is copied whole, then its flags and range slot are replaced, because
				// neither can be taken over as it is.
				dst = src;
				// The mask 0x38 keeps bits 3 to 5, and 0x1C38 also keeps bits 10 to 12. The usage
				// bits 0 and 1 are dropped in both cases, so that reads recorded for an earlier
				// build do not count for this one: flags of 0x0B become 0x08.
				dst.m_Flags = src.m_Flags & (timeline ? 0x38u : 0x1C38u);
				// The source slot counts within the ranges of the arguments, so the range is added
				// to the declaration and the new slot stored. An index past those ranges, as an
				// invalid one is, gives the invalid index.
				dst.m_RangeSlot = !timeline && src.m_RangeSlot < args.m_Ranges.Count() ? decl.AddRange(args.m_Ranges[src.m_RangeSlot]) : kInvalidIndex;
			}
		}
		if (!timeline)
			decl.m_RootEvent.m_BuildData = root.m_BuildData;
		return true;
	}

	bool	CParticleDescriptor::_CompleteDeclaration(const SDescriptorBuildArgs &args)
	{
		SParticleDeclaration				&decl = m_Declaration;
		const Nodegraph::CFrontendOutput	&scope = *m_FrontendOutput;

		// Usage per stage: the spawn stage and one per program row.
		const u32	spatialCount = scope.m_SpatialLayers.Count();
		const u32	eventCount = scope.m_Events.Count();
		auto		sizeUsage = [&](SParticleDeclaration::SStage &stage) -> bool
		{
			// The old count is kept so that only entries added by this call start as building all
			// payloads. Growing from 0 to 3 sets entries 0, 1 and 2; a stage that already had 3 is
			// left alone.
			const u32	first = stage.m_EventUsage.Count();
			if (!stage.m_SpatialLayerUsage.Resize(spatialCount) || !stage.m_EventUsage.Resize(eventCount))
				return false;
			for (u32 i = first; i < eventCount; ++i)
				stage.m_EventUsage[i].m_BuildsAllPayloads = true;
			return true;
		};
		if (!sizeUsage(decl.m_SpawnStage))
			return false;
		// Stages are added in row order, one per program row.
		for (u32 r = 0; r < m_Programs.Count(); ++r)
		{
			const u32	s = decl.AddStage();
			if (s == kInvalidIndex || !sizeUsage(decl.m_Stages[s]))
				return false;
		}

		if (!decl.AppendSamplers(scope.m_Samplers.View()) || !decl.AppendSamplers(scope.m_RemovedSamplers.View(), true))
			return false;

		for (const Nodegraph::SFrontendSpatialLayer &layer : scope.m_SpatialLayers)
		{
			const u32	index = decl.AddSpatialLayer(SParticleDeclaration::SSpatialLayer(CStringId::FromId(layer.m_Id)));
			if (index == kInvalidIndex)
				return false;
			SParticleDeclaration::SSpatialLayer	&dst = decl.m_SpatialLayers[index];
			dst.m_Name = layer.m_Name;
			dst.m_CellSize = layer.m_CellSize;
			if (!dst.m_Payloads.Resize(layer.m_Payload.Count()))
				return false;
			for (u32 p = 0; p < layer.m_Payload.Count(); ++p)
			{
				dst.m_Payloads[p].m_NameId = layer.m_Payload.m_Elements[p].m_NameId;
				dst.m_Payloads[p].m_Type = BaseTypeOf(layer.m_Payload.m_Elements[p].m_Type);
			}
		}

		if (!decl.AppendAttributes(scope.m_Attributes.View()) || !decl.AppendAttributes(scope.m_RepeatedAttributes.View(), true))
			return false;

		// The layer's node and its enclosing nodes, on every attribute and
		// sampler they brought in.
		auto	addLocations = [&](TSmallArray<u64, 2> &locations)
		{
			// The nodes are stored as integers, so a location does not keep its node alive.
			for (const CBaseObject *node : args.m_ScopePath)
				locations.PushBack(u64(reinterpret_cast<uintptr_t>(node)));
		};
		for (SParticleDeclaration::SAttribute &a : decl.m_Attributes)
			addLocations(a.m_SourceLocations);
		for (SParticleDeclaration::SSampler &s : decl.m_Samplers)
			addLocations(s.m_SourceLocations);
		for (SParticleDeclaration::SAttribute &a : decl.m_SecondaryAttributes)
			addLocations(a.m_SourceLocations);
		for (SParticleDeclaration::SSampler &s : decl.m_SecondarySamplers)
			addLocations(s.m_SourceLocations);

		// Tested before the first event is added, so a layer over the limit fails without a
		// partial event list.
		if (eventCount > Nodegraph::CFrontendOutput::kMaxEvents)
			return false;
		for (const Nodegraph::SFrontendEvent &ev : scope.m_Events)
		{
			const u32	index = decl.AddEvent(SParticleDeclaration::SEvent(ev.m_NameId));
			if (index == kInvalidIndex)
				return false;
			SParticleDeclaration::SEvent	&dst = decl.m_Events[index];
			if (!dst.m_Payloads.Resize(ev.m_Payload.Count()))
				return false;
			for (u32 p = 0; p < ev.m_Payload.Count(); ++p)
			{
				const Nodegraph::SPayloadElement	&src = ev.m_Payload.m_Elements[p];
				ConvertPayload(dst.m_Payloads[p], src);
				if ((src.m_Flags & 4u) != 0)
					dst.m_Payloads[p].m_Flags |= 4u;
				// As with the spawn event, the range moves into the declaration's pool and the
				// payload gets its new slot. _TakeDeclaredEvents later translates that slot once
				// more, into the descriptor's own ranges.
				if (src.m_RangeIndex < scope.m_Ranges.Count())
					dst.m_Payloads[p].m_RangeSlot = decl.AddRange(scope.m_Ranges[src.m_RangeIndex]);
			}
			dst.m_BuildData = ev.m_Resource.Get();
		}

		// The spawn event, second pass: what the programs read of it.
		const Nodegraph::SPayloadElementList	&received = scope.m_ReceivedPayload.m_Payload;
		// From here on the root event lists what the programs receive, in their order and number,
		// no longer what the arguments sent.
		if (!decl.m_RootEvent.m_Payloads.Resize(received.Count()))
			return false;
		for (u32 p = 0; p < received.Count(); ++p)
		{
			const Nodegraph::SPayloadElement	&src = received.m_Elements[p];
			ConvertPayload(decl.m_RootEvent.m_Payloads[p], src);
			if ((src.m_Flags & 6u) == 6u)
				decl.m_RootEvent.m_Payloads[p].m_Flags |= 4u;
		}
		// The spawn event the layer graph reads of this layer says which of its
		// payloads the programs read (usage bits 0 and 1): without them every
		// parent would drop what it sends as read by nobody.
		for (const SParticleDeclaration::SEvent::SPayload &read : decl.m_RootEvent.m_Payloads)
		{
			// The match goes by name because the two lists can differ in order and length. A
			// payload with neither usage bit is not searched for. One read with flags 0x0A adds
			// just bit 1 to its counterpart in m_SpawnEvent, whose other flags stay.
			const u32	i = (read.m_Flags & 3u) != 0 ? m_SpawnEvent.FindPayload(read.m_NameId) : kInvalidIndex;
			if (i != kInvalidIndex)
				m_SpawnEvent.m_Payloads[i].m_Flags |= read.m_Flags & 3u;
		}

		// What the programs read, write and call completes the declaration.
		if (!decl.GatherUsage(m_Programs))
			return false;
		if (!FinalizeStageIRs())
			return false;

		DescriptorBuild::ApplyPrewarmSubdivision(decl, args.m_ScopePath.View(), *m_Messages);
		const Nodegraph::CFrontendRenderers	&renderers = scope.m_Renderers;
		// Must come before the removal of unused fields below: a field read by a renderer alone
		// has no other mark to keep it.
		if (!DescriptorBuild::MarkRendererStreams(decl, renderers, *m_Messages))
			return false;

		// Unused fields: all of them in mode 2, else only the identifiers and
		// the meta data.
		if (args.m_BuildOptions.m_Mode == 2)
		{
			// Walks from the end so that a removal does not disturb the indices still to be
			// visited. With 3 fields `i` takes 2, 1 and 0, and with none the body never runs.
			for (u32 i = decl.m_Fields.Count(); i-- > 0; )
			{
				if ((decl.m_Fields[i].m_Flags & SParticleDeclaration::SField::Flag_Used) == 0)
					decl.m_Fields.Remove(i);
			}
		}
		else
		{
			DescriptorBuild::RemoveUnusedBuiltInFields(decl);
		}

		if (!DescriptorBuild::SetupEvaluators(m_Implementation, m_Programs))
			return false;

		// The streams are laid out from the declaration, so this has to follow the removal of
		// fields; dropping one later would leave the stream positions out of step.
		if (!BuildStreamDef() || !CreateSpatialDescriptors())
			return false;
		// The streams the renderers read, now that the layout is final.
		DescriptorBuild::BindRendererInputs(m_FrontendOutput->m_Renderers, *m_StreamDef);

		// Every list is attempted even after one has failed, and the combined result is tested at
		// the end. `renderers` refers to the same object that was just bound, so the copies
		// receive the resolved indices.
		bool	copied = true;
		// The index into m_Renderers is the renderer kind, from 0 for billboards to 6 for sounds,
		// so this order is part of the declaration's layout.
		copied &= CopyRenderers(renderers.m_Billboards, decl.m_Renderers[0]);
		copied &= CopyRenderers(renderers.m_Ribbons, decl.m_Renderers[1]);
		copied &= CopyRenderers(renderers.m_Meshes, decl.m_Renderers[2]);
		copied &= CopyRenderers(renderers.m_Triangles, decl.m_Renderers[3]);
		copied &= CopyRenderers(renderers.m_Decals, decl.m_Renderers[4]);
		copied &= CopyRenderers(renderers.m_Lights, decl.m_Renderers[5]);
		copied &= CopyRenderers(renderers.m_Sounds, decl.m_Renderers[6]);
		// The events are taken last, once the declaration's payloads and ranges have their final
		// values.
		return copied && CreateRendererDatas() && _TakeDeclaredEvents();
	}

	//----------------------------------------------------------------------------

	bool	CParticleDescriptor::_PrepareRebuild(const SDescriptorBuildArgs &args)
	{
		if (GetOrCreateMessages() == nullptr)
			return false;
		m_Messages->Clear();
		// The output object is created once and reused by later rebuilds, which is why it is
		// cleared every time.
		if (m_FrontendOutput == nullptr)
		{
			m_FrontendOutput = Nodegraph::CFrontendOutput::Create(m_Effect);
			if (m_FrontendOutput == nullptr)
				return false;
		}
		m_FrontendOutput->Clear();
		// The build reads the caller's options; the stored copy takes over
		// once the arguments are kept (see _RebuildLocked).
		m_FrontendOutput->m_BuildOptions = &args.m_BuildOptions;
		// Both pointers refer to the caller's arguments, so these must outlive every use of the
		// output until the pointers are replaced.
		m_FrontendOutput->m_BuildArgs = &args;
		_ReleaseRendererDatas();

		m_Events.Clear();
		// The spawn event and the ranges its slots refer to are copied together. These ranges take
		// the first places of m_PayloadRanges, and _TakeDeclaredEvents appends behind them, so the
		// slots of the spawn event stay right.
		return m_SpawnEvent.CopyFrom(args.m_SpawnEvent) && m_PayloadRanges.Copy(args.m_Ranges.View());
	}

	bool	CParticleDescriptor::_TakeDeclaredEvents()
	{
		const SParticleDeclaration	&decl = m_Declaration;
		// Starts from an empty list, so the result holds this declaration's events and nothing
		// from an earlier build.
		m_Events.Clear();
		if (!m_Events.Reserve(decl.m_Events.Count()))
			return false;
		for (const SParticleDeclaration::SEvent &ev : decl.m_Events)
		{
			const u32	index = m_Events.PushBack(SParticleDeclaration::SEvent());
			if (index == kInvalidIndex || !m_Events[index].CopyFrom(ev))
				return false;
			for (SParticleDeclaration::SEvent::SPayload &p : m_Events[index].m_Payloads)
			{
				// This bound also catches the invalid index, so a payload without a range passes
				// through with its slot set to invalid.
				if (p.m_RangeSlot >= decl.m_RangeData.Count())
				{
					p.m_RangeSlot = kInvalidIndex;
					continue;
				}
				// The slot changes from an index into the declaration's ranges to one into
				// m_PayloadRanges. With 2 ranges copied from the arguments, the first event range
				// lands in slot 2. Two payloads sharing a declaration range each get their own
				// copy.
				p.m_RangeSlot = m_PayloadRanges.PushBack(decl.m_RangeData[p.m_RangeSlot]);
				if (p.m_RangeSlot == kInvalidIndex)
					return false;
			}
		}
		return true;
	}

	// The order is fixed: the descriptor's old results are cleared, the built-in fields are laid
	// down, the front end builds on that declaration, and the declaration is completed from its
	// output and programs.
	bool	CParticleDescriptor::_RebuildFromGraph(SDescriptorBuildArgs &args)
	{
		if (args.m_Graph == nullptr || !_PrepareRebuild(args))
			return false;
		if (!_BeginDeclaration(args))
			return false;

		const CString	graphName = args.m_Graph->m_CustomName.ToUTF8();
		bool			frontendOk = true;
		{
			// The front end lives only in this block, so its messages, statistics and programs
			// have to be taken over before the block ends.
			Nodegraph::CFrontend	frontend(args.m_EmitDebugInfo ? &m_DebugIRs : nullptr);
			const bool				built = frontend.Build(args, m_Declaration, *m_FrontendOutput);
			const CCompilerMessageStream	&messages = frontend.Messages();
			// Logged before the result is judged, so a failed build is reported as well.
			DescriptorBuild::LogBuildReport(graphName, messages);
			if (messages.Count() != 0)
				m_Messages->AppendStream(messages);
			m_Stats = frontend.Stats();

			const Nodegraph::CFrontendStageTable	&stages = frontend.Stages();
			if (!DescriptorBuild::AcceptFrontendResult(graphName, stages, built, messages))
				frontendOk = false;
			else if (!m_Programs.Resize(stages.Count()))
				frontendOk = false;
			else
			{
				for (Nodegraph::SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
				{
					// Empty slots are copied too, which clears any program an earlier build left
					// in that place; only the message copy needs a program to exist.
					m_Programs.At(s) = stages.At(s);
					if (stages.At(s) != nullptr)
						stages.At(s)->CopyMessagesTo(*m_Messages);
				}
			}
		}
		// A refused graph is announced as well, so that listeners hear about a rebuild that
		// failed.
		if (!frontendOk)
			return _AnnounceRebuild(false);	// the layer's graph did not build
		if (!_CompleteDeclaration(args))
			return false;
		return _AnnounceRebuild(true);
	}

	// The flags are set before the broadcast, so a listener that looks at the descriptor sees it
	// as built. After a failure m_State and m_Usable are not changed here, and the answer is
	// passed through for the caller to return.
	bool	CParticleDescriptor::_AnnounceRebuild(bool built)
	{
		if (built)
		{
			m_Declaration.m_Built = true;
			m_State = State_Built;
			m_Usable = true;
		}
		if (!m_OnRebuilt.Empty())
			m_OnRebuilt.Broadcast(this);
		return built;
	}
}
