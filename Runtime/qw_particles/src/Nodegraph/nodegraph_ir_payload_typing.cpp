// Event payload typing: each element takes the type and value range of what
// the programs append into it; elements nothing fills are dropped and the
// programs' element indexes follow.
#include "ps_nodegraph_frontend_payloads.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_frontend_storage.h"
#include "nodegraph_ir_split_shared.h"

#include "kr_containers_array.h"
#include "kr_string.h"
#include "cp_ir_ranges_builder.h"
#include "cp_ir_optimizer_stats.h"

#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace SplitShared;

		namespace
		{
			// Categories are compared with the upper four bits of an origin tag minus one.
			constexpr u32	kCategoryAppend = 9;
			constexpr u32	kCategoryBuild = 10;
			constexpr u32	kBuiltinEmittedCount = 3;
			constexpr u32	kFlagZeroDefault = 1u << 8;

			// What a build call produced, kept until the append that consumes its result register
			// is reached. The range is an index into the output's range list, or kInvalidIndex
			// when none could be derived.
			struct SBuilt
			{
				CRegID		m_Register;
				EDataType	m_Type = DataType_Auto;
				u32			m_Flag = 0;
				u32			m_Range = kInvalidIndex;
			};

			// The event and element an origin tag names, for the category.
			bool	PayloadTag(const SOp &op, u32 category, u32 &event, u32 &element, u32 &word)
			{
				// Tags are stored plus one so that 0 can mean untagged. A tag minus one of
				// 0x90020001 reads as category 9, element 2, event 1.
				const u32	tag = Tag(op);
				if (op.m_Opcode != Compiler::IR::Opcode_FunctionCall || tag == 0 || ((tag - 1) >> 28) != category)
					return false;
				word = tag - 1;
				event = word & 0xFFFFu;
				element = (word >> 16) & 0xFFFu;
				return true;
			}

			// The first data type with this script type wins; DataType_Auto is returned when none
			// matches.
			EDataType	DataTypeOf(s32 type)
			{
				for (u32 t = DataType_Bool; t <= DataType_Orientation; ++t)
				{
					if (kDataTypeInfos[t].m_ScriptType == type)
						return EDataType(t);
				}
				return DataType_Auto;
			}

			SValueRange	RangeOf(const CCompilerIRRangesBuilder &builder, CRegID reg)
			{
				// A register without a known range yields an all-zero record rather than an error.
				SValueRange	r;
				std::memset(&r, 0, sizeof(r));
				const SValueRange	*p = nullptr;
				if (reg.Valid())
				{
					builder.GetRange(reg, p);
					if (p != nullptr)
						r = *p;
				}
				return r;
			}

			// a * wa + b * wb + c * wc + d * wd over t in [0, 1], for the cubic
			// Hermite basis.
			bool	HermiteRange(const SValueRange (&v)[4], s32 type, SValueRange &out)
			{
				// Each term is bounded on its own, so the result can be wider than the curve: two
				// end values in [0, 2] with zero tangents give [0, 4].
				const s32	scalar = Compiler::ScalarTypeOf(type);
				SValueRange	w[4];
				if (scalar == BaseType_Float)
				{
					// The two end-value weights run from 0 to 1. The tangent weights peak at 4/27,
					// about 0.14815, at t = 1/3 and, negated, at t = 2/3.
					const float	k = 0.14815f;
					w[0] = w[1] = SValueRange::Floats(0.0f, 1.0f);
					w[2] = SValueRange::Floats(0.0f, k);
					w[3] = SValueRange::Floats(-k, 0.0f);
				}
				else if (scalar == BaseType_Int)
				{
					// The tangents get weight 0 for ints, so only the two end values widen the
					// range.
					w[0] = w[1] = SValueRange::Ints(0, 1);
					w[2] = w[3] = SValueRange::Ints(0, 0);
				}
				else if (scalar == BaseType_Bool)
				{
					// Any of the four may hold: the union.
					SValueRange	a, b;
					SValueRange::Union(a, v[0], v[1], type, false);
					SValueRange::Union(b, v[2], v[3], type, false);
					SValueRange::Union(out, a, b, type, false);
					return true;
				}
				else
					return false;
				SValueRange	sum, term, next;
				SValueRange::Mul(sum, v[0], w[0], type);
				for (u32 i = 1; i < 4; ++i)
				{
					SValueRange::Mul(term, v[i], w[i], type);
					SValueRange::Add(next, sum, term, type);
					sum = next;
				}
				out = sum;
				return true;
			}

			u32		AppendRange(CFrontendOutput &output, const SValueRange &range)
			{
				return output.m_Ranges.PushBack(range);
			}
		}

		// One forward pass per program: builds are recorded first, and the appends that follow
		// look them up by register. Types and ranges gather in the shared output, so the result
		// for an element depends on the programs already handled.
		bool	TypeEventPayloadsOfIR(CCompilerIR &ir, CFrontendBuildScope &scope, CFrontendOutput &output)
		{
			if (ir.Function() == nullptr)
				return false;
			CScopedEditor	editor(scope.Messages());
			if (!editor.Begin(&ir, ir.Function()))
				return false;
			CCompilerIRRangesBuilder	builder(&*editor);
			SIROptimizerOptions			options;
			scope.MakeOptimizerOptions(options);
			// The analysis has to finish before any range is asked for below.
			if (!builder.Analyze(options))
				return false;

			// Registers have meaning within one function only, so the list starts empty for each
			// program.
			TArray<SBuilt>	built;
			const Compiler::IR::CFunction	&fn = *ir.Function();
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const SOp	&op = fn.At(p);
				u32			ev = 0, el = 0, word = 0;
				if (PayloadTag(op, kCategoryBuild, ev, el, word))
				{
					// A build on an object is an event-stream sampler's: it
					// copies the element from the stream's data, and its
					// operand 1 is the element's index in the stream, not a
					// value. Taking that index for the value would type every
					// stream element int (error 316 on the others): the
					// element keeps the type the stream declares.
					if (ev >= output.m_Events.Count() || el >= output.m_Events[ev].m_Payload.Count() || op.m_ExternalIndex != kInvalidIndex)
						continue;
					const SPayloadElement	&e = output.m_Events[ev].m_Payload.m_Elements[el];
					const CRegID	a = op.Operand(1), b = op.Operand(2);
					SBuilt			entry;
					entry.m_Register = op.m_Result;
					entry.m_Type = a.Valid() ? DataTypeOf(a.TypeID()) : DataType_Auto;
					entry.m_Flag = (a.IsUndefined() || b.IsUndefined()) && e.m_Builtin != kBuiltinEmittedCount ? 8u : 0u;
					const s32	type = a.Valid() ? a.TypeID() : s32(BaseType_Void);
					// The interpolation mode is operand 5 in the seven-operand form and operand 3
					// otherwise. If it is not a constant, mode 0 stands in and the plain union is
					// used.
					const CRegID	interpolation = op.Operand(op.OperandCount() == 7 ? 5 : 3);
					u32			mode = 0;
					if (interpolation.IsConstant() && interpolation.Index() < ir.ConstantCount())
						mode = ir.Constants()[interpolation.Index()].m_Lanes[0] & 0xFFu;
					// An emitted count is never negative and quaternion components lie within -1
					// and 1, so neither needs the operand ranges.
					if (e.m_Builtin == kBuiltinEmittedCount)
						entry.m_Range = output.InternRange(SValueRange::Ints(0, 2147483647));
					else if (type == BaseType_Quaternion)
						entry.m_Range = output.InternRange(SValueRange::Floats(-1.0f, 1.0f));
					else if (op.OperandCount() == 7 && mode == 3)
					{
						// Operands 1 and 2 are the end values, 3 and 4 the tangents. A type
						// HermiteRange cannot handle leaves the range invalid, and the append then
						// sets only the type.
						const SValueRange	v[4] = { RangeOf(builder, a), RangeOf(builder, b), RangeOf(builder, op.Operand(3)), RangeOf(builder, op.Operand(4)) };
						SValueRange			r;
						if (HermiteRange(v, type, r))
							entry.m_Range = AppendRange(output, r);
					}
					else
					{
						SValueRange	r;
						// Without a second value the first is united with itself, which keeps its
						// range.
						SValueRange::Union(r, RangeOf(builder, a), b.Valid() ? RangeOf(builder, b) : RangeOf(builder, a), type, false);
						entry.m_Range = AppendRange(output, r);
					}
					if (built.PushBack(entry) == kInvalidIndex)
						return false;
					continue;
				}
				if (!PayloadTag(op, kCategoryAppend, ev, el, word) || ev >= output.m_Events.Count() || el >= output.m_Events[ev].m_Payload.Count())
					continue;
				const SBuilt	*entry = nullptr;
				// The first build with this register is taken. An append whose value comes from
				// elsewhere is skipped and leaves the element as it is.
				for (const SBuilt &b : built)
					entry = entry == nullptr && b.m_Register == op.Operand(2) ? &b : entry;
				if (entry == nullptr)
					continue;
				SPayloadElement	&e = output.m_Events[ev].m_Payload.m_Elements[el];
				// The first append decides the type, for all programs together. A later one of
				// another type reports error 316 but does not stop the pass.
				if (e.m_Type == DataType_Auto)
				{
					e.m_Type = entry->m_Type;
					e.m_Flags |= entry->m_Flag;
				}
				if (e.m_Type != entry->m_Type)
				{
					const CString	text = CString::Format("event payload datatype mismatch (%s / %s)", kDataTypeInfos[e.m_Type].m_Name, kDataTypeInfos[entry->m_Type].m_Name);
					scope.ReportError(316, SCompilerLocation(), text.Data());
				}
				if (entry->m_Range == kInvalidIndex || entry->m_Range >= output.m_Ranges.Count())
					continue;
				const s32	type = kDataTypeInfos[entry->m_Type].m_ScriptType;
				u32			range = entry->m_Range;
				if ((e.m_Flags & kFlagZeroDefault) != 0)
				{
					// The element may also hold its zero default, so the range has to include 0:
					// [2, 5] becomes [0, 5]. Both ends of the zero range are marked inclusive in
					// every lane.
					SValueRange	zero, widened;
					std::memset(&zero, 0, sizeof(zero));
					for (u32 l = 0; l < 4; ++l)
					{
						zero.MinInclusive[l] = 1;
						zero.MaxInclusive[l] = 1;
					}
					SValueRange::Union(widened, output.m_Ranges[range], zero, type, false);
					if (widened != output.m_Ranges[range])
						range = AppendRange(output, widened);
					if (range == kInvalidIndex)
						return false;
				}
				// A second, different range is united with the first. A blank range holds no
				// information, so it is replaced instead of being widened.
				if (e.m_RangeIndex != kInvalidIndex && e.m_RangeIndex < output.m_Ranges.Count() && e.m_RangeIndex != range &&
					output.m_Ranges[e.m_RangeIndex] != output.m_Ranges[range] && !IsBlankRange(output.m_Ranges[e.m_RangeIndex]))
				{
					SValueRange	merged;
					SValueRange::Union(merged, output.m_Ranges[e.m_RangeIndex], output.m_Ranges[range], type, false);
					// The union goes into a new entry, because other elements may refer to the old
					// one by index.
					e.m_RangeIndex = AppendRange(output, merged);
				}
				else
					e.m_RangeIndex = range;
			}
			return true;
		}

		// Runs in two stages: type the elements from all programs, then compact the lists and
		// renumber the appends. Compacting any earlier would drop an element that only a later
		// program fills.
		bool	TypeEventPayloads(CFrontendStageTable &stages, CFrontendBuildScope &scope, CFrontendOutput &output)
		{
			bool	ok = true;
			// The call stands left of the `&&`, so every program is processed and reports its
			// errors even after one has failed.
			for (SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
				ok = TypeEventPayloadsOfIR(*stages.At(s), scope, output) && ok;
			if (!ok)
				return false;

			// Compact: drop the elements nothing filled, noting where the others went.
			TArray<TArray<u32>>	moved;
			if (!moved.Resize(output.m_Events.Count()))
				return false;
			for (u32 ev = 0; ev < output.m_Events.Count(); ++ev)
			{
				TArray<SPayloadElement>	&elements = output.m_Events[ev].m_Payload.m_Elements;
				if (!moved[ev].Resize(elements.Count()))
					return false;
				u32	next = 0;
				for (u32 i = 0; i < elements.Count(); ++i)
				{
					// An element still without a type was never filled. With the middle one of
					// three unfilled, `moved` becomes 0, kInvalidIndex, 1.
					if (elements[i].m_Type == DataType_Auto)
					{
						moved[ev][i] = kInvalidIndex;
						continue;
					}
					moved[ev][i] = next;
					// `next` never runs ahead of `i`, so copying in place overwrites only entries
					// already moved or dropped.
					if (next != i)
						elements[next] = elements[i];
					++next;
				}
				elements.Resize(next);
			}

			for (SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
			{
				CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
				{
					ok = false;
					continue;
				}
				Compiler::IR::CFunction	&fn = *ir.Function();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					SOp	&op = fn.At(p);
					u32	ev = 0, el = 0, word = 0;
					if (!PayloadTag(op, kCategoryAppend, ev, el, word) || ev >= moved.Count() || el >= moved[ev].Count())
						continue;
					// Nothing to rewrite when the element was dropped or kept its place.
					const u32	v = moved[ev][el];
					if (v == kInvalidIndex || v == el || op.OperandCount() < 2)
						continue;
					const s32		value = s32(v);
					const CRegID	index = ir.FindOrAddConstant(BaseType_Int, &value, 4);
					if (!index.Valid())
					{
						ok = false;
						break;
					}
					// The index operand and the tag both name the element and have to change
					// together.
					op.m_Operands[1] = index;
					// Keeps the category and event bits and replaces the element: 0x90020001 with
					// new index 1 becomes 0x90010001, stored plus one.
					Tag(op) = ((word & 0xF000FFFFu) | (v << 16)) + 1;
				}
			}
			return ok;
		}
	}
}
