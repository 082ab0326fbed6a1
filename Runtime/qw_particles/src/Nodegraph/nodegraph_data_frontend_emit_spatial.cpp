// Spatial-layer nodes (layer, insert, payload append, query) and the binding
// of the insertions and queries they record to the layer's spatial layers
// once the walk is over.
//
// Binding codes, the first location word of a bound call (1 + the fields):
//   insert                 layer index                            | 0x48000000
//   payload queries        layer index | element index << 16      | 0x50000000
//   appendPayloadSL        layer index | (element & 0x7ff) << 16  | 0x60000000
#include "nodegraph_data_frontend_events.h"
#include "nodegraph_data_frontend_emit_builder.h"

#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_nodes_spatial.h"

#include "cp_ast_nodes_construction.h"

#include <limits>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// A null pin gives false, so callers can pass the result of InputPin or OutputPin
			// straight in and test presence and type in one step.
			bool	PinIs(const CParticleNodePinAbstract *pin, EDataType type) { return pin != nullptr && pin->Type() == type; }

			// Without build options there is no setting to consult, and spatial layers count as
			// allowed.
			bool	SpatialLayersAllowed(const SASTGenerationContext &ctx) { return ctx.m_BuildOptions == nullptr || ctx.m_BuildOptions->m_FxSpatialLayers; }

			// The warning does not stop anything by itself: the insert node returns right after
			// it, while the layer, append and query nodes still emit.
			void	WarnNotAllowed(SNodeEmission &emission)
			{
				NodeWarning(emission, 1373, "spatial layers are not allowed in the current project settings");
			}

			// The local declaration that a bound output's value initialises: the
			// last statement of the scope after BindOutputPin.
			CCompilerASTNode	*LastStatement(const SASTGenerationContext &ctx)
			{
				// Gives null when there is no scope or the scope is empty. The result is the
				// wanted declaration only if no other statement was added since the BindOutputPin
				// call.
				const u32	count = ctx.m_Scope != nullptr ? ctx.m_Scope->StatementCount() : 0;
				return count != 0 ? ctx.m_Scope->Statement(count - 1) : nullptr;
			}

			// Replaces `node` among the children of `holder` by `by`.
			bool	ReplaceChild(CCompilerASTNode *holder, CCompilerASTNode *node, CCompilerASTNode *by)
			{
				// A null replacement is refused here, so a default value that could not be built
				// surfaces as a failure at the callers.
				if (holder == nullptr || by == nullptr)
					return false;
				for (u32 i = 0; i < holder->ChildCount(); ++i)
				{
					// Children are matched by node identity, and only direct children are
					// searched: a node nested deeper in the holder is not found and the call
					// fails.
					if (holder->Child(i) == node)
					{
						holder->SetChild(i, by);
						return true;
					}
				}
				return false;
			}

			const CParticleNodePinIn	*FindInput(const CParticleNode *node, const char *name) { return node->FindInputPin(CStringView(name)); }
			bool	Connected(const CParticleNodePinIn *pin) { return pin != nullptr && pin->ConnectedCount() != 0; }

			// What a query that no layer answers reads, in the kind of its
			// result: a count is 0 (an int), a float payload value +infinity,
			// any other payload value 0.
			CCompilerASTNode	*UnansweredValue(const SEmitBuilder &b, const CParticleNodeSpatialQuery &node)
			{
				// The test is on the scalar type, so a vector of floats also yields a single float
				// infinity and not a vector.
				const bool	isFloat = DataTypeInfo(node.ValueType()).m_ScalarType == DataType_Float;
				return isFloat ? b.Float(std::numeric_limits<float>::infinity()) : b.Int(0);
			}
		}

		// Finds the layer by name in the frontend output or adds it, declares its symbol in the
		// type library, and binds the output pin to a symbol of that name. Insert and query nodes
		// receive this symbol through their layer pin, and LayerIndexOf later maps it back to the
		// layer's index.
		bool	EmitSpatialLayerNode(SNodeEmission &emission)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeSpatialLayer	*node = HBO::Cast<CParticleNodeSpatialLayer>(emission.m_Node);
			if (node == nullptr || !PinIs(node->OutputPin(0), DataType_SpatialLayer))
				return false;
			if (!SpatialLayersAllowed(ctx))
				WarnNotAllowed(emission);
			// The reported error is the outcome here: true is returned, no layer is recorded and
			// the output pin stays unbound.
			if (node->m_SelfName.Empty())
			{
				NodeError(emission, 309, "'SpatialLayer' node: cannot declare spatial layer with empty 'SelfName' property");
				return true;
			}
			if (ctx.m_Outputs == nullptr)
				return false;
			const CString	name = node->LayerName();
			TArray<SFrontendSpatialLayer>	&layers = ctx.m_Outputs->m_SpatialLayers;
			u32	entry = kInvalidIndex;
			// Layers are shared by name. A second node with the same layer name reuses the
			// existing entry, so the cell size and the declared payload come from the node that
			// was emitted first.
			for (u32 i = 0; i < layers.Count(); ++i)
				if (layers[i].m_Name.View() == name.View())
					entry = i;
			if (entry == kInvalidIndex)
			{
				SFrontendSpatialLayer	layer;
				// The count before the push is the index the layer is about to get: with two
				// layers recorded, the third is "__spatialLayer_2" at index 2. The id built from
				// `entry` below relies on this to produce the same text.
				layer.m_Id = CStringId(CString::Format("__spatialLayer_%d", s32(layers.Count())).View()).Id();
				layer.m_Name = name;
				layer.m_CellSize = node->m_CellSize;
				for (u32 s = 0; s < node->StorageCount(); ++s)
				{
					const CParticleNodeSpatialLayerStorage	*storage = node->Storage(s);
					if (storage == nullptr)
						continue;
					const CStringId	id(storage->m_SelfName.View());
					// A storage name that is already listed is skipped, so the first declaration
					// decides the type. Only a failed append ends the emission.
					if (layer.m_Payload.Find(id) == kInvalidIndex && layer.m_Payload.Append(id, storage->m_Type) == kInvalidIndex)
						return false;
				}
				if ((entry = layers.PushBack(std::move(layer))) == kInvalidIndex)
					return false;
			}
			// Rebuilt from the index so that a new entry and a reused one take the same path; it
			// must stay the same format as m_Id, which LayerIndexOf's lookup is matched against.
			const CStringId	id(CString::Format("__spatialLayer_%d", s32(entry)).View());
			if (ctx.m_ASTContext != nullptr)
				node->DeclareLayerSymbol(ctx.m_ASTContext->TypeLibrary().Get(), ctx.m_Registry.Get(), id);
			const CString	text = id.ToString();
			CCompilerASTNode	*symbol = SEmitBuilder(ctx, emission.m_Location).Symbol(text.Str());
			return symbol != nullptr && ctx.BindOutputPin(node->OutputPin(0), symbol);
		}

		// Emits no statement. It builds the member access `layer.insert` without arguments and
		// stores its parts in the payload's record; BindInsertions completes the call and adds it
		// to the main scope after the walk, when the payload's elements have been gathered.
		bool	EmitSpatialInsertNode(SNodeEmission &emission)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNode		*node = emission.m_Node;
			// Nothing is recorded in this case, so BindInsertions has no call to generate for this
			// node.
			if (!SpatialLayersAllowed(ctx))
			{
				WarnNotAllowed(emission);
				return true;
			}
			const CParticleNodePinIn	*layerPin = node->InputPin(0);
			const CParticleNodePinIn	*payloadPin = node->InputPin(1);
			if (!PinIs(layerPin, DataType_SpatialLayer) || !PinIs(payloadPin, DataType_SpatialPayload))
				return false;
			// With kRequestNoDefault an unplugged layer comes back as null instead of a default
			// value, which is how the missing layer is told apart below. The position accepts a
			// default, so null there is a real failure.
			CCompilerASTNode	*layer = ctx.ResolvePinValue(layerPin, SASTGenerationContext::kRequestNoDefault);
			CCompilerASTNode	*position = ctx.ResolvePinValue(node->InputPin(2), 0);
			if (position == nullptr)
				return false;
			if (layer == nullptr)
			{
				NodeWarning(emission, 1374, "'SpatialInsert' node: no spatial layer plugged in");
				return true;
			}
			// An insertion needs exactly one payload source. With none or several the node emits
			// nothing and still succeeds.
			if (payloadPin->ConnectedCount() != 1)
				return true;
			const u32	record = FindSpatialPayloadRecord(ctx, payloadPin);
			// A payload that leads to no record has nothing to insert.
			if (record == kInvalidIndex)
				return true;
			const SEmitBuilder	b(ctx, emission.m_Location);
			CCompilerASTNodeSymbolName	*insert = b.Symbol("insert", true);
			CCompilerASTNode			*access = b.Op(EmitOp_Member, layer, insert);
			if (access == nullptr)
				return false;
			// The slot order is a contract with BindInsertions: 0 the layer, 1 the position, 2 the
			// `insert` symbol that receives the arguments, 3 the whole member access. Slot 2 is
			// cast back to a symbol name there, so it must hold nothing else.
			SSpatialPayloadRecord	&r = ctx.m_SpatialPayloads[record];
			r.m_Insertion[0] = layer;
			r.m_Insertion[1] = position;
			r.m_Insertion[2] = insert;
			r.m_Insertion[3] = access;
			return true;
		}

		// Resolves the value to store and hands it, with the incoming and outgoing payload pins,
		// to AppendSpatialPayloadElement. The elements recorded for a payload become
		// `appendPayloadSL` calls in BindInsertions.
		bool	EmitSpatialPayloadAppendNode(SNodeEmission &emission)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeSpatialPayloadAppend	*node = HBO::Cast<CParticleNodeSpatialPayloadAppend>(emission.m_Node);
			if (node == nullptr)
				return false;
			if (!SpatialLayersAllowed(ctx))
				WarnNotAllowed(emission);
			// An Auto payload type names no concrete type to request, so bool is requested in its
			// place.
			const u32	fallback = node->m_PayloadType == DataType_Auto ? u32(DataType_Bool) : u32(node->m_PayloadType);
			CCompilerASTNode	*value = ctx.ResolvePinValue(node->InputPin(1), fallback);
			return AppendSpatialPayloadElement(emission, node->InputPin(0), node->OutputPin(0), value, emission.m_Location);
		}

		// Emits the query as a member access on the layer with a placeholder name, and records its
		// parts. The final function name depends on the payload's element type and the arguments
		// on its index, which are settled only after the walk; BindQuery then edits the recorded
		// nodes in place, so the outputs already bound to them need no change.
		bool	EmitSpatialQueryNode(SNodeEmission &emission)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeSpatialQuery	*node = HBO::Cast<CParticleNodeSpatialQuery>(emission.m_Node);
			if (node == nullptr)
				return false;
			const CParticleNodePinIn	*layerPin = node->InputPin(0);
			const CParticleNodePinIn	*positionPin = node->InputPin(1);
			const CParticleNodePinOut	*payloadPin = node->OutputPin(0);
			const CParticleNodePinOut	*valuePin = node->OutputPin(1);
			if (!PinIs(layerPin, DataType_SpatialLayer) || positionPin == nullptr || !PinIs(payloadPin, DataType_SpatialPayload) || valuePin == nullptr)
				return false;
			// These pins are looked up by name because which of them exist depends on the query
			// type; null is normal until the table below says the type needs the pin.
			const CParticleNodePinIn	*inner = FindInput(node, "InnerRadius");
			const CParticleNodePinIn	*radius = FindInput(node, "Radius");
			const CParticleNodePinIn	*neighbor = FindInput(node, "NeighborIndex");
			const CParticleNodePinIn	*kernel = FindInput(node, "Kernel");
			const CParticleNodePinOut	*hasData = node->FindOutputPin(CStringView("HasData"));
			const s32	q = node->m_QueryType;
			// Required pins by query type: radius, inner radius, neighbour index, kernel, has-data.
			struct SNeeds { bool r, i, n, k, h; };
			// Indexed by m_QueryType, so the rows must keep the order of the enum. Row 1, for
			// instance, needs both radii, and row 5 needs a neighbour index and has-data but no
			// radius. The first three rows are the counting queries, which have no has-data
			// requirement.
			static const SNeeds	kNeeds[11] =
			{
				{ true, false, false, false, false }, { true, true, false, false, false }, { false, false, false, false, false },
				{ true, false, true, false, true }, { true, true, false, false, true }, { false, false, true, false, true },
				{ true, false, false, true, true }, { true, false, false, true, true }, { true, false, false, true, true },
				{ true, false, false, false, true }, { true, false, false, false, true },
			};
			// A type outside the table skips the pin check and is still recorded; the default case
			// of BindQuery's switch reports it.
			if (q >= 0 && q <= 10)
			{
				const SNeeds	&n = kNeeds[q];
				if ((n.r && radius == nullptr) || (n.i && inner == nullptr) || (n.n && neighbor == nullptr) || (n.k && kernel == nullptr) || (n.h && hasData == nullptr))
					return false;
			}
			const bool	usesInner = q == CParticleNodeSpatialQuery::Query_NeighborCount2 || q == CParticleNodeSpatialQuery::Query_Closest2;
			const bool	usesNeighbor = q == CParticleNodeSpatialQuery::Query_Closest || q == CParticleNodeSpatialQuery::Query_GetFromCell;
			// A range test: it holds as long as Sum, SumDirectional and Average stay next to each
			// other in the enum.
			const bool	usesKernel = q >= CParticleNodeSpatialQuery::Query_Sum && q <= CParticleNodeSpatialQuery::Query_Average;
			const bool	usesRadius = q != CParticleNodeSpatialQuery::Query_CountInCell && q != CParticleNodeSpatialQuery::Query_GetFromCell;
			const struct { const CParticleNodePinIn *m_Pin; bool m_Used; const char *m_Name; }	unused[4] =
			{
				{ inner, usesInner, "InnerRadius" }, { neighbor, usesNeighbor, "NeighborIndex" }, { kernel, usesKernel, "Kernel" }, { radius, usesRadius, "Radius" },
			};
			for (const auto &u : unused)
			{
				// Only a connected pin is worth a warning, since an unconnected one that the query
				// ignores loses nothing.
				if (!u.m_Used && Connected(u.m_Pin))
					NodeWarning(emission, 1375, "'SpatialQuery' node: '%s' pin is unused by this query type", u.m_Name);
			}
			if (!SpatialLayersAllowed(ctx))
				WarnNotAllowed(emission);

			SSpatialQueryRecord	record;
			record.m_Node = node;
			record.m_PayloadPin = payloadPin;
			record.m_Location = emission.m_Location;
			record.m_Layer = ctx.ResolvePinValue(layerPin, SASTGenerationContext::kRequestNoDefault);
			record.m_Position = ctx.ResolvePinValue(positionPin, 0);
			// Every pin that exists is resolved, used or not. Only the position is required here;
			// a null radius or neighbour index is caught by SetCall if the chosen call takes it as
			// an argument.
			record.m_InnerRadius = inner != nullptr ? ctx.ResolvePinValue(inner, 0) : nullptr;
			record.m_Radius = radius != nullptr ? ctx.ResolvePinValue(radius, 0) : nullptr;
			record.m_NeighbourIndex = neighbor != nullptr ? ctx.ResolvePinValue(neighbor, 0) : nullptr;
			if (record.m_Position == nullptr)
				return false;
			if (Connected(kernel))
			{
				// The kernel has no default. If it is not connected or no bound value is found,
				// m_Kernel stays null and BindQuery picks the variant without a kernel.
				CCompilerASTNodeSymbolName	*bound = ctx.FindBoundValue(kernel);
				if (bound != nullptr)
				{
					const CString	name = JoinNames(kernel->SelfName().Str(), ctx.m_NodePrefix.Str());
					record.m_Kernel = ctx.DeclareLocalSymbol(kernel, bound, name.Str());
					if (record.m_Kernel == nullptr)
						return false;
				}
			}
			const SEmitBuilder	b(ctx, emission.m_Location);
			// With no layer the outputs take their defaults at once. The record is still pushed,
			// without call symbols, so that BindQuery reports the missing layer; ResolveByDefault
			// then has nothing left to replace.
			if (record.m_Layer == nullptr)
			{
				if (!ctx.BindOutputPin(valuePin, UnansweredValue(b, *node)))
					return false;
				if (hasData != nullptr && !ctx.BindOutputPin(hasData, b.Bool(false)))
					return false;
			}
			else
			{
				// The name is a placeholder that SetCall overwrites. The symbol is kept apart from
				// the member access because the name, arguments and binding code all go on the
				// symbol.
				record.m_CountSymbol = b.Symbol("<unspecified>", true);
				record.m_Count = b.Op(EmitOp_Member, record.m_Layer, record.m_CountSymbol);
				if (record.m_Count == nullptr || !ctx.BindOutputPin(valuePin, record.m_Count))
					return false;
				// Must be read before has-data is bound, since that binding adds a declaration of
				// its own. ResolveByDefault needs this holder to swap the access for a default
				// value.
				record.m_CountHolder = LastStatement(ctx);
				if (hasData != nullptr)
				{
					// The first access already holds the layer node as its child, so the second
					// one gets a copy of its own.
					CCompilerASTNode	*layerAgain = record.m_Layer->Clone(ctx.m_ASTContext);
					record.m_HasDataSymbol = b.Symbol("<unspecified>", true);
					record.m_HasData = b.Op(EmitOp_Member, layerAgain, record.m_HasDataSymbol);
					if (record.m_HasData == nullptr || !ctx.BindOutputPin(hasData, record.m_HasData))
						return false;
					record.m_HasDataHolder = LastStatement(ctx);
				}
			}
			return ctx.m_SpatialQueries.PushBack(std::move(record)) != kInvalidIndex;
		}

		namespace
		{
			// Follows the local aliases of the layer value back to a symbol name and looks its id
			// up among the recorded layers. A null node, an unresolved alias and an unknown name
			// all give kInvalidIndex.
			u32		LayerIndexOf(const SASTGenerationContext &ctx, const CFrontendOutput &output, const CCompilerASTNode *layer)
			{
				if (layer == nullptr)
					return kInvalidIndex;
				const CString	name = ResolveLocalAlias(ctx.m_Scope, layer);
				return name.Empty() ? kInvalidIndex : output.FindSpatialLayer(CStringId(name.View()).Id());
			}

			// Writes the binding code into the tag word of the node's own location, leaving the
			// other location words as they are.
			void	Code(CCompilerASTNode *node, u32 code)
			{
				if (node != nullptr)
					node->Location().m_Trailing[LocationWord_Tag] = code;
			}

			// "%s%c%d": F for a floating-point element, I otherwise, and its component count.
			CString	SuffixedName(const char *base, EDataType type)
			{
				const SDataTypeInfo	&info = DataTypeInfo(type);
				const bool	isFloat = info.m_ScalarType == DataType_Float || type == DataType_Orientation;
				const s32	base0 = info.m_ScalarType == DataType_Float ? DataType_Float : info.m_ScalarType == DataType_Int ? DataType_Int : DataType_Bool;
				// Relies on vector types following their scalar type in the enum: the type two
				// places after DataType_Float gives 2 + 1 = 3, so "closest" becomes "closestF3".
				// Orientation lies outside that sequence and is fixed at four components, giving
				// "F4".
				const s32	components = type == DataType_Orientation ? 4 : s32(type) - base0 + 1;
				return CString::Format("%s%c%d", base, isFloat ? 'F' : 'I', components);
			}

			// Turns each recorded payload that has an insertion into one nested call. For elements
			// a and b at indices 0 and 1 the result is
			// layer.insert(layer.appendPayloadSL(layer.appendPayloadSL(layer.allocatePayload(), a,
			// 0), b, 1), position).
			bool	BindInsertions(SASTGenerationContext &ctx, CFrontendOutput &output, CCompilerASTNodeScope *mainScope)
			{
				for (u32 r = 0; r < ctx.m_SpatialPayloads.Count(); ++r)
				{
					SSpatialPayloadRecord	&record = ctx.m_SpatialPayloads[r];
					CCompilerASTNode		*layerSymbol = record.m_Insertion[0];
					CCompilerASTNode		*position = record.m_Insertion[1];
					CCompilerASTNodeSymbolName	*insert = static_cast<CCompilerASTNodeSymbolName*>(record.m_Insertion[2]);
					CCompilerASTNode		*insertAccess = record.m_Insertion[3];
					// A payload that was built but never reached an insert node has empty slots
					// and produces no code.
					if (insert == nullptr || layerSymbol == nullptr || insertAccess == nullptr)
						continue;
					const u32	layer = LayerIndexOf(ctx, output, layerSymbol);
					if (layer == kInvalidIndex)
						continue;
					const SEmitBuilder	b(ctx, insertAccess->Location());
					// The recorded layer node is already a child of the insert access, so every
					// further call on the layer works on a clone.
					CCompilerASTNode	*current = b.Op(EmitOp_Member, layerSymbol->Clone(ctx.m_ASTContext), b.CallOf("allocatePayload", true));
					if (current == nullptr)
						return false;
					SSpatialPayloadList	&list = output.m_SpatialLayers[layer].m_Payload;
					for (const SSpatialRecordElement &e : record.m_Elements)
					{
						// An element the layer did not declare is added to its list with the type
						// it was appended with. An element already listed keeps its index and its
						// type.
						u32	element = list.Find(e.m_NameId);
						if (element == kInvalidIndex && (element = list.Append(e.m_NameId, e.m_Type)) == kInvalidIndex)
							return false;
						SCompilerLocation	at = e.m_Location;
						// For layer 2 and element 3 this is 1 + (0x2 | 0x30000 | 0x60000000) =
						// 0x60030003. The mask keeps the element within bits 16 to 26, clear of
						// the marker bits above.
						at.m_Trailing[LocationWord_Tag] = 1 + (layer | ((element & 0x7ffu) << 16) | 0x60000000u);
						const SEmitBuilder	be(ctx, at);
						CCompilerASTNode	*index = be.Int(s32(element));
						CCompilerASTNode	*append = be.CallOf("appendPayloadSL", true, current, e.m_Value, index);
						// Each append takes the previous payload expression as its first argument,
						// so the recorded order of the elements becomes the nesting order, the
						// first one innermost.
						current = be.Op(EmitOp_Member, layerSymbol->Clone(ctx.m_ASTContext), append);
						if (current == nullptr)
							return false;
					}
					CCompilerASTNode *const	args[2] = { current, position };
					// For layer 2 the code is 1 + 0x48000002 = 0x48000003. It goes on the `insert`
					// symbol, not on the member access around it.
					Code(insert, 1 + (layer | 0x48000000u));
					if (!insert->SetArguments(TMemoryView<CCompilerASTNode* const>(args, 2)) || mainScope == nullptr || !mainScope->AddStatement(insertAccess))
						return false;
				}
				return true;
			}

			// The default results of a query that no layer answers.
			bool	ResolveByDefault(SASTGenerationContext &ctx, SSpatialQueryRecord &q)
			{
				const SEmitBuilder	b(ctx, q.m_Location);
				CCompilerASTNode	*value = UnansweredValue(b, *static_cast<const CParticleNodeSpatialQuery*>(q.m_Node));
				// m_Count and m_HasData are null when the query was emitted without a layer; its
				// outputs then already read the defaults and nothing is replaced.
				if (q.m_Count != nullptr && !ReplaceChild(q.m_CountHolder, q.m_Count, value))
					return false;
				if (q.m_HasData != nullptr && !ReplaceChild(q.m_HasDataHolder, q.m_HasData, b.Bool(false)))
					return false;
				return true;
			}

			// Arguments are checked before the call is touched, so a null one leaves the
			// placeholder name and the old arguments in place.
			bool	SetCall(CCompilerASTNodeSymbolName *call, const CString &name, TMemoryView<CCompilerASTNode* const> args)
			{
				for (CCompilerASTNode *a : args)
					if (a == nullptr)
						return false;
				return call->SetName(name.View()) && call->SetArguments(args);
			}

			// Completes one recorded query by naming its placeholder symbols and giving them
			// arguments. A missing layer or payload element is reported and replaced by default
			// values, and the function still returns true; false is kept for nodes that could not
			// be built or edited.
			bool	BindQuery(SASTGenerationContext &ctx, CFrontendOutput &output, SSpatialQueryRecord &q)
			{
				const CParticleNodeSpatialQuery	&node = *static_cast<const CParticleNodeSpatialQuery*>(q.m_Node);
				CCompilerMessageStream			*messages = ctx.m_Messages;
				const u32	layer = LayerIndexOf(ctx, output, q.m_Layer);
				if (layer == kInvalidIndex || q.m_CountSymbol == nullptr)
				{
					if (messages != nullptr)
						messages->MessageAt(1307, 1, q.m_Location, "'SpatialQuery' node: no spatial layer plugged in");
					return ResolveByDefault(ctx, q);
				}
				const s32	type = node.m_QueryType;
				// Counting queries read no payload, so they finish before the element lookup and
				// carry no binding code.
				if (type >= 0 && type <= 2)
				{
					static const char *const	kNames[3] = { "neighborCount", "neighborCount2", "countInCell" };
					CCompilerASTNode *const	args[3][3] = { { q.m_Position, q.m_Radius }, { q.m_Position, q.m_InnerRadius, q.m_Radius }, { q.m_Position } };
					// The shorter rows of `args` are padded with null, which SetCall refuses, so
					// only the arguments in use are passed: two for neighborCount, three for
					// neighborCount2, one for countInCell.
					static const u32	kCounts[3] = { 2, 3, 1 };
					return SetCall(q.m_CountSymbol, CString(kNames[type]), TMemoryView<CCompilerASTNode* const>(args[type], kCounts[type]));
				}
				const CStringId	name(node.m_PayloadName.View());
				const SSpatialPayloadList	&list = output.m_SpatialLayers[layer].m_Payload;
				// A name whose id equals a default-built CStringId is not searched for and is
				// treated as not found.
				const u32	element = name != CStringId() ? list.Find(name) : kInvalidIndex;
				if (element == kInvalidIndex)
				{
					if (messages != nullptr)
						messages->MessageAt(1309, 1, q.m_Location, "payload \"%s\" not found in spatial layer", node.m_PayloadName.Str());
					return ResolveByDefault(ctx, q);
				}
				const EDataType	elementType = list.m_Elements[element].m_Type;
				if (type == CParticleNodeSpatialQuery::Query_SumDirectional && elementType != DataType_Float)
				{
					if (messages != nullptr)
						messages->MessageAt(314, 2, q.m_Location, "the type of the spatial payload \"%s\" isn't compatible with this query type: asked for '%s', but it must be of type float",
											node.m_PayloadName.Str(), DataTypeInfo(elementType).m_Name);
					// The message carries the error; returning true lets BindSpatialLayers go on
					// to the remaining queries.
					return true;
				}
				// A mismatch is only reported. The call below is named after the type the layer
				// stores, not the one the node asked for.
				if (node.m_PayloadType != elementType && messages != nullptr)
					messages->MessageAt(1308, 1, q.m_Location, "mismatching types for spatial payload \"%s\": asked for '%s', but is of type '%s'",
										node.m_PayloadName.Str(), DataTypeInfo(node.m_PayloadType).m_Name, DataTypeInfo(elementType).m_Name);
				SCompilerLocation	at = q.m_Location;
				const SEmitBuilder	b(ctx, at);
				CCompilerASTNode	*index = b.Int(s32(element));
				// `closest` takes two zero arguments, and each gets its own node.
				CCompilerASTNode	*zero = b.Int(0);
				CCompilerASTNode	*zero2 = b.Int(0);
				const bool			withKernel = q.m_Kernel != nullptr;
				CString				callName;
				CCompilerASTNode	*args[6] = {};
				u32					count = 0;
				CString				hasName;
				CCompilerASTNode	*hasArgs[3] = {};
				u32					hasCount = 0;
				// Each case fills the value call and its has-data companion. The element index is
				// the last argument of every value call, while the has-data calls take only the
				// search arguments and no element.
				switch (type)
				{
				case CParticleNodeSpatialQuery::Query_Closest:
					callName = SuffixedName("closest", elementType);
					args[0] = q.m_Position; args[1] = q.m_Radius; args[2] = q.m_NeighbourIndex; args[3] = zero; args[4] = zero2; args[5] = index; count = 6;
					hasName = "hasDataClosest"; hasArgs[0] = q.m_Position; hasArgs[1] = q.m_Radius; hasArgs[2] = q.m_NeighbourIndex; hasCount = 3;
					break;
				case CParticleNodeSpatialQuery::Query_Closest2:
					callName = SuffixedName("closest2", elementType);
					args[0] = q.m_Position; args[1] = q.m_InnerRadius; args[2] = q.m_Radius; args[3] = index; count = 4;
					hasName = "hasDataClosest2"; hasArgs[0] = q.m_Position; hasArgs[1] = q.m_InnerRadius; hasArgs[2] = q.m_Radius; hasCount = 3;
					break;
				case CParticleNodeSpatialQuery::Query_GetFromCell:
					callName = SuffixedName("getFromCell", elementType);
					args[0] = q.m_Position; args[1] = q.m_NeighbourIndex; args[2] = index; count = 3;
					hasName = "hasDataInCell"; hasArgs[0] = q.m_Position; hasArgs[1] = q.m_NeighbourIndex; hasCount = 2;
					break;
				case CParticleNodeSpatialQuery::Query_Sum:
				case CParticleNodeSpatialQuery::Query_SumDirectional:
				case CParticleNodeSpatialQuery::Query_Average:
				{
					// SumDirectional has no suffixed base: its element is known to be float by
					// now, and its function name is fixed with an F3 ending.
					const char	*base = type == CParticleNodeSpatialQuery::Query_Sum ? (withKernel ? "sumKernel" : "sum")
										: type == CParticleNodeSpatialQuery::Query_Average ? (withKernel ? "averageKernel" : "average") : nullptr;
					callName = base != nullptr ? SuffixedName(base, elementType) : CString(withKernel ? "sumDirectionalKernelF3" : "sumDirectionalF3");
					args[0] = q.m_Position; args[1] = q.m_Radius; count = 2;
					// The kernel goes between the radius and the element index, so `count` ends at
					// 4 with a kernel and 3 without. A float element summed with a kernel becomes
					// sumKernelF1(position, radius, kernel, index).
					if (withKernel)
						args[count++] = q.m_Kernel;
					args[count++] = index;
					hasName = "hasData"; hasArgs[0] = q.m_Position; hasArgs[1] = q.m_Radius; hasCount = 2;
					break;
				}
				case CParticleNodeSpatialQuery::Query_Min:
				case CParticleNodeSpatialQuery::Query_Max:
					callName = SuffixedName(type == CParticleNodeSpatialQuery::Query_Min ? "min" : "max", elementType);
					args[0] = q.m_Position; args[1] = q.m_Radius; args[2] = index; count = 3;
					hasName = "hasData"; hasArgs[0] = q.m_Position; hasArgs[1] = q.m_Radius; hasCount = 2;
					break;
				default:
					if (messages != nullptr)
						messages->MessageAt(43, 2, q.m_Location, "unknown spatial query type");
					return true;
				}
				// For layer 1 and element 2 the code is 1 + (0x1 | 0x20000 | 0x50000000) =
				// 0x50020002. Only the value call carries it; the has-data call does not depend on
				// an element.
				Code(q.m_CountSymbol, 1 + (layer | (element << 16) | 0x50000000u));
				if (!SetCall(q.m_CountSymbol, callName, TMemoryView<CCompilerASTNode* const>(args, count)))
					return false;
				// There is no has-data symbol when the node lacks that pin. A null argument stays
				// null through the cloning, so SetCall still rejects it.
				if (q.m_HasDataSymbol != nullptr)
				{
					// Each call reads its own copies of the shared arguments.
					for (u32 i = 0; i < hasCount; ++i)
						hasArgs[i] = hasArgs[i] != nullptr ? hasArgs[i]->Clone(ctx.m_ASTContext) : nullptr;
					if (!SetCall(q.m_HasDataSymbol, hasName, TMemoryView<CCompilerASTNode* const>(hasArgs, hasCount)))
						return false;
				}
				return true;
			}
		}

		// Runs once the walk has recorded all insertions and queries. Insertions go first because
		// they can add elements to a layer's payload list, which the queries then search by name;
		// in the other order a query could miss an element that only an append node introduces.
		bool	BindSpatialLayers(SASTGenerationContext &ctx, CFrontendOutput &output, CCompilerASTNodeScope *mainScope)
		{
			// Without a main scope there is nowhere to put the insert statements, so they are
			// skipped and the queries are bound against the declared elements alone.
			if (mainScope != nullptr && !BindInsertions(ctx, output, mainScope))
				return false;
			for (SSpatialQueryRecord &q : ctx.m_SpatialQueries)
			{
				// This check is what allows the unchecked casts of m_Node in BindQuery and
				// ResolveByDefault. One failed query ends the binding, and later queries keep
				// their placeholder names.
				if (HBO::Cast<CParticleNodeSpatialQuery>(q.m_Node) == nullptr || !BindQuery(ctx, output, q))
					return false;
			}
			return true;
		}
	}
}
