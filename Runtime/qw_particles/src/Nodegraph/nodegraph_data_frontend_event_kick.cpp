// The lowering of an event thread: the event's entry in the layer's output
// and its symbol, its payload element list gathered from the records of the
// chain, and one initPayload / appendPayload / kick statement per built
// record.
//
// Source tags in the nodes' locations let the payload passes find the event
// (low 16 bits) and the element (bits 16-27) of each node:
//   builder                       (e | 0x80000000) + 1
//   initPayload                   (e | 0xc0000000) + 1
//   cloned element build          ((n << 16) & 0x0fffffff | e | 0xa0000000) + 1
//   appendPayload                 ((n << 16) & 0x0fffffff | e | 0x90000000) + 1
#include "nodegraph_data_frontend_events.h"
#include "nodegraph_data_frontend_emit_builder.h"

#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_output.h"

#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_types.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Has the same value as PayloadFlag_NoUnusedWarning, so the bit read from a record
			// element goes into the output element's flags unshifted.
			constexpr u32	kFlagNoUnusedWarning = 0x8;
			constexpr u32	kFlagMissingSomewhere = 0x100;

			// The mask keeps the element index inside bits 16-27, so it cannot spill into the kind
			// in the top four bits. For event 3, element 2 and kind 0xa0000000 the result is
			// 0x00020000 | 3 | 0xa0000000, plus one: 0xa0020004.
			u32		ElementTag(u32 event, u32 element, u32 kind) { return ((((element << 16) & 0x0fffffffu) | event | kind) + 1); }

			void	Tag(CCompilerASTNode *node, u32 tag)
			{
				if (node != nullptr)
					node->Location().m_Trailing[LocationWord_Tag] = tag;
			}

			// Whether the declared events leave the element out: the event that
			// spawns a layer lists it, written and read by nobody.
			bool	DeclaredUnused(const SDescriptorBuildArgs *args, u32 event, CStringId name)
			{
				// The event's index in the output list is also used to index the declared events,
				// so both lists must run in the same order. An event beyond the declared ones
				// keeps all its elements.
				if (args == nullptr || event >= args->m_Events.Count())
					return false;
				for (const SParticleDeclaration::SEvent::SPayload &p : args->m_Events[event].m_Payloads)
				{
					if (p.m_NameId == name)
						return (p.m_Flags & 3u) == 0;
				}
				return false;
			}

			// The value arguments of a cloned build call, wrapped in constructions
			// of the element's type.
			bool	WrapValues(SASTGenerationContext &ctx, CCompilerASTNodeSymbolName *call, CCompilerASTNode *typeNode)
			{
				// The call must have four arguments (builder, A, B, k) or six (builder, A, B, C,
				// D, k), because the array holds six. Only positions 1-2 or 1-4 are wrapped; the
				// builder and the trailing k stay as they are.
				const u32	count = call->ArgumentCount();
				CCompilerASTNode	*args[6] = {};
				for (u32 i = 0; i < count; ++i)
					args[i] = call->Argument(i);
				const u32	values = count == 6 ? 4 : 2;
				for (u32 i = 1; i <= values; ++i)
				{
					CCompilerASTNode *const	inner[1] = { args[i] };
					// Each construction gets its own clone of the type node. A failure returns
					// before SetArguments, so the call then keeps its old arguments.
					CCompilerASTNode		*type = typeNode->Clone(ctx.m_ASTContext);
					args[i] = type != nullptr ? CCompilerASTNodeLocalConstruction::CreateWithTypeNode(ctx.m_ASTContext, args[i]->Location(), nullptr,
																									  TMemoryView<CCompilerASTNode* const>(inner, 1), type) : nullptr;
					if (args[i] == nullptr)
						return false;
				}
				return call->SetArguments(TMemoryView<CCompilerASTNode* const>(args, count));
			}
		}

		// Walks the chain at `head` twice. The first walk fills the payload list, counts
		// occurrences and settles one type per element over all records; the second emits the
		// statements, which need those final indices and types. A false return does not undo what
		// was already added to the output, the registry or the scope.
		bool	EmitEventKick(SASTGenerationContext &ctx, CFrontendOutput &output, CCompilerSymbolRegistry &registry, const CString &eventName,
							  u32 head, u32 eventTypeId, const SCompilerLocation &location, u32 &kickCounter)
		{
			const CString	symbolName = ConcatNames("__e_", eventName.Str());
			const CStringId	nameId(symbolName.View());
			SFrontendEvent	entry;
			entry.m_NameId = nameId;
			entry.m_KickCount = ~0u;
			const u32	e = output.m_Events.PushBack(std::move(entry));
			if (e == kInvalidIndex)
				return false;
			SCompilerSymbol	symbol;
			symbol.m_Name = nameId;
			symbol.m_Type = eventTypeId;
			symbol.m_Size = 8;
			symbol.m_Kind = 2;
			symbol.m_Restrictions = 2;
			// A failed registration does not stop the lowering: the statements are still emitted
			// and the failure is returned at the end.
			bool	result = registry.AddSymbol(symbol) != kInvalidIndex;
			const SEmitBuilder	b(ctx, location);
			if (b.Symbol(symbolName.Str()) == nullptr)
				return false;

			// Both arrays run parallel to the event's payload list and are indexed by the
			// element's position in it.
			TArray<CCompilerASTNode*>	typeNodes;
			TArray<u32>					occurrences;
			u32	records = 0;
			// The walk ends at the first link outside m_Payloads. The step limit also ends it when
			// the links form a loop.
			const u32	limit = ctx.m_Payloads.Count();
			for (u32 r = head, steps = 0; r < ctx.m_Payloads.Count() && steps <= limit; r = ctx.m_Payloads[r].m_Next, ++steps)
			{
				// Unbuilt records count too, so an element that such a record lacks is marked as
				// missing somewhere.
				++records;
				SPayloadRecord	&record = ctx.m_Payloads[r];
				for (const SPayloadRecordElement &element : record.m_Elements)
				{
					SPayloadElementList	&list = output.m_Events[e].m_Payload;
					// The first record to name an element fixes its index, type and builtin. An
					// element left out here is not found by the later lookups, which skip it.
					if (list.Find(element.m_NameId) != kInvalidIndex || DeclaredUnused(ctx.m_BuildArgs, e, element.m_NameId))
						continue;
					const u32	n = list.Append(element.m_NameId, EDataType(element.m_Type), element.m_Builtin);
					if (n == kInvalidIndex || !typeNodes.Resize(list.Count()) || !occurrences.Resize(list.Count()))
						return false;
					// The new slots are set at once because the counting and the type folding
					// below read them before they write.
					typeNodes[n] = nullptr;
					occurrences[n] = 0;
					list.m_Elements[n].m_Flags |= element.m_Flags & kFlagNoUnusedWarning;
				}
				// When several records have an owner, the last one in the chain stays.
				if (record.m_Owner != nullptr)
					output.m_Events[e].m_Resource = record.m_Owner;
				// Counting needs its own loop, since the one above skips elements that an earlier
				// record already listed.
				for (const SPayloadRecordElement &element : record.m_Elements)
				{
					const u32	n = output.m_Events[e].m_Payload.Find(element.m_NameId);
					if (n != kInvalidIndex)
						++occurrences[n];
				}
				if (record.m_Builder == nullptr)
					continue;
				Tag(record.m_Builder, (e | 0x80000000u) + 1);
				if (record.m_Builder->SubClass() == CCompilerASTNodeOperator::ASTNodeGUID())
				{
					CCompilerASTNodeOperator	*op = static_cast<CCompilerASTNodeOperator*>(record.m_Builder);
					if (op->OperandCount() == 2 && op->Operand(1) != nullptr)
					{
						// The right operand of a two-operand builder gets the same location and
						// tag, so the event can be found from either node.
						op->Operand(1)->Location() = record.m_Builder->Location();
						Tag(op->Operand(1), (e | 0x80000000u) + 1);
					}
				}
				for (const SPayloadRecordElement &element : record.m_Elements)
				{
					const u32	n = output.m_Events[e].m_Payload.Find(element.m_NameId);
					if (n == kInvalidIndex)
						continue;
					const SCompilerLocation	at = element.m_Built != nullptr ? element.m_Built->Location() : SCompilerLocation();
					// An element with a known script type uses that type; otherwise the typename
					// is built from its first two values. With neither, the record adds nothing to
					// the element's type.
					const SDataTypeInfo	&info = DataTypeInfo(s32(element.m_Type));
					CCompilerASTNode	*type = nullptr;
					if (element.m_Type != 0 && info.m_ScriptType >= 0)
						type = CCompilerASTNodeTypename::CreateFromType(ctx.m_ASTContext, at, ctx.m_ASTContext->ScriptTypeOf(info.m_ScriptType));
					else if (element.m_Values[0] != nullptr && element.m_Values[1] != nullptr)
						type = CCompilerASTNodeTypename::CreateFromExpression(ctx.m_ASTContext, at, element.m_Values[0], element.m_Values[1]);
					if (type == nullptr)
						continue;
					// Folds the types of all built records into one typename. Three records with
					// types T1, T2 and T3 give an expression of T3 and (T2 with T1), so every
					// record's values are wrapped in the same type.
					typeNodes[n] = typeNodes[n] == nullptr ? type : CCompilerASTNodeTypename::CreateFromExpression(ctx.m_ASTContext, at, type, typeNodes[n]);
					if (typeNodes[n] == nullptr)
						return false;
				}
			}

			SPayloadElementList	&list = output.m_Events[e].m_Payload;
			for (u32 n = 0; n < list.Count() && n < occurrences.Count(); ++n)
			{
				// In a chain of three records, an element found in two of them has a count of 2
				// and gets the flag.
				if (occurrences[n] != records)
					list.m_Elements[n].m_Flags |= kFlagMissingSomewhere;
			}

			for (u32 r = head, steps = 0; r < ctx.m_Payloads.Count() && steps <= limit; r = ctx.m_Payloads[r].m_Next, ++steps)
			{
				const SPayloadRecord	&record = ctx.m_Payloads[r];
				if (record.m_Builder == nullptr)
					continue;
				// The counter belongs to the caller and goes up once per built record, so
				// numbering continues from one event to the next.
				CCompilerASTNode	*initCall = b.CallOf("initPayload", true, b.Int(s32(kickCounter++)), record.m_Builder);
				Tag(initCall, (e | 0xc0000000u) + 1);
				// `current` holds the nested expression built so far. One element ends up as
				// kick(appendPayload(initPayload(0, builder), 0, build)), with each call a member
				// of the event symbol.
				CCompilerASTNode	*current = b.Op(EmitOp_Member, b.Symbol(symbolName.Str()), initCall);
				if (current == nullptr)
					return false;
				for (const SPayloadRecordElement &element : record.m_Elements)
				{
					const u32	n = list.Find(element.m_NameId);
					if (n == kInvalidIndex || element.m_Built == nullptr)
						continue;
					// The tag and the wrapped arguments go on a copy, so the record's own build
					// node stays unchanged.
					CCompilerASTNode	*clone = element.m_Built->Clone(ctx.m_ASTContext);
					if (clone == nullptr)
						return false;
					clone->Location() = element.m_Built->Location();
					Tag(clone, ElementTag(e, n, 0xa0000000u));
					if (clone->SubClass() == CCompilerASTNodeSymbolName::ASTNodeGUID())
					{
						CCompilerASTNodeSymbolName	*call = static_cast<CCompilerASTNodeSymbolName*>(clone);
						if ((call->ArgumentCount() == 4 || call->ArgumentCount() == 6) && n < typeNodes.Count() && typeNodes[n] != nullptr &&
							!WrapValues(ctx, call, typeNodes[n]))
							return false;
					}
					else if (clone->SubClass() == CCompilerASTNodeOperator::ASTNodeGUID())
					{
						CCompilerASTNodeOperator	*access = static_cast<CCompilerASTNodeOperator*>(clone);
						// The access is rebuilt around a cloned right operand that takes the
						// clone's location, and with it the element tag set above.
						CCompilerASTNode			*right = access->OperandCount() == 2 && access->Operand(1) != nullptr ? access->Operand(1)->Clone(ctx.m_ASTContext) : nullptr;
						if (right == nullptr)
							return false;
						right->Location() = clone->Location();
						clone = CCompilerASTNodeOperator::Create(ctx.m_ASTContext, clone->Location(), access->Op(), access->Operand(0), right);
						if (clone == nullptr)
							return false;
					}
					CCompilerASTNode	*append = b.CallOf("appendPayload", true, current, b.Int(s32(n)), clone);
					Tag(append, ElementTag(e, n, 0x90000000u));
					current = b.Op(EmitOp_Member, b.Symbol(symbolName.Str()), append);
					if (current == nullptr)
						return false;
				}
				// Each built record adds one statement to the current scope, even when it has no
				// elements to append.
				CCompilerASTNode	*kick = b.Op(EmitOp_Member, b.Symbol(symbolName.Str()), b.CallOf("kick", true, current));
				if (kick == nullptr || ctx.m_Scope == nullptr || !ctx.m_Scope->AddStatement(kick))
					return false;
			}
			return result;
		}
	}
}
