// Graph to IR: the layer's graph (and the data nodes that feed the layer in
// the effect's layer graph) becomes one syntax tree, which is typed and
// lowered to one IR module. The received payload, the layer's events and the
// lifespan store are declared here; the node emission does the rest.
#include "nodegraph_data_frontend_emit.h"
#include "nodegraph_data_frontend_events.h"

#include "ps_nodegraph_annotation.h"
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_frontend_order.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_pin_ref.h"
#include "ps_nodegraph_template_export.h"

#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_types.h"
#include "cp_ir_function_editor.h"
#include "cp_symbol_registry.h"
#include "kr_assert.h"
#include "kr_mem.h"

#include <cstring>
#include <limits>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			enum EStage : u32
			{
				Stage_CompilerPre = 2,
				Stage_CompilerDecl = 3,
				Stage_CompilerAST = 4,
				Stage_CompilerTyping = 5,
				Stage_CompilerIR = 6,
			};

			// Declaration flags carried over to a received-payload element.
			struct SFlagMap { u32 m_From; u32 m_To; };
			constexpr SFlagMap	kPayloadFlags[] =
			{
				{ 0x8, 0x8 }, { 0x10, 0x10 }, { 0x20, 0x100 }, { 0x400, 0x400 }, { 0x800, 0x800 }, { 0x1000, 0x1000 },
			};

			u32		TranslatePayloadFlags(u32 flags)
			{
				u32	out = 0;
				for (const SFlagMap &m : kPayloadFlags)
					out |= (flags & m.m_From) != 0 ? m.m_To : 0;
				return out;
			}

			// The node data type that carries a compiler base type ("auto" for none).
			EDataType	DataTypeOfBaseType(s32 baseType)
			{
				for (u32 t = 1; t < DataType__Count; ++t)
				{
					if (kDataTypeInfos[t].m_ScriptType == baseType)
						return EDataType(t);
				}
				return DataType_Auto;
			}

			bool	CopyReceivedPayload(CFrontendOutput &output, const SParticleDeclaration &declaration)
			{
				const SParticleDeclaration::SEvent	&spawn = declaration.m_RootEvent;
				SPayloadElementList	&list = output.m_ReceivedPayload.m_Payload;
				if (!list.m_Elements.Reserve(list.Count() + spawn.m_Payloads.Count()))
					return false;
				for (const SParticleDeclaration::SEvent::SPayload &p : spawn.m_Payloads)
				{
					const u32	index = list.Append(p.m_NameId, DataTypeOfBaseType(p.m_Type), p.m_Kind);
					if (index == kInvalidIndex)
						return false;
					SPayloadElement	&e = list.m_Elements[index];
					e.m_Flags = TranslatePayloadFlags(p.m_Flags);
					if (p.m_RangeSlot < declaration.m_RangeData.Count())
						e.m_RangeIndex = output.InternRange(declaration.m_RangeData[p.m_RangeSlot]);
					else if (p.m_Kind == SParticleDeclaration::SEvent::PayloadKind_EmittedCount)
					{
						SValueRange	zero;
						std::memset(&zero, 0, sizeof(zero));
						e.m_RangeIndex = output.InternRange(zero);
					}
				}
				return true;
			}

			// The layer's generation context, set up on the build's objects.
			bool	BeginContext(SASTGenerationContext &ctx, CFrontend &fe, CFrontendBuildScope &scope, CCompilerASTContext *ast, CCompilerASTNodeScope *root,
								 const CParticleNodeGraph *graph, const PCompilerSymbolRegistry &registry, const SCompilerEnvironment *environment)
			{
				if (!ctx.InitLayer(ast, root, &fe.Messages(), graph, nullptr))
					return false;
				ctx.m_Environment = environment;
				ctx.m_Registry = registry;
				ctx.m_BuildScope = &scope;
				ctx.m_Stats = &fe.Stats();
				ctx.m_BuildOptions = &scope.BuildOptions();
				ctx.m_Outputs = fe.Output();
				ctx.m_BuildArgs = fe.BuildArgs();
				return true;
			}

			// One value that the layer graph feeds into an input pin of the
			// layer node (or of a template around it).
			struct SInjectedValue
			{
				CString				m_Name;
				const CParticleNodePinIn	*m_Pin = nullptr;	// connected pins read their value after the emission
				CCompilerASTNode	*m_Value = nullptr;
				u32					m_Group = 0;
			};

			struct SInjection
			{
				TArray<SInjectedValue>	m_Values;
				TArray<CNodeList>		m_Groups;
			};

			bool	NameIsListed(TMemoryView<const CString> names, CStringView name)
			{
				for (const CString &n : names)
					if (n.View() == name)
						return true;
				return false;
			}

			// Gathers, per node of the instantiation path, the nodes that feed
			// the pins named like the layer node's connected data inputs, and the
			// constants of the unconnected ones. False: error 42.
			bool	GatherInjection(SASTGenerationContext &ctx, const SDescriptorBuildArgs &args, SInjection &out)
			{
				const TMemoryView<const CBaseObject* const>	path = args.m_ScopePath.View();
				const CParticleNode	*layer = path.Count() != 0 ? HBO::Cast<CParticleNode>(path[0]) : nullptr;
				if (layer == nullptr)
					return true;
				// An event input (the layer's "Spawn") starts the layer: it carries
				// no value the layer's graph reads, and what feeds it (an event
				// start, another layer) is no data node to inject.
				TArray<CString>	names;
				for (u32 i = 0; i < layer->InputPinCount(); ++i)
				{
					const CParticleNodePinIn	*pin = layer->InputPin(i);
					if (pin != nullptr && pin->ConnectedCount() != 0 && pin->ResolvedType(false) != DataType_Event &&
						names.PushBack(pin->SelfName()) == kInvalidIndex)
						return false;
				}
				if (names.Count() == 0)
					return true;
				if (!out.m_Groups.Resize(path.Count()))
					return false;
				for (u32 p = 0; p < path.Count(); ++p)
				{
					const CParticleNode	*node = HBO::Cast<CParticleNode>(path[p]);
					if (node == nullptr)
						continue;
					CNodeList	sources;
					for (u32 i = 0; i < node->InputPinCount(); ++i)
					{
						const CParticleNodePinIn	*pin = node->InputPin(i);
						if (pin == nullptr || !NameIsListed(names.View(), pin->SelfName().View()))
							continue;
						SInjectedValue	value;
						value.m_Name = pin->SelfName();
						value.m_Group = p;
						if (pin->ConnectedCount() != 0)
						{
							for (u32 c = 0; c < pin->ConnectedCount(); ++c)
							{
								const CParticleNodePinOut	*source = pin->ConnectedPin(c);
								CParticleNode				*owner = source != nullptr ? source->Owner() : nullptr;
								bool						listed = owner == nullptr;
								for (const CParticleNode *s : sources)
									listed = listed || s == owner;
								if (!listed && sources.PushBack(owner) == kInvalidIndex)
									return false;
							}
							value.m_Pin = pin;
						}
						else if (!pin->ExportInParent())
						{
							SCompilerLocation	location;
							MakePinRef(location, pin);
							value.m_Value = ctx.ConstantFromExportValue(location, ReadExportValue(pin));
							const CParticleNodeTemplateExport	*e = pin->BoundExport();
							const EDataType	type = pin->Type();
							if (value.m_Value == nullptr && !(e != nullptr && e->IsAttributeExport()) &&
								type != DataType_SpatialLayer && type != DataType_SpatialPayload)
							{
								value.m_Value = ctx.ResolvePinValue(pin, 0);
								if (value.m_Value == nullptr)
									return false;
							}
						}
						else
							continue;
						if (out.m_Values.PushBack(value) == kInvalidIndex)
							return false;
					}
					if (sources.Count() != 0 && !SortUpstream(TMemoryView<CParticleNode* const>(sources.Data(), sources.Count()), out.m_Groups[p]))
						return false;
				}
				return true;
			}

			// The injected groups, last to first, each in its own context under
			// "LG%d_"; then each connected pin reads what its group bound.
			bool	EmitInjection(CFrontend &fe, CFrontendBuildScope &scope, CCompilerASTContext *ast, CCompilerASTNodeScope *root,
								  const PCompilerSymbolRegistry &registry, const SCompilerEnvironment *environment, SInjection &injection)
			{
				for (u32 g = injection.m_Groups.Count(); g-- > 0; )
				{
					const CNodeList	&nodes = injection.m_Groups[g];
					bool			hasPins = false;
					for (const SInjectedValue &v : injection.m_Values)
						hasPins = hasPins || (v.m_Group == g && v.m_Pin != nullptr);
					if (nodes.Count() == 0 || !hasPins)
						continue;
					SASTGenerationContext	*group = Mem::New<SASTGenerationContext>();
					if (group == nullptr)
						return false;
					bool	ok = BeginContext(*group, fe, scope, ast, root, nullptr, registry, environment);
					ok = ok && _EmitASTNodesInScope(*group, TMemoryView<const CParticleNode*>(const_cast<const CParticleNode**>(nodes.Data()), nodes.Count()),
													CString::Format("LG%d_", s32(g)));
					for (SInjectedValue &v : injection.m_Values)
					{
						if (ok && v.m_Group == g && v.m_Pin != nullptr)
							v.m_Value = group->FindBoundValue(v.m_Pin);
					}
					Mem::Delete(group);
					if (!ok)
						return false;
				}
				return true;
			}

			// The 128-event limit: true (after warning 1305) when the output is full.
			bool	EventsFull(SASTGenerationContext &ctx, const CFrontendOutput &output)
			{
				if (output.m_Events.Count() < CFrontendOutput::kMaxEvents)
					return false;
				ctx.m_Messages->Warning(1305, "layer has too many events: max is %d, extra events will be ignored and have no effect", s32(CFrontendOutput::kMaxEvents));
				return true;
			}

			// An event without payload chain: declared, never kicked from here.
			bool	AddEventDirectly(CFrontendOutput &output, const CString &name)
			{
				SFrontendEvent	event;
				event.m_NameId = CStringId(ConcatNames("__e_", name.Str()).View());
				event.m_KickState = SFrontendEvent::KickState_Unknown;
				event.m_KickCount = ~0u;
				return output.m_Events.PushBack(std::move(event)) != kInvalidIndex;
			}

			// The build query of the portal that recorded `pending` (queries are
			// told apart by the portal node's prefix), appended when the layer
			// has none yet: the portal node is the first object of its location,
			// the location's words and path go along unchanged.
			SPortalBuildQuery	*FindOrAddPortalQuery(TArray<SPortalBuildQuery> &queries, const SPendingEvent &pending)
			{
				for (SPortalBuildQuery &query : queries)
				{
					if (query.m_Name.View() == pending.m_NodePrefix.View())
						return &query;
				}
				const u32	index = queries.PushBack(SPortalBuildQuery());
				if (index == kInvalidIndex)
					return nullptr;
				SPortalBuildQuery			&query = queries[index];
				const SCompilerLocation		&location = pending.m_Location;
				query.m_Name = pending.m_NodePrefix;
				query.m_Portal = location.m_Origins.Count() != 0 ? reinterpret_cast<const CBaseObject*>(uintptr_t(location.m_Origins[0])) : nullptr;
				query.m_Words[0] = location.m_Position;
				query.m_Words[1] = location.m_LineWord;
				if (!query.m_Path.CopyFrom(location.m_Origins))
					return nullptr;
				query.m_Word2 = location.m_Trailing[0];
				query.m_Word3 = u64(location.m_Trailing[1]) | (u64(location.m_Trailing[2]) << 32);
				query.m_Word4 = location.m_Trailing[3];
				query.m_Word5 = location.m_Trailing[4];
				return &query;
			}

			// The location of the graph's output export named `name`: no pin,
			// the export as only origin (none when the graph has no such
			// export), so that messages about the event's kicks name the export
			// and its stage and frequency apply to them. False when out of memory.
			bool	ExportLocation(SCompilerLocation &out, const CParticleNodeGraph *graph, const CString &name)
			{
				out = SCompilerLocation();
				out.m_Position = 0xFFFFFFFFu;
				out.m_LineWord = 0xFFFFFFFFu;
				for (const CParticleNodeTemplateExport *e : graph != nullptr ? graph->ExportedOutputs() : TMemoryView<CParticleNodeTemplateExport* const>())
				{
					if (e != nullptr && e->m_ExportedName.View() == name.View())
						return out.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(e)))) != kInvalidIndex;
				}
				return true;
			}

			// The events of the output: the requested outputs of the layer, then
			// the events recorded at portals, each list stopping at the event
			// limit. An event with a payload chain is lowered with its kicks; one
			// without is declared directly. A portal event with a chain also
			// joins its portal's build query, which the layer-graph compile
			// expands into the layers the portal's event graph holds.
			bool	DeclareEvents(SASTGenerationContext &ctx, CFrontendOutput &output, const CParticleNodeGraph *graph)
			{
				const u32	eventType = ctx.m_ASTContext != nullptr && ctx.m_ASTContext->TypeLibrary() != nullptr
										? ctx.m_ASTContext->TypeLibrary()->FindTypeId("particleEvent") : 0u;
				u32			kickCounter = 0;
				for (const SASTGenerationContext::SRequestedOutput &requested : ctx.m_RequestedOutputs)
				{
					if (EventsFull(ctx, output))
						break;
					// The thread the output export of that name continues.
					const u32	head = requested.m_EventThread;
					if (head == kInvalidIndex || ctx.m_Registry == nullptr)
					{
						if (!AddEventDirectly(output, requested.m_Name))
							return false;
						continue;
					}
					SCompilerLocation	location;
					if (!ExportLocation(location, graph, requested.m_Name) ||
						!EmitEventKick(ctx, output, *ctx.m_Registry, requested.m_Name, head, eventType, location, kickCounter))
						return false;
				}
				for (const SPendingEvent &pending : ctx.m_PendingEvents)
				{
					if (EventsFull(ctx, output))
						break;
					const CString	name = ConcatNames(pending.m_NodePrefix.Str(), pending.m_PinName.Str());
					if (pending.m_ChainHead == kInvalidIndex || ctx.m_Registry == nullptr)
					{
						if (!AddEventDirectly(output, name))
							return false;
						continue;
					}
					if (!EmitEventKick(ctx, output, *ctx.m_Registry, name, pending.m_ChainHead, eventType, pending.m_Location, kickCounter))
						return false;
					if (ctx.m_BuildArgs == nullptr)
						continue;
					SPortalBuildQuery	*query = FindOrAddPortalQuery(ctx.m_BuildArgs->m_PortalQueries, pending);
					if (query == nullptr)
						return false;
					SPortalBuildQuery::SEventEntry	entry;
					entry.m_Name = pending.m_PinName;
					entry.m_EventIndex = output.m_Events.Count() - 1;
					if (query->m_Events.PushBack(std::move(entry)) == kInvalidIndex)
						return false;
				}
				return true;
			}

			// Stage and frequency: each node takes the larger of its own and the
			// innermost enclosing graph-sourced node's.
			struct SRateWalk
			{
				TArray<const CCompilerASTNode*>	m_Enclosing;
				bool							m_Failed = false;
			};
			void	RatePre(CCompilerASTNode *node, void *user)
			{
				SRateWalk	*walk = static_cast<SRateWalk*>(user);
				SCompilerLocation	&l = node->Location();
				if (walk->m_Enclosing.Count() != 0)
				{
					const SCompilerLocation	&outer = walk->m_Enclosing[walk->m_Enclosing.Count() - 1]->Location();
					for (u32 w : { u32(LocationWord_Stage), u32(LocationWord_Frequency) })
						l.m_Trailing[w] = l.m_Trailing[w] > outer.m_Trailing[w] ? l.m_Trailing[w] : outer.m_Trailing[w];
				}
				if (l.m_Origins.Count() != 0 && walk->m_Enclosing.PushBack(node) == kInvalidIndex)
					walk->m_Failed = true;
			}
			void	RatePost(CCompilerASTNode *node, void *user)
			{
				SRateWalk	*walk = static_cast<SRateWalk*>(user);
				if (walk->m_Enclosing.Count() != 0 && walk->m_Enclosing[walk->m_Enclosing.Count() - 1] == node)
					walk->m_Enclosing.PopBack();
			}

			// One location per renderer description, in their flat order (class
			// by class, each in emission order): where the renderer's statement
			// stands in the finished tree, template owners included.
			bool	AppendRendererLocations(const SASTGenerationContext &ctx, CFrontendOutput &output)
			{
				TArray<SCompilerLocation>	&locations = output.m_RendererLocations;
				if (!locations.Reserve(locations.Count() + output.m_Renderers.Count()))
					return false;
				for (const TArray<const CCompilerASTNode*> &list : ctx.m_RendererLists)
				{
					for (const CCompilerASTNode *statement : list)
					{
						SCompilerLocation	location;
						if (statement == nullptr || !location.CopyFrom(statement->Location()) || locations.PushBack(std::move(location)) == kInvalidIndex)
							return false;
					}
				}
				return true;
			}

			u32		FindExternal(const CCompilerIRExternalsDef &externals, CStringId name)
			{
				for (u32 i = 0; i < externals.Count(); ++i)
					if (externals[i].m_Name == name)
						return i;
				return kInvalidIndex;
			}

			// The program's first instruction stores 0 into self.invLife at spawn.
			bool	InsertLifespanStore(CCompilerIR &ir, CCompilerMessageStream &messages)
			{
				const u32	external = FindExternal(ir.Externals(), CStringId("self.invLife"));
				if (external == kInvalidIndex || ir.Function() == nullptr)
					return false;
				CCompilerIRFunctionEditor	editor(&messages);
				if (!editor.Begin(&ir, ir.Function()))
					return false;
				const Compiler::IR::CRegID	zero = editor.NewConstantFloat(BaseType_Float, 0.0f);
				SCompilerLocation			location;
				location.m_Trailing[LocationWord_Stage] = 1;		// spawn
				if (!zero.Valid() || !editor.InsertStoreExternal(0, location, external, zero))
					return false;
				editor.CommitRegisterCounts();
				return true;
			}

			void	AdjustExternals(CCompilerIR &ir, const SParticleDeclaration &declaration, const CFrontendOutput &output, const SDescriptorBuildArgs *args)
			{
				CCompilerIRExternalsDef	&externals = ir.Externals();
				const CStringId	invLife("self.invLife");
				const CStringId	lifeRatio("self.lifeRatio");
				const CStringId	metaData("self.metaData");
				for (u32 i = 0; i < externals.Count(); ++i)
				{
					CCompilerIRExternalsDef::SExternal	&e = externals[i];
					if (e.m_Name == invLife)
						e.m_Access |= 4;
					else if (e.m_Name == lifeRatio)
						e.m_Access |= 4 | 8;
					else if (e.m_Name == metaData && (e.m_Access & 3) != 0)
						e.m_Access |= 4 | 8;
					const u32	field = declaration.FindFieldIndex(e.m_Name);
					if (field != kInvalidIndex && declaration.m_Fields[field].m_RangeSlot < declaration.m_RangeData.Count())
					{
						static_assert(sizeof(SCompilerIRExternalRange) == sizeof(SValueRange), "range records of one size");
						std::memcpy(externals.RangeAt(i).m_Bytes, &declaration.m_RangeData[declaration.m_Fields[field].m_RangeSlot], sizeof(SValueRange));
					}
					// The renderers read their bound fields outside the programs.
					for (u32 r = 0; r < output.m_Renderers.Count() && (e.m_Access & 4) == 0; ++r)
					{
						if (output.m_Renderers.At(r)->BindsField(e.m_Name.Id()))
							e.m_Access |= 4;
					}
					const u32	event = output.FindEvent(e.m_Name);
					if (event != kInvalidIndex)
					{
						const u32	mask = args != nullptr ? args->m_UnconnectedEventsMask : 0;
						if (event > 31 || (mask & (1u << event)) == 0)
							e.m_Access |= 4;
					}
				}
			}
		}
	}

	PCompilerIR	Nodegraph::CFrontend::_NodegraphToIR(CFrontend &fe, CFrontendBuildScope &scope, const CParticleNodeGraph *graph,
													 const SParticleDeclaration &declaration, bool flag)
	{
		CCompilerMessageStream	&messages = fe.Messages();
		CFrontendOutput			*output = fe.Output();
		SDescriptorBuildArgs	*args = fe.BuildArgs();
		if (graph == nullptr || output == nullptr)
			return nullptr;
		const CString	graphName = graph->m_CustomName.ToUTF8();
		if (graph->m_GraphType != CParticleNodeGraph::GraphType_Data)
		{
			scope.ReportError(302, SCompilerLocation(), CString::Format("simulation graph \"%s\" is not a particle-graph (%d)", graphName.Str(), s32(graph->m_GraphType)).Str());
			return nullptr;
		}
		if (!graph->IsBuilt())
		{
			scope.ReportError(303, SCompilerLocation(), CString::Format("simulation graph \"%s\" is not initialized", graphName.Str()).Str());
			return nullptr;
		}

		scope.SetStage(Stage_CompilerPre);
		if (!CopyReceivedPayload(*output, declaration))
			return nullptr;
		CNodeList	sinks;
		CNodeList	nodes;
		if (!graph->GatherSinkNodes(sinks, &IsNotAnnotation) ||
			!SortUpstream(TMemoryView<CParticleNode* const>(sinks.Data(), sinks.Count()), nodes))
			return nullptr;

		scope.SetStage(Stage_CompilerDecl);
		const SCompilerEnvironment	*environment = args != nullptr ? args->m_CompilerContext : nullptr;
		QW_RELEASE_ASSERT_MESSAGE(environment != nullptr, "compilerContext != null");
		if (environment == nullptr)
			return nullptr;
		// Until the compiler has started, every syntax node reports the same
		// class, and typing would read constants as variables.
		if (Compiler::ASTNodeClassId(Compiler::ASTClass_DataView) == kInvalidIndex)
		{
			scope.ReportError(12, SCompilerLocation(), "internal error: compiler not started");
			return nullptr;
		}
		CCompilerASTContext	*ast = Mem::New<CCompilerASTContext>();
		PCompilerSymbolRegistry	registry = CCompilerSymbolRegistry::Create();
		if (ast == nullptr || registry == nullptr)
		{
			Mem::Delete(ast);
			return nullptr;
		}
		ast->SetTypeLibrary(environment->m_TypeLibrary);
		ast->SetGlobalRegistry(environment->m_RootRegistry);
		ast->SetScriptRegistry(registry);
		ast->SetLevels(messages.Levels());
		// The build version's tags, before the tree is filled: version blocks
		// and build-tag nodes choose their branch from them while the tree is
		// typed, and currentMask() is folded from them. The build's options
		// outlive the tree.
		const TArray<CString>	&buildTags = scope.BuildOptions().m_BuildTags;
		ast->SetVersionTags(buildTags.Data(), buildTags.Count());
		ast->SetBuildTags(buildTags.Data(), buildTags.Count());

		scope.SetStage(Stage_CompilerAST);
		CCompilerASTNodeScope	*root = CCompilerASTNodeScope::Create(ast, SCompilerLocation(), nullptr);
		CCompilerASTNode		*returnType = root != nullptr ? CCompilerASTNodeTypename::CreateFromType(ast, SCompilerLocation(), Compiler::kVoidTypeId) : nullptr;
		TArray<CCompilerASTNodeFunction::SParam>	params;
		CCompilerASTNodeFunction	*main = returnType != nullptr ? CCompilerASTNodeFunction::Declare(ast, SCompilerLocation(), SCompilerLocation(), CStringView("main"), CString(),
																								  Compiler::kVoidTypeId, PCompilerTypeClass(), CCompilerASTNodeFunction::kNoOperator,
																								  returnType, params, root, nullptr) : nullptr;
		bool	failed = false;
		if (main != nullptr)
		{
			SASTGenerationContext	*layer = Mem::New<SASTGenerationContext>();
			failed = layer == nullptr || !BeginContext(*layer, fe, scope, ast, root, graph, registry, environment);
			if (!failed && args != nullptr)
			{
				SInjection	injection;
				if (!GatherInjection(*layer, *args, injection))
				{
					messages.Error(42, "failed injecting data-nodes from layergraph (\"<Nodegraph:%s>\")", graphName.Str());
					failed = true;
				}
				else if (!EmitInjection(fe, scope, ast, root, registry, environment, injection))
				{
					messages.Error(311, "failed building data-nodes from layergraph");
					failed = true;
				}
				// The graph's inputs read the injected values of their names.
				for (const CParticleNodeTemplateExport *e : graph->ExportedInputs())
				{
					if (failed || e == nullptr || !(e->IsOutput() || e->IsPlainInputExport()))
						continue;
					SASTGenerationContext::SParentInput	input;
					input.m_Name = e->m_ExportedName;
					for (const SInjectedValue &v : injection.m_Values)
					{
						if (v.m_Name.View() == e->m_ExportedName.View() && v.m_Value != nullptr)
						{
							input.m_Value = v.m_Value;
							break;
						}
					}
					failed = input.m_Value != nullptr && layer->m_ParentInputs.PushBack(input) == kInvalidIndex;
				}
			}
			for (const CParticleNodeTemplateExport *e : graph->ExportedOutputs())
			{
				if (failed || e == nullptr)
					continue;
				SASTGenerationContext::SRequestedOutput	requested;
				requested.m_Name = e->m_ExportedName;
				failed = layer->m_RequestedOutputs.PushBack(requested) == kInvalidIndex;
			}
			if (!failed && !_EmitASTNodesInScope(*layer, TMemoryView<const CParticleNode*>(const_cast<const CParticleNode**>(nodes.Data()), nodes.Count()), CString("n")))
			{
				if (!messages.HasErrors())
					messages.Error(313, "failed building graph (unknown error, please contact support)");
				failed = true;
			}
			if (!failed && !layer->m_HasSetLife)
			{
				messages.Info(2300, "graph has no 'SetLife' node: defaulting to Life=0");
				CCompilerASTNode	*self = CCompilerASTNodeSymbolName::Create(ast, SCompilerLocation(), CStringView("self"), false, nullptr);
				CCompilerASTNode	*invLife = CCompilerASTNodeSymbolName::Create(ast, SCompilerLocation(), CStringView("invLife"), true, nullptr);
				CCompilerASTNode	*member = self != nullptr && invLife != nullptr ? CCompilerASTNodeOperator::Create(ast, SCompilerLocation(), 7, self, invLife) : nullptr;
				CCompilerASTNode	*infinity = CCompilerASTNodeConstant<float>::CreateScalar(ast, SCompilerLocation(), std::numeric_limits<float>::infinity());
				CCompilerASTNode	*store = member != nullptr && infinity != nullptr ? CCompilerASTNodeOperator::Create(ast, SCompilerLocation(), 32, member, infinity) : nullptr;
				failed = store == nullptr || !root->AddStatement(store);
			}
			if (!failed)
			{
				ast->SetRoot(main);
				failed = !DeclareEvents(*layer, *output, graph) || !BindSpatialLayers(*layer, *output, root) || !AppendRendererLocations(*layer, *output);
			}
			Mem::Delete(layer);
		}
		if (failed)
		{
			Mem::Delete(ast);
			return nullptr;
		}

		ast->Prune();
		u32	reachable = 0;
		u32	shared = 0;
		ast->CountNodes(reachable, shared);
		fe.Stats().m_ASTNodesRaw += s32(reachable);

		scope.SetStage(Stage_CompilerTyping);
		if (ast->Root() != nullptr)
		{
			ast->Root()->Visit(nullptr, &StageFromSources, nullptr);
			if (!ast->PropagateTypes(environment->m_RootRegistry, registry) || ast->HasErrors())
				messages.Error(315, "AST type propagation pass failed (\"<Nodegraph:%s>\")", graphName.Str());
			SRateWalk	*walk = Mem::New<SRateWalk>();
			if (walk == nullptr)
			{
				Mem::Delete(ast);
				return nullptr;
			}
			ast->Root()->Visit(&RatePre, &RatePost, walk);
			const bool	walkFailed = walk->m_Failed;
			Mem::Delete(walk);
			if (walkFailed)
			{
				Mem::Delete(ast);
				return nullptr;
			}
		}
		ast->Prune();
		ast->CountNodes(reachable, shared);
		fe.Stats().m_ASTNodesFinal += s32(reachable);
		// The tree's messages join the build's; the lowering then runs on the
		// tree as typed (its errors already fail the build at the caller).
		messages.AppendStream(*ast);
		ast->CCompilerMessageStream::Clear();

		scope.SetStage(Stage_CompilerIR);
		PCompilerIR	ir = CCompilerIR::CreateFromAST(ast, flag);
		if (ir == nullptr || ir->Function() == nullptr)
		{
			if (ir != nullptr)
				ir->CopyMessagesTo(messages);
			scope.ReportError(511, SCompilerLocation(), "failed building IR from nodegraph");
			return nullptr;
		}
		if (!InsertLifespanStore(*ir, messages))
			messages.Info(2301, "the particle lifespan may be uninitialized");
		AdjustExternals(*ir, declaration, *output, args);
		return ir;
	}
}
