// Event nodes: the nodes that start event threads (trigger, generators,
// parent), the nodes on event wires that append, extract, clear and forward
// payload elements, and the event-graph portal.
#include "nodegraph_data_frontend_events.h"
#include "nodegraph_data_frontend_emit_builder.h"

#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_payload.h"
#include "ps_nodegraph_pin_ref.h"
#include "ps_samplers_event_stream.h"

#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_vector.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// A received-payload element an extract lets be missing.
			constexpr u32	kReceivedMayBeMissing = 0x200;
			// A received-payload element the layer may receive without.
			constexpr u32	kReceivedOptional = 0x100;

			// A missing pin counts as a mismatch, so callers can pass the result of a pin lookup
			// without testing it.
			bool	PinIs(const CParticleNodePinAbstract *pin, EDataType type) { return pin != nullptr && pin->Type() == type; }
			bool	PinNamed(const CParticleNodePinAbstract *pin, const char *name) { return pin != nullptr && pin->SelfName().View() == CStringView(name); }

			// `value` as `type` when a type is set.
			CCompilerASTNode	*ConvertTo(SASTGenerationContext &ctx, const SCompilerLocation &location, CCompilerASTNode *value, EDataType type)
			{
				// Null, an unset type and a type without a script type all return the value
				// unchanged. Callers therefore need only one null test, after the conversion.
				const SDataTypeInfo	&info = DataTypeInfo(type);
				if (value == nullptr || type == DataType_Auto || info.m_ScriptType < 0)
					return value;
				// The conversion is written as an unnamed construction of the target type from one
				// argument.
				CCompilerASTNode *const	args[1] = { value };
				return CCompilerASTNodeLocalConstruction::Create(ctx.m_ASTContext, location, nullptr, TMemoryView<CCompilerASTNode* const>(args, 1),
																 ctx.m_ASTContext->ScriptTypeOf(info.m_ScriptType), 0);
			}

			// Builds trigger(condition, value) and makes that call the builder of a new payload
			// record on the event output. EmitExtract later recognises the builder by the name
			// "trigger" and reads its first argument as the event mask, so the name and the
			// argument order must stay in step with it.
			bool	EmitTrigger(SNodeEmission &emission)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				const CParticleNode		*node = emission.m_Node;
				if (!PinIs(node->InputPin(0), DataType_Bool) || !PinIs(node->InputPin(1), DataType_Float) || !PinIs(node->OutputPin(0), DataType_Event))
					return false;
				const SEmitBuilder	b(ctx, emission.m_Location);
				CCompilerASTNode	*call = b.CallOf("trigger", false, ctx.ResolvePinValue(node->InputPin(0), 0), ctx.ResolvePinValue(node->InputPin(1), 0));
				return call != nullptr && NewBuiltPayloadRecord(ctx, node->OutputPin(0), call) != kInvalidIndex;
			}

			// One "generate" call feeds both outputs: its first two components become Accum, and
			// the whole call becomes the builder of the Signal record.
			bool	EmitGenerator(SNodeEmission &emission)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				const CParticleNode		*node = emission.m_Node;
				// The pin order is also the argument order of the call. Names are checked along
				// with types, because four of the five pins are floats and a swapped pair would
				// otherwise go unnoticed.
				static const char *const	kInputs[5] = { "Accum", "Offset", "Interval", "PulseWindowStart", "PulseWindowEnd" };
				CCompilerASTNode	*args[5] = {};
				for (u32 i = 0; i < 5; ++i)
				{
					const CParticleNodePinIn	*pin = node->InputPin(i);
					if (!PinNamed(pin, kInputs[i]) || !PinIs(pin, i == 0 ? DataType_Int2 : DataType_Float))
						return false;
					if ((args[i] = ctx.ResolvePinValue(pin, 0)) == nullptr)
						return false;
				}
				const CParticleNodePinOut	*accum = node->OutputPin(0);
				const CParticleNodePinOut	*signal = node->OutputPin(1);
				if (!PinNamed(accum, "Accum") || !PinIs(accum, DataType_Int2) || !PinNamed(signal, "Signal") || !PinIs(signal, DataType_Event))
					return false;
				const SEmitBuilder	b(ctx, emission.m_Location);
				CCompilerASTNode	*call = b.Call("generate", false, TMemoryView<CCompilerASTNode* const>(args, 5));
				// Two components starting at X give the int2 that the Accum output expects.
				CCompilerASTNode	*xy = call != nullptr ? CCompilerASTNodeVectorSwizzler::CreateFromIndices(ctx.m_ASTContext, emission.m_Location, call, Compiler::Swizzle_X, 2) : nullptr;
				return xy != nullptr && ctx.BindOutputPin(accum, xy) && NewBuiltPayloadRecord(ctx, signal, call) != kInvalidIndex;
			}

			// The event stream that the value names, when it is one of the layer's samplers.
			CResourceDescriptor_EventStream	*StreamOfValue(SASTGenerationContext &ctx, const CCompilerASTNode *value)
			{
				if (ctx.m_Outputs == nullptr)
					return nullptr;
				// Sampler entries are keyed by their symbol's name.
				const CString	name = ResolveLocalAlias(ctx.m_Scope, value);
				for (SFrontendSampler &s : ctx.m_Outputs->m_Samplers)
				{
					// The kind is compared as well as the name, since the list holds samplers of
					// all kinds. An empty name, from a value that resolves to no symbol, matches
					// nothing.
					if (!name.Empty() && s.m_Name.View() == name.View() && s.m_Kind == DataType_DataEventStream)
						return HBO::Cast<CResourceDescriptor_EventStream>(s.m_Key.Get());
				}
				// Null is not an error for the caller: the generator still emits its events, only
				// without the stream's payload.
				return nullptr;
			}

			// The data type of a payload definition of a stream: a recorded field
			// of one to four int or float channels; anything else (a damaged
			// cache) has none.
			EDataType	StreamPayloadType(const CSimulationCache::SField &field)
			{
				// The bounds must hold before the sum below, which would otherwise land on the
				// script type of another base or width.
				if (field.m_ChannelCount < 1 || field.m_ChannelCount > 4 || (field.m_BaseType != u32(BaseType_Int) && field.m_BaseType != u32(BaseType_Float)))
					return DataType_Auto;
				// Script types of one base follow each other by width, so a float field of 3
				// channels is the float base plus 2.
				const s32	scriptType = s32(field.m_BaseType + field.m_ChannelCount - 1);
				// Several data types may share a script type; the first row that matches wins.
				for (u32 t = 1; t < DataType__Count; ++t)
					if (kDataTypeInfos[t].m_ScriptType == scriptType)
						return EDataType(t);
				return DataType_Auto;
			}

			bool	EmitStreamGenerator(SNodeEmission &emission)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				const CParticleNode		*node = emission.m_Node;
				// Names and types are paired by index. The stream on pin 1 is the object of the
				// call below, not one of its arguments.
				static const char *const	kInputs[4] = { "Accum", "EventStream", "TimeCursorPrev", "TimeCursor" };
				static const EDataType		kTypes[4] = { DataType_Int2, DataType_DataEventStream, DataType_Float, DataType_Float };
				CCompilerASTNode	*args[4] = {};
				for (u32 i = 0; i < 4; ++i)
				{
					const CParticleNodePinIn	*pin = node->InputPin(i);
					if (!PinNamed(pin, kInputs[i]) || !PinIs(pin, kTypes[i]))
						return false;
					// The stream pin alone is requested without a default; a null result fails the
					// node as it does for the other pins.
					if ((args[i] = ctx.ResolvePinValue(pin, i == 1 ? SASTGenerationContext::kRequestNoDefault : 0)) == nullptr)
						return false;
				}
				const CParticleNodePinOut	*accum = node->OutputPin(0);
				const CParticleNodePinOut	*signal = node->OutputPin(1);
				if (!PinNamed(accum, "Accum") || !PinIs(accum, DataType_Int2) || !PinNamed(signal, "Signal") || !PinIs(signal, DataType_Event))
					return false;
				const SEmitBuilder	b(ctx, emission.m_Location);
				// Builds stream.generate(accum, previous cursor, cursor, context). The context
				// symbol is an extra argument that the plain generator does not pass.
				CCompilerASTNode	*generate = b.CallOf("generate", true, args[0], args[2], args[3], b.Symbol("ParticleContextS"));
				CCompilerASTNode	*call = b.Op(EmitOp_Member, args[1], generate);
				CCompilerASTNode	*xy = call != nullptr ? CCompilerASTNodeVectorSwizzler::CreateFromIndices(ctx.m_ASTContext, emission.m_Location, call, Compiler::Swizzle_X, 2) : nullptr;
				if (xy == nullptr || !ctx.BindOutputPin(accum, xy))
					return false;
				// The record is kept as an index and looked up again at each use, because adding
				// records can move the array.
				const u32	head = NewBuiltPayloadRecord(ctx, signal, call);
				if (head == kInvalidIndex)
					return false;
				CResourceDescriptor_EventStream	*stream = StreamOfValue(ctx, args[1]);
				// The value does not lead to a known stream sampler: the record stays without
				// elements and the node still succeeds.
				if (stream == nullptr)
					return true;
				ctx.m_Payloads[head].m_Owner = stream;
				// The stream's payload definitions (the fields its cache records):
				// plain elements, which the spawned layers sample from the stream.
				for (const CSimulationCache::SField &field : stream->PayloadView())
				{
					SPayloadRecordElement	e;
					e.m_NameId = field.m_Name;
					e.m_Type = StreamPayloadType(field);
					// A field whose type cannot be expressed is left out, and the others are still
					// declared.
					if (e.m_Type == DataType_Auto)
						continue;
					if (ctx.m_Payloads[head].m_Elements.PushBack(e) == kInvalidIndex)
						return false;
				}
				// EmittedCount is required by the layers spawned from this stream: ReadReceived
				// uses it to pick the recorded point and reports an error when it is not there.
				if (!AppendStreamPayloadElement(emission, head, stream, CStringId("EmittedCount"), DataType_Int, PayloadBuiltin_EmittedCount) ||
					!AppendStreamPayloadElement(emission, head, stream, CStringId("SelfLife"), DataType_Float, PayloadBuiltin_Generic))
					return false;
				SPayloadRecordElement	base;
				base.m_NameId = CStringId("TimeCursorBase");
				base.m_Type = DataType_Float;
				base.m_Values[0] = EmitEffectAge(ctx.m_ASTContext, emission.m_Location);
				// Both value slots hold the same node because the value does not change between
				// them, as in EmitAppend.
				base.m_Values[1] = base.m_Values[0];
				base.m_Flags = PayloadFlag_Written;
				const u32	element = ctx.m_Payloads[head].m_Elements.PushBack(base);
				// The order of the tests matters: the element is built only after its value and
				// its index are known to be valid.
				return base.m_Values[0] != nullptr && element != kInvalidIndex &&
					   BuildPayloadElement(ctx, emission.m_Location, head, element, base.m_Values, 0, 0);
			}

			// Unlike the trigger and the generators, this gives the record no builder call,
			// because the event comes from outside the layer. Nodes further along the wire have to
			// handle such records separately, reading the layer's received payload instead of the
			// record's own elements.
			bool	EmitParent(SNodeEmission &emission)
			{
				const CParticleNodePinOut	*out = emission.m_Node->OutputPin(0);
				return PinIs(out, DataType_Event) && NewPayloadRecord(emission.m_Context, out) != kInvalidIndex;
			}

			bool	EmitAppend(SNodeEmission &emission, const CParticleNodeEventPayloadAppend &node)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				CCompilerASTNode	*value = nullptr;
				// An emitted count does not come from a pin: a constant 0 is passed and the
				// payload kind tells what the element is. Input 1 is not even resolved in that
				// case.
				if (node.m_PayloadKind == PayloadKind_EmittedCount)
					value = SEmitBuilder(ctx, emission.m_Location).Int(0);
				else
					value = ConvertTo(ctx, emission.m_Location, ctx.ResolvePinValue(node.InputPin(1), 0), node.m_PayloadType);
				if (value == nullptr)
					return false;
				// Without interpolation the first two slots hold the same value and the last two
				// stay null.
				CCompilerASTNode *const	values[4] = { value, value, nullptr, nullptr };
				return AppendPayloadElement(emission, node, node.InputPin(0), node.OutputPin(0), values, 0, u32(node.m_PayloadKind), node.m_IgnoreWarningsUnused);
			}

			bool	EmitAppendInterp(SNodeEmission &emission, const CParticleNodeEventPayloadAppendInterp &node)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				const bool	cubic = node.m_Interpolation == PayloadInterpolation_Cubic;
				// Pin 0 is the event and the values follow it: four for cubic, two otherwise. The
				// non-interpolated mode asks for three pins too, although it reads only the first
				// value.
				if (node.InputPinCount() < (cubic ? 5u : 3u) || node.OutputPinCount() != 1)
				{
					// A wrong pin count is reported and the node is then skipped; returning true
					// keeps it from also counting as an emission failure.
					ReportPinCountMismatch(emission, "EventPayloadAppend");
					return true;
				}
				const bool	none = node.m_Interpolation == PayloadInterpolation_None;
				CCompilerASTNode	*values[4] = {};
				u32					interpolation = 0;
				if (node.m_PayloadKind == PayloadKind_EmittedCount)
				{
					if (!none)
						NodeWarning(emission, 1376, "'EventPayloadAppend' node: cannot interpolate 'EmittedCount' semantic: requested interpolation will be ignored");
					// The interpolation code stays 0 here, which is what makes the request ignored
					// as the warning says.
					values[0] = values[1] = SEmitBuilder(ctx, emission.m_Location).Int(0);
				}
				else
				{
					// Values are read from pin 1 upwards: pins 1 to 4 for cubic, pin 1 for none,
					// pins 1 and 2 otherwise.
					const u32	count = cubic ? 4 : none ? 1 : 2;
					for (u32 i = 0; i < count; ++i)
					{
						values[i] = ConvertTo(ctx, emission.m_Location, ctx.ResolvePinValue(node.InputPin(1 + i), 0), node.m_PayloadType);
						if (values[i] == nullptr)
							return false;
					}
					// A single value fills both ends, matching the layout EmitAppend passes.
					if (none)
						values[1] = values[0];
					// Code 0 is no interpolation, 1 and 2 are the two-value forms with and without
					// the high-quality option set to off and on, and 3 is cubic. The quality
					// option has no effect on the other modes.
					interpolation = cubic ? 3 : none ? 0 : node.m_HighQualityInterpolation ? 2 : 1;
				}
				// Only the emitted-count constant can still be null here; the loop above has
				// already tested the pin values.
				if (values[0] == nullptr)
					return false;
				return AppendPayloadElement(emission, node, node.InputPin(0), node.OutputPin(0), values, interpolation, u32(node.m_PayloadKind), node.m_IgnoreWarningsUnused);
			}

			// The received-payload element an extract addresses.
			u32		FindReceived(const SASTGenerationContext &ctx, u32 builtin, CStringId name)
			{
				if (ctx.m_Outputs == nullptr)
					return kInvalidIndex;
				const SPayloadElementList	&list = ctx.m_Outputs->m_ReceivedPayload.m_Payload;
				for (u32 i = 0; i < list.Count(); ++i)
				{
					// A builtin is matched by its number and its name is ignored; only builtin 0
					// compares names. The returned position is also the element number that the
					// script functions take.
					if (builtin != 0 ? list.m_Elements[i].m_Builtin == builtin : list.m_Elements[i].m_NameId == name)
						return i;
				}
				return kInvalidIndex;
			}

			// Follows the same matching rule as FindReceived, but on the elements of a record
			// built inside this layer.
			u32		FindInRecord(const SPayloadRecord &record, u32 builtin, CStringId name)
			{
				for (u32 i = 0; i < record.m_Elements.Count(); ++i)
				{
					if (builtin != 0 ? record.m_Elements[i].m_Builtin == builtin : record.m_Elements[i].m_NameId == name)
						return i;
				}
				return kInvalidIndex;
			}

			// The value of a received element: sampled from the event stream that
			// spawns the layer when it declares the element, else extracted.
			bool	ReadReceived(SNodeEmission &emission, u32 element, CCompilerASTNode *&value)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				const SPayloadElementList	&list = ctx.m_Outputs->m_ReceivedPayload.m_Payload;
				// The stream is null when the layer has no build arguments or is spawned by
				// something other than a stream. The element then goes through the plain
				// extraction below.
				const CResourceDescriptor_EventStream	*stream = ctx.m_BuildArgs != nullptr ? HBO::Cast<CResourceDescriptor_EventStream>(ctx.m_BuildArgs->m_SpawnEvent.m_BuildData) : nullptr;
				const u32	definition = stream != nullptr ? stream->FindExternalPayloadIndex(list.m_Elements[element].m_NameId) : kInvalidIndex;
				if (definition == kInvalidIndex)
				{
					// Returning true does not promise a value: a null one tells EmitExtract to go
					// on and bind the default instead.
					value = ExtractPayloadElement(emission, element);
					return true;
				}
				const EDataType	type = list.m_Elements[element].m_Type;
				const char		*accessor = nullptr;
				// Indexed by component count minus one, so a float3 takes entry 2,
				// "sampleFieldF3".
				static const char *const	kI[4] = { "sampleFieldI1", "sampleFieldI2", "sampleFieldI3", "sampleFieldI4" };
				static const char *const	kF[4] = { "sampleFieldF1", "sampleFieldF2", "sampleFieldF3", "sampleFieldF4" };
				if (type >= DataType_Int && type <= DataType_Int4)
					accessor = kI[type - DataType_Int];
				else if (type >= DataType_Float && type <= DataType_Float4)
					accessor = kF[type - DataType_Float];
				// Types outside the int and float families have no accessor. This is a warning,
				// and the extract falls back to its default.
				if (accessor == nullptr)
				{
					NodeWarning(emission, 1317, "'EventPayloadExtract' node: unsupported type '%s', cannot extract from event-stream", DataTypeInfo(type).m_Name);
					value = nullptr;
					return true;
				}
				// The field is read for the recorded point the event stands for (its
				// emitted index), at the time the stream is played at: the effect's
				// age, the cursor a stream is played along (a timeline's stream is
				// generated over it), so that the particle follows its point frame
				// by frame.
				const u32	emitted = FindReceived(ctx, PayloadBuiltin_EmittedCount, CStringId());
				if (emitted == kInvalidIndex)
				{
					NodeError(emission, 1, "internal error");
					value = nullptr;
					return true;
				}
				SSamplerDesc	desc;
				desc.m_Kind = DataType_DataEventStream;
				// The descriptor is held as const here, while the sampler's key takes a non-const
				// pointer.
				desc.m_Key = const_cast<CResourceDescriptor_EventStream*>(stream);
				CCompilerASTNodeSymbolName	*sampler = EmitSampler(ctx, emission.m_Location, desc, true, CStringId());
				const SEmitBuilder	b(ctx, emission.m_Location);
				CCompilerASTNode	*index = ExtractPayloadElement(emission, emitted);
				CCompilerASTNode	*time = EmitEffectAge(ctx.m_ASTContext, emission.m_Location);
				// Builds sampler.sampleFieldF3(definition, index, time) for a float3. A null
				// sampler, index or time makes the whole expression null, and here, unlike in the
				// cases above, that is returned as a failure.
				value = b.Op(EmitOp_Member, sampler, b.CallOf(accessor, true, b.Int(s32(definition)), index, time));
				return value != nullptr;
			}

			bool	EmitExtract(SNodeEmission &emission, const CParticleNodeEventPayloadExtractBase &node)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				const u32	outputs = node.OutputPinCount();
				// The outputs are the signal, then one, two or four values, then the found flag,
				// which gives 3, 4 or 6 pins.
				if (outputs != 3 && outputs != 4 && outputs != 6)
				{
					ReportPinCountMismatch(emission, "EventPayloadExtract");
					return true;
				}
				const CParticleNodePinIn	*input = node.InputPin(0);
				const CParticleNodePinOut	*signal = node.OutputPin(0);
				const CParticleNodePinOut	*found = node.OutputPin(outputs - 1);
				if (!PinIs(input, DataType_Event) || !PinIs(signal, DataType_Event) || found == nullptr)
					return false;
				// Kinds 1 to 3 select a builtin element. Any other kind becomes 0, which makes the
				// searches go by name.
				const u32		builtin = node.m_PayloadKind >= 1 && node.m_PayloadKind <= 3 ? u32(node.m_PayloadKind) : 0u;
				const CStringId	name(node.m_PayloadName.View());
				// The mask can be asked for only when neither a name nor a builtin selects an
				// element.
				const bool		maskMode = node.m_ExtractEventMask && name == CStringId() && builtin == 0;
				const bool		unnamed = !maskMode && builtin == 0 && name == CStringId();
				// An unnamed extract still runs the loop below, so that the event threads continue
				// to the output; only the element search is skipped.
				if (unnamed)
					NodeWarning(emission, 1377, "'EventPayloadExtract' node: unnamed payload element, cannot extract from event");

				TArray<u32>	sources;
				if (!GatherIncomingRecords(ctx, input, sources))
					return false;
				// The node goes on with no sources, and its connected outputs then receive
				// defaults and a false flag.
				if (sources.Count() == 0)
					NodeInfo(emission, 2307, "'EventPayloadExtract' node: nothing to extract: not connected to a trigger, generate, or parent event node");
				const SEmitBuilder	b(ctx, emission.m_Location);
				CCompilerASTNode	*value[4] = {};
				CCompilerASTNode	*foundValue = nullptr;
				bool				haveValue = false;
				u32					missing = 0;
				u32					previous = kInvalidIndex;
				for (u32 s = 0; s < sources.Count(); ++s)
				{
					// Each incoming thread gets its own derived record on the output, so changes
					// made to it here do not reach the record it came from.
					const u32	index = DerivePayloadRecordWithElements(ctx, sources[s], signal);
					if (index == kInvalidIndex)
						return false;
					// The derived records are linked in the order of their sources.
					if (previous != kInvalidIndex)
						ctx.m_Payloads[previous].m_Next = index;
					previous = index;
					// The first thread that yields a value decides the result. Later ones are
					// still derived and linked above, so their events are not lost.
					if (haveValue)
					{
						NodeWarning(emission, 1378, "'EventPayloadExtract' node: trying to extract payload from multiple event threads, only value of first one will be returned");
						continue;
					}
					// The reference is taken after the derivation, which adds to the array and
					// could move its records.
					SPayloadRecord	&record = ctx.m_Payloads[index];
					if (maskMode)
					{
						// Set before looking at the builder, so in mask mode the first thread
						// decides whatever it turns out to be.
						haveValue = true;
						// The class is compared before the cast, since a builder may be another
						// kind of expression or null.
						const CCompilerASTNodeSymbolName	*call = record.m_Builder != nullptr && record.m_Builder->SubClass() == CCompilerASTNodeSymbolName::ASTNodeGUID()
																? static_cast<const CCompilerASTNodeSymbolName*>(record.m_Builder) : nullptr;
						if (call != nullptr && call->Name() == CStringView("trigger") && call->ArgumentCount() != 0)
						{
							// The first argument of the trigger call is its condition, as
							// EmitTrigger wrote it.
							value[0] = call->Argument(0);
							foundValue = b.Bool(true);
						}
						else
						{
							// Other threads have no condition to return, so the mask has all bits
							// set. It counts as found only for a thread that comes from the
							// parent.
							value[0] = b.Int(-1);
							foundValue = b.Bool(record.m_Unbuilt != 0);
						}
						if (value[0] == nullptr || foundValue == nullptr)
							return false;
						continue;
					}
					if (unnamed)
						continue;
					if (record.m_Unbuilt != 0)
					{
						// A parent thread's elements are listed in the layer's received payload,
						// not in the record.
						const u32	element = FindReceived(ctx, builtin, name);
						if (element == kInvalidIndex)
						{
							++missing;
							continue;
						}
						SPayloadElement	&received = ctx.m_Outputs->m_ReceivedPayload.m_Payload.m_Elements[element];
						// This must be set before the found flag is chosen below, which tests it:
						// an element allowed to be missing needs a check at run time.
						if (node.m_IgnoreWarningsMissing)
							received.m_Flags |= kReceivedMayBeMissing;
						received.m_Flags |= SPayloadElement::Flag_ReadByProgram;
						if (!ReadReceived(emission, element, value[0]))
							return false;
						// A received element has a single value, so the first two outputs share
						// it.
						value[1] = value[0];
						// An element that may be absent is tested by the program with
						// hasPayloadElement; for the others the answer is already known to be
						// true.
						foundValue = (received.m_Flags & (kReceivedOptional | kReceivedMayBeMissing)) != 0
									? b.CallOf("hasPayloadElement", false, b.Int(s32(element))) : b.Bool(true);
						if (foundValue == nullptr)
							return false;
						// With no value read, the search goes on to the next thread.
						haveValue = value[0] != nullptr;
						continue;
					}
					const u32	element = FindInRecord(record, builtin, name);
					if (element == kInvalidIndex)
					{
						++missing;
						continue;
					}
					record.m_Elements[element].m_Flags |= PayloadFlag_Read;
					// The value slots are copied before the element may be removed below. A slot
					// left null is replaced with a default when the outputs are bound.
					for (u32 v = 0; v < 4; ++v)
						value[v] = record.m_Elements[element].m_Values[v];
					haveValue = true;
					foundValue = b.Bool(true);
					// Removes the element from the derived record, so it is gone downstream while
					// the source record keeps it.
					if (node.m_RemoveFromPayload)
						record.m_Elements.Remove(element);
				}
				if (!maskMode && !unnamed && missing != 0 && !node.m_IgnoreWarningsMissing)
				{
					// Threads after the one that gave the value were not searched, so they are not
					// counted: two misses followed by a hit among five threads report 2 out of 3.
					const u32	examined = haveValue ? missing + 1 : missing;
					const CString	text = builtin != 0 ? CString(PayloadBuiltinName(builtin)) : node.m_PayloadName;
					// An element found nowhere is a warning, since the default will be used. One
					// that is absent from some threads only is mere information.
					if (!haveValue)
					{
						if (builtin != 0)
							NodeWarning(emission, 1379, "'EventPayloadExtract' node: \"%s\" builtin not found in payload, cannot extract from event", text.Str());
						else
							NodeWarning(emission, 1380, "'EventPayloadExtract' node: element \"%s\" not found in payload, cannot extract from event", text.Str());
					}
					else if (builtin != 0)
						NodeInfo(emission, 2308, "'EventPayloadExtract' node: \"%s\" builtin not found in payload of %d out of %d input event threads", text.Str(), s32(missing), s32(examined));
					else
						NodeInfo(emission, 2309, "'EventPayloadExtract' node: element \"%s\" not found in payload of %d out of %d input event threads", text.Str(), s32(missing), s32(examined));
				}
				// The value outputs sit between "Signal" and "Found".
				for (u32 o = 1; o + 1 < outputs; ++o)
				{
					const CParticleNodePinOut	*out = node.OutputPin(o);
					// Unconnected outputs are skipped, so no default is resolved for them.
					if (out == nullptr || out->ConnectedCount() == 0)
						continue;
					// Output 1 takes slot 0, output 2 slot 1, and so on.
					CCompilerASTNode	*v = haveValue && o - 1 < 4 ? value[o - 1] : nullptr;
					if (v == nullptr)
					{
						// The node's default input stands in for the first value only; the other
						// outputs fall back to a constant of the payload type.
						if (o == 1)
							v = ctx.ResolvePinValue(node.InputPin(1), u32(node.m_PayloadType));
						else
						{
							SCompilerLocation	location;
							PinLocation(location, emission, out);
							v = MakeDefaultConstant(ctx.m_ASTContext, location, DataTypeInfo(node.m_PayloadType));
						}
					}
					// Needed for defaults as well as extracted values, since either may have
					// another type than the payload. Null passes through and is caught by the next
					// test.
					v = ConvertTo(ctx, emission.m_Location, v, node.m_PayloadType);
					if (v == nullptr || !ctx.BindOutputPin(out, v))
						return false;
				}
				if (found->ConnectedCount() != 0)
				{
					// No flag was set when no thread had the element, so the output reads false.
					CCompilerASTNode	*f = foundValue != nullptr ? foundValue : b.Bool(false);
					if (f == nullptr || !ctx.BindOutputPin(found, f))
						return false;
				}
				return true;
			}

			bool	EmitClear(SNodeEmission &emission, const CParticleNodeEventPayloadClear &node)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				const CParticleNodePinOut	*output = node.OutputPin(0);
				if (!PinIs(node.InputPin(0), DataType_Event) || !PinIs(output, DataType_Event))
					return false;
				TArray<u32>	sources;
				if (!GatherIncomingRecords(ctx, node.InputPin(0), sources))
					return false;
				const CStringId	name(node.m_PayloadName.View());
				u32	previous = kInvalidIndex;
				for (const u32 source : sources)
				{
					// The parent's payload is not made in this layer, so it cannot be changed
					// here. The warning does not stop the thread, which continues to the output.
					const bool	unbuilt = ctx.m_Payloads[source].m_Unbuilt != 0;
					if (unbuilt)
						NodeWarning(emission, 1381, "'EventPayloadClear' node: cannot clear parent event-thread payload");
					// Clearing everything is done by deriving a record without the source's
					// elements. Removing one element starts from a record that has them all.
					const u32	index = unbuilt || node.m_ClearAll ? DerivePayloadRecord(ctx, source, output) : DerivePayloadRecordWithElements(ctx, source, output);
					if (index == kInvalidIndex)
						return false;
					if (previous != kInvalidIndex)
						ctx.m_Payloads[previous].m_Next = index;
					previous = index;
					if (unbuilt || node.m_ClearAll)
						continue;
					if (name == CStringId())
					{
						// Only a warning: the derived record passes on with its payload whole.
						NodeWarning(emission, 1383, "'EventPayloadClear' node: cannot remove unnamed payload");
						continue;
					}
					// The search is made in the derived record, so the position found is valid for
					// the removal and the source record is untouched.
					const u32	element = FindRecordElement(ctx.m_Payloads[index], name);
					if (element == kInvalidIndex)
						NodeWarning(emission, 1382, "'EventPayloadClear' node: element \"%s\" not found in payload, cannot remove", node.m_PayloadName.Str());
					else
						ctx.m_Payloads[index].m_Elements.Remove(element);
				}
				return true;
			}

			// Merges the parent payload's elements into record `index`.
			bool	MergeReceived(SNodeEmission &emission, u32 index)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				if (ctx.m_Outputs == nullptr)
					return true;
				const SPayloadElementList	&list = ctx.m_Outputs->m_ReceivedPayload.m_Payload;
				for (u32 i = 0; i < list.Count(); ++i)
				{
					const SPayloadElement	&received = list.m_Elements[i];
					u32	element = FindRecordElement(ctx.m_Payloads[index], received.m_NameId);
					// An element the record does not have yet is added with the received name,
					// type and builtin; an existing one keeps its type and has its values
					// replaced.
					if (element == kInvalidIndex)
					{
						SPayloadRecordElement	e;
						e.m_NameId = received.m_NameId;
						e.m_Type = received.m_Type;
						e.m_Builtin = received.m_Builtin;
						if ((element = ctx.m_Payloads[index].m_Elements.PushBack(e)) == kInvalidIndex)
							return false;
					}
					CCompilerASTNode	*value = ExtractPayloadElement(emission, i);
					// The reference is taken only now, after the element may have been added and
					// the extraction emitted, because growth could have moved it.
					SPayloadRecordElement	&e = ctx.m_Payloads[index].m_Elements[element];
					e.m_Flags |= PayloadFlag_Inherited;
					e.m_Values[0] = e.m_Values[1] = value;
					// Without a value or a builder call there is nothing to attach the element to,
					// so it stays in the record as a plain entry.
					if (value == nullptr || ctx.m_Payloads[index].m_Builder == nullptr)
						continue;
					CCompilerASTNode *const	values[4] = { value, value, nullptr, nullptr };
					if (!BuildPayloadElement(ctx, emission.m_Location, index, element, values, 0, 0))
						return false;
				}
				return true;
			}

			bool	EmitCopy(SNodeEmission &emission)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				const CParticleNode		*node = emission.m_Node;
				const CParticleNodePinOut	*output = node->OutputPin(0);
				if (!PinIs(node->InputPin(0), DataType_Event) || !PinIs(node->InputPin(1), DataType_Event) || !PinIs(output, DataType_Event))
					return false;
				TArray<u32>	as;
				TArray<u32>	bs;
				if (!GatherIncomingRecords(ctx, node->InputPin(0), as) || !GatherIncomingRecords(ctx, node->InputPin(1), bs))
					return false;
				// With no event thread on the second input there is nothing to merge, and the
				// threads of the first simply continue to the output.
				if (bs.Count() == 0)
				{
					bool	failed = false;
					ContinueEventThreads(ctx, node->InputPin(0), output, failed);
					return !failed;
				}
				u32	previous = kInvalidIndex;
				// Every thread of the first input is combined with every thread of the second: 2
				// and 3 incoming threads make 6 records. With no thread on the first input, none
				// is made.
				for (const u32 a : as)
				{
					for (const u32 bIndex : bs)
					{
						// Each pair starts from a fresh derivation of the first thread, so
						// elements merged for one pair do not leak into the next.
						const u32	index = DerivePayloadRecordWithElements(ctx, a, output);
						if (index == kInvalidIndex)
							return false;
						if (previous != kInvalidIndex)
							ctx.m_Payloads[previous].m_Next = index;
						previous = index;
						// A parent thread on the second input holds its elements in the layer's
						// received payload, so they are merged from there.
						if (ctx.m_Payloads[bIndex].m_Unbuilt != 0)
						{
							if (!MergeReceived(emission, index))
								return false;
							continue;
						}
						for (u32 e = 0; e < ctx.m_Payloads[bIndex].m_Elements.Count(); ++e)
						{
							const SPayloadRecordElement	from = ctx.m_Payloads[bIndex].m_Elements[e];
							// On a name clash the second input wins: its element replaces the
							// first's, type and flags included. Other elements are appended.
							const u32	at = FindRecordElement(ctx.m_Payloads[index], from.m_NameId);
							if (at != kInvalidIndex)
								ctx.m_Payloads[index].m_Elements[at] = from;
							else if (ctx.m_Payloads[index].m_Elements.PushBack(from) == kInvalidIndex)
								return false;
						}
					}
				}
				return true;
			}
		}

		// Picks the emitter by node class. Trigger, generator and parent nodes start payload
		// records on their event output; the append, extract, clear and copy nodes gather the
		// records arriving on their input and continue them on their output.
		bool	EmitEventNode(SNodeEmission &emission)
		{
			const CParticleNode	*node = emission.m_Node;
			if (IsNodeOf<CParticleNodeEventTrigger>(node))
				return EmitTrigger(emission);
			if (IsNodeOf<CParticleNodeEventGenerator>(node))
				return EmitGenerator(emission);
			if (IsNodeOf<CParticleNodeStreamEventGenerator>(node))
				return EmitStreamGenerator(emission);
			if (IsNodeOf<CParticleNodeEventParent>(node))
				return EmitParent(emission);
			// Tested before the plain append, so that a node which casts to both classes takes the
			// interpolating path.
			if (const CParticleNodeEventPayloadAppendInterp *interp = HBO::Cast<CParticleNodeEventPayloadAppendInterp>(node))
				return EmitAppendInterp(emission, *interp);
			if (const CParticleNodeEventPayloadAppend *append = HBO::Cast<CParticleNodeEventPayloadAppend>(node))
				return EmitAppend(emission, *append);
			if (const CParticleNodeEventPayloadExtractBase *extract = HBO::Cast<CParticleNodeEventPayloadExtractBase>(node))
				return EmitExtract(emission, *extract);
			if (const CParticleNodeEventPayloadClear *clear = HBO::Cast<CParticleNodeEventPayloadClear>(node))
				return EmitClear(emission, *clear);
			if (IsNodeOf<CParticleNodeEventPayloadCopy>(node))
				return EmitCopy(emission);
			// A class not handled above is reported, and that result is returned.
			return ReportUnsupportedNode(emission);
		}

		bool	EmitEventPortalNode(SNodeEmission &emission)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			// Missing build options count as permission. When portals are disabled the node is
			// ignored with a warning and emission continues.
			if (ctx.m_BuildOptions != nullptr && !ctx.m_BuildOptions->m_FxEventPortals)
			{
				NodeWarning(emission, 1385, "Event-graph portals are not allowed in the current project settings");
				return true;
			}
			const CParticleNode	*node = emission.m_Node;
			for (u32 i = 0; i < node->InputPinCount(); ++i)
			{
				const CParticleNodePinIn	*pin = node->InputPin(i);
				if (pin == nullptr)
					continue;
				// Done before the connection test, so an exported pin marks its parent input as
				// used even when nothing is wired to it. A mark set earlier is kept.
				if (pin->ExportInParent())
				{
					for (SASTGenerationContext::SParentInput &input : ctx.m_ParentInputs)
						input.m_Used = input.m_Used || input.m_Name.View() == pin->SelfName().View();
				}
				// A pin that already has a bound value needs no pending event.
				if (pin->ConnectedCount() == 0 || ctx.FindBoundValue(pin) != nullptr)
					continue;
				// A single connection that resolves to a spatial payload record is left out of the
				// pending events.
				if (pin->ConnectedCount() == 1 && FindSpatialPayloadRecord(ctx, pin) != kInvalidIndex)
					continue;
				// An invalid index means the pin brought no chain, which is not an error.
				const u32	first = DetachIncomingChain(ctx, pin);
				if (first == kInvalidIndex)
					continue;
				// Keeps what a later step needs to finish the event: the pin's name, the node
				// prefix and location in force now, and the head of the detached chain.
				SPendingEvent	pending;
				pending.m_PinName = pin->SelfName();
				pending.m_NodePrefix = ctx.m_NodePrefix;
				pending.m_Location = emission.m_Location;
				pending.m_ChainHead = first;
				// The entry is moved into the list, so it must not be read after this. A failed
				// insertion fails the node, since the chain would otherwise be lost.
				if (ctx.m_PendingEvents.PushBack(std::move(pending)) == kInvalidIndex)
					return false;
			}
			return true;
		}
	}
}
