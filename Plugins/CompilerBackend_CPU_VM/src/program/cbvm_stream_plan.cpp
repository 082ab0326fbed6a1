#include "cbvm_stream_plan.h"

#include "cbvm_bytecode.h"
#include "cbvm_stream_copier.h"

#include "cp_cpu_bindings.h"

#include <algorithm>

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			constexpr u32	kNone = ~0u;

			// What the plan needs of one instruction: the slot it writes, the
			// registers it reads, its external. A call may write every argument
			// it is given (a native function writes through its views).
			struct SInstruction
			{
				u32		m_Op = 0;
				u32		m_Result = kNoRegister;
				u32		m_External = kNone;
				u32		m_FirstSource = 0;
				u32		m_SourceCount = 0;
			};

			class CProgramView
			{
			public:
				bool	Decode(TMemoryView<const u8> bytecode)
				{
					u32	offset = 0;
					while (offset < bytecode.Count())
					{
						const u8	*in = bytecode.Data() + offset;
						const u32	length = TrustedInstructionLength(in);
						if (length == 0 || length > bytecode.Count() - offset)
							return false;
						SInstruction	instruction;
						instruction.m_Op = *in;
						instruction.m_FirstSource = m_Sources.Count();
						const SMetaOpLayout	&layout = LayoutOf(*in);
						for (const SLayoutField &field : layout.m_Fields)
						{
							if (field.m_Kind == Field_End)
								break;
							const u8	*p = in + field.m_Offset;
							switch (field.m_Kind)
							{
							case Field_Result:
							case Field_ResultOpt:		instruction.m_Result = ReadU32(p); break;
							case Field_Source:
							case Field_SourceOpt:
							case Field_RightOperand:	if (!_AddSource(ReadU32(p))) return false; break;
							case Field_External:		instruction.m_External = ReadExt(p); break;
							default:					break;
							}
						}
						if (*in == MetaOp_VectorConstructor && in[1] <= 3)
						{
							for (u32 s = 0; s <= in[1]; ++s)
							{
								if (!_AddSource(ReadU32(in + kVctSourcesOffset + 4 * s)))
									return false;
							}
						}
						else if (*in == MetaOp_Call)
						{
							for (u32 a = 0; a < in[6]; ++a)
							{
								if (!_AddSource(ReadU32(in + kCallHeaderSize + kCallArgSize * a + 1)))
									return false;
							}
						}
						instruction.m_SourceCount = m_Sources.Count() - instruction.m_FirstSource;
						if (m_Instructions.PushBack(instruction) == kInvalidIndex)
							return false;
						offset += length;
					}
					return true;
				}

				u32		Count() const { return m_Instructions.Count(); }
				const SInstruction	&operator[](u32 i) const { return m_Instructions[i]; }

				// Whether instruction i reads the slot `entry`: 0 no, 1 with the
				// type row `typeRow` only, 2 with another one as well.
				u32		Reads(u32 i, u32 entry, u32 typeRow) const
				{
					const SInstruction	&instruction = m_Instructions[i];
					u32	found = 0;
					for (u32 s = 0; s < instruction.m_SourceCount; ++s)
					{
						const u32	word = m_Sources[instruction.m_FirstSource + s];
						if (word == kNoRegister || RegTableEntry(word) != entry)
							continue;
						if (RegTypeRow(word) != typeRow)
							return 2;
						found = 1;
					}
					return found;
				}

				bool	Writes(u32 i, u32 entry) const
				{
					const SInstruction	&instruction = m_Instructions[i];
					if (instruction.m_Result != kNoRegister && RegTableEntry(instruction.m_Result) == entry)
						return true;
					return instruction.m_Op == MetaOp_Call && Reads(i, entry, kNone) != 0;
				}

				// ld, st or stz of `external`.
				bool	Touches(u32 i, u32 external) const
				{
					const SInstruction	&instruction = m_Instructions[i];
					return (instruction.m_Op == MetaOp_Load || instruction.m_Op == MetaOp_Store || instruction.m_Op == MetaOp_StoreZero) &&
						   instruction.m_External == external;
				}
				bool	StoresTo(u32 i, u32 external) const
				{
					const SInstruction	&instruction = m_Instructions[i];
					return (instruction.m_Op == MetaOp_Store || instruction.m_Op == MetaOp_StoreZero) && instruction.m_External == external;
				}

				u32		Source(u32 i, u32 s) const { return m_Sources[m_Instructions[i].m_FirstSource + s]; }

			private:
				bool	_AddSource(u32 word) { return m_Sources.PushBack(word) != kInvalidIndex; }

				TArray<SInstruction>	m_Instructions;
				TArray<u32>				m_Sources;
			};

			// A register that a stream may hold: varying, of a block-copied type.
			bool	StreamableRegister(u32 word)
			{
				if (word == kNoRegister || !RegIsVarying(word))
					return false;
				switch (CopyKindOf(RegTypeRow(word)).m_Class)
				{
				case CopyClass_4: case CopyClass_8: case CopyClass_12: case CopyClass_16:
					return true;
				default:
					return false;
				}
			}

			struct SRange
			{
				u32		m_Start;			// the ld, or the producer
				u32		m_Store;			// the st, kNone for a load range
				u32		m_LastRead;			// restore after it, when m_Materialize is kNone
				u32		m_Materialize;		// copy before it, else kNone
				u32		m_Entry;
				u32		m_TypeRow;
				u32		m_External;
				bool	m_Read = false;		// a store range's value read by more than its st

				u32		End() const { return m_Materialize != kNone ? m_Materialize : m_LastRead; }
			};

			// The value of slot `entry` from `from` on (it lives in the stream of
			// `external`): its last read before the next write, and whether that
			// write reads it too. False when a read uses another type, or the
			// stream could change under it (a call, an st or stz of `external`).
			bool	FollowValue(const CProgramView &program, u32 from, u32 entry, u32 typeRow, u32 external, SRange &range)
			{
				const u32	n = program.Count();
				u32			next = from + 1;
				while (next < n && !program.Writes(next, entry))
					++next;
				range.m_LastRead = from;
				for (u32 t = from + 1; t < next; ++t)
				{
					const u32	reads = program.Reads(t, entry, typeRow);
					if (reads == 2)
						return false;
					if (reads == 1)
						range.m_LastRead = t;
				}
				range.m_Materialize = kNone;
				if (next < n)
				{
					const u32	reads = program.Reads(next, entry, typeRow);
					if (reads == 2)
						return false;
					if (reads == 1)
						range.m_Materialize = next;
				}
				const u32	last = range.m_Materialize != kNone ? range.m_Materialize - 1 : range.m_LastRead;
				for (u32 t = from + 1; t <= last; ++t)
				{
					if (program[t].m_Op == MetaOp_Call || program.StoresTo(t, external))
						return false;
				}
				return true;
			}

			bool	LoadRange(const CProgramView &program, u32 i, SRange &range)
			{
				const SInstruction	&ld = program[i];
				if (!StreamableRegister(ld.m_Result))
					return false;
				range.m_Start = i;
				range.m_Store = kNone;
				range.m_Entry = RegTableEntry(ld.m_Result);
				range.m_TypeRow = RegTypeRow(ld.m_Result);
				range.m_External = ld.m_External;
				return FollowValue(program, i, range.m_Entry, range.m_TypeRow, ld.m_External, range);
			}

			bool	StoreRange(const CProgramView &program, u32 q, SRange &range)
			{
				const SInstruction	&st = program[q];
				const u32			word = st.m_SourceCount != 0 ? program.Source(q, 0) : kNoRegister;
				if (!StreamableRegister(word))
					return false;
				const u32	entry = RegTableEntry(word), typeRow = RegTypeRow(word);
				u32			p = q;
				while (p-- > 0 && !program.Writes(p, entry))
				{
				}
				if (p == kNone)
					return false;
				// The producer writes the whole value as its result, without
				// reading the slot it writes.
				const SInstruction	&producer = program[p];
				if (producer.m_Op == MetaOp_Load || producer.m_Result == kNoRegister || RegTableEntry(producer.m_Result) != entry ||
					RegTypeRow(producer.m_Result) != typeRow || program.Reads(p, entry, kNone) != 0)
					return false;
				range.m_Read = false;
				for (u32 t = p + 1; t < q; ++t)
				{
					const u32	reads = program.Reads(t, entry, typeRow);
					if (program[t].m_Op == MetaOp_Call || program.Touches(t, st.m_External) || reads == 2)
						return false;
					range.m_Read |= reads != 0;
				}
				range.m_Start = p;
				range.m_Store = q;
				range.m_Entry = entry;
				range.m_TypeRow = typeRow;
				range.m_External = st.m_External;
				if (!FollowValue(program, q, entry, typeRow, st.m_External, range))
					return false;
				range.m_Read |= range.m_LastRead != q || range.m_Materialize != kNone;
				return true;
			}
		}

		bool	BuildStreamPlan(TMemoryView<const u8> bytecode, TMemoryView<const SRuntimeExternal> externals, TArray<SStreamStep> &outSteps)
		{
			outSteps.Clear();
			CProgramView	program;
			if (!program.Decode(bytecode))
				return false;
			TArray<SRange>	ranges;
			for (u32 i = 0; i < program.Count() && ranges.Count() < kMaxStreamRanges; ++i)
			{
				const SInstruction	&instruction = program[i];
				if (instruction.m_External >= externals.Count())
					continue;
				SRange	range;
				bool	made = false;
				if (instruction.m_Op == MetaOp_Load)
					made = LoadRange(program, i, range);
				else if (instruction.m_Op == MetaOp_Store)
					made = StoreRange(program, i, range);
				if (!made)
					continue;
				// One range at a time over a stream (a load range must not see a
				// forwarded store land in its stream, nor two stores race) and
				// over a slot (a value stored twice goes to the first stream).
				bool	overlaps = false;
				for (const SRange &other : ranges)
				{
					overlaps |= (other.m_External == range.m_External || other.m_Entry == range.m_Entry) &&
								range.m_Start <= other.End() && other.m_Start <= range.End();
				}
				if (!overlaps && ranges.PushBack(range) == kInvalidIndex)
					return false;
			}

			for (u32 r = 0; r < ranges.Count(); ++r)
			{
				const SRange	&range = ranges[r];
				// A store range whose value only its st reads is written, never read.
				const u8		read = range.m_Store == kNone || range.m_Read ? 1 : 0;
				SStreamStep		step = { 0, 0, 0, u8(r), read, range.m_Entry, range.m_TypeRow, range.m_External };
				bool			ok = true;
				if (range.m_Store == kNone)
				{
					step.m_Instruction = range.m_Start;
					step.m_Step = StreamStep_Load;
					step.m_Phase = 1;
					ok &= outSteps.PushBack(step) != kInvalidIndex;
				}
				else
				{
					step.m_Instruction = range.m_Start;
					step.m_Step = StreamStep_Forward;
					step.m_Phase = 0;
					ok &= outSteps.PushBack(step) != kInvalidIndex;
					step.m_Instruction = range.m_Store;
					step.m_Step = StreamStep_Stored;
					step.m_Phase = 1;
					ok &= outSteps.PushBack(step) != kInvalidIndex;
				}
				if (range.m_Materialize != kNone)
				{
					step.m_Instruction = range.m_Materialize;
					step.m_Step = StreamStep_Materialize;
					step.m_Phase = 0;
				}
				else
				{
					step.m_Instruction = range.m_LastRead;
					step.m_Step = StreamStep_Restore;
					step.m_Phase = 2;
				}
				ok &= outSteps.PushBack(step) != kInvalidIndex;
				if (!ok)
				{
					outSteps.Clear();
					return false;
				}
			}
			// In instruction order; at one instruction the range that ends (its
			// value copied home) goes before the one that starts on the same slot.
			std::sort(outSteps.Data(), outSteps.Data() + outSteps.Count(), [](const SStreamStep &a, const SStreamStep &b)
			{
				if (a.m_Instruction != b.m_Instruction)
					return a.m_Instruction < b.m_Instruction;
				if (a.m_Phase != b.m_Phase)
					return a.m_Phase < b.m_Phase;
				return (a.m_Step == StreamStep_Materialize) > (b.m_Step == StreamStep_Materialize);
			});
			return true;
		}
	}
}
