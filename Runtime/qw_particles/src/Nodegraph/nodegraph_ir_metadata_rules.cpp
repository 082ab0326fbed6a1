// The meta-data rules of IR instructions, the walk that applies them over one
// function and the write-back into the payload declarations.
#include "ps_nodegraph_frontend_metadata.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_frontend_stats.h"

#include "nodegraph_ir_split_shared.h"

#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace Compiler::IR;
		using SplitShared::DefiningOf;
		typedef Compiler::IR::SOp_Generic	SOp;

		namespace
		{
			bool	SpaceKnown(u32 w) { return w != 0 && (w & MetaData_SpaceKnown) != 0; }
			bool	ModeKnown(u32 w) { return w != 0 && (w & MetaData_ModeKnown) != 0; }
			u32		SpaceOf(u32 w) { return w & MetaData_SpaceWorld; }
			u32		ModeOf(u32 w) { return (w & MetaData_ModeMask) >> MetaData_ModeShift; }
			void	SetSpace(u32 &w, u32 space) { w = (w & ~u32(MetaData_SpacePart)) | MetaData_SpaceKnown | (space & MetaData_SpaceWorld); }
			void	SetMode(u32 &w, u32 mode) { w = (w & ~u32(MetaData_ModePart)) | MetaData_ModeKnown | ((mode << MetaData_ModeShift) & MetaData_ModeMask); }
			// Copies just the parts `from` knows. A word with a known mode but no known space
			// changes the mode of `w` and leaves its space as it was.
			u32		TakeKnownParts(u32 w, u32 from)
			{
				if (SpaceKnown(from))
					SetSpace(w, SpaceOf(from));
				if (ModeKnown(from))
					SetMode(w, ModeOf(from));
				return w;
			}

			// One operand's producer as the rules see it.
			struct SSide
			{
				u32		m_Word = 0;
				bool	m_Fixed = false;
			};
			// An operand that no instruction defines, or one outside the word array, gives word 0
			// and not fixed, which the rules treat as knowing nothing.
			SSide	Producer(const SMetaFunctionContext &c, const SOp &op, u32 operand)
			{
				SSide	s;
				const u32	d = DefiningOf(*c.m_Editor, op.Operand(operand));
				if (d != kInvalidIndex && d < c.m_Words.Count())
				{
					s.m_Word = c.m_Words[d];
					s.m_Fixed = (c.m_States[d] & MetaState_Fixed) != 0;
				}
				return s;
			}
			bool	IsFixed(const SMetaFunctionContext &c, u32 p) { return (c.m_States[p] & MetaState_Fixed) != 0; }

			// Forgets space and mode and fixes that outcome, since the result no longer stands for
			// the operand's quantity. Other bits of the word stay.
			void	Clear(SMetaFunctionContext &c, u32 p)
			{
				c.m_Words[p] &= ~u32(MetaData_SpacePart | MetaData_ModePart);
				c.m_States[p] |= MetaState_Done | MetaState_Fixed;
			}

			// The space and mode of two sides merged; `outFixed` when a part
			// came from a fixed side, `outConflict` per part when both were
			// known and differ.
			u32		Merge(u32 word, const SSide &a, const SSide &b, bool strict, bool &outFixed, bool &outModeConflict)
			{
				outFixed = false;
				outModeConflict = false;
				const bool	sa = SpaceKnown(a.m_Word), sb = SpaceKnown(b.m_Word);
				if (sa && sb && SpaceOf(a.m_Word) != SpaceOf(b.m_Word))
				{
					// Without `strict`, a disagreement leaves the part that `word` already had, so
					// the caller's starting word decides the result.
					if (strict)
						word &= ~u32(MetaData_SpacePart);
				}
				else if (sa || sb)
				{
					// One known side is enough. The result counts as fixed just when a side that
					// supplied a known part is fixed.
					SetSpace(word, SpaceOf(sa ? a.m_Word : b.m_Word));
					outFixed = outFixed || (sa && a.m_Fixed) || (sb && b.m_Fixed);
				}
				const bool	ma = ModeKnown(a.m_Word), mb = ModeKnown(b.m_Word);
				if (ma && mb && ModeOf(a.m_Word) != ModeOf(b.m_Word))
				{
					if (strict)
					{
						word &= ~u32(MetaData_ModePart);
						// Only a mode conflict is passed on to the caller. A space conflict clears
						// the space without making the result fixed.
						outModeConflict = true;
					}
				}
				else if (ma || mb)
				{
					SetMode(word, ModeOf(ma ? a.m_Word : b.m_Word));
					outFixed = outFixed || (ma && a.m_Fixed) || (mb && b.m_Fixed);
				}
				return word;
			}

			// World as soon as one side is world; mixed spaces multiply to nothing.
			const s8	kAddSpace[4] = { 0, 1, 1, 1 };
			const s8	kMulSpace[4] = { 0, -1, -1, 1 };
			// Row: the second operand's mode, column: the first's.
			const s8	kAddMode[64] =
			{
				0, 1, 2, 3, 4, 5, 6, 7,
				1, 1, -1, -1, -1, -1, -1, -1,
				2, -1, 2, 3, -1, -1, -1, -1,
				3, -1, 3, 3, -1, -1, -1, -1,
				4, -1, -1, -1, 4, -1, -1, -1,
				5, -1, -1, -1, -1, 5, -1, -1,
				6, -1, -1, -1, -1, -1, 6, 7,
				7, -1, -1, -1, -1, -1, 7, 7,
			};

			bool	IsPayloadAccessor(u32 nameWord)
			{
				const CStringView	name = CStringId::FromId(nameWord).ToStringView();
				return FindFrontendName(TMemoryView<const SFrontendName>(kPayloadExtractBuiltins, kPayloadExtractBuiltinCount), name) != kInvalidIndex;
			}

			// A call takes its meta-data from one of two sources: the word on its
			// external-function record, or, failing that, the transform flags of the received
			// payload element it extracts. Calls without a result and calls already fixed are left
			// alone.
			void	CallRule(const CFrontendOutput *output, SMetaFunctionContext &c, u32 p)
			{
				const SOp	&op = c.m_Editor->Function()->At(p);
				if (!op.m_Result.Valid() || IsFixed(c, p))
					return;
				const CCompilerIR	*ir = c.m_Editor->IR();
				// A non-zero record word takes precedence over the payload lookup and ends the
				// rule, even if it knows neither space nor mode.
				if (ir != nullptr && op.m_SubOp < ir->ExternalFunctions().Count() && ir->ExternalFunctions()[op.m_SubOp].m_Words[0] != 0)
				{
					c.m_Words[p] = TakeKnownParts(c.m_Words[p], ir->ExternalFunctions()[op.m_SubOp].m_Words[0]);
					c.m_States[p] |= MetaState_Done | MetaState_Fixed;
					return;
				}
				if (output == nullptr || ir == nullptr || op.OperandCount() != 2 || !IsPayloadAccessor(op.m_NameWord))
					return;
				const CRegID	index = c.m_Editor->ResolveRegister(op.m_Operands[0]);
				// The element must be known while the program is built, so an index that is not an
				// int constant gives no meta-data.
				if (!index.IsConstant() || index.TypeID() != BaseType_Int || index.Index() >= ir->ConstantCount())
					return;
				const u32	element = ir->Constants()[index.Index()].m_Lanes[0];
				const SPayloadElementList	&elements = output->m_ReceivedPayload.m_Payload;
				if (element >= elements.Count())
					return;
				const u32	flags = elements.m_Elements[element].m_Flags & PayloadTransform_Mask;
				if (flags == 0)
					return;
				// An element with transform flags counts as world space. Its mode sits from bit 10
				// upwards, and TransformFlags shifts it back to the same place on write-back.
				SetSpace(c.m_Words[p], 1);
				SetMode(c.m_Words[p], flags >> 10);
				c.m_States[p] |= MetaState_Done | MetaState_Fixed;
			}

			bool	IsCoordinateType(CRegID reg) { return reg.Valid() && (reg.TypeID() == BaseType_Float3 || reg.TypeID() == BaseType_Quaternion); }

			// An unknown mode gives no flags, so OR-ing the result into an element changes
			// nothing.
			u32		TransformFlags(u32 word)
			{
				if (!ModeKnown(word))
					return 0;
				return (ModeOf(word) << 10) & PayloadTransform_Mask;
			}
		}

		// Passes the first operand's known parts on to the result, together with its fixed state.
		// If nothing defines the operand, the instruction is not even marked done; if the
		// producer's word is 0, it is marked done but learns nothing.
		void	MetaTransferUnary(SMetaFunctionContext &c, u32 p)
		{
			if (IsFixed(c, p))
				return;
			const SOp	&op = c.m_Editor->Function()->At(p);
			const u32	d = DefiningOf(*c.m_Editor, op.Operand(0));
			if (d == kInvalidIndex || d >= c.m_Words.Count())
				return;
			const u32	w = c.m_Words[d];
			c.m_States[p] |= MetaState_Done;
			if (w == 0)
				return;
			c.m_Words[p] = TakeKnownParts(c.m_Words[p], w);
			if ((c.m_States[d] & MetaState_Fixed) != 0)
				c.m_States[p] |= MetaState_Fixed;
		}

		// Combines space and mode independently: a part known on one side is taken from that side,
		// and a part known on both goes through the table. `spaceTable` must not be null, while
		// `modeTable` may be.
		void	MetaTransferArithmetic(SMetaFunctionContext &c, u32 p, const s8 *spaceTable, const s8 *modeTable)
		{
			if (IsFixed(c, p))
				return;
			const SOp	&op = c.m_Editor->Function()->At(p);
			const SSide	a = Producer(c, op, 0), b = Producer(c, op, 1);
			u32		&w = c.m_Words[p];
			bool	fixed = false;
			const bool	sa = SpaceKnown(a.m_Word), sb = SpaceKnown(b.m_Word);
			if (sa && sb)
			{
				const s8	r = spaceTable[SpaceOf(a.m_Word) + 2 * SpaceOf(b.m_Word)];
				if (r >= 0)
				{
					SetSpace(w, u32(r));
					fixed = a.m_Fixed || b.m_Fixed;
				}
			}
			else if (sa || sb)
			{
				SetSpace(w, SpaceOf(sa ? a.m_Word : b.m_Word));
				fixed = sa ? a.m_Fixed : b.m_Fixed;
			}
			const bool	ma = ModeKnown(a.m_Word), mb = ModeKnown(b.m_Word);
			if (ma && mb)
			{
				const u32	first = ModeOf(a.m_Word), second = ModeOf(b.m_Word);
				s8			r = -1;
				if (modeTable != nullptr)
					r = modeTable[second * 8 + first];
				else if (first == 0 || second == 0)
					r = s8(first == 0 ? second : first);
				if (r >= 0)
				{
					SetMode(w, u32(r));
					fixed = fixed || a.m_Fixed || b.m_Fixed;
				}
			}
			else if (ma || mb)
			{
				SetMode(w, ModeOf(ma ? a.m_Word : b.m_Word));
				fixed = fixed || (ma ? a.m_Fixed : b.m_Fixed);
			}
			// A fixed side counts only if it contributed a part. When the table answers -1 for
			// both parts, the result stays open.
			c.m_States[p] |= MetaState_Done | (fixed ? u32(MetaState_Fixed) : 0u);
		}

		// For instructions that yield one of their first two operands or a blend of them. With
		// `strict`, a part on which the two disagree is dropped rather than kept from the
		// instruction's own word.
		void	MetaTransferMerge(SMetaFunctionContext &c, u32 p, bool strict)
		{
			if (IsFixed(c, p))
				return;
			const SOp	&op = c.m_Editor->Function()->At(p);
			bool		fixed = false, conflict = false;
			c.m_Words[p] = Merge(c.m_Words[p], Producer(c, op, 0), Producer(c, op, 1), strict, fixed, conflict);
			// A mode conflict is fixed as well, so the cleared mode stands as a final answer and
			// later rules do not fill it in again.
			c.m_States[p] |= MetaState_Done | (fixed || conflict ? u32(MetaState_Fixed) : 0u);
		}

		// One forward pass over the function. Each rule reads the words its producers got earlier
		// in the same pass, so definitions have to precede their uses. Results stay in the
		// context; of the shared data, only the words and states of stored externals change.
		void	MetaTransferWalk(const CFrontendOutput *output, SMetaFunctionContext &c, SMetaExternals &externals)
		{
			const CFunction	*fn = c.m_Editor->Function();
			if (fn == nullptr)
				return;
			for (u32 p = 0; p < fn->Count() && p < c.m_Words.Count(); ++p)
			{
				const SOp	&op = fn->At(p);
				if (op.m_Opcode == Opcode_NOP)
					continue;
				// Each word starts from what the instruction itself carries, so a part for which a
				// rule finds no answer keeps that value.
				c.m_Words[p] = SplitShared::Meta(op);
				const u32	e = op.m_ExternalIndex;
				const bool	hasExternal = e < externals.m_Words.Count();
				switch (op.m_Opcode)
				{
				case Opcode_LoadExternal:
					if (IsFixed(c, p))
						break;
					c.m_States[p] |= MetaState_Done;
					if (hasExternal && externals.m_Words[e] != 0)
					{
						c.m_Words[p] = TakeKnownParts(c.m_Words[p], externals.m_Words[e]);
						if ((externals.m_States[e] & MetaState_Fixed) != 0)
							c.m_States[p] |= MetaState_Fixed;
					}
					break;
				case Opcode_StoreToExternal:
					// A fixed external word is never overwritten by a store. Until an external is
					// fixed, each later store replaces its word and state, so the last one counts
					// for the loads after it.
					if ((c.m_Words[p] != 0 && IsFixed(c, p)) || (hasExternal && externals.m_Words[e] != 0 && (externals.m_States[e] & MetaState_Fixed) != 0))
						break;
					MetaTransferUnary(c, p);
					if (hasExternal)
					{
						externals.m_Words[e] = c.m_Words[p];
						externals.m_States[e] = c.m_States[p];
					}
					break;
				case Opcode_DiscretizationPoint:
				case Opcode_DisableOpts:
				case Opcode_Reinterpret:
					MetaTransferUnary(c, p);
					break;
				case Opcode_VectorConstructor:
					// A constructor with one operand passes the value through; one assembled from
					// several has no single source.
					if (op.OperandCount() == 1)
						MetaTransferUnary(c, p);
					else
						Clear(c, p);
					break;
				case Opcode_VectorSwizzler:
					// Lanes 1, 2, 3 in order keep the vector as it was. Any other selection mixes
					// or drops axes, so its space and mode no longer apply.
					if (op.m_LaneCount == 3 && op.m_Lanes[0] == 1 && op.m_Lanes[1] == 2 && op.m_Lanes[2] == 3)
						MetaTransferUnary(c, p);
					else
						Clear(c, p);
					break;
				case Opcode_VectorPermute:
				case Opcode_Select:
					MetaTransferMerge(c, p, true);
					break;
				case Opcode_MathOp:
					// Unary operations are split off first, because the arithmetic rule reads two
					// operands. Negation keeps the meta-data, while Not clears it.
					if (op.OperandCount() == 1 || !op.Operand(1).Valid())
					{
						if (op.m_SubOp == SOp_MathOp::Neg)
							MetaTransferUnary(c, p);
						else if (op.m_SubOp == SOp_MathOp::Not)
							Clear(c, p);
						break;
					}
					switch (op.m_SubOp)
					{
					case SOp_MathOp::Add:
					case SOp_MathOp::Sub:
						MetaTransferArithmetic(c, p, kAddSpace, kAddMode);
						break;
					case SOp_MathOp::Mul:
					case SOp_MathOp::Div:
						MetaTransferArithmetic(c, p, kMulSpace, nullptr);
						break;
					case SOp_MathOp::Neg:
					case SOp_MathOp::Not:
						break;
					default:
						// The remaining known operators give results that are no longer a position
						// or direction in some space.
						if (op.m_SubOp < SOp_MathOp::Count)
							Clear(c, p);
						break;
					}
					break;
				case Opcode_Debug:
				case Opcode_TypeConverter:
				case Opcode_MathFunc1:
				case Opcode_MathFunc2:
					Clear(c, p);
					break;
				case Opcode_MathFunc3:
					// Lerp merges its two end values and ignores the weight. Clamp follows the
					// clamped value and ignores the limits, and Within clears its result.
					if (op.m_SubOp == SOp_MathFunc3::Lerp)
						MetaTransferMerge(c, p, false);
					else if (op.m_SubOp == SOp_MathFunc3::Clamp)
						MetaTransferUnary(c, p);
					else if (op.m_SubOp == SOp_MathFunc3::Within)
						Clear(c, p);
					break;
				case Opcode_FunctionCall:
					CallRule(output, c, p);
					break;
				default:
					break;
				}
			}
		}

		// Needs the words left by MetaTransferWalk. Flags are OR-ed into the elements, so running
		// it for spawn and then evolve accumulates the findings of both.
		void	WriteBackPayloadMetaData(CFrontendOutput &output, const SMetaFunctionContext &c)
		{
			const CFunction	*fn = c.m_Editor->Function();
			if (fn == nullptr)
				return;
			for (u32 p = 0; p < fn->Count(); ++p)
			{
				const SOp	&op = fn->At(p);
				const u32	tag = SplitShared::Tag(op);
				if (op.m_Opcode != Opcode_FunctionCall || tag == 0)
					continue;
				const u32	t = tag - 1;
				// The upper five bits of the tag minus one select spatial payloads. A value of
				// 0x60010002 gives 0x0C there, layer 2 and element 1.
				if ((t >> 27) == 0x0Cu)
				{
					const u32	layer = t & 0xFFFFu, element = (t >> 16) & 0x7FFu;
					const SSide	value = Producer(c, op, 1);
					if (layer >= output.m_SpatialLayers.Count() || element >= output.m_SpatialLayers[layer].m_Payload.Count())
						continue;
					// Only a fixed, world-space float3 or quaternion marks the element; a guess
					// that was never fixed must not reach the declaration.
					if (value.m_Word == 0 || !value.m_Fixed || !IsCoordinateType(op.Operand(1)) || !SpaceKnown(value.m_Word) || SpaceOf(value.m_Word) != 1)
						continue;
					output.m_SpatialLayers[layer].m_Payload.m_Elements[element].m_Spare |= TransformFlags(value.m_Word);
				}
				else if ((t >> 28) == 0xAu)
				{
					// Event tags use four category bits, which leaves twelve for the element
					// instead of eleven.
					const u32	event = t & 0xFFFFu, element = (t >> 16) & 0xFFFu;
					if (event >= output.m_Events.Count() || element >= output.m_Events[event].m_Payload.Count())
						continue;
					// Only the parts of fixed producers count.
					SSide	a = Producer(c, op, 1), b = Producer(c, op, 2);
					if (!a.m_Fixed)
						a = SSide();
					if (!b.m_Fixed)
						b = SSide();
					bool		fixed = false, conflict = false;
					// Merging starts from word 0, so a disagreement in space leaves it unknown and
					// the element is skipped. A disagreement in mode alone yields no flags.
					const u32	merged = Merge(0, a, b, false, fixed, conflict);
					if (!fixed || !IsCoordinateType(op.Operand(1)) || !SpaceKnown(merged) || SpaceOf(merged) != 1)
						continue;
					output.m_Events[event].m_Payload.m_Elements[element].m_Flags |= TransformFlags(merged);
				}
			}
		}
	}
}
